#include "vorn/app/supervise/supervise.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <openssl/evp.h>
#include <optional>
#include <thread>

#include "vorn/app/bootstrap/bootstrap.hpp"
#include "vorn/app/projects/projects.hpp"
#include "vorn/app/supervise/internal.hpp"
#include "vorn/core/proc/proc.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/session/session.hpp"


namespace vorn::app::supervise {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace fs = std::filesystem;
namespace session = vorn::editor::core::session;
using Clock = std::chrono::steady_clock;

namespace supervisedetail {

// The text with comments, string and character literals and preprocessor lines blanked
// (line breaks kept), so only declarations remain to be scanned.
std::string blank(std::string_view s) {
  std::string out(s);
  size_t i = 0;
  bool lineStart = true;
  while (i < out.size()) {
    const char c = out[i];
    if (lineStart && (c == ' ' || c == '\t')) {
      ++i;
      continue;
    }
    if (lineStart && c == '#') {
      while (i < out.size() && out[i] != '\n') {
        if (out[i] == '\\' && i + 1 < out.size() && out[i + 1] == '\n') out[i++] = ' ';
        out[i++] = ' ';
      }
      continue;
    }
    lineStart = c == '\n';
    if (c == '/' && i + 1 < out.size() && out[i + 1] == '/') {
      while (i < out.size() && out[i] != '\n') out[i++] = ' ';
    } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '*') {
      out[i] = out[i + 1] = ' ';
      i += 2;
      while (i < out.size() && !(out[i] == '*' && i + 1 < out.size() && out[i + 1] == '/')) {
        if (out[i] != '\n') out[i] = ' ';
        ++i;
      }
      if (i < out.size()) out[i] = out[i + 1] = ' ', i += 2;
    } else if (c == '"' || c == '\'') {
      out[i++] = ' ';
      while (i < out.size() && out[i] != c && out[i] != '\n') {
        if (out[i] == '\\' && i + 1 < out.size()) out[i++] = ' ';
        out[i++] = ' ';
      }
      if (i < out.size() && out[i] == c) out[i++] = ' ';
    } else {
      ++i;
    }
  }
  return out;
}

// For each offset of the blanked text, whether it stands directly in the top-level
// namespace "native" (not in a nested namespace, class or function body).
std::vector<bool> nativeScope(std::string_view s) {
  std::vector<bool> at(s.size() + 1, false);
  std::vector<bool> stack;  // true: a top-level "native" namespace
  size_t stmt = 0;          // where the text before the next brace began
  for (size_t i = 0; i < s.size(); ++i) {
    at[i] = stack.size() == 1 && stack.back();
    if (s[i] == '{') {
      std::string_view head = strs::TrimSpace(s.substr(stmt, i - stmt));
      const bool isNative = stack.empty() && (head == "namespace native" || head.ends_with("\nnamespace native") ||
                                              head.ends_with(" namespace native") || head.ends_with(";namespace native") ||
                                              head.ends_with("}namespace native"));
      stack.push_back(isNative);
      stmt = i + 1;
    } else if (s[i] == '}') {
      if (!stack.empty()) stack.pop_back();
      stmt = i + 1;
    } else if (s[i] == ';') {
      stmt = i + 1;
    }
  }
  return at;
}

}  // namespace supervisedetail

