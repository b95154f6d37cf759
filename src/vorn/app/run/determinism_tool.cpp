// The test tool's determinism switch. The check itself joins from the run host's
// determinism pass; until it does, asking for it reports that it is not in this build.
#include <ostream>

#include "vorn/app/run/tools.hpp"
#include "vorn/app/seams/seams.hpp"

namespace vorn::app::run {

bool WantsDeterminism(std::span<const std::string> words) {
  for (const auto& w : words) {
    std::string_view v = w;
    if (v.starts_with("--")) v.remove_prefix(2);
    else if (v.starts_with("-")) v.remove_prefix(1);
    else continue;
    if (v == "determinism") return true;
    if (v.starts_with("determinism=") && v.substr(12) != "false") return true;
  }
  return false;
}

int determinismTool(const project::Project&, std::span<const std::string>, std::ostream&, std::ostream& err,
                    const SDKModules&) {
  err << "vorn: " << seams::Unavailable("the determinism check").Text() << '\n';
  return 1;
}

}  // namespace vorn::app::run
