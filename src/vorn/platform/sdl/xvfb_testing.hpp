// For tests that need an X display: starts a private Xvfb on a free display (Xvfb picks
// it and reports it through -displayfd) for the rest of the test program, so tests never
// touch the clipboard or windows of a desktop they run on and parallel test processes
// never share one; without Xvfb they use $DISPLAY when it is set. Tests call Display()
// and skip with its reason when it gives nothing.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <poll.h>

#include <cstdlib>
#include <string>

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
    if (start()) return;
    if (const char* d = std::getenv("DISPLAY"); d && *d) {
      display_ = d;
      reason_.clear();
    }
  }

  bool start() {
    int fds[2];
    if (::pipe(fds) != 0) {
      reason_ = "no pipe for Xvfb";
      return false;
    }
    // The server must not outlive the test program, even one that dies: it gets SIGTERM
    // when its parent goes, and holds none of the parent's output pipes.
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(1);
      ::close(fds[0]);
      ::dup2(fds[1], 3);
      const int devnull = ::open("/dev/null", O_RDWR);
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
      // -noreset: the server would otherwise reset whenever the last client leaves, and a
      // test connecting meanwhile would find no display.
      ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-noreset", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    if (pid_ < 0) {
      ::close(fds[0]);
      pid_ = 0;
      reason_ = "no X display: Xvfb cannot be started and DISPLAY is unset";
      return false;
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
      // Not installed (the child ended with 127) or not starting.
      reason_ = "no X display: Xvfb cannot be started (install xvfb) and DISPLAY is unset";
      return false;
    }
    display_ = ":" + num;
    ::setenv("DISPLAY", display_.c_str(), 1);
    return true;
  }

  pid_t pid_ = 0;
  std::string display_;
  std::string reason_;
};

}  // namespace vorn::platform::sdl::testing
