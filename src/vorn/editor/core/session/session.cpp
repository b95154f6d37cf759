#include "vorn/editor/core/session/session.hpp"

#include <time.h>

#include <cstdio>
#include <filesystem>

#include "vorn/core/strs/strs.hpp"
#include "vorn/project/project.hpp"

namespace vorn::editor::core::session {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;

namespace sessiondetail {

std::string file(std::string_view root, std::string_view name) {
  return strs::Join({root, ".vorn", "session", name});
}

}  // namespace sessiondetail

std::string LocalNano() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  ::localtime_r(&ts.tv_sec, &t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec);
  std::string out = buf;
  if (ts.tv_nsec != 0) {
    std::snprintf(buf, sizeof buf, ".%09ld", ts.tv_nsec);
    std::string f = buf;
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  const long off = t.tm_gmtoff;
  if (off == 0) return out + "Z";
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", off < 0 ? '-' : '+', std::labs(off) / 3600, std::labs(off) / 60 % 60);
  return out + buf;
}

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
