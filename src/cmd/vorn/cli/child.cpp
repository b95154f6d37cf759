#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <ostream>

#include "cmd/vorn/cli/cli.hpp"

extern char** environ;

namespace vorn::cmd {

namespace errs = vorn::core::errs;

int runChild(const std::string& exe, const std::vector<std::string>& args, const std::string& dir, bool nullStdin,
             const Stdio& io) {
  // The child writes to the process's descriptors: what this process buffered goes first.
  io.Out.flush();
  io.Err.flush();
  std::vector<std::string> argv{exe};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  if (nullStdin) posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0)
    return errorLine(io, errs::New("vfs.io", "cannot start " + exe + ": " + std::strerror(rc)));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno == EINTR) continue;
    return errorLine(io, errs::New("vfs.io", "cannot wait for " + exe + ": " + std::strerror(errno)));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}

}  // namespace vorn::cmd
