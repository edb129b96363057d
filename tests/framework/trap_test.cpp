/*
 * Tests vell::ExceptionTrap and ExceptionTrapVoid, which run a callable. If it returns normally,
 * ExceptionTrap passes its result through and ExceptionTrapVoid gives 0. A std::exception gives 10
 * and one fatal box with its type name and message. Anything else thrown gives 20 and a box
 * without details. The boxes are recorded through testenv and cleared before each test.
 * resetStream replaces a stream's text and returns the stream.
 */
#include "framework/trap.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "tests/support/recorded_fatal_box.h"

namespace {

class Trap : public ::testing::Test {
 protected:
  // Cleared so each test counts only the boxes it raised itself.
  void SetUp() override { testenv::recordedFatalBoxes().clear(); }

  // Expects exactly one box and checks its heading. If there is none it returns an empty text, so
  // the caller's comparison fails instead of reading past the end.
  static std::string onlyBoxText() {
    const auto& boxes = testenv::recordedFatalBoxes();
    EXPECT_EQ(boxes.size(), 1u);
    if (boxes.empty()) return "";
    EXPECT_EQ(boxes.front().heading, "An uncaught exception occurred:");
    return boxes.front().text;
  }
};

TEST_F(Trap, PassesTheResultThroughWhenNothingEscapes) {
  EXPECT_EQ(vell::ExceptionTrap([] { return 42; }), 42);
  bool ran = false;
  EXPECT_EQ(vell::ExceptionTrapVoid([&ran] { ran = true; }), 0);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(testenv::recordedFatalBoxes().empty());
}

TEST_F(Trap, StandardExceptionGivesTenAndItsTypeAndMessage) {
  EXPECT_EQ(vell::ExceptionTrapVoid([] { throw std::out_of_range("index 7"); }), 10);
  // typeid names differ between compilers, so the expected text is built the same way.
  EXPECT_EQ(onlyBoxText(), std::string(typeid(std::out_of_range).name()) + ": index 7");
}

TEST_F(Trap, AnythingElseGivesTwentyAndNoInformation) {
  EXPECT_EQ(vell::ExceptionTrap([]() -> int { throw 5; }), 20);
  EXPECT_EQ(onlyBoxText(), "No information available");
}

TEST_F(Trap, EmptyCallableIsReportedAsStandardException) {
  // Calling an empty std::function throws std::bad_function_call, a std::exception, hence 10.
  EXPECT_EQ(vell::ExceptionTrap(std::function<int()>()), 10);
  EXPECT_EQ(onlyBoxText(), std::string(typeid(std::bad_function_call).name()) + ": " +
                               std::bad_function_call().what());
  testenv::recordedFatalBoxes().clear();
  EXPECT_EQ(vell::ExceptionTrapVoid(std::function<void()>()), 10);
  EXPECT_EQ(onlyBoxText(), std::string(typeid(std::bad_function_call).name()) + ": " +
                               std::bad_function_call().what());
}

TEST_F(Trap, ReportsInARowDoNotMixTheirTexts) {
  vell::ExceptionTrapVoid([] { throw std::runtime_error("a rather long first message"); });
  vell::ExceptionTrapVoid([] { throw std::logic_error("second"); });
  const auto& boxes = testenv::recordedFatalBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  // The shorter second message must not keep the tail of the longer first one.
  EXPECT_EQ(boxes[1].text, std::string(typeid(std::logic_error).name()) + ": second");
}

TEST(ResetStream, EmptiesThenWritesAndReturnsTheStream) {
  std::ostringstream stream;
  stream << "old text";
  // The old text is dropped, and chained output continues after the new text.
  vell::resetStream(stream, "new") << " and more";
  EXPECT_EQ(stream.str(), "new and more");
  EXPECT_TRUE(stream.good());

  // A null text empties the stream and leaves it in a failed state.
  vell::resetStream(stream, nullptr);
  EXPECT_EQ(stream.str(), "");
  EXPECT_TRUE(stream.fail());
}

}  // namespace
