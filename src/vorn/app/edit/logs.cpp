// The editor's log files with pruning, and relaunching the program.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "vorn/app/edit/edit.hpp"
#include "vorn/core/proc/proc.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/platform/bootlog.hpp"

namespace vorn::app::edit {

namespace fs = std::filesystem;
namespace logx = vorn::core::log;

// The logs share the boot log's folder. An empty result makes attachLogs skip the file.
std::string LogsDir() {
  const std::string boot = platform::DefaultBootPath();
  if (boot.empty()) return {};
  return fs::path(boot).parent_path().string();
}

void loadMessages(const engine::module::Manifest* m, logx::ChannelLogger* log) {
  if (m == nullptr) return;
  // A module may bring several catalogues (its runtime texts, its editor part's): each is
  // its own source, so the second is not taken for the first one already loaded.
  std::map<std::string, int, std::less<>> seen;
  for (const auto& src : m->Messages()) {
    const int n = seen[src.Owner]++;
    // The first catalogue of owner "a" loads as "a", the second as "a#1". The numbers follow the
    // order of Messages(), so a source keeps its name only while that order holds.
    const std::string source = n == 0 ? src.Owner : src.Owner + "#" + std::to_string(n);
    // A catalogue that fails is logged, if there is a logger, and the loop goes on to the next
    // one.
    if (auto st = i18n::Default().LoadOnce(source, src.FS.get(), ".", "i18n." + src.Owner); !st && log != nullptr)
      log->Warn("cannot read translations", logx::F("owner", src.Owner), logx::F("err", st.error().Text()));
  }
}

// Clearing the pointer makes a second call harmless.
void logFile::close() {
  if (f != nullptr) std::fclose(f);
  f = nullptr;
}

// The text sink writes through a stream; the file stays owned by the logFile record.
class editFileBuf final : public std::streambuf {
 public:
  explicit editFileBuf(std::FILE* f) : f_(f) {}

 protected:
  // This buffer sets up no put area, so single characters arrive here and blocks in xsputn; the
  // buffering is left to the FILE. An EOF argument carries no character, and 0 reports success.
  int overflow(int ch) override {
    if (ch == EOF) return 0;
    return std::fputc(ch, f_) == EOF ? EOF : ch;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    return std::streamsize(std::fwrite(s, 1, size_t(n), f_));
  }
  int sync() override { return std::fflush(f_); }