namespace internal {

errs::Result<std::vector<entry>> entryCalls(const project::Project& p) {
  namespace sd = supervisedetail;
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(p.NativeDir(), ec)) {
    const std::string name = e.path().filename().string();
    if (e.is_directory(ec) || !name.ends_with(projects::NativeSourceExt) || name.ends_with(projects::NativeTestSuffix))
      continue;
    files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  static const RE2 includeSDK(R"((?m)^[ \t]*#[ \t]*include[ \t]*["<]vorn/sdk/sdk\.hpp[">])");
  static const RE2 listFn(
      R"((?:std\s*::\s*)?vector\s*<\s*(?:std\s*::\s*)?shared_ptr\s*<\s*(?:(?:::)?vorn\s*::\s*)?sdk\s*::\s*Module\s*>\s*>\s+([A-Z][A-Za-z0-9_]*)\s*\(\s*(?:void\s*)?\))");
  static const RE2 oneFn(
      R"((?:std\s*::\s*)?shared_ptr\s*<\s*(?:(?:::)?vorn\s*::\s*)?sdk\s*::\s*Module\s*>\s+([A-Z][A-Za-z0-9_]*)\s*\(\s*(?:void\s*)?\))");
  std::vector<entry> out;
  auto add = [&](std::string name, bool list) {
    for (const entry& e : out)
      if (e.name == name) return;
    out.push_back(entry{std::move(name), list});
  };
  for (const std::string& f : files) {
    auto bytes = project::ReadFile(f);
    if (!bytes) return std::unexpected(bytes.error());
    const std::string raw(bytes->begin(), bytes->end());
    if (!RE2::PartialMatch(raw, includeSDK)) continue;
    const std::string text = sd::blank(raw);
    const std::vector<bool> scope = sd::nativeScope(text);
    for (const auto* re : {&listFn, &oneFn}) {
      re2::StringPiece in(text);
      re2::StringPiece name;
      const char* base = text.data();
      while (RE2::FindAndConsume(&in, *re, &name)) {
        // The match began where the declaration's type begins: find it from the name.
        const size_t at = size_t(name.data() - base);
        const size_t start = text.rfind(re == &listFn ? "vector" : "shared_ptr", at);
        if (start == std::string::npos || !scope[start]) continue;
        // "shared_ptr<...> Name()" inside a vector type is the list form, found above.
        if (re == &oneFn) {
          std::string_view before = strs::TrimSpace(std::string_view(text).substr(0, start));
          if (before.ends_with("::")) {
            before.remove_suffix(2);
            before = strs::TrimSpace(before);
            if (before.ends_with("std")) before.remove_suffix(3);
            before = strs::TrimSpace(before);
          }
          if (before.ends_with("<")) continue;
        }
        add(std::string(name), re == &listFn);
      }
    }
  }
  std::sort(out.begin(), out.end(), [](const entry& a, const entry& b) { return a.name < b.name; });
  if (out.empty())
    return std::unexpected(errs::Plain(
        "native package exports no module: add std::vector<std::shared_ptr<sdk::Module>> Modules() or "
        "std::shared_ptr<sdk::Module> Module() to namespace native"));
  return out;
}

std::string mainSource(const std::vector<entry>& entries) {
  std::string s =
      "// Generated by vorn: the editor with the project's native modules. Written at every\n"
      "// supervised start; do not edit it.\n"
      "#include <memory>\n"
      "#include <vector>\n"
      "\n"
      "#include \"cmd/vorn/cli/native.hpp\"\n"
      "\n"
      "namespace native {\n";
  for (const entry& e : entries)
    s += e.list ? "std::vector<std::shared_ptr<vorn::sdk::Module>> " + e.name + "();\n"
                : "std::shared_ptr<vorn::sdk::Module> " + e.name + "();\n";
  s += "}  // namespace native\n\nint main(int argc, char** argv) {\n  std::vector<std::shared_ptr<vorn::sdk::Module>> mods;\n";
  for (const entry& e : entries)
    s += e.list ? "  for (auto& m : native::" + e.name + "()) mods.push_back(std::move(m));\n"
                : "  mods.push_back(native::" + e.name + "());\n";
  s += "  return vorn::cmd::EditorMain(argc, argv, std::move(mods));\n}\n";
  return s;
}

bootstrap::ToolRun cmakeEditor(const project::Project& p, const std::string& dir, const std::string& exe) {
  const std::vector<std::string> tags{"vorn_editor"};
  return bootstrap::BuildProgram(p, dir, strs::Join({dir, "cmake"}), tags, dir, strs::Base(exe));
}

}  // namespace internal

namespace supervisedetail {

// Writes to a stream under a lock (the supervisor's lines and its children's output
// may arrive from several threads).
class lines {
 public:
  explicit lines(std::ostream& o) : o_(o) {}
  void write(std::string_view s) {
    std::lock_guard lk(mu_);
    o_ << s;
    o_.flush();
  }

 private:
  std::ostream& o_;
  std::mutex mu_;
};

// A child's output pumped into a writer; the descriptor stays the child's.
struct pump {
  std::thread t;
  void start(int readFd, lines* to) {
    t = std::thread([readFd, to] {
      char buf[4096];
      for (;;) {
        const ssize_t n = ::read(readFd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        to->write(std::string_view(buf, size_t(n)));
      }
    });
  }
  void join() {
    if (t.joinable()) t.join();
  }
};

volatile sig_atomic_t interruptsSeen = 0;
void onInterrupt(int) { interruptsSeen = interruptsSeen + 1; }

class supervisor {
 public:
  supervisor(const project::Project& p, const SuperviseOptions& o, std::ostream* out, std::ostream* err,
             internal::Builder b)
      : p_(p), o_(o), outStream_(out), errLines_(err ? *err : std::cerr), build_(std::move(b)) {
    dir_ = strs::Join({p.Root, ".vorn", "build", "editor"});
    open_ = o.Open;
  }

