/*
 * Exercises the process code against real programs, mostly short sh scripts that print, sleep,
 * ignore signals or start children of their own. Timing is kept out of the results where possible:
 * scripts announce when they are ready, and short limits are used where running out of time is the
 * expected outcome. Ring and LineReader are also tested directly with counted bytes. Whether a
 * process is really gone is checked by sending it signal 0.
 */
#include "vorn/core/proc/proc.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace pr = vorn::core::proc;
using namespace std::chrono_literals;

namespace {

// The streams stay inherited, so each test sets the ones it wants to read or write.
pr::Spec shell(std::string script) {
  pr::Spec s;
  s.Program = "sh";
  s.Args = {"-c", std::move(script)};
  return s;
}

TEST(Proc, RunCapturesBothOutputsAndTheStatus) {
  struct row {
    std::string script, input;
    std::string out, err, failure;
    bool ok;
  };
  // Each row gives a script, its input, then the expected output, error output, failure text and
  // success.
  const row rows[] = {
      {"cat; echo done >&2", "abc\n", "abc\n", "done\n", "", true},
      {"echo partial; exit 3", "", "partial\n", "", "exit status 3", false},
      {"kill -9 $$", "", "", "", "signal: killed", false},
      {"sleep 5", "", "", "", "the program ran longer than 100 ms and was stopped", false},
      // Outputs closed, still running: the limit holds all the same.
      {"exec sleep 5 >/dev/null 2>&1", "", "", "", "the program ran longer than 100 ms and was stopped", false},
      // Without input, standard input is the null device (a character device, no pipe).
      {"[ -c /dev/stdin ] && echo null", "", "null\n", "", "", true},
      {"yes", "", "", "", "the program wrote more than 1000 bytes", false},
  };
  for (const auto& r : rows) {
    // The expected text picks the limit: rows that should time out get 100 ms, the others 10 s so
    // that a slow machine does not fail them.
    auto o = pr::Run(shell(r.script), r.input, r.failure.find("longer") != std::string::npos ? 100ms : 10s, 1000);
    // How much of an endless output is captured depends on the size of the reads, so it is not
    // compared.
    if (r.failure.find("wrote more") == std::string::npos) {
      EXPECT_EQ(o.Out, r.out) << r.script;
      EXPECT_EQ(o.Err, r.err) << r.script;
    }
    EXPECT_EQ(o.Status.OK(), r.ok) << r.script;
    EXPECT_EQ(o.Failure ? o.Failure.Text() : "", r.failure) << r.script;
    EXPECT_EQ(o.TimedOut, r.failure.find("longer") != std::string::npos) << r.script;
  }
}

TEST(Proc, StartRefusesWhatCannotRun) {
  pr::Spec missing;
  missing.Program = "no-such-program-vorn";
  auto a = pr::Child::Start(missing);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().Text(), "exec: \"no-such-program-vorn\": executable file not found in $PATH");
  auto b = pr::Child::Start([] {
    auto s = shell("true");
    s.Dir = "/no/such/folder";
    return s;
  }());
  ASSERT_FALSE(b);
  // The rest of the message is the system's error text, so just the beginning is looked for.
  EXPECT_NE(b.error().Text().find("chdir /no/such/folder"), std::string::npos) << b.error().Text();
}

