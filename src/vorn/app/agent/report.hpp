// The records of a play-test report that the run host fills: one assertion's outcome
// and one screenshot. The agent command kit serialises them into its JSON reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorn::app::agent {

// One assertion as last evaluated.
struct Check {
  std::string Assert;
  bool OK = false;
  std::string Value;
  int64_t Frame = 0;
  std::string Error;
};

// One screenshot of a play test: the full-size file under the project and a reduced
// copy in memory.
struct Shot {
  std::string ViewSignature;
  std::string CaptureID;
  int64_t Frame = 0;
  std::string Path;  // relative to the project root, "/"-separated
  int64_t Width = 0, Height = 0;
  std::vector<uint8_t> PNG;
  std::string Error;
};

}  // namespace vorn::app::agent