  errs::Error run() {
    session::Clear(p_.Root);
    say("building the editor with native modules");
    if (auto g = generate(); !g) return g.error();
    auto [exe, output, ok] = build();
    if (!ok) return errs::Plain("native editor build failed:\n" + output);
    current_ = exe;
    return loop();
  }

 private:
  void say(const std::string& s) { errLines_.write("vorn: " + s + "\n"); }

  errs::Status generate() {
    auto entries = internal::entryCalls(p_);
    if (!entries) return std::unexpected(entries.error());
    if (auto ok = project::MakeDirs(dir_); !ok) return ok;
    return bootstrap::WriteProgram(dir_, internal::mainSource(*entries));
  }

  std::tuple<std::string, std::string, bool> build() {
    ++count_;
    const std::string exe = strs::Join({dir_, "vorn-editor-" + std::to_string(count_)});
    bootstrap::ToolRun r = build_(p_, dir_, exe);
    if (r.Err || r.Status != 0 || ::access(exe.c_str(), X_OK) != 0) {
      std::error_code ec;
      fs::remove(exe, ec);
      return {exe, r.Output, false};
    }
    return {exe, r.Output, true};
  }

  errs::Status start() {
    std::vector<std::string> args;
    if (o_.Debug) args.push_back("-debug");
    if (o_.Hidden) args.push_back("-hidden");
    if (!o_.CPUProfile.empty()) args.insert(args.end(), {"-cpuprofile", o_.CPUProfile});
    if (!o_.Profile.empty()) args.insert(args.end(), {"-profile", o_.Profile});
    if (!open_.empty()) {
      args.insert(args.end(), {"-open", open_});
      open_.clear();
    }
    args.push_back(p_.Root);
    joinPumps();
    child_.reset();
    auto c = core::proc::Child::Start(core::proc::Spec{.Program = current_,
                                                       .Args = args,
                                                       .Dir = p_.Root,
                                                       .Set = {"VORN_SUPERVISED=1"},
                                                       .Stdout = outStream_ ? core::proc::Stream::Pipe : core::proc::Stream::Inherit,
                                                       .Stderr = core::proc::Stream::Pipe});
    if (!c) return std::unexpected(errs::Plain("cannot start the editor: " + c.error().Text(), c.error()));
    child_ = std::move(*c);
    if (child_->StdoutFd() >= 0) {
      outLines_.emplace(*outStream_);
      pumps_[0].start(child_->StdoutFd(), &*outLines_);
    }
    pumps_[1].start(child_->StderrFd(), &errLines_);
    started_ = Clock::now();
    waiter_ = std::thread([this, c = child_.get()] {
      const core::proc::Exit e = c->Wait();
      std::lock_guard lk(mu_);
      // A signal ends the editor as a failure would.
      exitStatus_ = e.Exited ? e.Code : 1;
      cv_.notify_all();
    });
    return {};
  }

  void joinPumps() {
    for (auto& p : pumps_) p.join();
    if (waiter_.joinable()) waiter_.join();
  }

  // A fingerprint of the native sources' names, sizes and times, then the project's CMake
  // file's.
  std::string fingerprint() {
    EVP_MD_CTX* c = EVP_MD_CTX_new();
    EVP_DigestInit_ex(c, EVP_sha256(), nullptr);
    auto line = [&](const std::string& path, const struct stat& st) {
      const std::string l = path + "|" + std::to_string(st.st_size) + "|" +
                            std::to_string(int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec) + "\n";
      EVP_DigestUpdate(c, l.data(), l.size());
    };
    std::vector<std::string> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(p_.NativeDir(), ec), end; !ec && it != end; it.increment(ec)) {
      const std::string path = it->path().string();
      if (it->is_directory(ec)) continue;
      if (path.ends_with(".cpp") || path.ends_with(".hpp") || path.ends_with(".h")) files.push_back(path);
    }
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) {
      struct stat st {};
      if (::stat(f.c_str(), &st) == 0) line(f, st);
    }
    struct stat st {};
    if (::stat(strs::Join({p_.Root, std::string(projects::NativeModuleFile)}).c_str(), &st) == 0)
      line(std::string(projects::NativeModuleFile), st);
    unsigned char md[32];
    unsigned int n = 0;
    EVP_DigestFinal_ex(c, md, &n);
    EVP_MD_CTX_free(c);
    return std::string(reinterpret_cast<char*>(md), n);
  }

