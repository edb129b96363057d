/*
 * Defines vell::showFatalBox to append each box to one process-wide list that tests read back.
 */
#include "tests/support/recorded_fatal_box.h"

#include "framework/trap.h"

namespace testenv {

std::vector<FatalBox>& recordedFatalBoxes() {
  static std::vector<FatalBox> boxes;
  return boxes;
}

}  // namespace testenv

namespace vell {

void showFatalBox(const char* heading, const char* text) {
  // A null text is kept as "".
  testenv::recordedFatalBoxes().push_back({heading, text ? text : ""});
}

}  // namespace vell
