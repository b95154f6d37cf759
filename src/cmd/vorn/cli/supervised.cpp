// The supervised run of a project with native modules: its own program is built and run
// as a child, the native sources are watched, and a changed build replaces the running
// game, which saves its scene before it ends and the new one starts from.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <thread>

#include "cmd/vorn/cli/cli.hpp"
#include "vorn/app/subsystems.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/core/proc/proc.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/i18n/i18n.hpp"


namespace vorn::cmd {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
using Clock = std::chrono::steady_clock;

namespace superviseddetail {

// The write ends of the pipes the signal handler and the watcher post into.
int interruptPipe = -1;
void onInterrupt(int) {
  const char c = 'i';
  if (interruptPipe >= 0) (void)!::write(interruptPipe, &c, 1);
}

// Whether a changed path is a native source (or header) of the project.
bool nativeSource(std::string_view path) {
  return path.ends_with(".cpp") || path.ends_with(".hpp") || path.ends_with(".h");
}

// Waits for a byte on fd for at most ms milliseconds (negative: without end).
bool readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int r = ::poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

void drain(int fd) {
  char buf[64];
  while (::read(fd, buf, sizeof buf) > 0) {
  }
}

}  // namespace superviseddetail

// One running game process.
struct child {
  std::unique_ptr<core::proc::Child> proc;
  int doneFd = -1;  // receives one int, the exit code (-1 for a signal), when the process ended
  std::string binary;
  std::thread waiter;
  std::optional<int> result;

  ~child() {
    if (waiter.joinable()) waiter.join();
    if (doneFd >= 0) ::close(doneFd);
  }

  // The exit code, waiting at most ms milliseconds (negative: without end).
  std::optional<int> await(int ms) {
    if (result) return result;
    if (!superviseddetail::readable(doneFd, ms)) return std::nullopt;
    int code = 0;
    if (::read(doneFd, &code, sizeof code) == sizeof code) result = code;
    return result;
  }

  void kill() {
    if (!result) proc->Kill();
  }

