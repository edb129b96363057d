#pragma once
// The stand-in for the fatal box: records each box instead of showing it.

#include <string>
#include <vector>

namespace testenv {

struct FatalBox {
  std::string heading;
  std::string text;
};

std::vector<FatalBox>& recordedFatalBoxes();

}  // namespace testenv