  errs::Error loop() {
    struct sigaction act {}, old {};
    act.sa_handler = onInterrupt;
    sigemptyset(&act.sa_mask);
    ::sigaction(SIGINT, &act, &old);
    errs::Error result;
    if (auto ok = start(); !ok) {
      ::sigaction(SIGINT, &old, nullptr);
      return ok.error();
    }
    std::string last = fingerprint();
    std::optional<Clock::time_point> changed;
    for (;;) {
      std::optional<int> status;
      {
        std::unique_lock lk(mu_);
        cv_.wait_for(lk, std::chrono::milliseconds(400), [&] { return exitStatus_.has_value(); });
        status = std::exchange(exitStatus_, std::nullopt);
      }
      if (status) {
        if (waiter_.joinable()) waiter_.join();
        auto over = exited(*status);
        if (over) {
          result = *over;
          break;
        }
        continue;
      }
      const std::string now = fingerprint();
      if (now != last) {
        last = now;
        changed = Clock::now();
      } else if (changed && Clock::now() - *changed >= std::chrono::milliseconds(300)) {
        changed.reset();
        rebuild();
      }
    }
    cleanup();
    ::sigaction(SIGINT, &old, nullptr);
    return result;
  }

  // The end of a child: nothing while the supervision goes on, else its result.
  std::optional<errs::Error> exited(int code) {
    joinPumps();
    if (code == 3) {
      if (!pending_.empty()) {
        previous_ = current_;
        current_ = std::exchange(pending_, std::string());
      }
      if (auto ok = start(); !ok) return ok.error();
      return std::nullopt;
    }
    if (code == 0) return errs::Error();
    if (!previous_.empty() && Clock::now() - started_ < std::chrono::seconds(10)) {
      say("the rebuilt editor exited with code " + std::to_string(code) + ", starting the previous build");
      current_ = std::exchange(previous_, std::string());
      if (auto ok = start(); !ok) return ok.error();
      return std::nullopt;
    }
    return errs::Plain("editor exited with code " + std::to_string(code));
  }

  void rebuild() {
    say("native code changed, rebuilding the editor");
    (void)session::WriteState(p_.Root, "building", "");
    if (auto g = generate(); !g) {
      say(g.error().Text());
      (void)session::WriteState(p_.Root, "error", g.error().Text());
      return;
    }
    auto [exe, output, ok] = build();
    if (!ok) {
      errLines_.write(output);
      (void)session::WriteState(p_.Root, "error", output);
      return;
    }
    if (!pending_.empty()) {
      std::error_code ec;
      fs::remove(pending_, ec);
    }
    pending_ = exe;
    (void)session::WriteState(p_.Root, "ok", "");
    if (auto r = session::RequestRestart(p_.Root); !r) say("cannot request the restart: " + r.error().Text());
  }

  void cleanup() {
    std::error_code ec;
    for (const std::string* f : {&previous_, &pending_})
      if (!f->empty()) fs::remove(*f, ec);
    session::ClearRestart(p_.Root);
    joinPumps();
  }

  const project::Project& p_;
  SuperviseOptions o_;
  std::ostream* outStream_;
  std::optional<lines> outLines_;
  lines errLines_;
  internal::Builder build_;
  std::string dir_, open_, current_, previous_, pending_;
  int count_ = 0;
  Clock::time_point started_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<int> exitStatus_;
  std::unique_ptr<core::proc::Child> child_;  // the editor running now, or the one that ended
  std::thread waiter_;
  pump pumps_[2];
};

}  // namespace supervisedetail

errs::Error internal::runWith(const project::Project& p, const SuperviseOptions& o, std::ostream* out,
                              std::ostream* err, Builder b) {
  supervisedetail::supervisor s(p, o, out, err, std::move(b));
  return s.run();
}

errs::Error Run(const project::Project& p, const SuperviseOptions& o, std::ostream* out, std::ostream* err) {
  return internal::runWith(p, o, out, err, internal::cmakeEditor);
}

}  // namespace vorn::app::supervise
