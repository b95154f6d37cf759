// The version-control stamp the build carries: the commit's revision, whether the tree
// had changes ("true" or "false") and the commit's time as RFC 3339 text; each empty when
// the build was made outside a checkout.
#pragma once

#include <string_view>

namespace vorn::app::updates {

struct BuildStamp {
  std::string_view Revision, Modified, Time;
};
const BuildStamp& Stamp();

}  // namespace vorn::app::updates
