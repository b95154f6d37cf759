// Downloads and the versioned layout killed at every point: a child process runs the step
// under ptrace and is killed on entry to its n-th call that changes the file system, for
// n = 1, 2, ... until a child runs to its end. After every kill "current" names a whole
// version, "previous" is still there when it was, and running the step again ends in the
// state an uninterrupted run makes; a killed download resumes to the whole file.
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "vorn/update/fixture_test.hpp"

namespace vorn::update {
namespace {

namespace fs = std::filesystem;

// Whether a call changes what lies in the file system.
bool changes(uint64_t nr, const uint64_t* args) {
  switch (nr) {
    case SYS_write:
    case SYS_pwrite64:
    case SYS_writev:
    case SYS_ftruncate:
    case SYS_unlinkat:
    case SYS_renameat2:
    case SYS_symlinkat:
    case SYS_mkdirat:
    case SYS_linkat:
    case SYS_fchmod:
    case SYS_fchmodat:
    case SYS_utimensat:
#if defined(SYS_renameat)
    case SYS_renameat:
#endif
#if defined(SYS_unlink)
    case SYS_unlink:
    case SYS_rmdir:
    case SYS_rename:
    case SYS_symlink:
    case SYS_mkdir:
    case SYS_link:
    case SYS_chmod:
#endif
      return true;
    case SYS_openat:
      return (args[2] & (O_CREAT | O_TRUNC)) != 0;
#if defined(SYS_open)
    case SYS_open:
      return (args[1] & (O_CREAT | O_TRUNC)) != 0;
#endif
    default:
      return false;
  }
}

enum class Ran { Killed, Finished, Broken };

// Some containers forbid ptrace altogether (a seccomp profile or Yama's strictest scope);
// the kill trials cannot run there, which is the machine's limit, not a fault of the step.
bool CanTrace() {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) ::_exit(::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0 ? 0 : 3);
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs the step in a child killed on entry to its n-th changing call.
Ran RunKilledAt(const std::function<void()>& step, int n) {
  const pid_t pid = ::fork();
  if (pid < 0) return Ran::Broken;
  if (pid == 0) {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(3);
    ::raise(SIGSTOP);
    step();
    ::_exit(0);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return Ran::Broken;
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int seen = 0, signal = 0;
  for (;;) {
    if (::ptrace(PTRACE_SYSCALL, pid, nullptr, signal) != 0) return Ran::Broken;
    signal = 0;
    if (::waitpid(pid, &status, 0) != pid) return Ran::Broken;
    if (WIFEXITED(status)) return WEXITSTATUS(status) == 0 ? Ran::Finished : Ran::Broken;
    if (WIFSIGNALED(status)) return Ran::Broken;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      signal = WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0) return Ran::Broken;
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY || !changes(info.entry.nr, info.entry.args)) continue;
    if (++seen == n) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return Ran::Killed;
    }
  }
}

struct LayoutKill : testing::UpdateFixture {
  fs::path root, layout;

