// The Help menu and the status bar's hint for the focused panel, search everywhere (its
// command, the double Shift and the overlay's place among the dialogs), the File menu's
// Open Recent over the project flows, and the Assets menu over the asset browser and the
// asset file undo log.
#include <algorithm>
#include <optional>

#include "vorn/editor/core/assetfiles/files.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/services/assetbrowser.hpp"
#include "vorn/editor/core/services/flows.hpp"
#include "vorn/editor/core/services/play.hpp"
#include "vorn/editor/core/services/search.hpp"
#include "vorn/editor/core/sysopen/sysopen.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/gpu/device.hpp"
#include "vorn/editor/shell/internal.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/platform/platform.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/theme/theme.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::shell {

namespace cmdns = vorn::editor::core::command;
namespace svc = vorn::editor::core::services;
namespace uwh = vorn::ui::widgets;

// ---- help --------------------------------------------------------------------------------

errs::Status App::registerHelp() {
  const std::vector<cmdns::Desc> all = {
      {.ID = "help.getting_started",
       .Name = "Getting Started",
       .Category = "Help",
       .Order = 100,
       .Run =
           [this]() -> errs::Status {
             ws_->Show("welcome");
             return {};
           }},
      {.ID = "help.reference",
       .Name = "Documentation",
       .Category = "Help",
       .Order = 110,
       .Run =
           [this]() -> errs::Status {
             if (ctx_->ShowDocs) ctx_->ShowDocs("language", "");
             return {};
           }},
      {.ID = "help.keymap",
       .Name = "Keymap",
       .Category = "Help",
       .Order = 120,
       .Run =
           [this]() -> errs::Status {
             ws_->Show("keymap");
             return {};
           }},
      {.ID = "help.about",
       .Name = "About Vorn",
       .Category = "Help",
       .Order = 900,
       .Run =
           [this]() -> errs::Status {
             // Asking again while the dialog waits brings up no second one.
             modals_->Push(modal{.kind = modalAbout});
             return {};
           }},
  };
  for (auto d : all)
    if (auto st = cmds_->Register(std::move(d)); !st) return st;
  gettingStarted_->WatchPlay();
  return {};
}

// ---- logs, bug reports and the native toolchain ------------------------------------------

// The system and processor this editor was built for, as a bug report names them.
#if defined(__aarch64__)
inline constexpr std::string_view kShellBuildTarget = "linux/arm64";
#else
inline constexpr std::string_view kShellBuildTarget = "linux/amd64";
#endif

std::string App::bugURL() const {
  std::string gpuName;
  if (eng_ != nullptr && eng_->GPU() != nullptr) gpuName = eng_->GPU()->Caps().Renderer;
  const std::string text = "Vorn " + std::string(engine::Version) + ", " + std::string(kShellBuildTarget) + ", GPU: " + gpuName +
                           "\n\nWhat happened:\n\nWhat you expected:\n\nSteps to reproduce:\n\nThe editor log is in "
                           "Help \u2192 Open Logs Folder.\n";
  // A query component: unreserved bytes stay, a space is "+", every other byte is %XX.
  std::string q;
  static constexpr char hex[] = "0123456789ABCDEF";
  for (unsigned char ch : text) {
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '_' ||
        ch == '.' || ch == '~') {
      q += char(ch);
    } else if (ch == ' ') {
      q += '+';
    } else {
      q += '%';
      q += hex[ch >> 4];
      q += hex[ch & 15];
    }
  }
  return std::string(kRepositoryURL) + "/issues/new?body=" + q;
}

void App::openSupportURL(std::string_view url) {
  if (auto err = failureOf(core::sysopen::Open(url))) ctx_->Notify(ctxns::LevelError, err.Text());
}

errs::Status App::registerSupport() {
  std::vector<cmdns::Desc> all = {
      {.ID = "help.open_logs",
       .Name = "Open Logs Folder",
       .Category = "Help",
       .Order = 200,
       .Enabled = [this] { return !opt_.LogsDir.empty(); },
       .Run = [this] { return core::sysopen::Open(opt_.LogsDir); }},
      {.ID = "help.report_bug",
       .Name = "Report a Bug\u2026",
       .Category = "Help",
       .Order = 220,
       .Run = [this] { return core::sysopen::Open(bugURL()); }},
  };
  // Only for a project whose native code cannot be built for want of the toolchain.
  if (!opt_.NativeNote.empty())
    all.push_back({.ID = "help.install_go",
                   .Name = "Install a C++ Compiler\u2026",
                   .Category = "Help",
                   .Order = 230,
                   .Run = [] { return core::sysopen::Open(kToolchainURL); }});
  for (auto& d : all)
    if (auto st = cmds_->Register(std::move(d)); !st) return st;
  return {};
}