TEST(Proc, PipedLinesEnvironmentAndWorkingFolder) {
  ::setenv("VORN_PROC_KEEP", "kept", 1);
  ::setenv("VORN_PROC_DROP", "dropped", 1);
  ::setenv("VORN_PROC_OVER", "old", 1);
  ::setenv("VORN_PROC_DROPX", "longer", 1);  // a name the removed one begins stays
  auto s = shell("pwd; echo \"$VORN_PROC_KEEP ${VORN_PROC_DROP-none} $VORN_PROC_OVER $VORN_PROC_DROPX\"; while read l; do echo \"got $l\"; done");
  s.Dir = "/tmp";
  s.Unset = {"VORN_PROC_DROP"};
  s.Set = {"VORN_PROC_OVER=new"};
  s.Stdin = s.Stdout = pr::Stream::Pipe;
  auto c = pr::Child::Start(s);
  ASSERT_TRUE(c) << c.error().Text();
  // The shell's read keeps the carriage return and echoes it back, so LineReader meets "got one\r"
  // and must take it off.
  ASSERT_TRUE((*c)->Write("one\r\ntwo\n"));
  (*c)->CloseStdin();
  // The 16 is a starting reserve and no limit: "kept none new longer" has 20 characters and still
  // comes whole.
  pr::LineReader lines((*c)->StdoutFd(), 16, 1 << 20);
  std::vector<std::string> got;
  std::string line;
  while (auto more = lines.Next(line)) {
    if (!*more) break;
    got.push_back(line);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"/tmp", "kept none new longer", "got one", "got two"}))
      << "a carriage return before the line feed is taken off";
  EXPECT_TRUE((*c)->Wait().OK());
  EXPECT_FALSE((*c)->Write("late\n")) << "standard input was closed";
}

TEST(Proc, MergedStandardErrorKeepsTheOrderOfOneLog) {
  auto s = shell("echo one; echo two >&2; echo three");
  s.Stdin = pr::Stream::Null;
  s.Stdout = pr::Stream::Pipe;
  s.Stderr = pr::Stream::Merge;
  auto c = pr::Child::Start(s);
  ASSERT_TRUE(c) << c.error().Text();
  // Merge opens no pipe for standard error, so there is no descriptor to read.
  EXPECT_EQ((*c)->StderrFd(), -1);
  std::string log;
  char buf[64];
  while (auto n = (*c)->Read(buf, sizeof buf)) {
    if (*n == 0) break;
    log.append(buf, *n);
  }
  EXPECT_EQ(log, "one\ntwo\nthree\n");
  EXPECT_TRUE((*c)->Wait().OK());
}

TEST(Proc, LineReaderRefusesALineOverItsCap) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  // "short" with its line feed is 6 bytes, and twenty x with theirs are 21, 27 in all. One read
  // may bring both lines, so the cap must hold per line and not per read.
  ASSERT_EQ(::write(p[1], "short\nxxxxxxxxxxxxxxxxxxxx\n", 27), 27);
  ::close(p[1]);
  pr::LineReader r(p[0], 4, 10);
  std::string line;
  ASSERT_TRUE(r.Next(line).value());
  EXPECT_EQ(line, "short");
  auto bad = r.Next(line);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "a line of output is longer than 10 bytes");
  ::close(p[0]);
}

TEST(Proc, StderrRingKeepsTheTail) {
  pr::Ring r(16384);
  // A single write longer than the capacity.
  r.Write(std::string(20000, 'a'));
  EXPECT_EQ(r.String().size(), 16384u);
  pr::Ring two(16384);
  two.Write(std::string(10000, 'a'));
  // The second write pushes out 3616 of the first letters; 6384 remain in front, which is where
  // the first b is found.
  two.Write(std::string(10000, 'b'));
  const std::string kept = two.String();
  ASSERT_EQ(kept.size(), 16384u);
  EXPECT_EQ(kept.find('b'), 16384u - 10000u) << "the last 16384 of the 20000 bytes";

  auto s = shell("head -c 50000 /dev/zero | tr '\\0' x >&2; echo end >&2; exit 1");
  s.Stderr = pr::Stream::Ring;
  // Of the 50004 bytes written, the last 100 are 96 x and "end" with its line feed.
  s.RingBytes = 100;
  auto c = pr::Child::Start(s);
  ASSERT_TRUE(c);
  // Wait comes before Stderr because it also gives the drain time to take in the last bytes.
  auto e = (*c)->Wait();
  EXPECT_EQ(e.Text(), "exit status 1");
  const std::string tail = (*c)->Stderr();
  ASSERT_EQ(tail.size(), 100u);
  EXPECT_TRUE(tail.ends_with("xxend\n"));
}

