// The recent-projects file and the launcher's Recent tab.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/shell/launcher/launcher.hpp"
#include "vorn/editor/shell/launcher/internal.hpp"
#include "vorn/format/vntext/vntext.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/project.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::shell::launcher {

namespace vt = vorn::format::vntext;
namespace fs = std::filesystem;
namespace strs = vorn::core::strs;
namespace w = vorn::ui::widgets;

namespace {

// LoadRecent stops at this many entries, and Touch keeps the new one plus at most 19 older ones.
constexpr size_t kRecentMax = 20;
// The seconds of 0001-01-01 00:00:00 UTC: how the zero time is stored.
constexpr int64_t kZeroTimeSeconds = -62135596800;

// A default time_point stands for an unknown time. Its own count is 0, which would read as a date
// in 1970, so the zero time's seconds are stored instead. Fractions of a second are dropped.
int64_t recentSeconds(Clock::time_point t) {
  if (t == Clock::time_point{}) return kZeroTimeSeconds;
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

Clock::time_point recentTime(int64_t secs) {
  if (secs == kZeroTimeSeconds) return {};
  return Clock::time_point{std::chrono::seconds(secs)};
}

}  // namespace

// An empty or relative XDG_CONFIG_HOME is passed over for HOME, which must be absolute too. A HOME
// of /home/u gives /home/u/.config/vorn/recent.
errs::Result<std::string> RecentPath() {
  std::string base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && x[0] == '/') {
    base = x;
  } else if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') {
    base = strs::Join({h, ".config"});
  } else {
    return std::unexpected(errs::New("editor.document", "the user configuration folder is unknown"));
  }
  return strs::Join({base, "vorn", "recent"});
}

// Reads the entries in file order. An absent file is an empty list, as on a first start, while
// other read errors and malformed text are returned to the caller.
errs::Result<std::vector<Entry>> LoadRecent(const std::string& path) {
  auto text = project::ReadFile(path);
  if (!text) {
    if (vfs::IsNotExist(text.error())) return std::vector<Entry>{};
    return std::unexpected(text.error());
  }
  auto root = vt::Parse(*text, "recent");
  if (!root) return std::unexpected(root.error());
  std::vector<Entry> out;
  for (const vt::Node& b : root->Blocks) {
    // Counts accepted entries only, so blocks skipped by the next line do not use up the limit.
    if (out.size() == kRecentMax) break;
    if (b.Head != "project" || b.Label.empty()) continue;
    Entry e;
    e.Path = b.Label;
    // Missing attributes leave the name empty or the time at its default; cardsForRecent has a
    // fallback for both.
    if (const vt::Value* n = b.Attr("name")) e.Name = std::string(n->Str());
    if (const vt::Value* t = b.Attr("opened")) e.Time = recentTime(t->AsInt());
    struct stat st {};
    // Tests for project.vorn and not just the folder, and any stat failure counts as missing. The
    // flag is worked out at each load and never stored, so it stays as it was until the next
    // reload.
    e.Missing = ::stat((fs::path(e.Path) / "project.vorn").c_str(), &st) != 0;
    out.push_back(std::move(e));
  }
  return out;
}

// Replaces the whole file with list in the given order, without applying kRecentMax itself.
errs::Status SaveRecent(const std::string& path, const std::vector<Entry>& list) {
  vt::Node root;
  root.Head = "recent";
  root.Attrs.push_back(vt::Field{"version", vt::Int(1), {}});
  for (const Entry& e : list) {
    vt::Node n;
    n.Head = "project";
    n.Label = e.Path;
    n.Attrs.push_back(vt::Field{"name", vt::String(e.Name), {}});
    n.Attrs.push_back(vt::Field{"opened", vt::Int(recentSeconds(e.Time)), {}});
    root.Blocks.push_back(std::move(n));
  }
  std::error_code ec;
  const fs::path dir = fs::path(path).parent_path();
  // A bare file name has an empty parent path, which leaves no folder to create.
  if (!dir.empty()) {
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(errs::New("editor.document", "cannot create " + dir.string() + ": " + ec.message()));
  }
  return project::WriteAtomic(path, vt::Write(root));
}

// Puts the project first with its new name and time, then the older entries in their order. An
// entry with the same path is left out, so a repeated open moves it to the front. Paths are
// compared as text: /a/b and /a/b/ are two entries.
errs::Status Touch(const std::string& path, const std::string& folder, const std::string& name, Clock::time_point at) {
  std::vector<Entry> list{Entry{.Path = folder, .Name = name, .Time = at}};
  // An unreadable or malformed file is replaced by the touched project alone.
  if (auto old = LoadRecent(path))
    for (Entry& e : *old)
      if (e.Path != folder && list.size() < kRecentMax) list.push_back(std::move(e));
  return SaveRecent(path, list);
}

// Unlike Touch, this returns a load error and leaves the file as it is. A folder not in the list
// is no error; the list is simply written again.
errs::Status Forget(const std::string& path, const std::string& folder) {
  auto old = LoadRecent(path);
  if (!old) return std::unexpected(old.error());
  std::erase_if(*old, [&](const Entry& e) { return e.Path == folder; });
  return SaveRecent(path, *old);
}

