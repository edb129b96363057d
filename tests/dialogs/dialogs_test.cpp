// The editor's dialog forms over the scripted stand-in of the native layer.
#include "editor/dialogs.h"

#include <allegro5/allegro_native_dialog.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/case_names.h"
#include "tests/support/scripted_dialogs.h"

namespace {

using testenv::dialogScript;
using testenv::ShownDialog;

// The scripted dialog state is shared, so it is reset before and after each test to keep queued
// answers and paths from leaking into the next test.
class DialogsTest : public ::testing::Test {
 protected:
  void SetUp() override { dialogScript().reset(); }
  void TearDown() override { dialogScript().reset(); }
};

// ------------------------------------------------------------------ question

struct QuestionCase {
  // The value the scripted native layer returns for the box.
  int libraryAnswer;
  bool ifClosed;
  bool expected;
};

std::ostream& operator<<(std::ostream& out, const QuestionCase& c) {
  return out << "answer " << c.libraryAnswer << ", ifClosed " << c.ifClosed;
}

class AskOkCancel : public DialogsTest, public ::testing::WithParamInterface<QuestionCase> {};

// Queues one library answer and checks what askOkCancel makes of it, together with the single box
// it shows.
TEST_P(AskOkCancel, MapsTheLibraryAnswer) {
  const QuestionCase c = GetParam();
  dialogScript().answers.push_back(c.libraryAnswer);
  const char* heading = "You have unsaved changes, do you want to quit anyways?";

  EXPECT_EQ(askOkCancel(heading, c.ifClosed), c.expected);

  const std::vector<ShownDialog> boxes = dialogScript().boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].heading, heading);
  EXPECT_TRUE(boxes[0].textAbsent) << "a question has a heading only";
  EXPECT_EQ(boxes[0].mode, ALLEGRO_MESSAGEBOX_QUESTION | ALLEGRO_MESSAGEBOX_OK_CANCEL);
  // Checks the same mode as a plain number as well as by flag names.
  EXPECT_EQ(boxes[0].mode, 20);
  // The one queued answer must be used up by the box.
  EXPECT_TRUE(dialogScript().answers.empty()) << "exactly one box was asked";
}

// In these cases, answer 1 gives true and 2 or -1 give false whatever ifClosed is, while answer 0
// gives back ifClosed.
INSTANTIATE_TEST_SUITE_P(
    Answers, AskOkCancel,
    ::testing::Values(QuestionCase{0, false, false}, QuestionCase{0, true, true},
                      QuestionCase{1, false, true}, QuestionCase{1, true, true},
                      QuestionCase{2, false, false}, QuestionCase{2, true, false},
                      QuestionCase{-1, true, false}),
    [](const auto& info) {
      const QuestionCase& c = info.param;
      // Test names may hold only letters, digits and underscores, so the int answer goes through
      // caseName.
      return "Answer" + testenv::caseName(c.libraryAnswer) + "IfClosed" +
             (c.ifClosed ? "True" : "False");
    });

// ------------------------------------------------------ information and error

using MessageFunction = void (*)(const char*, const char*);

struct MessageCase {
  const char* name;
  MessageFunction show;
  const char* heading;
  // A null text must reach the box as textAbsent, with an empty text.
  const char* text;  // may be null
  int expectedFlags;
};

std::ostream& operator<<(std::ostream& out, const MessageCase& c) { return out << c.name; }

class Message : public DialogsTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(Message, ShowsOneBoxOfItsForm) {
  const MessageCase c = GetParam();
  // Messages ask nothing, but the scripted box still takes an answer from the queue.
  dialogScript().answers.push_back(0);  // closed without a button: nothing follows

  c.show(c.heading, c.text);

  const std::vector<ShownDialog> boxes = dialogScript().boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(dialogScript().choosers().empty());
  EXPECT_EQ(boxes[0].heading, c.heading);
  EXPECT_EQ(boxes[0].textAbsent, c.text == nullptr);
  // A string literal is needed here because c.text may be null.
  EXPECT_EQ(boxes[0].text, c.text ? c.text : "");
  EXPECT_EQ(boxes[0].mode, c.expectedFlags);
}

