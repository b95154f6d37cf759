// The Help menu, its support commands and the status bar's hint for the focused panel.
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/sysopen/sysopen.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/gpu/device.hpp"
#include "vorn/editor/shell/help.hpp"
#include "vorn/editor/shell/internal.hpp"
#include "vorn/editor/shell/modals.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::shell {

namespace cmdns = vorn::editor::core::command;
namespace ctxns = vorn::editor::core::context;
namespace uwh = vorn::ui::widgets;

// ---- help --------------------------------------------------------------------------------

errs::Status Help::Register() {
  // The commands capture this and reach the workspace, hub and dialogs through d_ when they run,
  // so the Help object must outlive their use in the registry.
  const std::vector<cmdns::Desc> all = {
      {.ID = "help.getting_started",
       .Name = "Getting Started",
       .Category = "Help",
       .Order = 100,
       .Run =
           [this]() -> errs::Status {
             d_.Workspace->Show("welcome");
             return {};
           }},
      {.ID = "help.reference",
       .Name = "Documentation",
       .Category = "Help",
       .Order = 110,
       .Run =
           [this]() -> errs::Status {
             d_.Hub->Links->ShowDocs("language", "");
             return {};
           }},
      {.ID = "help.keymap",
       .Name = "Keymap",
       .Category = "Help",
       .Order = 120,
       .Run =
           [this]() -> errs::Status {
             d_.Workspace->Show("keymap");
             return {};
           }},
      {.ID = "help.about",
       .Name = "About Vorn",
       .Category = "Help",
       .Order = 900,
       .Run =
           [this]() -> errs::Status {
             // Asking again while the dialog waits brings up no second one.
             d_.Modals->Push(modal{.kind = modalAbout});
             return {};
           }},
  };
  // The list is const, so each entry is copied and the copy is moved into the registry. The first
  // refusal ends the loop and is returned; entries registered before it stay.
  for (auto d : all)
    if (auto st = d_.Commands->Register(std::move(d)); !st) return st;
  return {};
}

// ---- logs, bug reports and the native toolchain ------------------------------------------

// The system and processor this editor was built for, as a bug report names them.
#if defined(__aarch64__)
inline constexpr std::string_view kShellBuildTarget = "linux/arm64";
#else
inline constexpr std::string_view kShellBuildTarget = "linux/amd64";
#endif

// Writes the report's text first and then encodes all of it as one query value, so that line
// breaks, commas and the arrow survive inside the address.
std::string Help::BugURL() const {
  std::string gpuName;
  // Asked for at the time of the report. With no callback, or no device yet, the name stays empty
  // and the text ends its first line with "GPU: ".
  if (auto* dev = d_.Device ? d_.Device() : nullptr) gpuName = dev->Caps().Renderer;
  const std::string text = "Vorn " + std::string(engine::Version) + ", " + std::string(kShellBuildTarget) + ", GPU: " + gpuName +
                           "\n\nWhat happened:\n\nWhat you expected:\n\nSteps to reproduce:\n\nThe editor log is in "
                           "Help \u2192 Open Logs Folder.\n";
  // A query component: unreserved bytes stay, a space is "+", every other byte is %XX.
  std::string q;
  static constexpr char hex[] = "0123456789ABCDEF";
  // The bytes must be unsigned: a signed char above 127 would be negative, and its shifted value
  // would index outside hex. The arrow's three UTF-8 bytes become "%E2%86%92".
  for (unsigned char ch : text) {
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '_' ||
        ch == '.' || ch == '~') {
      q += char(ch);
    } else if (ch == ' ') {
      q += '+';
    } else {
      q += '%';
      // High half first: a comma is 0x2C, so its halves 2 and 12 pick "2" and "C" and give "%2C".
      q += hex[ch >> 4];
      q += hex[ch & 15];
    }
  }
  return std::string(kRepositoryURL) + "/issues/new?body=" + q;
}

// Opening is left to the desktop. A failure comes back as an error here and is shown as a notice,
// since the menu entry that calls this has no status to return.
void Help::OpenSupportURL(std::string_view url) {
  if (auto err = failureOf(core::sysopen::Open(url))) d_.Hub->Notify(ctxns::LevelError, err.Text());
}

// Separate from Register, so a caller needs both for the full menu. NativeNote is read once, here:
// a note set later would not add the compiler command.
errs::Status Help::RegisterSupport() {
  std::vector<cmdns::Desc> all = {
      {.ID = "help.open_logs",
       .Name = "Open Logs Folder",
       .Category = "Help",
       .Order = 200,
       .Enabled = [this] { return !d_.LogsDir.empty(); },
       .Run = [this] { return core::sysopen::Open(d_.LogsDir); }},
      {.ID = "help.report_bug",
       .Name = "Report a Bug\u2026",
       .Category = "Help",
       .Order = 220,
       .Run = [this] { return core::sysopen::Open(BugURL()); }},
  };
  // Only for a project whose native code cannot be built for want of the toolchain.
  if (!d_.NativeNote.empty())
    all.push_back({.ID = "help.install_go",
                   .Name = "Install a C++ Compiler\u2026",
                   .Category = "Help",
                   .Order = 230,
                   .Run = [] { return core::sysopen::Open(kToolchainURL); }});
  // This list is thrown away afterwards, so its entries are moved out without a copy. As in
  // Register, the first failure stops the rest.
  for (auto& d : all)
    if (auto st = d_.Commands->Register(std::move(d)); !st) return st;
  return {};
}

// Draws the submenu and acts on a click in the same call. The issue entry runs the command by its
// ID, so it depends on RegisterSupport having been called; the contact entry opens its address
// directly.
void Help::DrawReportBugMenu(std::string_view title) {
  auto& c = *d_.UI;
  // A closed submenu ends the call here, before EndSubMenu, which belongs to an opened one.
  if (!uwh::SubMenuIcon(c, title, "", 300)) return;
  if (uwh::Entry(c, i18n::Tr("editor.shell.report_issue", "Create an issue\u2026"), "", "", "", true, false, false))
    (void)d_.Commands->Run("help.report_bug");
  if (uwh::Entry(c, i18n::Tr("editor.shell.contact_telegram", "Write to the developers\u2026"), "", "", "", true, false,
                 false))
    OpenSupportURL(kContactURL);
  uwh::EndSubMenu(c);
}

// The first match wins. A missing compiler comes before every panel's hint, so it stays visible
// wherever the focus is; a panel with no hint of its own, or no focused panel, gets the general
// one at the end.
std::string Help::ContextHint() const {
  if (!d_.NativeNote.empty())
    return i18n::Tr("editor.shell.no_compiler_native_code",
                    "No C++ compiler \u2014 native code is not built (Help \u2192 Install a C++ Compiler)");
  const std::string& f = d_.Workspace->Focused();
  // Script panels carry an ID that begins with this prefix, so they are matched by it, while the
  // panels below are matched by their whole ID. With script errors present the hint changes to the
  // keys for dealing with them.
  if (f.starts_with("script:"))
    return d_.Hub->ScriptErrorCount("") > 0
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

}  // namespace vorn::editor::shell
