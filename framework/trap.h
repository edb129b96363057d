#pragma once
// The exception trap around the editor's run, and the boxes that report
// failures before or outside the editor.

#include <functional>
#include <sstream>

namespace vell {

// Exit statuses of the trap.
constexpr int kStandardExceptionStatus = 10;
constexpr int kUnknownExceptionStatus = 20;

// Runs fn and returns its result; an escaping exception is reported in a box
// and turned into 10 (derived from std::exception) or 20 (anything else).
int ExceptionTrap(std::function<int()> fn);
// As ExceptionTrap, for a callable without result: 0 when it returns normally.
int ExceptionTrapVoid(std::function<void()> fn);

// Empties the stream, writes text into it and returns it for further pieces.
std::ostringstream& resetStream(std::ostringstream& stream, const char* text);

// The error box of start-up and of the trap: no parent window, the library's
// application name as title. Kept apart so that tests can link a stand-in.
void showFatalBox(const char* heading, const char* text);

}  // namespace vell