// Some expected flags are written by name and others as numbers, and each is compared with the
// mode the box was shown with.
INSTANTIATE_TEST_SUITE_P(
    Forms, Message,
    ::testing::Values(
        MessageCase{"InfoWithoutText", messageInfo, "The image's colors were adjusted", nullptr, 0},
        MessageCase{"InfoWithText", messageInfo, "Note", "some text", 0},
        MessageCase{"ErrorWithText", messageError, "Cannot batch import",
                    "Must select file ending in 0.png", ALLEGRO_MESSAGEBOX_ERROR},
        MessageCase{"ErrorWithoutText", messageError, "Failed to export", nullptr, 2}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ choosers

using ChooserFunction = void (*)(const char*, const char*, PathCallback);

struct ChooserCase {
  const char* name;
  ChooserFunction show;
  const char* title;
  const char* patterns;
  int expectedMode;
};

std::ostream& operator<<(std::ostream& out, const ChooserCase& c) { return out << c.name; }

class Chooser : public DialogsTest, public ::testing::WithParamInterface<ChooserCase> {
 protected:
  // Every path the callback receives, in order.
  std::vector<std::string> received;

  void showChooser() {
    const ChooserCase c = GetParam();
    c.show(c.title, c.patterns, [this](std::string path) { received.push_back(path); });
  }

  // An ASSERT failure here returns from this helper only, and the calling test goes on to its own
  // checks.
  void expectOneChooserOfItsForm() {
    const ChooserCase c = GetParam();
    const std::vector<ShownDialog> choosers = dialogScript().choosers();
    ASSERT_EQ(choosers.size(), 1u);
    EXPECT_EQ(choosers[0].title, c.title);
    EXPECT_EQ(choosers[0].patterns, c.patterns);
    EXPECT_EQ(choosers[0].mode, c.expectedMode);
    EXPECT_TRUE(dialogScript().boxes().empty()) << "a chooser shows no box of its own";
  }
};

TEST_P(Chooser, HandsTheChosenPathUnchanged) {
  // The path contains spaces, so the test would catch any change the chooser made before passing
  // it on.
  dialogScript().paths.push_back(std::string("/tmp/some folder/frame 0"));
  showChooser();
  expectOneChooserOfItsForm();
  EXPECT_EQ(received, std::vector<std::string>{"/tmp/some folder/frame 0"});
}

TEST_P(Chooser, CancelledCallsNothing) {
  // A nullopt scripts a cancelled chooser, and the callback must not run.
  dialogScript().paths.push_back(std::nullopt);
  showChooser();
  expectOneChooserOfItsForm();
  EXPECT_TRUE(received.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Forms, Chooser,
    ::testing::Values(
        ChooserCase{"OpenZel", openFileDialog, "Open ZEL", "*.zel;*.*",
                    ALLEGRO_FILECHOOSER_FILE_MUST_EXIST},
        ChooserCase{"SaveZel", saveFileDialog, "Save ZEL", "*.zel;*.*", ALLEGRO_FILECHOOSER_SAVE},
        ChooserCase{"ImportImage", openFileDialog, "Import Image", "*.png;*.bmp;*.tga;*.pcx;*.*",
                    1},
        ChooserCase{"ExportAll", saveFileDialog, "Export all frames", "*.png;*.*", 2}),
    [](const ::testing::TestParamInfo<ChooserCase>& info) { return std::string(info.param.name); });

// The exception thrown inside the callback must pass out through openFileDialog to the caller and
// not be caught on the way.
TEST_F(DialogsTest, ExceptionFromCallbackReachesTheCaller) {
  dialogScript().paths.push_back(std::string("/tmp/a.zel"));
  EXPECT_THROW(openFileDialog("Open ZEL", "*.zel;*.*",
                              [](std::string) { throw std::runtime_error("from callback"); }),
               std::runtime_error);
}

}  // namespace
