/*
 * Runs a callable inside a catch-all. A standard exception is reported by its type name and
 * message and anything else by a fixed text, each in a fatal box, and the exit status tells the
 * two cases apart.
 */
#include "framework/trap.h"

#include <exception>
#include <typeinfo>

namespace vell {
namespace {

// One stream serves every report, and resetStream empties it before each use.
std::ostringstream scratchStream(std::ios_base::out);

const char* const kTrapHeading = "An uncaught exception occurred:";

const char* typeNameOf(const std::exception& e) {
  const char* name = typeid(e).name();
  // Drops one leading '*' when the name starts with it.
  return name[0] == '*' ? name + 1 : name;
}

}  // namespace

std::ostringstream& resetStream(std::ostringstream& stream, const char* text) {
  stream.str("");
  stream << text;
  return stream;
}

int ExceptionTrap(std::function<int()> fn) {
  try {
    return fn();
  } catch (const std::exception& e) {
    resetStream(scratchStream, typeNameOf(e)) << ": " << e.what();
    showFatalBox(kTrapHeading, scratchStream.str().c_str());
    return kStandardExceptionStatus;
  } catch (...) {
    showFatalBox(kTrapHeading, "No information available");
    return kUnknownExceptionStatus;
  }
}

int ExceptionTrapVoid(std::function<void()> fn) {
  // Wraps the callable so the int trap can run it, with 0 as the status of a normal return.
  auto voidTrapAdapter = [fn]() -> int {
    fn();
    return 0;
  };
  return ExceptionTrap(voidTrapAdapter);
}

}  // namespace vell
