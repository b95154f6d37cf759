/*
 * Answers version control questions by running git as a child process and parsing what it prints.
 * OpenGit finds the program and the work tree, works out the project's folder below the top as a
 * prefix, and builds a provider around those strings. The provider runs git from the top, putting
 * the prefix in front of incoming project paths. Status and log output go through parseStatus and
 * parseLog, and projectPath takes the prefix off again. Failed commands come back as errors,
 * except in OpenGit, which answers null.
 */
#include "vorn/editor/core/vcs/vcs.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "vorn/core/proc/proc.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::editor::core::vcs {

namespace fs = std::filesystem;
namespace strs = vorn::core::strs;
namespace proc = vorn::core::proc;

// The switch has no default, so a compiler can warn about an enumerator left out; a value outside
// the enum ends as "unknown".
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

std::string vcsTrim(std::string_view s) { return std::string(strs::TrimSpace(s)); }

// SIGKILL gets a fixed wording; other signals use the platform's own text from strsignal.
std::string vcsExitText(const proc::Exit& e) {
  if (e.Exited) return "exit status " + std::to_string(e.Code);
  return e.Signal == SIGKILL ? "signal: killed" : "signal: " + std::string(strsignal(e.Signal));
}

// What git may write of one answer: a file shown at a revision is the largest.
constexpr size_t kGitOutputCap = size_t(256) << 20;

// One leading slash is dropped so the join has no double slash: "game/" and "/scenes/a" give
// "game/scenes/a".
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
      // The pathspec is the folder without its trailing slash, "game" for "game/". The check for
      // an empty prefix also keeps size() - 1 from wrapping around.
      args.push_back("--");
      args.push_back(prefix_.substr(0, prefix_.size() - 1));
    }
    GitRun r = runGit(bin_, top_, args);
    if (r.Err) return std::unexpected(r.Err);
    return parseStatus(r.Out, prefix_);
  }

  errs::Result<std::string> Show(std::string_view rev, std::string_view path) const override {
    // Git's form for a file at a revision, with the path counted from the top: an empty revision
    // and "a.txt" under "game/" give "HEAD:game/a.txt".
    const std::string spec = std::string(rev.empty() ? "HEAD" : rev) + ":" + vcsPrefixed(prefix_, path);
    const std::string args[] = {"show", "--end-of-options", spec};
    GitRun r = runGit(bin_, top_, args);
    if (r.Err) return std::unexpected(r.Err);
    return std::move(r.Out);
  }

  errs::Result<std::vector<Commit>> Log(std::string_view path, int count) const override {
    // The format puts 0x1f between the five fields and 0x1e after a commit. parseLog splits on the
    // same bytes and reads the fields by position, so the two must change together.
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
  // Set once by the constructor. The prefix is empty for a project at the top of the tree and
  // otherwise ends in a slash, which Status and projectPath rely on.
  std::string bin_, top_, root_, prefix_;
};

}  // namespace

GitRun runGit(const std::string& bin, const std::string& dir, std::span<const std::string> args,
              std::chrono::milliseconds limit) {
  GitRun r;
  const std::string first = args.empty() ? std::string() : args.front();
  // Clears the output, so an error never comes with partial data. It moves r away, so a caller
  // must return its result at once.
  auto fail = [&](std::string detail) {
    r.Out.clear();
    r.Err = errs::New("editor.command", "git " + first + " failed: " + detail, errs::F("dir", dir));
    return std::move(r);
  };
  proc::Spec spec;
  spec.Program = bin;
  // These are options of git itself and must stand before the subcommand, which is the first of
  // args.
  spec.Args = {"-C", dir, "-c", "core.fsmonitor=false", "--no-optional-locks"};
  spec.Args.insert(spec.Args.end(), args.begin(), args.end());
  // No input: standard input is the null device. Both outputs are drained together and
  // the limit holds even after the child closed them.
  proc::Output o = proc::Run(std::move(spec), {}, limit, kGitOutputCap);
  // Tested before the other failures so that the message names the limit that ran out.
  if (o.TimedOut) return fail("signal: killed (no answer within " + std::to_string(limit.count()) + " ms)");
  if (!o.Failure) {
    r.Out = std::move(o.Out);
    return r;
  }
  // Not started, or stopped for too much output: the runner's own reason.
  if (o.Failure.Text() != o.Status.Text()) return fail(o.Failure.Text());
  // Git's own message is preferred; a child that failed silently is described by its exit, such as
  // "exit status 3".
  std::string detail = vcsTrim(o.Err);
  return fail(detail.empty() ? vcsExitText(o.Status) : detail);
}