void App::drawReportBugMenu(std::string_view title) {
  auto& c = *ui_;
  if (!uwh::SubMenuIcon(c, title, "", 300)) return;
  if (uwh::Entry(c, i18n::Tr("editor.shell.report_issue", "Create an issue\u2026"), "", "", "", true, false, false))
    (void)cmds_->Run("help.report_bug");
  if (uwh::Entry(c, i18n::Tr("editor.shell.contact_telegram", "Write to the developers\u2026"), "", "", "", true, false,
                 false))
    openSupportURL(kContactURL);
  uwh::EndSubMenu(c);
}

std::string App::contextHint() const {
  if (!opt_.NativeNote.empty())
    return i18n::Tr("editor.shell.no_compiler_native_code",
                    "No C++ compiler \u2014 native code is not built (Help \u2192 Install a C++ Compiler)");
  const std::string& f = ws_->Focused();
  if (f.starts_with("script:"))
    return ctx_->ScriptErrorCount("") > 0
               ? i18n::Tr("editor.shell.hint.script_errors", "F2 next error \u00b7 Ctrl+Q explain \u00b7 Ctrl+Click go to")
               : i18n::Tr("editor.shell.hint.script",
                          "Ctrl+Space completion \u00b7 F1 documentation \u00b7 Ctrl+Click go to");
  if (f == "scene")
    return i18n::Tr("editor.shell.hint.scene", "Q W E R tools \u00b7 F frame selection \u00b7 Ctrl+D duplicate");
  if (f == "hierarchy")
    return i18n::Tr("editor.shell.hint.hierarchy", "F2 rename \u00b7 Ctrl+D duplicate \u00b7 drag to reparent");
  if (f == "inspector")
    return i18n::Tr("editor.shell.hint.inspector", "Ctrl+Click a script field to open its declaration");
  if (f == "assets")
    return i18n::Tr("editor.shell.hint.assets", "Double-click to open \u00b7 F2 rename \u00b7 drop files to import");
  return i18n::Tr("editor.shell.double_shift_searches_everywhere_help",
                  "Double Shift searches everywhere \u00b7 Help \u2192 Keymap lists every shortcut");
}

// ---- search everywhere -------------------------------------------------------------------

errs::Status App::registerSearch() {
  if (opt_.Search == nullptr) return {};
  static constexpr uint16_t kP = 19;
  return cmds_->Register({.ID = "search.everywhere",
                          .Name = "Search Everywhere",
                          .Category = "Edit",
                          .Shortcut = {kP, cmdns::ModPrimary | cmdns::ModShift},
                          .Hint = "Shift Shift",
                          .Order = 400,
                          .Run = [this]() -> errs::Status {
                            openSearch(0);
                            return {};
                          }});
}

void App::openSearch(int tab) {
  auto* s = opt_.Search;
  // Refused under a shell dialog and while the running game holds the input.
  if (s == nullptr || !modals_->Empty() || s->IsOpen()) return;
  if (opt_.Play != nullptr && opt_.Play->Captured()) return;
  s->Open(tab);
}

void App::shiftTap(const platform::Event& ev) {
  static constexpr uint16_t kLeftShift = 225, kRightShift = 229;
  const uint16_t scan = uint16_t(ev.Key.Scan.Code);
  if (scan != kLeftShift && scan != kRightShift) {
    shiftArmed_ = false;
    return;
  }
  if (ev.Key.Repeat) return;
  const double t = now();
  if (shiftArmed_ && t - shiftAt_ < 0.4) {
    shiftArmed_ = false;
    openSearch(0);
    return;
  }
  shiftArmed_ = true;
  shiftAt_ = t;
}

void App::paletteKey(const platform::Event& ev) {
  if (ev.Key.Repeat) return;
  auto [d, ok] = cmds_->Get("search.everywhere");
  if (!ok || ev.Key.Scan.Code == 0) return;
  // The command's current keys, so a rebinding is honoured.
  const bool match = d.Matches(cmdns::Shortcut{ev.Key.Scan.Code, cmdns::FromInput(ev.Key.Mods)});
  if (match) openSearch(0);
}

void App::drawSearch() {
  auto* s = opt_.Search;
  if (s == nullptr) return;
  // A shell dialog takes the window from the overlay.
  if (!modals_->Empty()) {
    if (s->IsOpen()) s->Close();
    return;
  }
  s->Draw(*ui_);
}

// ---- open recent -------------------------------------------------------------------------

std::vector<std::string> recentNames(const std::vector<svc::RecentProject>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) {
    std::string n = e.Name;
    if (n.empty()) {
      std::string_view p = e.Path;
      while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
      const auto slash = p.rfind('/');
      n = std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
    }
    names.push_back(std::move(n));
  }
  std::vector<std::string> out = names;
  for (size_t i = 0; i < names.size(); ++i)
    if (std::count(names.begin(), names.end(), names[i]) > 1) out[i] = names[i] + " \u2014 " + entries[i].Path;
  return out;
}

