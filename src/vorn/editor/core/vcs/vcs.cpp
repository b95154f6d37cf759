#include "vorn/editor/core/vcs/vcs.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "vorn/core/strs/strs.hpp"

extern char** environ;

namespace vorn::editor::core::vcs {

namespace fs = std::filesystem;
namespace strs = vorn::core::strs;

std::string String(FileStatus s) {
  switch (s) {
    case FileStatus::Unmodified: return "unmodified";
    case FileStatus::Modified: return "modified";
    case FileStatus::Added: return "added";
    case FileStatus::Deleted: return "deleted";
    case FileStatus::Renamed: return "renamed";
    case FileStatus::Untracked: return "untracked";
    case FileStatus::Conflicted: return "conflicted";
  }
  return "unknown";
}

namespace {

std::string vcsLookPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  for (const std::string& d : strs::Split(path, ":")) {
    if (d.empty()) continue;  // the current folder is never searched for git
    const std::string f = d + "/" + std::string(name);
    struct stat st {};
    if (::stat(f.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(f.c_str(), X_OK) == 0) return f;
  }
  return {};
}

std::string vcsTrim(std::string_view s) { return std::string(strs::TrimSpace(s)); }

std::string vcsExitText(int st) {
  if (WIFEXITED(st)) return "exit status " + std::to_string(WEXITSTATUS(st));
  if (WIFSIGNALED(st)) return WTERMSIG(st) == SIGKILL ? "signal: killed" : "signal: " + std::string(strsignal(WTERMSIG(st)));
  return "unknown exit";
}

std::string vcsPrefixed(std::string_view prefix, std::string_view path) {
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return std::string(prefix) + std::string(path);
}

class gitProvider final : public Provider {
 public:
  gitProvider(std::string bin, std::string top, std::string root, std::string prefix)
      : bin_(std::move(bin)), top_(std::move(top)), root_(std::move(root)), prefix_(std::move(prefix)) {}

  std::string Name() const override { return "git"; }
  std::string Root() const override { return top_; }

  errs::Result<std::map<std::string, FileStatus>> Status() const override {
    std::vector<std::string> args{"status", "--porcelain=v1", "-z", "--untracked-files=all"};
    if (!prefix_.empty()) {
      args.push_back("--");
      args.push_back(prefix_.substr(0, prefix_.size() - 1));
    }
    GitRun r = runGit(bin_, top_, args);
    if (r.Err) return std::unexpected(r.Err);
    return parseStatus(r.Out, prefix_);
  }

  errs::Result<std::string> Show(std::string_view rev, std::string_view path) const override {
    const std::string spec = std::string(rev.empty() ? "HEAD" : rev) + ":" + vcsPrefixed(prefix_, path);
    const std::string args[] = {"show", "--end-of-options", spec};
    GitRun r = runGit(bin_, top_, args);
    if (r.Err) return std::unexpected(r.Err);
    return std::move(r.Out);
  }

  errs::Result<std::vector<Commit>> Log(std::string_view path, int count) const override {
    const std::string args[] = {"log",
                                "-n",
                                std::to_string(count > 0 ? count : 50),
                                "--format=%H%x1f%h%x1f%an%x1f%at%x1f%s%x1e",
                                "--end-of-options",
                                "--",
                                vcsPrefixed(prefix_, path)};
    GitRun r = runGit(bin_, top_, args);
    if (r.Err) return std::unexpected(r.Err);
    return parseLog(r.Out);
  }

 private:
  std::string bin_, top_, root_, prefix_;
};

}  // namespace

GitRun runGit(const std::string& bin, const std::string& dir, std::span<const std::string> args,
           std::chrono::milliseconds limit) {
  GitRun r;
  const std::string first = args.empty() ? std::string() : args.front();
  auto fail = [&](std::string detail) {
    r.Err = errs::New("editor.command", "git " + first + " failed: " + detail, errs::F("dir", dir));
    return std::move(r);
  };
  std::vector<std::string> words{bin, "-C", dir, "-c", "core.fsmonitor=false", "--no-optional-locks"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
  if (::pipe2(err, O_CLOEXEC) != 0) {
    const int e = errno;
    ::close(out[0]);
    ::close(out[1]);
    return fail(std::string("pipe: ") + std::strerror(e));
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  pid_t pid = 0;
  const int se = ::posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  ::close(err[1]);
  if (se != 0) {
    ::close(out[0]);
    ::close(err[0]);
    return fail("fork/exec " + bin + ": " + std::strerror(se));
  }

  // Both pipes at once, until both end or the time is up.
  std::string errText;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.Out, &errText};
  bool timedOut = false;
  char buf[65536];
  while (p[0].fd >= 0 || p[1].fd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    const int n = ::poll(p, 2, int(left.count()));
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (p[i].fd < 0 || p[i].revents == 0) continue;
      const ssize_t got = ::read(p[i].fd, buf, sizeof buf);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {
        ::close(p[i].fd);
        p[i].fd = -1;
        continue;
      }
      sinks[i]->append(buf, size_t(got));
    }
  }
  for (pollfd& q : p)
    if (q.fd >= 0) ::close(q.fd);
  // A child that closed its streams may still run: it gets the rest of the time.
  int st = 0;
  if (timedOut) ::kill(pid, SIGKILL);
  for (;;) {
    const pid_t w = ::waitpid(pid, &st, timedOut ? 0 : WNOHANG);
    if (w == pid) break;
    if (w < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      timedOut = true;
      ::kill(pid, SIGKILL);
      continue;
    }
    ::usleep(2000);
  }
  if (timedOut) {
    r.Out.clear();
    return fail("signal: killed (no answer within " + std::to_string(limit.count()) + " ms)");
  }
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
    std::string detail = vcsTrim(errText);
    r.Out.clear();
    return fail(detail.empty() ? vcsExitText(st) : detail);
  }
  return r;
}

