#pragma once

namespace vell {

// Reports a failed start-up step in a box and on standard error (heading and
// text on one line) and ends the process with status 1,
// releasing the global library objects before the library shuts down.
[[noreturn]] void StartupError(const char* what);

}  // namespace vell
