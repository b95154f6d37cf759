// Example links and origins: the remote example package's checks.
#include "vorn/editor/shell/launcher/internal.hpp"
#include "vorn/project/remoteexample/remoteexample.hpp"

namespace vorn::editor::shell::launcher {

errs::Result<std::string> parseExampleLink(const std::string& link) {
  auto l = project::remoteexample::ParseLink(link);
  if (!l) return std::unexpected(l.error());
  return l->Manifest;
}

errs::Result<std::string> remoteOrigin(const std::string& address) { return project::remoteexample::Origin(address); }

}  // namespace vorn::editor::shell::launcher
