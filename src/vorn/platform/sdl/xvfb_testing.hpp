// For tests that need an X display: uses $DISPLAY when it is set, else starts Xvfb on a
// free display (Xvfb picks it and reports it through -displayfd) for the rest of the
// test program. Tests call Display() and skip with its reason when it gives nothing.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <poll.h>

#include <cstdlib>
#include <string>

extern char** environ;

namespace vorn::platform::sdl::testing {

class XDisplay {
 public:
  // The display to use, or "" with Reason() saying why there is none.
  static const std::string& Display() { return get().display_; }
  static const std::string& Reason() { return get().reason_; }

  ~XDisplay() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int st = 0;
      ::waitpid(pid_, &st, 0);
    }
  }

 private:
  static XDisplay& get() {
    static XDisplay d;
    return d;
  }

  XDisplay() {
    if (const char* d = std::getenv("DISPLAY"); d && *d) {
      display_ = d;
      return;
    }
    int fds[2];
    if (::pipe(fds) != 0) {
      reason_ = "no pipe for Xvfb";
      return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("Xvfb"), const_cast<char*>("-displayfd"), const_cast<char*>("3"),
                    const_cast<char*>("-screen"), const_cast<char*>("0"), const_cast<char*>("1280x1024x24"),
                    const_cast<char*>("-nolisten"), const_cast<char*>("tcp"), nullptr};
    const int rc = posix_spawnp(&pid_, "Xvfb", &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) {
      ::close(fds[0]);
      pid_ = 0;
      reason_ = "no X display: DISPLAY is unset and Xvfb cannot be started (install xvfb)";
      return;
    }
    std::string num;
    pollfd pfd{fds[0], POLLIN, 0};
    while (::poll(&pfd, 1, 10000) > 0) {
      char c;
      if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
      num += c;
    }
    ::close(fds[0]);
    if (num.empty()) {
      reason_ = "Xvfb did not report a display";
      return;
    }
    display_ = ":" + num;
    ::setenv("DISPLAY", display_.c_str(), 1);
  }

  pid_t pid_ = 0;
  std::string display_;
  std::string reason_;
};

}  // namespace vorn::platform::sdl::testing
