#include <ostream>

#include "cmd/vorn/cli/cli.hpp"
#include "vorn/core/proc/proc.hpp"

namespace vorn::cmd {

namespace errs = vorn::core::errs;
namespace proc = vorn::core::proc;

int runChild(const std::string& exe, const std::vector<std::string>& args, const std::string& dir, bool nullStdin,
             const Stdio& io) {
  // The child writes to the process's descriptors: what this process buffered goes first.
  io.Out.flush();
  io.Err.flush();
  proc::Spec s;
  s.Program = exe;
  s.Args = args;
  s.Dir = dir;
  if (nullStdin) s.Stdin = proc::Stream::Null;
  auto c = proc::Child::Start(std::move(s));
  if (!c) return errorLine(io, errs::New("vfs.io", "cannot start " + exe + ": " + c.error().Text()));
  const proc::Exit e = (*c)->Wait();
  return e.Exited ? e.Code : -1;
}

}  // namespace vorn::cmd