  // Asks the game to save its state and end; kills it after five seconds.
  void restart(const Stdio& io) {
    (void)proc->Write("restart\n");
    if (!await(5000)) {
      io.Err << "vorn: " << i18n::Tr("cli.run.kill", "game did not stop in time, killing it") << '\n';
      io.Err.flush();
      kill();
      await(-1);
    }
    proc->CloseStdin();
  }
};

namespace superviseddetail {

std::string runState(const project::Project& p) { return strs::Join({p.Root, ".vorn", "run-state.vnscene"}); }

errs::Result<std::unique_ptr<child>> startChild(const project::Project& p, const std::string& exe,
                                                const std::vector<std::string>& words, bool offerState) {
  std::vector<std::string> args{"--supervised"};
  args.insert(args.end(), words.begin(), words.end());
  if (offerState && ::access(runState(p).c_str(), F_OK) == 0) args.insert(args.end(), {"--scene", runState(p)});
  int done[2];
  if (::pipe2(done, O_CLOEXEC) != 0) return std::unexpected(errs::Plain(std::string("pipe: ") + std::strerror(errno)));
  // The game reads its orders on standard input; it gets the default signal handlers
  // whatever the supervisor set for itself.
  auto started = core::proc::Child::Start(core::proc::Spec{.Program = exe, .Args = args, .Dir = p.Root, .Stdin = core::proc::Stream::Pipe});
  if (!started) {
    ::close(done[0]);
    ::close(done[1]);
    return std::unexpected(started.error());
  }
  auto c = std::make_unique<child>();
  c->proc = std::move(*started);
  c->doneFd = done[0];
  c->binary = exe;
  c->waiter = std::thread([pc = c->proc.get(), w = done[1]] {
    const core::proc::Exit e = pc->Wait();
    const int code = e.Exited ? e.Code : -1;
    (void)!::write(w, &code, sizeof code);
    ::close(w);
  });
  return c;
}

}  // namespace superviseddetail

int superviseNative(const project::Project& p, const std::vector<std::string>& words, const Stdio& io) {
  namespace sd = superviseddetail;
  const auto& build = systems(io).BuildNative;
  if (!build) return errorLine(io, app::Unavailable("the native build"));
  // The sources are watched from before the first build, so an edit made while it builds
  // or while the game starts is a change the loop sees.
  int changes[2];
  if (::pipe2(changes, O_CLOEXEC | O_NONBLOCK) != 0)
    return errorLine(io, errs::Plain(std::string("pipe: ") + std::strerror(errno)));
  asset::pipeline::PollWatcher watcher;
  auto stop = watcher.Start(p.NativeDir(), {}, 0.150, [w = changes[1]](std::vector<asset::pipeline::Change> batch) {
    for (const auto& ch : batch)
      if (sd::nativeSource(ch.Path)) {
        const char b = 'c';
        (void)!::write(w, &b, 1);  // a full pipe already holds a pending signal
        return;
      }
  });
  if (!stop) {
    ::close(changes[0]);
    ::close(changes[1]);
    return errorLine(io, stop.error());
  }
  auto unwatch = [&] {
    (*stop)();
    ::close(changes[0]);
    ::close(changes[1]);
  };
  auto exe = build(p);
  if (!exe) return unwatch(), errorLine(io, exe.error());
  std::error_code ec;
  std::filesystem::remove(sd::runState(p), ec);
  io.Out.flush();
  io.Err.flush();
  auto c = sd::startChild(p, *exe, words, false);
  if (!c) return unwatch(), errorLine(io, c.error());
  int intr[2];
  (void)!::pipe2(intr, O_CLOEXEC | O_NONBLOCK);
  sd::interruptPipe = intr[1];
  struct sigaction act {}, oldInt {}, oldPipe {};
  act.sa_handler = sd::onInterrupt;
  sigemptyset(&act.sa_mask);
  ::sigaction(SIGINT, &act, &oldInt);
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ign, &oldPipe);
  struct cleanup {
    std::function<void()> fn;
    ~cleanup() { fn(); }
  } done{[&] {
    (*stop)();
    ::sigaction(SIGINT, &oldInt, nullptr);
    ::sigaction(SIGPIPE, &oldPipe, nullptr);
    sd::interruptPipe = -1;
    for (int fd : {changes[0], changes[1], intr[0], intr[1]}) ::close(fd);
  }};

  std::unique_ptr<child> running = std::move(*c);
  std::optional<Clock::time_point> settle;
  for (;;) {
    int timeout = -1;
    if (settle)
      timeout = int(std::max<int64_t>(
          0, std::chrono::duration_cast<std::chrono::milliseconds>(*settle - Clock::now()).count()));
    pollfd fds[3] = {{intr[0], POLLIN, 0}, {running->doneFd, POLLIN, 0}, {changes[0], POLLIN, 0}};
    const int r = ::poll(fds, 3, timeout);
    if (r < 0 && errno == EINTR) continue;
    if (fds[0].revents & POLLIN) {
      sd::drain(intr[0]);
      if (!running->await(3000)) {
        running->kill();
        running->await(-1);
      }
      return 130;
    }
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      auto st = running->await(0);
      return st ? *st : 1;
    }
    if (fds[2].revents & POLLIN) {
      sd::drain(changes[0]);
      settle = Clock::now() + std::chrono::milliseconds(300);
      continue;
    }
    if (settle && Clock::now() >= *settle) {
      settle.reset();
      io.Err << "vorn: " << i18n::Tr("cli.run.rebuilding", "native sources changed, rebuilding") << '\n';
      io.Err.flush();
      auto next = build(p);
      if (!next) {
        io.Err << "vorn: " << i18n::Tr("cli.run.build_failed", "build failed, the running game is kept") << '\n'
               << next.error().Text() << '\n';
        io.Err.flush();
        continue;
      }
      if (*next == running->binary) continue;
      running->restart(io);
      auto fresh = sd::startChild(p, *next, words, true);
      if (!fresh) return errorLine(io, fresh.error());
      running = std::move(*fresh);
      io.Err << "vorn: " << i18n::Tr("cli.run.restarted", "game restarted with the new build") << '\n';
      io.Err.flush();
    }
  }
}

}  // namespace vorn::cmd