std::map<std::string, FileStatus> parseStatus(std::string_view out, std::string_view prefix) {
  std::map<std::string, FileStatus> m;
  const std::vector<std::string_view> pieces = [&] {
    std::vector<std::string_view> v;
    size_t b = 0;
    // The loop runs one step past the end so that a last piece without a terminator is kept.
    // Terminated output leaves an empty last piece, which the length check below drops.
    for (size_t i = 0; i <= out.size(); ++i)
      if (i == out.size() || out[i] == '\0') {
        v.push_back(out.substr(b, i - b));
        b = i + 1;
      }
    return v;
  }();
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::string_view p = pieces[i];
    // A record needs two status letters, a space and at least one byte of path.
    if (p.size() <= 3) continue;
    const char x = p[0], y = p[1];
    FileStatus s;
    // The order matters: AA and DD are conflicts and must be caught before the plain A and D
    // cases. A copy has no case of its own and ends as Modified.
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
    // The path starts after the two letters and the space. The original path was skipped before
    // the prefix test, so it is passed over even when the new path lies outside the project; read
    // as a record, "old.txt" would become a modified ".txt".
    std::string path(p.substr(3));
    if (!projectPath(prefix, path)) continue;
    m[path] = s;
  }
  return m;
}

// Edits the path in place and leaves it untouched when the answer is false. As the prefix ends in
// a slash, "game/" accepts "game/a" but not "game2/a".
bool projectPath(std::string_view prefix, std::string& path) {
  if (prefix.empty()) return true;
  if (!path.starts_with(prefix)) return false;
  path.erase(0, prefix.size());
  return true;
}

std::vector<Commit> parseLog(std::string_view out) {
  std::vector<Commit> cs;
  for (std::string_view rec : strs::Split(out, "\x1e")) {
    // Git ends a record with a newline after the 0x1e, which would otherwise start the next
    // commit's hash.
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
    // The whole field must be a number. The reset matters for text such as "60x", where from_chars
    // has already stored 60.
    if (fr.ec != std::errc() || fr.ptr != parts[3].data() + parts[3].size()) secs = 0;
    c.When = std::chrono::system_clock::time_point(std::chrono::seconds(secs));
    c.Subject = parts[4];
    cs.push_back(std::move(c));
  }
  return cs;
}

std::unique_ptr<Provider> OpenGit(std::string_view projectDir) {
  const std::string bin = proc::LookPath("git").value_or("");
  if (bin.empty()) return nullptr;
  std::error_code ec;
  const fs::path root = fs::absolute(fs::path(projectDir), ec);
  if (ec) return nullptr;
  const std::string args[] = {"rev-parse", "--show-toplevel"};
  GitRun r = runGit(bin, root.string(), args);
  if (r.Err) return nullptr;
  const fs::path top = fs::path(vcsTrim(r.Out)).lexically_normal();
  // Symbolic links are resolved on both sides, because a project opened through a link would
  // otherwise look as if it were outside the top that git reports. A path that cannot be resolved
  // is compared as it is.
  auto resolved = [](const fs::path& p) {
    std::error_code e;
    fs::path q = fs::canonical(p, e);
    return e ? p : q;
  };
  const fs::path rel = resolved(root).lexically_relative(resolved(top));
  if (rel.empty() || rel.string().starts_with("..")) return nullptr;
  // "." means the project is the top itself and gives an empty prefix; a folder "game" gives
  // "game/".
  std::string prefix = rel == "." ? std::string() : rel.generic_string() + "/";
  std::string topS = top.string();
  if (topS.size() > 1 && topS.back() == '/') topS.pop_back();
  return std::make_unique<gitProvider>(bin, topS, root.lexically_normal().string(), std::move(prefix));
}

errs::Result<std::string> ReadWorking(std::string_view path) {
  std::error_code ec;
  const fs::path p{std::string(path)};
  // Only a file known to be missing reads as empty here. Another error, such as a folder that may
  // not be searched, goes on to the open below.
  if (!fs::exists(p, ec)) {
    if (!ec || ec == std::errc::no_such_file_or_directory) return std::string();
  }
  std::ifstream in(p, std::ios::binary);
  if (!in) {
    // The file may have gone between the first check and the open, which still counts as missing.
    if (!fs::exists(p)) return std::string();
    return std::unexpected(errs::New("editor.document", "cannot read " + std::string(path)));
  }
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(errs::New("editor.document", "cannot read " + std::string(path)));
  return data;
}

}  // namespace vorn::editor::core::vcs
