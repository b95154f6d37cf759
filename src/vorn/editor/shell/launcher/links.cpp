// Example links and origins: the remote example package's checks.
#include "vorn/editor/shell/launcher/internal.hpp"

namespace vorn::editor::shell::launcher {

errs::Result<std::string> parseExampleLink(const std::string&) {
  return std::unexpected(errs::Plain("remote examples are not part of this build"));
}

errs::Result<std::string> remoteOrigin(const std::string&) {
  return std::unexpected(errs::Plain("remote examples are not part of this build"));
}

}  // namespace vorn::editor::shell::launcher