  void SetUp() override {
    testing::UpdateFixture::SetUp();
    root = dir / "opt";
    layout = dir / "layout";
  }
  // A version's folder: its program and a few more files, each naming the version.
  static std::vector<std::pair<std::string, std::string>> Files(const std::string& version) {
    std::vector<std::pair<std::string, std::string>> out{{"bin/vorn", version}};
    for (int i = 0; i < 4; ++i) out.emplace_back("lib/part" + std::to_string(i), version + "/" + std::to_string(i));
    return out;
  }
  void Version(const fs::path& folder, const std::string& version) {
    for (const auto& [name, text] : Files(version)) testing::WriteText(folder / name, text);
  }
  std::string Tarball(const std::string& version, const std::string& text) {
    const fs::path top = dir / "pk" / ("rel-" + version);
    fs::remove_all(dir / "pk");
    Version(top, text);
    const std::string file = (dir / (version + ".tar.gz")).string();
    Sh("tar -czf " + file + " -C pk rel-" + version);
    return file;
  }
  // The layout kept as a model, put in place again before each trial.
  void Model(const std::vector<std::pair<std::string, std::string>>& versions, const std::string& current,
             const std::string& previous) {
    fs::remove_all(layout);
    for (const auto& [folder, text] : versions) Version(layout / folder, text);
    if (!current.empty()) fs::create_directory_symlink(current, layout / "current");
    if (!previous.empty()) fs::create_directory_symlink(previous, layout / "previous");
  }
  void Reset() {
    fs::remove_all(root);
    fs::copy(layout, root, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
  // What the link names, when that is a whole version: its text, else why not.
  std::string Whole(const std::string& link) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(root / link, ec);
    if (ec) return "<no " + link + ">";
    const fs::path folder = root / target;
    const std::string text = testing::ReadText(folder / "bin/vorn");
    std::set<std::string> want, got;
    for (const auto& [name, t] : Files(text)) want.insert(name + "=" + t);
    for (const auto& e : fs::recursive_directory_iterator(folder, ec))
      if (e.is_regular_file()) got.insert(fs::relative(e.path(), folder).string() + "=" + testing::ReadText(e.path()));
    return got == want ? text : "<" + link + " names a torn " + target.string() + ">";
  }
  Install Layout() const {
    return Install{.Kind = "tarball", .Exe = {}, .Root = root.string(), .Launch = {}, .Folder = false, .Keep = {}};
  }
};

TEST_F(LayoutKill, EveryKillLeavesTheOldOrTheNewStateWhole) {
  if (!CanTrace()) GTEST_SKIP() << "ptrace is not permitted on this machine";
  const std::string next = Tarball("2.0.0", "2.0.0"), again = Tarball("1.0.0", "1.0.0 again");
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> versions;
    std::string current, previous;
    bool restore;
    std::string archive, version;
    // What the links may name after a kill, and after the step ran whole.
    std::set<std::pair<std::string, std::string>> between;
    std::pair<std::string, std::string> after;
  } cases[] = {
      {"update", {{"0.9.0", "0.9.0"}, {"1.0.0", "1.0.0"}}, "1.0.0", "0.9.0", false, next, "2.0.0",
       {{"1.0.0", "0.9.0"}, {"1.0.0", "2.0.0"}, {"2.0.0", "1.0.0"}}, {"2.0.0", "1.0.0"}},
      {"first update", {{"1.0.0", "1.0.0"}}, "1.0.0", "", false, next, "2.0.0",
       {{"1.0.0", "<no previous>"}, {"1.0.0", "2.0.0"}, {"2.0.0", "1.0.0"}}, {"2.0.0", "1.0.0"}},
      {"the installed version again", {{"0.9.0", "0.9.0"}, {"1.0.0", "1.0.0"}}, "1.0.0", "0.9.0", false, again,
       "1.0.0", {{"1.0.0", "0.9.0"}, {"1.0.0 again", "0.9.0"}}, {"1.0.0 again", "0.9.0"}},
      {"the previous version again", {{"0.9.0", "0.9.0"}, {"1.0.0", "1.0.0"}}, "0.9.0", "1.0.0", false, again,
       "1.0.0", {{"0.9.0", "1.0.0"}, {"0.9.0", "1.0.0 again"}, {"1.0.0 again", "0.9.0"}}, {"1.0.0 again", "0.9.0"}},
      {"restore", {{"1.0.0", "1.0.0"}, {"2.0.0", "2.0.0"}}, "2.0.0", "1.0.0", true, "", "",
       {{"2.0.0", "1.0.0"}, {"1.0.0", "2.0.0"}}, {"1.0.0", "2.0.0"}},
  };
  for (const Case& c : cases) {
    Model(c.versions, c.current, c.previous);
    const Install in = Layout();
    auto step = [&] {
      if (c.restore)
        (void)in.Restore();
      else
        (void)in.Apply(c.archive, c.version);
    };
    int kills = 0;
    for (int n = 1;; ++n) {
      Reset();
      const Ran ran = RunKilledAt(step, n);
      ASSERT_NE(ran, Ran::Broken) << c.name << ": the child at point " << n << " did not run under ptrace";
      const std::pair<std::string, std::string> links{Whole("current"), Whole("previous")};
      if (ran == Ran::Finished) {
        EXPECT_EQ(links, c.after) << c.name << ": the step run whole";
        break;
      }
      ++kills;
      EXPECT_TRUE(c.between.contains(links))
          << c.name << ", killed at point " << n << ": current " << links.first << ", previous " << links.second;
      // The step run again after the kill ends as a whole run does (a restore killed
      // after its exchange has gone back already, so it is not run again).
      if (!c.restore) {
        step();
        EXPECT_EQ(std::pair(Whole("current"), Whole("previous")), c.after) << c.name << ", run again after point " << n;
      }
    }
    EXPECT_GT(kills, c.restore ? 0 : 20) << c.name;
  }
}

TEST_F(LayoutKill, AKilledDownloadResumesToTheWholeFile) {
  if (!CanTrace()) GTEST_SKIP() << "ptrace is not permitted on this machine";
  const std::string content = std::string(300000, 'a') + "end";
  testing::Feed feed;
  feed.hook = [&](const core::loopback::Request& r) {
    const std::string range = r.Header("Range");
    const size_t from = range.empty() ? 0 : std::stoul(range.substr(6));
    if (from >= content.size()) return core::loopback::Response{.Status = 416, .Reason = {}, .Headers = {}, .Body = {}};
    return core::loopback::Response{.Status = range.empty() ? 200 : 206, .Reason = {}, .Headers = {},
                                    .Body = content.substr(from)};
  };
  testing::WriteText(dir / "model", content);
  const auto [sum, err] = Sum((dir / "model").string());
  ASSERT_FALSE(err);
  const Asset a{.OS = "linux", .Arch = "amd64", .Kind = "tarball", .URL = feed.URL() + "/f/vorn.tar.gz",
                .Size = int64_t(content.size()), .SHA256 = sum.SHA256};
  const std::string into = (dir / "dl").string();
  auto step = [&] { (void)Download(Context::Background(), nullptr, a, into, nullptr); };
  int kills = 0;
  for (int n = 1;; ++n) {
    fs::remove_all(into);
    const Ran ran = RunKilledAt(step, n);
    ASSERT_NE(ran, Ran::Broken) << "the child at point " << n << " did not run under ptrace";
    if (ran == Ran::Finished) break;
    ++kills;
    auto f = Download(Context::Background(), nullptr, a, into, nullptr);
    ASSERT_TRUE(f) << "resumed after point " << n << ": " << f.error().Text();
    EXPECT_EQ(testing::ReadText(*f), content) << "resumed after point " << n;
    EXPECT_FALSE(fs::exists(*f + ".part")) << "resumed after point " << n;
  }
  EXPECT_GT(kills, 3);
}

}  // namespace
}  // namespace vorn::update