 private:
  std::FILE* f_;
};

// The order of the members matters: buf must be constructed before out, which takes its address,
// and destroyed after it.
struct editFileStream {
  editFileBuf buf;
  std::ostream out;
  explicit editFileStream(std::FILE* f) : buf(f), out(&buf) {}
};

// Makes sure that a logger exists, then adds a file to it. Any failure returns a record without a
// file, and logging goes on without one. The level is set only on a logger made here; one passed
// in keeps its own.
logFile attachLogs(Config& cfg, const std::string& dir) {
  if (!cfg.Logger) {
    cfg.Logger = logx::New({logx::NewTextSink(std::cerr)});
    cfg.Logger->SetLevel(cfg.Debug ? logx::Level::DEBUG : logx::Level::INFO);
  }
  logFile lf;
  if (dir.empty()) return lf;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return lf;
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char name[96];
  std::strftime(name, sizeof name, "editor-%Y%m%d-%H%M%S", &tm);
  // The process id keeps two editors started in the same second from sharing a file.
  lf.path = (fs::path(dir) / (std::string(name) + "-" + std::to_string(::getpid()) + ".log")).string();
  lf.f = std::fopen(lf.path.c_str(), "w+");
  if (lf.f == nullptr) {
    // Keeps the rule that a non-empty path comes with an open file.
    lf.path.clear();
    return lf;
  }
  // The stream outlives the sink: both are kept by the sink's shared stream.
  auto stream = std::shared_ptr<editFileStream>(new editFileStream(lf.f));
  // The pointer refers to out but shares ownership of the whole editFileStream, so the buffer
  // lives as long as the sink holds the stream.
  cfg.Logger->AddSink(logx::NewTextSink(std::shared_ptr<std::ostream>(stream, &stream->out)));
  // Runs after the new file exists, so that file counts among the ten kept.
  pruneLogs(dir);
  return lf;
}

void pruneLogs(const std::string& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  std::vector<std::string> names;
  for (const auto& e : it) {
    std::error_code ec2;
    if (e.is_directory(ec2)) continue;
    const std::string n = e.path().filename().string();
    // Only the editor's own logs rotate: the boot log that a start-up failure message
    // points to, and anything else in the folder, stays.
    if (n.starts_with("editor-") && n.ends_with(".log")) names.push_back(n);
  }
  // The names begin with a fixed-width time, year first, so sorting by name puts the oldest first.
  // With 12 files, the first two are removed and ten remain.
  std::sort(names.begin(), names.end());
  if (names.size() <= 10) return;
  for (size_t i = 0; i + 10 < names.size(); ++i) {
    std::error_code ec3;
    fs::remove(fs::path(dir) / names[i], ec3);
  }
}

std::string editSelfExe() {
  auto self = core::proc::Self();
  return self ? *self : std::string();
}

// Records how to start the editor again, for Relaunch to read. A value already in the environment
// wins, so an inherited entry is kept. Inside an AppImage the image's own path is recorded with an
// empty verb, since the running program lies in a temporary mount.
void markEntry(std::string_view verb) {
  if (const char* v = std::getenv("VORN_EDITOR_EXE"); v != nullptr && *v != 0) return;
  if (const char* img = std::getenv("APPIMAGE"); img != nullptr && *img != 0) {
    ::setenv("VORN_EDITOR_EXE", img, 1);
    ::setenv("VORN_EDITOR_VERB", "", 1);
    return;
  }
  const std::string exe = editSelfExe();
  if (exe.empty()) return;
  ::setenv("VORN_EDITOR_EXE", exe.c_str(), 1);
  ::setenv("VORN_EDITOR_VERB", std::string(verb).c_str(), 1);
}

// The verb decides both order and spelling. Verb "v", project "/p" and tab "recent" give: v /p
// --launcher recent. Without a verb they give: -launcher recent /p. Empty parts are left out.
std::vector<std::string> relaunchArgs(std::string_view verb, std::string_view project, std::string_view tab) {
  std::vector<std::string> out;
  if (!verb.empty()) {
    out.emplace_back(verb);
    if (!project.empty()) out.emplace_back(project);
    if (!tab.empty()) {
      out.emplace_back("--launcher");
      out.emplace_back(tab);
    }
    return out;
  }
  if (!tab.empty()) {
    out.emplace_back("-launcher");
    out.emplace_back(tab);
  }
  if (!project.empty()) out.emplace_back(project);
  return out;
}

namespace {

struct relaunchSlot {
  std::mutex mu;
  std::optional<std::pair<std::string, std::string>> next;
};
relaunchSlot& pendingRelaunch() {
  static relaunchSlot slot;
  return slot;
}

}  // namespace

void requestRelaunch(std::string project, std::string tab) {
  auto& slot = pendingRelaunch();
  std::lock_guard lk(slot.mu);
  // A later request replaces one not yet taken.
  slot.next.emplace(std::move(project), std::move(tab));
}

std::optional<std::pair<std::string, std::string>> takeRelaunch() {
  auto& slot = pendingRelaunch();
  std::lock_guard lk(slot.mu);
  std::optional<std::pair<std::string, std::string>> out;
  // The swap empties the slot under the lock, so a request is handed out once.
  out.swap(slot.next);
  return out;
}

// Starts the new process at once, unlike requestRelaunch, which only stores a request. The program
// recorded by markEntry comes first, then the running executable. The caller must still end this
// process itself.
errs::Status Relaunch(std::string_view project, std::string_view tab) {
  std::string exe;
  if (const char* v = std::getenv("VORN_EDITOR_EXE"); v != nullptr) exe = v;
  if (exe.empty()) exe = editSelfExe();
  if (exe.empty()) return std::unexpected(errs::New("editor.relaunch", "cannot find the running program"));
  const char* verb = std::getenv("VORN_EDITOR_VERB");
  // Without the supervisor's mark: the new editor is nobody's child to watch.
  auto pid = core::proc::StartDetached(core::proc::Spec{
      .Program = exe, .Args = relaunchArgs(verb != nullptr ? verb : "", project, tab), .Unset = {"VORN_SUPERVISED"}});
  if (!pid)
    return std::unexpected(errs::New("editor.relaunch", "cannot start the editor again", errs::F("err", pid.error().Text())));
  return {};
}

}  // namespace vorn::app::edit
