/*
 * Runs a child program to its end while collecting its output, and puts text into a uniquely named
 * temporary file. Failures come back as error results, while a program that ran but failed is told
 * by its status. The two parts share no state; the temporary file lives as long as the object that
 * holds its path.
 */
#include "vorn/app/docstool/proc.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "vorn/core/proc/proc.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::app::docstool {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;

errs::Result<RunResult> RunCapture(const std::vector<std::string>& argv, const std::string& folder, bool withStderr) {
  // argv[0] and begin() + 1 below need at least one element.
  if (argv.empty()) return std::unexpected(errs::Plain("no program to run"));
  auto c = core::proc::Child::Start(core::proc::Spec{.Program = argv[0],
                                                     .Args = std::vector<std::string>(argv.begin() + 1, argv.end()),
                                                     .Dir = folder,
                                                     .Stdin = core::proc::Stream::Null,
                                                     .Stdout = core::proc::Stream::Pipe,
                                                     .Stderr = withStderr ? core::proc::Stream::Merge : core::proc::Stream::Null});
  if (!c) return std::unexpected(errs::Plain("cannot run " + argv[0] + ": " + c.error().Text(), c.error()));
  RunResult out;
  char buf[8192];
  for (;;) {
    auto n = (*c)->Read(buf, sizeof buf);
    if (!n || *n == 0) break;
    // Past the limit the loop still reads and discards, since a child blocked on a full pipe would
    // never exit and Wait would hang. The size is tested before the append, so the last chunk can
    // pass 1 MiB by up to 8191 bytes.
    if (out.Output.size() < (1u << 20)) out.Output.append(buf, *n);
  }
  const core::proc::Exit e = (*c)->Wait();
  out.Status = e.Exited ? e.Code : -1;
  return out;
}

TempFile::~TempFile() {
  // The path is empty in a default or moved-from holder, which owns no file.
  if (!Path.empty()) ::unlink(Path.c_str());
}

errs::Result<TempFile> TempSource(std::string_view text, std::string_view suffix) {
  const char* dir = std::getenv("TMPDIR");
  std::string templ = std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") + "/vorn-docs-XXXXXX" + std::string(suffix);
  // mkstemps fills in the X's in place, so templ holds the real name only after this call. It
  // needs the suffix length to find them: 4 for ".cpp".
  const int fd = ::mkstemps(templ.data(), int(suffix.size()));
  if (fd < 0) return std::unexpected(errs::Plain(std::string("cannot make a temporary file: ") + std::strerror(errno)));
  // Takes ownership before writing, so that a failed write also removes the file.
  TempFile f(templ);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // An interrupted write is retried, and a partial one continues from done.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return std::unexpected(errs::Plain(std::string("cannot write a temporary file: ") + std::strerror(errno)));
    }
    done += size_t(n);
  }
  ::close(fd);
  return f;
}

}  // namespace vorn::app::docstool