std::map<std::string, FileStatus> parseStatus(std::string_view out, std::string_view prefix) {
  std::map<std::string, FileStatus> m;
  const std::vector<std::string_view> pieces = [&] {
    std::vector<std::string_view> v;
    size_t b = 0;
    for (size_t i = 0; i <= out.size(); ++i)
      if (i == out.size() || out[i] == '\0') {
        v.push_back(out.substr(b, i - b));
        b = i + 1;
      }
    return v;
  }();
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::string_view p = pieces[i];
    if (p.size() <= 3) continue;
    const char x = p[0], y = p[1];
    FileStatus s;
    if (x == '?' && y == '?')
      s = FileStatus::Untracked;
    else if (x == 'U' || y == 'U' || (x == 'A' && y == 'A') || (x == 'D' && y == 'D'))
      s = FileStatus::Conflicted;
    else if (x == 'R' || y == 'R')
      s = FileStatus::Renamed;
    else if (x == 'A')
      s = FileStatus::Added;
    else if (x == 'D' || y == 'D')
      s = FileStatus::Deleted;
    else
      s = FileStatus::Modified;
    // Renames and copies are followed by a piece with the original path.
    if (x == 'R' || y == 'R' || x == 'C' || y == 'C') ++i;
    std::string path(p.substr(3));
    if (!projectPath(prefix, path)) continue;
    m[path] = s;
  }
  return m;
}

bool projectPath(std::string_view prefix, std::string& path) {
  if (prefix.empty()) return true;
  if (!path.starts_with(prefix)) return false;
  path.erase(0, prefix.size());
  return true;
}

std::vector<Commit> parseLog(std::string_view out) {
  std::vector<Commit> cs;
  for (std::string_view rec : strs::Split(out, "\x1e")) {
    rec = strs::TrimSpace(rec);
    if (rec.empty()) continue;
    const std::vector<std::string> parts = strs::Split(rec, "\x1f");
    if (parts.size() < 5) continue;
    Commit c;
    c.Hash = parts[0];
    c.Short = parts[1];
    c.Author = parts[2];
    int64_t secs = 0;
    const std::from_chars_result fr = std::from_chars(parts[3].data(), parts[3].data() + parts[3].size(), secs);
    if (fr.ec != std::errc() || fr.ptr != parts[3].data() + parts[3].size()) secs = 0;
    c.When = std::chrono::system_clock::time_point(std::chrono::seconds(secs));
    c.Subject = parts[4];
    cs.push_back(std::move(c));
  }
  return cs;
}

std::unique_ptr<Provider> OpenGit(std::string_view projectDir) {
  const std::string bin = vcsLookPath("git");
  if (bin.empty()) return nullptr;
  std::error_code ec;
  const fs::path root = fs::absolute(fs::path(projectDir), ec);
  if (ec) return nullptr;
  const std::string args[] = {"rev-parse", "--show-toplevel"};
  GitRun r = runGit(bin, root.string(), args);
  if (r.Err) return nullptr;
  const fs::path top = fs::path(vcsTrim(r.Out)).lexically_normal();
  auto resolved = [](const fs::path& p) {
    std::error_code e;
    fs::path q = fs::canonical(p, e);
    return e ? p : q;
  };
  const fs::path rel = resolved(root).lexically_relative(resolved(top));
  if (rel.empty() || rel.string().starts_with("..")) return nullptr;
  std::string prefix = rel == "." ? std::string() : rel.generic_string() + "/";
  std::string topS = top.string();
  if (topS.size() > 1 && topS.back() == '/') topS.pop_back();
  return std::make_unique<gitProvider>(bin, topS, root.lexically_normal().string(), std::move(prefix));
}

errs::Result<std::string> ReadWorking(std::string_view path) {
  std::error_code ec;
  const fs::path p{std::string(path)};
  if (!fs::exists(p, ec)) {
    if (!ec || ec == std::errc::no_such_file_or_directory) return std::string();
  }
  std::ifstream in(p, std::ios::binary);
  if (!in) {
    if (!fs::exists(p)) return std::string();
    return std::unexpected(errs::New("editor.document", "cannot read " + std::string(path)));
  }
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(errs::New("editor.document", "cannot read " + std::string(path)));
  return data;
}

}  // namespace vorn::editor::core::vcs
