// Outside tools run to their end with their output collected.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vorn/app/bootstrap/bootstrap.hpp"
#include "vorn/core/strs/strs.hpp"

extern char** environ;

namespace vorn::app::bootstrap {

namespace errs = vorn::core::errs;

std::string lookPath(std::string_view name) {
  if (name.find('/') != std::string_view::npos) return ::access(std::string(name).c_str(), X_OK) == 0 ? std::string(name) : "";
  const char* path = std::getenv("PATH");
  if (!path) return {};
  for (const std::string& d : core::strs::Split(path, ":")) {
    const std::string f = (d.empty() ? std::string(".") : d) + "/" + std::string(name);
    if (::access(f.c_str(), X_OK) == 0) return f;
  }
  return {};
}

ToolRun runTool(const std::string& program, std::span<const std::string> args, const std::string& dir) {
  ToolRun r;
  const std::string exe = lookPath(program);
  if (exe.empty()) {
    r.Status = -1;
    r.Err = errs::Plain("exec: \"" + program + "\": executable file not found in $PATH");
    r.Output = r.Err.Text();
    return r;
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    r.Status = -1;
    r.Err = errs::Plain(std::string("pipe: ") + std::strerror(errno));
    return r;
  }
  std::vector<std::string> words{exe};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  pid_t pid = 0;
  const int e = ::posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  if (e != 0) {
    ::close(fds[0]);
    r.Status = -1;
    r.Err = errs::Plain("fork/exec " + exe + ": " + std::strerror(e));
    r.Output = r.Err.Text();
    return r;
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    r.Output.append(buf, size_t(n));
  }
  ::close(fds[0]);
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0)
    if (errno != EINTR) {
      r.Status = -1;
      r.Err = errs::Plain(std::string("wait: ") + std::strerror(errno));
      return r;
    }
  r.Status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace vorn::app::bootstrap
