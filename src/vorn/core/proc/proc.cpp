/*
 * Turns a Spec into a running process and follows it to its end. Child::Start finds the program,
 * opens the pipes, spawns it and closes the child's pipe ends on this side; the caller then reads
 * and writes through the Child. The process number, the exit and the standard-error ring sit in a
 * shared block behind one mutex, which a detached drain thread may keep alive after the Child is
 * gone. Reaping and signalling both take that mutex. Run puts these parts together in one poll
 * loop with a deadline.
 */
#include "vorn/core/proc/proc.hpp"
#include "vorn/core/strs/strs.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace vorn::core::proc {

namespace {

std::string procErrno(std::string_view what, int e) { return std::string(what) + ": " + std::strerror(e); }

// Leaves -1 behind, so a second call on the same variable does nothing; the error paths in
// Child::Start rely on this when they close everything after some ends are already closed.
void procClose(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The regular-file test is needed because folders usually pass the X_OK check too.
bool procExecutable(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// Gives -1 where the system call is missing or fails; shared::reap and shared::signal then work
// with the process number instead.
int procPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return int(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

int procPidfdSignal(int fd, int sig) {
#ifdef SYS_pidfd_send_signal
  return int(::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0));
#else
  (void)fd;
  (void)sig;
  errno = ENOSYS;
  return -1;
#endif
}

// An entry without "=" is its own name: find gives npos and substr takes it all.
std::string procName(std::string_view entry) { return std::string(entry.substr(0, entry.find('='))); }

// This process's environment without the names the child is to lose (Unset) or get anew
// (Set), then the Set entries added.
std::vector<std::string> procEnv(const Spec& s) {
  // Whole names are compared: with "A=2" in Set, an inherited "A=1" is dropped while "AB=3" stays.
  std::vector<std::string> drop = s.Unset;
  for (const auto& e : s.Set) drop.push_back(procName(e));
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    if (std::find(drop.begin(), drop.end(), procName(entry)) != drop.end()) continue;
    out.emplace_back(entry);
  }
  out.insert(out.end(), s.Set.begin(), s.Set.end());
  return out;
}

// SIGPIPE held back on this thread for the length of a write to a pipe, and a pending
// one taken back before the mask is restored.
class procNoPipeSignal {
 public:
  procNoPipeSignal() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~procNoPipeSignal() {
    timespec zero{};
    // The zero timeout makes this a poll: with no SIGPIPE pending it returns -1 at once instead of
    // sleeping.
    while (sigtimedwait(&set_, nullptr, &zero) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  procNoPipeSignal(const procNoPipeSignal&) = delete;
  procNoPipeSignal& operator=(const procNoPipeSignal&) = delete;

 private:
  sigset_t set_{}, old_{};
};

}  // namespace

std::string Exit::Text() const {
  if (Exited) return Code == 0 ? std::string() : "exit status " + std::to_string(Code);
  // Signal 9 is described as "Killed", which gives "signal: killed"; a number without a
  // description is written out instead.
  const char* name = ::sigdescr_np(Signal);
  std::string n = name != nullptr ? name : "signal " + std::to_string(Signal);
  n = vorn::core::strs::LowerASCII(n);
  return "signal: " + n;
}

void Ring::Write(std::string_view b) {
  // A write at least as long as the ring replaces all it held. Taking this case first also keeps
  // the count erased below within the bytes held.
  if (b.size() >= cap_) {
    b_.assign(b.substr(b.size() - cap_));
    return;
  }
  // With a capacity of 10 and 8 bytes held, a write of 5 first drops the 3 oldest.
  if (b_.size() + b.size() > cap_) b_.erase(0, b_.size() + b.size() - cap_);
  b_.append(b);
}

std::string Ring::String() const { return b_; }

// What the child's waiters, signallers and the standard-error drain share.
struct Child::shared {
  std::mutex mu;
  std::condition_variable cv;
  pid_t pid = -1;
  int pidfd = -1;
  bool group = false;
  bool reaped = false;
  bool waiting = false;  // one thread blocks in the wait; the others sleep on cv
  Exit exit;
  Ring ring{16384};
  // True from the start, so that waitDrain returns at once for a child without a ring; Start
  // clears it before it launches the drain.
  bool drained = true;  // the standard-error drain finished

  ~shared() { procClose(pidfd); }

  // Reaps the child if it has ended; with block, waits for that. Called with mu unlocked.
  bool reap(bool block, Clock::time_point until) {
    // Other threads sleep here while one does the real wait. If that one gives up at its own
    // deadline, it clears waiting and wakes them, and one of them takes the wait over.
    std::unique_lock lk(mu);
    for (;;) {
      if (reaped) return true;
      if (!waiting) break;
      if (!block) return false;
      if (until == Clock::time_point::max())
        cv.wait(lk);
      else if (cv.wait_until(lk, until) == std::cv_status::timeout && !reaped)
        return false;
    }
    waiting = true;
    // The lock is let go for the wait so that signal can still reach a child someone is waiting
    // for.
    lk.unlock();
    // Blocks outside the lock on the process descriptor (or polls without one).
    bool ended = false;
    for (;;) {
      if (pidfd >= 0) {
        int ms = -1;
        if (!block) {
          ms = 0;
        } else if (until != Clock::time_point::max()) {
          // Worked out anew on each pass, so a poll broken off by a signal goes on with the time
          // left and not the full time.
          auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
          ms = int(std::clamp<int64_t>(left, 0, 1 << 30));
        }
        // The descriptor becomes readable when the process ends, but polling it does not reap: the
        // zombie stays until waitpid below.
        pollfd p{pidfd, POLLIN, 0};
        int r = ::poll(&p, 1, ms);
        if (r < 0 && errno == EINTR) continue;
        ended = r > 0;
      } else {
        siginfo_t si{};
        for (;;) {
          si.si_pid = 0;
          // WNOWAIT looks at the ended child without reaping it, so that the reaping itself
          // happens under the lock. si_pid is zeroed before each call because WNOHANG reports
          // success also when nothing has ended.
          if (::waitid(P_PID, id_t(pid), &si, WEXITED | WNOHANG | WNOWAIT) == 0 && si.si_pid != 0) {
            ended = true;
            break;
          }
          if (!block || (until != Clock::time_point::max() && Clock::now() >= until)) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      }
      break;
    }
    // Reaping under the lock is what lets signal trust the process number: while it holds mu with
    // reaped false, the number is still the child's.
    lk.lock();
    if (ended) {
      int status = 0;
      pid_t r;
      while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
      }
      if (r == pid) {
        if (WIFEXITED(status))
          exit = Exit{true, WEXITSTATUS(status), 0};
        else if (WIFSIGNALED(status))
          exit = Exit{false, 0, WTERMSIG(status)};
      } else {
        // The status could not be collected, so the child is reported as killed, never as a clean
        // exit.
        exit = Exit{false, 0, SIGKILL};
      }
      reaped = true;
    }
    waiting = false;
    lk.unlock();
    // Wakes the threads that sleep in reap, whether the child ended or this wait only ran out of
    // time.
    cv.notify_all();
    return ended;
  }

  void signal(int sig) {
    std::lock_guard lk(mu);
    if (reaped) return;
    // The zombie keeps its number and its group's while it is not reaped, and reaping
    // takes this lock: neither can belong to another process here.
    if (group) {
      ::kill(-pid, sig);
    } else if (pidfd >= 0) {
      procPidfdSignal(pidfd, sig);
    } else {
      ::kill(pid, sig);
    }
  }

  // Waits (at most until) for the standard-error drain.
  void waitDrain(Clock::time_point until) {
    std::unique_lock lk(mu);
    // The predicate is tested under the lock before sleeping, so a drain that finished earlier
    // costs no wait.
    cv.wait_until(lk, until, [&] { return drained; });
  }
};

errs::Result<std::string> LookPath(std::string_view name) {
  std::string n(name);
  if (n.empty()) return std::unexpected(errs::Plain("exec: no program named"));
  // A name with a slash is taken as a path and PATH is not searched, even when the file cannot be
  // run.
  if (n.find('/') != std::string::npos) {
    if (procExecutable(n)) return n;
    return std::unexpected(errs::Plain("exec: " + n + ": not an executable file"));
  }
  const char* env = std::getenv("PATH");
  // An unset PATH acts like an empty one: the single empty element is skipped and the search
  // fails.
  std::string_view path = env != nullptr ? env : "";
  for (;;) {
    const size_t colon = path.find(':');
    // Without a further colon, substr takes the rest, so the last folder is tried before the loop
    // ends. "/usr/bin::/bin" gives "/usr/bin", an empty element and "/bin".
    const std::string dir(path.substr(0, colon));
    // An empty element would mean the current folder: a program is never taken from there
    // unless PATH names the folder itself.
    if (!dir.empty() && procExecutable(dir + "/" + n)) return dir + "/" + n;
    if (colon == std::string_view::npos) break;
    path.remove_prefix(colon + 1);
  }
  return std::unexpected(errs::Plain("exec: \"" + n + "\": executable file not found in $PATH"));
}

errs::Result<int> StartDetached(Spec s, std::function<void(const Exit&)> ended) {
  auto c = Child::Start(std::move(s));
  if (!c) return std::unexpected(c.error());
  // Read before the Child moves into the thread, since *c is empty afterwards.
  const int pid = (*c)->Pid();
  // The thread owns the Child; were it dropped here, its destructor would kill the program. The
  // callback runs on this thread after the reap, so whatever it refers to must live until then.
  std::thread([c = std::shared_ptr<Child>(std::move(*c)), ended = std::move(ended)] {
    const Exit e = c->Wait();
    if (ended) ended(e);
  }).detach();
  return pid;
}

errs::Result<std::string> Self() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  if (n < 0) return std::unexpected(errs::Plain(procErrno("cannot find the running program", errno)));
  // readlink cuts a long path without an error and adds no terminating null, so a completely full
  // buffer may hold only part of the path.
  if (size_t(n) == sizeof buf) return std::unexpected(errs::Plain("cannot find the running program: its path is too long"));
  return std::string(buf, size_t(n));
}

// The program is looked up on this process's PATH; a PATH given in Set reaches the child but does
// not change the search.
errs::Result<std::unique_ptr<Child>> Child::Start(Spec s) {
  auto prog = LookPath(s.Program);
  if (!prog) return std::unexpected(prog.error());
  // The -1 values let closeAll run after any of the pipes failed and touch just the ends that were
  // opened.
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  auto closeAll = [&] {
    for (int* fd : {&in[0], &in[1], &out[0], &out[1], &err[0], &err[1]}) procClose(*fd);
  };
  // O_CLOEXEC keeps these ends out of other children. A stray copy of a write end would hold back
  // the end of file from its reader. The copies made by dup2 for this child do not carry the flag.
  auto mkpipe = [&](int* p) { return ::pipe2(p, O_CLOEXEC) == 0; };
  if ((s.Stdin == Stream::Pipe && !mkpipe(in)) || (s.Stdout == Stream::Pipe && !mkpipe(out)) ||
      ((s.Stderr == Stream::Pipe || s.Stderr == Stream::Ring) && !mkpipe(err))) {
    // Saved first, because closing descriptors may change errno.
    const int e = errno;
    closeAll();
    return std::unexpected(errs::Plain(procErrno("pipe", e)));
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  auto route = [&](Stream st, int target, int* p, bool childReads) {
    if (st == Stream::Null)
      posix_spawn_file_actions_addopen(&fa, target, "/dev/null", childReads ? O_RDONLY : O_WRONLY, 0);
    else if (st == Stream::Pipe || st == Stream::Ring)
      posix_spawn_file_actions_adddup2(&fa, childReads ? p[0] : p[1], target);
  };
  // The child carries out these actions in the order they are added. Standard output must be in
  // place before Merge copies it, or standard error would follow the old descriptor 1.
  route(s.Stdin, STDIN_FILENO, in, true);
  route(s.Stdout, STDOUT_FILENO, out, false);
  if (s.Stderr == Stream::Merge)
    posix_spawn_file_actions_adddup2(&fa, STDOUT_FILENO, STDERR_FILENO);
  else
    route(s.Stderr == Stream::Ring ? Stream::Pipe : s.Stderr, STDERR_FILENO, err, false);
  // The folder changes in the child alone; this process stays where it is.
  if (!s.Dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, s.Dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Blocked and ignored signals survive an exec. The child starts with an empty mask and default
  // actions, so it does not inherit, say, an ignored SIGPIPE from this process.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (s.Group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 means a new group numbered like the child itself, which is why signal can address it
    // as -pid.
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);
  std::vector<std::string> env = procEnv(s);
  // These arrays hold pointers into env, prog and s.Args, so none of those may change or go away
  // before posix_spawn returns. Both arrays must end with a null pointer.
  std::vector<char*> envp, argv;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  argv.push_back(prog->data());
  for (auto& a : s.Args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns the error number itself, so rc and not errno is reported.
  const int rc = posix_spawn(&pid, prog->c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // The child has its own copies now. If this process kept a write end of an output pipe, reading
  // that pipe would never come to its end.
  procClose(in[0]);
  procClose(out[1]);
  procClose(err[1]);
  if (rc != 0) {
    closeAll();
    std::string what = "fork/exec " + *prog;
    // ENOENT can mean a missing program or a missing folder; the folder is named when it turns out
    // not to exist.
    if (!s.Dir.empty() && rc == ENOENT && ::access(s.Dir.c_str(), F_OK) != 0) what = "chdir " + s.Dir;
    return std::unexpected(errs::Plain(procErrno(what, rc)));
  }
  std::unique_ptr<Child> c(new Child());
  c->sh_ = std::make_shared<shared>();
  c->sh_->pid = pid;
  // Opened before any waiter can reap the child, so the number still stands for this process.
  c->sh_->pidfd = procPidfd(pid);
  c->sh_->group = s.Group;
  c->sh_->ring = Ring(s.RingBytes);
  c->pid_ = pid;
  c->in_ = in[1];
  c->out_ = out[0];
  if (s.Stderr == Stream::Ring) {
    // Cleared before the thread starts, otherwise an early Wait could return without waiting for
    // the drain.
    c->sh_->drained = false;
    // The drain owns the pipe's end and the shared state it writes, so a Child that goes
    // before a grandchild closes the pipe leaves nothing dangling.
    std::thread([sh = c->sh_, fd = err[0]]() mutable {
      char buf[4096];
      for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // The lock is taken per chunk and not across the read, which may block for as long as the
        // child is silent.
        std::lock_guard lk(sh->mu);
        sh->ring.Write(std::string_view(buf, size_t(n)));
      }
      ::close(fd);
      {
        std::lock_guard lk(sh->mu);
        sh->drained = true;
      }
      sh->cv.notify_all();
    }).detach();
  } else {
    c->err_ = err[0];
  }
  return c;
}

Child::~Child() {
  if (sh_) {
    // A child that has already ended is reaped here without a signal; a running one is killed
    // first, since the blocking wait has no time limit.
    if (!sh_->reap(false, Clock::time_point::max())) {
      Kill();
      sh_->reap(true, Clock::time_point::max());
    }
  }
  procClose(in_);
  procClose(out_);
  procClose(err_);
}

// Blocks while the pipe is full. A child that in turn waits for its output to be read would stall
// both sides, so large input needs a reader on another thread.
errs::Status Child::Write(std::string_view b) {
  if (in_ < 0) return std::unexpected(errs::Plain("write: standard input is closed"));
  const procNoPipeSignal guard;
  size_t put = 0;
  while (put < b.size()) {
    ssize_t n = ::write(in_, b.data() + put, b.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errs::Plain(procErrno("write", errno)));
    put += size_t(n);
  }
  return {};
}

// The child sees the end of its input once the pipe is drained; a later Write is an error.
void Child::CloseStdin() { procClose(in_); }

errs::Result<size_t> Child::Read(char* buf, size_t n) {
  // A stream that is not piped reads as one already at its end.
  if (out_ < 0) return size_t(0);
  for (;;) {
    ssize_t r = ::read(out_, buf, n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return std::unexpected(errs::Plain(procErrno("read", errno)));
    return size_t(r);
  }
}

std::string Child::Stderr() const {
  // The drain may still be writing, so the text is copied under the lock.
  std::lock_guard lk(sh_->mu);
  return sh_->ring.String();
}

void Child::Signal(int sig) { sh_->signal(sig); }
void Child::Interrupt() { Signal(SIGINT); }
void Child::Kill() { Signal(SIGKILL); }

Exit Child::Wait() {
  sh_->reap(true, Clock::time_point::max());
  // A grandchild that kept standard error open must not hold the wait: the drain gets a
  // short while to finish what is buffered.
  sh_->waitDrain(Clock::now() + std::chrono::milliseconds(250));
  std::lock_guard lk(sh_->mu);
  return sh_->exit;
}

std::optional<Exit> Child::WaitFor(Clock::duration d) {
  // Adding a huge duration to the present time would overflow, so anything beyond the clock's
  // range becomes "no limit", which reap knows as time_point::max().
  const auto until = d > Clock::time_point::max() - Clock::now() ? Clock::time_point::max() : Clock::now() + d;
  if (!sh_->reap(true, until)) return std::nullopt;
  // The child is already reaped, so this just fetches the exit, after up to 250 ms more when a
  // ring is still draining.
  return Wait();
}

Exit Child::Stop(Clock::duration grace) {
  Interrupt();
  if (auto e = WaitFor(grace)) return *e;
  Kill();
  return Wait();
}

errs::Error LineReader::tooLong() const {
  return errs::Plain("a line of output is longer than " + std::to_string(max_) + " bytes");
}

// Bytes before start_ have been given out already; the next line begins there. A line over the cap
// is not skipped: start_ stays, so each further call fails in the same way.
errs::Result<bool> LineReader::Next(std::string& line) {
  for (;;) {
    const size_t nl = buf_.find('\n', start_);
    // The carriage return counts here: with a cap of 10, ten characters and "\r\n" make 11 and are
    // refused.
    if (nl != std::string::npos && nl - start_ > max_) return std::unexpected(tooLong());
    if (nl != std::string::npos) {
      size_t end = nl;
      if (end > start_ && buf_[end - 1] == '\r') --end;
      line.assign(buf_, start_, end - start_);
      start_ = nl + 1;
      return true;
    }
    // Checked before more is read, so a stream without line feeds cannot grow the buffer without
    // end.
    if (buf_.size() - start_ > max_) return std::unexpected(tooLong());
    if (eof_) {
      if (start_ >= buf_.size()) return false;
      line.assign(buf_, start_, std::string::npos);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      start_ = buf_.size();
      return true;
    }
    // Moves the rest to the front once at least half the buffer is used up: with 50 bytes held, a
    // start of 30 moves 20 bytes, a start of 20 moves none. Short lines thus do not each cost a
    // move.
    if (start_ > 0 && start_ * 2 >= buf_.size()) {
      buf_.erase(0, start_);
      start_ = 0;
    }
    if (scope_ != nullptr) {
      // Lines already in the buffer are still handed out after the scope is done; it is asked when
      // new data is needed, at least about every 100 ms while the descriptor is silent.
      if (scope_->Done()) return std::unexpected(errs::Plain(scope_->Reason()));
      pollfd p{fd_, POLLIN, 0};
      const int r = ::poll(&p, 1, 100);
      if (r < 0 && errno != EINTR) return std::unexpected(errs::Plain(procErrno("poll", errno)));
      if (r <= 0) continue;
    }
    char chunk[65536];
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errs::Plain(procErrno("read", errno)));
    if (n == 0) {
      eof_ = true;
      // Goes round once more so that a last line without a line feed is handed out above.
      continue;
    }
    buf_.append(chunk, size_t(n));
  }
}

// Feeds the input and collects both outputs in a single loop, so neither side can stall on a full
// pipe. A non-empty stopped marks that the child must be killed and why.
Output Run(Spec s, std::string_view input, Clock::duration limit, size_t max) {
  Output out;
  // Without input the child reads the null device, as from a pipe closed at once.
  s.Stdin = input.empty() ? Stream::Null : Stream::Pipe;
  s.Stdout = Stream::Pipe;
  s.Stderr = Stream::Pipe;
  auto c = Child::Start(std::move(s));
  if (!c) {
    out.Failure = c.error();
    return out;
  }
  Child& ch = **c;
  int inFd = ch.StdinFd(), outFd = ch.StdoutFd(), errFd = ch.StderrFd();
  // A blocking write of more than the pipe has room for would wait for the child, which may itself
  // be waiting for its output to be read.
  for (int fd : {inFd, outFd, errFd})
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  const auto deadline = Clock::now() + limit;
  size_t written = 0;
  std::string stopped;
  char chunk[65536];
  const procNoPipeSignal guard;
  auto late = [&] {
    out.TimedOut = true;
    stopped = "the program ran longer than " +
              std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(limit).count()) +
              " ms and was stopped";
  };
  while (outFd >= 0 || errFd >= 0) {
    const auto now = Clock::now();
    if (now >= deadline) {
      late();
      break;
    }
    pollfd fds[3];
    nfds_t n = 0;
    for (int fd : {outFd, errFd})
      if (fd >= 0) fds[n++] = pollfd{fd, POLLIN, 0};
    if (inFd >= 0) fds[n++] = pollfd{inFd, POLLOUT, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    // The time left is rounded down to milliseconds, so 0.4 ms would become 0 and the loop would
    // spin; one more is added. The cap of 1000 keeps a long limit within an int.
    if (::poll(fds, n, int(std::min<int64_t>(left + 1, 1000))) < 0) {
      if (errno == EINTR) continue;
      stopped = procErrno("poll", errno);
      break;
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == inFd) {
        const ssize_t w = ::write(inFd, input.data() + written, input.size() - written);
        if (w > 0) written += size_t(w);
        // A full pipe is tried again after the next poll. Any other error just ends the feeding: a
        // program that does not read all its input has not failed by that. Closing after the last
        // byte lets programs such as cat finish.
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
          ch.CloseStdin();
          inFd = -1;
        }
        continue;
      }
      const bool isOut = fds[i].fd == outFd;
      const ssize_t r = ::read(fds[i].fd, chunk, sizeof chunk);
      if (r > 0) {
        auto& dst = isOut ? out.Out : out.Err;
        dst.append(chunk, size_t(r));
        if (dst.size() > max) stopped = "the program wrote more than " + std::to_string(max) + " bytes";
      } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
        (isOut ? outFd : errFd) = -1;
      }
    }
    if (!stopped.empty()) break;
  }
  ch.CloseStdin();
  // A child that closed its streams may still run: it gets the rest of the time.
  if (stopped.empty()) {
    const auto now = Clock::now();
    if (auto e = ch.WaitFor(deadline > now ? deadline - now : Clock::duration::zero()))
      out.Status = *e;
    else
      late();
  }
  // Tested again because the wait above may have run into the limit too.
  if (!stopped.empty()) {
    ch.Kill();
    out.Status = ch.Wait();
  }
  // The reason for stopping goes first, otherwise a timeout would be reported as "signal: killed".
  if (!stopped.empty())
    out.Failure = errs::Plain(stopped);
  else if (!out.Status.OK())
    out.Failure = errs::Plain(out.Status.Text());
  return out;
}

}  // namespace vorn::core::proc