// Gives local time to the minute, such as 2024-05-03 14:07, which is 16 characters and fits the
// buffer.
std::string formatOpened(Clock::time_point t) {
  const std::time_t secs = Clock::to_time_t(t);
  std::tm tm{};
  ::localtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

// ---- the launcher's side ---------------------------------------------------------------

void Launcher::reload() {
  if (opt_.RecentPath.empty()) return;
  auto list = LoadRecent(opt_.RecentPath);
  if (!list) {
    err_ = i18n::Tr("launcher.recent_unreadable", "Recent projects are unreadable: {error}",
                    {i18n::Str("error", list.error().Text())});
    // The list and its cards are cleared together because recentTab reads both with one index.
    recent_.clear();
    recentCards_.clear();
    return;
  }
  recent_ = std::move(*list);
  cardsForRecent();
}

void Launcher::cardsForRecent() {
  recentCards_.clear();
  for (const Entry& e : recent_) {
    cardText t;
    // An unnamed project is titled by its last path component, so /home/u/game shows as game.
    t.title = e.Name.empty() ? fs::path(e.Path).filename().string() : e.Name;
    // A missing entry's line is the catalogue's, looked up when it is drawn.
    if (!e.Missing) t.sub = e.Time != Clock::time_point{} ? formatOpened(e.Time) + " · " + e.Path : e.Path;
    t.key = "recent:" + e.Path;
    // The path is copied into the closure, as the entry may be gone from recent_ by the time the
    // preview is loaded.
    t.load = [folder = e.Path]() -> errs::Result<vfs::Bytes> { return readAll(PreviewPath(folder)); };
    recentCards_.push_back(std::move(t));
  }
}

// Reloads even after a failed write, so that the list shown is what the file holds.
void Launcher::forget(const std::string& folder) {
  if (opt_.RecentPath.empty()) return;
  if (auto st = Forget(opt_.RecentPath, folder); !st) err_ = st.error().Text();
  reload();
}

// Clicks inside the grid are only noted by index and acted on after it, because forget reloads and
// so replaces the very lists the grid callback is reading.
void Launcher::recentTab(ui::core::Context& c) {
  if (recent_.empty()) w::LabelDim(c, lt("launcher.no_recent_projects_yet", "No recent projects yet"));
  int forgetAt = -1;
  bool forgetMenu = false;
  const ui::core::ID menuID = c.ID("recent.menu");
  const ui::core::ID cardBase = c.ID("recent/");
  int open = -1;
  grid(c, int(recent_.size()), [&](int i, Rect r) {
    const Entry& e = recent_[size_t(i)];
    const cardText& t = recentCards_[size_t(i)];
    const std::string_view sub = e.Missing ? lt("launcher.missing", "missing, click to remove") : std::string_view(t.sub);
    const ui::core::ID id = ui::core::HashBytes(cardBase, e.Path);
    const bool clicked = card(c, id, r, t.title, sub, "file.folder", t.key, t.load, false, e.Missing);
    if (c.RightClicked(id, r)) {
      // The popup outlives this frame, so it remembers the path: an index could point at another
      // project after a reload.
      menu_ = e.Path;
      c.CloseAllPopups();
      c.OpenPopup(menuID, c.Mouse());
    }
    if (clicked) {
      if (e.Missing) {
        forgetAt = i;
      } else {
        open = i;
      }
    }
  });
  if (open >= 0) (void)Open(recent_[size_t(open)].Path);
  if (c.BeginPopup(menuID, 220)) {
    if (w::Entry(c, lt("launcher.open", "Open"), "", "", "", true, false, false)) (void)Open(menu_);
    if (opt_.Reveal && w::Entry(c, opt_.RevealLabel, "", "", "", true, false, false))
      if (auto st = opt_.Reveal((fs::path(menu_) / "project.vorn").string()); !st) err_ = st.error().Text();
    if (w::Entry(c, lt("launcher.remove_from_list", "Remove from List"), "", "", "", true, false, false))
      forgetMenu = true;
    c.EndPopup();
  }
  if (forgetMenu) {
    const std::string folder = menu_;
    forget(folder);
  } else if (forgetAt >= 0 && size_t(forgetAt) < recent_.size()) {
    // Copied first, since the reload at the end of forget destroys the entry that owns this
    // string.
    const std::string folder = recent_[size_t(forgetAt)].Path;
    forget(folder);
  }

  heading(c, lt("launcher.open_a_project", "Open a project"));
  const std::string_view browse = lt("launcher.browse", "Browse…");
  // Without a picker the width is 0 and the text field gets the space. In a row 400 wide with b at
  // 70, the field is 232 wide, Browse starts at 236 and Open at 310, leaving gaps of 4.
  const float b = opt_.PickProject ? c.TextSize(browse).X + 20 : 0;
  const Rect row = c.Cursor().Next(c.Cursor().RowH);
  const float right = row.X + row.W;
  w::TextFieldRect(c, c.ID("open.dir"), open_, true, row.X, row.Y, std::max(0.0f, row.W - 90 - b - 8), row.H);
  if (opt_.PickProject && w::ButtonRect(c, c.ID("open.pick"), browse, Rect{right - 90 - b - 4, row.Y, b, row.H})) {
    // Browsing starts from the typed path, or from Home when the field is empty. The picked path
    // is shown in the field and goes through Drop, the same way as a typed one.
    opt_.PickProject(open_.empty() ? opt_.Home : open_, [this](std::string path) {
      open_ = path;
      (void)Drop(path);
    });
  }
  if (w::ButtonRect(c, c.ID("open.go"), lt("launcher.open", "Open"), Rect{right - 90, row.Y, 90, row.H}))
    (void)Drop(open_);
  w::LabelDim(c, memo(dropHint_, memoKey("drop"), [] {
    return i18n::Tr("launcher.drop_hint", "Or drop a project folder, or its {file}, on this window.",
                    {i18n::Str("file", "project.vorn")});
  }));
}

}  // namespace vorn::editor::shell::launcher
