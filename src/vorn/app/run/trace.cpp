#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "vorn/app/run/run.hpp"
#include "vorn/core/trace/trace.hpp"

namespace vorn::app::run {

namespace errs = vorn::core::errs;
using errs::F;

errs::Status WriteTrace(const std::string& path, const core::trace::Tracer* t) {
  auto osErr = [&](const char* what) {
    return errs::Status(std::unexpected(
        errs::Wrap("vfs.io", what, errs::Plain(path + ": " + std::strerror(errno)), F("path", path))));
  };
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return osErr("cannot create the trace file");
  std::ostringstream out;
  auto frames = core::trace::Snapshot(t, core::trace::Frames(t));
  if (auto ok = core::trace::WriteChrome(out, t, frames); !ok) {
    ::close(fd);
    return ok;
  }
  const std::string data = out.str();
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      auto err = osErr("cannot write the trace file");
      ::close(fd);
      return err;
    }
    done += size_t(n);
  }
  if (::close(fd) != 0) return osErr("cannot write the trace file");
  return {};
}

}  // namespace vorn::app::run