namespace {
// The byte offsets where the text's UTF-8 characters start, and its length at the end.
std::vector<size_t> shellRuneStarts(std::string_view s) {
  std::vector<size_t> out;
  for (size_t i = 0; i < s.size(); ++i)
    if ((uint8_t(s[i]) & 0xC0) != 0x80) out.push_back(i);
  out.push_back(s.size());
  return out;
}
}  // namespace

std::string fitRecentLabel(ui::core::Context& c, std::string_view text, float width) {
  auto fits = [&](std::string_view t) { return c.TextSize(t).X <= width; };
  if (fits(text)) return std::string(text);
  const auto starts = shellRuneStarts(text);
  const int64_t n = int64_t(starts.size()) - 1;
  // Keeps k characters: the head the first ⌈k/2⌉, the tail the last ⌊k/2⌋.
  auto candidate = [&](int64_t k) {
    const int64_t head = (k + 1) / 2, tail = k / 2;
    return std::string(text.substr(0, starts[size_t(head)])) + "\u2026" +
           std::string(text.substr(starts[size_t(n - tail)]));
  };
  int64_t lo = 0, hi = std::max<int64_t>(0, n - 1);
  while (lo < hi) {
    const int64_t mid = (lo + hi + 1) / 2;
    if (fits(candidate(mid))) lo = mid;
    else hi = mid - 1;
  }
  return candidate(lo);
}

std::vector<std::string> recentMenuLabels(ui::core::Context& c, const std::vector<std::string>& names, float width) {
  std::vector<std::string> out;
  auto taken = [&](const std::string& l) { return std::find(out.begin(), out.end(), l) != out.end(); };
  for (size_t i = 0; i < names.size(); ++i) {
    std::string label = fitRecentLabel(c, names[i], width);
    for (int64_t j = 1; taken(label); ++j) {
      std::string suffix = " #" + std::to_string(i + 1);
      if (j >= 2) suffix += "." + std::to_string(j);
      label = fitRecentLabel(c, names[i], std::max(0.0f, width - c.TextSize(suffix).X)) + suffix;
    }
    out.push_back(std::move(label));
  }
  return out;
}

errs::Status App::registerRecent() {
  auto* flows = opt_.Flows;
  if (flows == nullptr) return {};
  for (int64_t n = 1; n <= 5; ++n) {
    auto entry = [flows, n]() -> std::optional<svc::RecentProject> {
      auto list = flows->Recent();
      if (int64_t(list.size()) < n) return std::nullopt;
      return list[size_t(n - 1)];
    };
    if (auto st = cmds_->Register(
            {.ID = "file.recent." + std::to_string(n),
             .Name = "Open Recent " + std::to_string(n),
             .Category = "File",
             .Order = 69 + n,
             .Label =
                 [flows, n] {
                   auto list = flows->Recent();
                   if (int64_t(list.size()) < n)
                     return i18n::Tr("editor.shell.open_recent_n", "Open Recent {n}", {i18n::Int("n", n)});
                   return i18n::Tr("editor.shell.open_recent_item", "Open {name}",
                                   {i18n::Str("name", recentNames(list)[size_t(n - 1)])});
                 },
             .Enabled = [flows, entry] { return flows->CanRelaunch() && entry().has_value(); },
             .Run = [flows, entry]() -> errs::Status {
               auto e = entry();
               if (!e) return {};
               return flows->SwitchTo(e->Path);
             }});
        !st)
      return st;
  }
  return {};
}

void App::drawRecentMenu() {
  auto& c = *ui_;
  const auto& th = c.Theme;
  const float w = std::clamp(c.Size().X - 2 * th.Padding, 100.0f, 400.0f);
  if (!uwh::SubMenuIcon(c, i18n::Tr("editor.shell.open_recent", "Open Recent"), "", w)) return;
  std::vector<svc::RecentProject> entries;
  for (auto& e : opt_.Flows->Recent())
    if (!e.Missing) entries.push_back(std::move(e));
  if (entries.empty()) {
    uwh::Entry(c, i18n::Tr("launcher.no_recent_projects_yet", "No recent projects yet"), "", "", "", false, false,
               false);
    uwh::EndSubMenu(c);
    return;
  }
  const auto labels = recentMenuLabels(c, recentNames(entries), std::max(20.0f, w - 52));
  const float r = th.Spacing + th.RowHeight;
  const int64_t n = int64_t(entries.size());
  float listH = std::min(float(n) * r, std::max(r, c.Size().Y - 2 * th.Padding - 4));
  if (!(listH > 0)) listH = c.Cursor().RowH;
  const vorn::core::mathx::Rect area = c.Cursor().Next(listH);
  const bool can = opt_.Flows->CanRelaunch();
  uwh::VirtualList(c, c.ID("recent.projects"), area, n, r, recentScroll_, [&](int64_t i, vorn::core::mathx::Rect row) {
    const auto& e = entries[size_t(i)];
    c.PushID(e.Path);
    c.PushCursor({row.X, row.Y, row.W, th.RowHeight, 0, th.Spacing});
    if (uwh::Entry(c, labels[size_t(i)], "", "", e.Path, can, false, false))
      if (auto st = opt_.Flows->SwitchTo(e.Path); !st) ctx_->Notify(ctxns::LevelError, st.error().Text());
    c.PopCursor();
    c.PopID();
  });
  uwh::EndSubMenu(c);
}