TEST(Proc, StopInterruptsThenKillsAndGroupsTakeTheirChildren) {
  // A program that ignores the interrupt is killed after the grace time.
  auto stubborn = shell("trap '' INT; echo ready; while :; do sleep 0.05; done");
  stubborn.Stdout = pr::Stream::Pipe;
  auto c = pr::Child::Start(stubborn);
  ASSERT_TRUE(c);
  pr::LineReader lines((*c)->StdoutFd(), 16, 1024);
  std::string l;
  // "ready" is printed after the trap is set. Without reading it first, the interrupt could arrive
  // too early and end the shell, and SIGKILL would not be needed.
  ASSERT_TRUE(lines.Next(l).value());
  EXPECT_FALSE((*c)->WaitFor(50ms)) << "still running";
  auto e = (*c)->Stop(100ms);
  // Ending by SIGKILL shows that the interrupt was sent in vain and the grace time ran out.
  EXPECT_FALSE(e.Exited);
  EXPECT_EQ(e.Signal, SIGKILL);
  // A signal after the reap goes nowhere.
  (*c)->Kill();

  // With a group of its own, a kill reaches the grandchild that holds the pipe too.
  auto tree = shell("sleep 30 & echo $!; wait");
  tree.Stdout = pr::Stream::Pipe;
  tree.Group = true;
  auto t = pr::Child::Start(tree);
  ASSERT_TRUE(t);
  pr::LineReader tl((*t)->StdoutFd(), 16, 1024);
  ASSERT_TRUE(tl.Next(l).value());
  // The script prints the number of its background sleep, which is not a child of this process and
  // so cannot be waited for here.
  const pid_t grandchild = pid_t(std::stol(l));
  (*t)->Kill();
  (*t)->Wait();
  bool gone = false;
  // Signal 0 still succeeds on a zombie, and whoever inherits the grandchild may take a moment to
  // reap it, so it gets up to about two seconds.
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = ::kill(grandchild, 0) != 0;
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone);
}

TEST(Proc, ADroppedChildIsKilledAndReaped) {
  pid_t pid = 0;
  {
    // The inner scope ends while the sleep has most of its 30 seconds left, so the destructor has
    // to kill it.
    auto c = pr::Child::Start(shell("sleep 30"));
    ASSERT_TRUE(c);
    pid = (*c)->Pid();
  }
  EXPECT_NE(::kill(pid, 0), 0) << "no zombie left";
}

// A detached child runs on after its start returns and is reaped when it ends: its end
// is reported and no zombie stays behind.
TEST(Proc, DetachedChildIsReapedWhenItEnds) {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<pr::Exit> ended;
  // The callback refers to this test's locals from another thread; the wait below keeps them alive
  // until it has run.
  auto pid = pr::StartDetached(shell("exit 3"), [&](const pr::Exit& e) {
    std::lock_guard lk(mu);
    ended = e;
    // Notifying under the lock keeps the test from waking and destroying cv while the call is
    // still using it.
    cv.notify_all();
  });
  ASSERT_TRUE(pid) << pid.error().Text();
  {
    std::unique_lock lk(mu);
    ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(30), [&] { return ended.has_value(); }));
  }
  EXPECT_EQ(ended->Code, 3);
  EXPECT_NE(::kill(*pid, 0), 0) << "reaped, so no zombie keeps its number";
  // A program that cannot be found is reported by the call itself, before any thread is started.
  EXPECT_FALSE(pr::StartDetached(pr::Spec{.Program = "vorn-no-such-program"}));
}

TEST(Proc, SelfIsThisProgram) {
  auto self = pr::Self();
  ASSERT_TRUE(self) << self.error().Text();
  struct stat a {}, b {};
  ASSERT_EQ(::stat(self->c_str(), &a), 0);
  ASSERT_EQ(::stat("/proc/self/exe", &b), 0);
  // Equal inode numbers show that the returned path leads to the running file, however the path is
  // spelled.
  EXPECT_EQ(a.st_ino, b.st_ino);
}

}  // namespace
