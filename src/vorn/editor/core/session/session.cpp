#include "vorn/editor/core/session/session.hpp"

#include <filesystem>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/document/lock.hpp"
#include "vorn/project/project.hpp"

namespace vorn::editor::core::session {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;

namespace sessiondetail {

std::string file(std::string_view root, std::string_view name) {
  return strs::Join({root, ".vorn", "session", name});
}

}  // namespace sessiondetail

std::string LocalNano() { return document::FormatLockTime(document::LockNow()); }

void Clear(std::string_view root) {
  std::error_code ec;
  std::filesystem::remove_all(strs::Join({root, ".vorn", "session"}), ec);
}

errs::Status WriteState(std::string_view root, std::string_view state, std::string_view detail) {
  const std::string text = std::string(state) + "\n" + LocalNano() + "\n" + std::string(detail);
  return project::WriteAtomic(sessiondetail::file(root, "build.status"), text, 0644);
}

errs::Status RequestRestart(std::string_view root) {
  return project::WriteAtomic(sessiondetail::file(root, "restart"), "", 0644);
}

void ClearRestart(std::string_view root) {
  std::error_code ec;
  std::filesystem::remove(sessiondetail::file(root, "restart"), ec);
}

}  // namespace vorn::editor::core::session