// ---- the Assets menu ---------------------------------------------------------------------

errs::Status App::registerAssets() {
  static constexpr uint16_t kC = 6, kD = 7, kV = 25, kX = 27, kZ = 29, kF2 = 59, kDelete = 76;
  auto* b = opt_.AssetsPanel;
  auto focused = [this] { return ws_->Focused() == "assets"; };
  std::vector<cmdns::Desc> all;
  if (b != nullptr) {
    auto some = [focused, b] { return focused() && b->Selected() >= 1; };
    all = {
        {.ID = "assets.reimport",
         .Name = "Reimport Asset",
         .Category = "Assets",
         .Order = 100,
         .Enabled = [b] { return b->Selected() > 0; },
         .Run = [b] { return b->ReimportSelected(); }},
        {.ID = "assets.rename",
         .Name = "Rename Asset",
         .Category = "Assets",
         .Scope = "assets",
         .Shortcut = {kF2, 0},
         .Order = 110,
         .Enabled = [focused, b] { return focused() && b->Selected() == 1; },
         .Run =
             [b]() -> errs::Status {
               b->StartRename();
               return {};
             }},
        {.ID = "assets.duplicate",
         .Name = "Duplicate Asset",
         .Category = "Assets",
         .Scope = "assets",
         .Shortcut = {kD, cmdns::ModPrimary},
         .Order = 115,
         .Enabled = some,
         .Run = [b] { return b->DuplicateSelected(); }},
        {.ID = "assets.delete",
         .Name = "Delete Asset",
         .Category = "Assets",
         .Scope = "assets",
         .Shortcut = {kDelete, 0},
         .Order = 120,
         .Enabled = some,
         .Run =
             [b]() -> errs::Status {
               b->DeleteSelected();
               return {};
             }},
    };
  }
  // The asset file undo log: one for the editor, whichever panel changed the files.
  if (auto* files = files_.get()) {
    auto step = [this, files](bool undo) -> errs::Status {
      auto st = undo ? files->Undo() : files->Redo();
      if (auto* br = opt_.AssetsPanel) br->Relist();
      return st;
    };
    all.push_back({.ID = "assets.undo",
                   .Name = "Undo File Operation",
                   .Category = "Assets",
                   .Scope = "assets",
                   .Shortcut = {kZ, cmdns::ModPrimary},
                   .Order = 200,
                   .Enabled = [focused, files] { return focused() && files->CanUndo(); },
                   .Run = [step] { return step(true); }});
    all.push_back({.ID = "assets.redo",
                   .Name = "Redo File Operation",
                   .Category = "Assets",
                   .Scope = "assets",
                   .Shortcut = {kZ, cmdns::ModPrimary | cmdns::ModShift},
                   .Order = 210,
                   .Enabled = [focused, files] { return focused() && files->CanRedo(); },
                   .Run = [step] { return step(false); }});
  }
  if (b != nullptr) {
    auto some = [focused, b] { return focused() && b->Selected() >= 1; };
    all.push_back({.ID = "assets.copy",
                   .Name = "Copy Asset",
                   .Category = "Assets",
                   .Scope = "assets",
                   .Shortcut = {kC, cmdns::ModPrimary},
                   .Order = 130,
                   .Enabled = some,
                   .Run = [b] { return b->CopySelected(); }});
    all.push_back({.ID = "assets.cut",
                   .Name = "Cut Asset",
                   .Category = "Assets",
                   .Scope = "assets",
                   .Shortcut = {kX, cmdns::ModPrimary},
                   .Order = 135,
                   .Enabled = some,
                   .Run = [b] { return b->CutSelected(); }});
    all.push_back({.ID = "assets.paste",
                   .Name = "Paste into Folder",
                   .Category = "Assets",
                   .Scope = "assets",
                   .Shortcut = {kV, cmdns::ModPrimary},
                   .Order = 140,
                   .Enabled = focused,
                   .Run = [b] { return b->Paste(b->Folder()); }});
  }
  for (auto& d : all)
    if (auto st = cmds_->Register(std::move(d)); !st) return st;
  return {};
}

}  // namespace vorn::editor::shell
