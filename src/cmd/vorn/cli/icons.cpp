// "vorn icons [check|list] [dir]": the icons the modules and the editor use, audited
// against the icon sources, or the icon manifest as Markdown or JSON. A project with
// native modules audits through its own icon-audit executable.
#include <fstream>
#include <ostream>
#include <sstream>

#include "cmd/vorn/cli/cli.hpp"
#include "vorn/app/assembly/builtin/builtin.hpp"
#include "vorn/app/bootstrap/bootstrap.hpp"
#include "vorn/app/docicons/docicons.hpp"
#include "vorn/app/flags/flags.hpp"
#include "vorn/app/projects/projects.hpp"
#include "vorn/engine/module/icons.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/i18n/i18n.hpp"

namespace vorn::cmd {

namespace errs = vorn::core::errs;
namespace mod = vorn::engine::module;

// Gathers the icons the editor shows, each with a size and a place, and passes them to the
// built-in icon audit. The command then either reports the audit's findings or prints its
// manifest. editorIcons joins the fixed table with icons used by the scene view, the documentation
// navigation and the project templates, and cmdIcons reads a subcommand, a folder and flags, in
// that order. Checking a project that needs native code goes to RunIcons instead, and that run's
// status becomes the exit code.
inline constexpr std::string_view iconsUsageText =
    "usage: vorn icons [check|list] [dir] [flags]\n"
    "\n"
    "  check            fail on icons that are used but missing, or provided but unused\n"
    "  list [--json]    print the icon manifest as markdown, or as JSON\n"
    "       [--out f]   write it to a file instead of stdout";

namespace {

// The editor's own icon table, in its order.
constexpr std::string_view kEditorIcons[] = {
    "app", "app.quit", "build.busy", "build.error", "build.ok", "cat.3d", "cat.audio", "cat.camera", "cat.game",
    "agent.avatar", "agent.new", "agent.plan", "agent.presence", "tool.pencil", "tool.eraser", "tool.fill", "tool.line",
    "tool.rectangle", "tool.ellipse", "tool.gradient", "tool.selection", "tool.wand", "tool.eyedropper",
    "tool.select_ellipse", "tool.lasso", "ui.hidden", "cat.engine", "cat.node", "cat.particles", "cat.render2d",
    "cat.rendering", "cat.scripts", "cat.settings", "cat.transform", "code.block", "code.brackets", "code.hints",
    "code.implementation", "comp.joint_revolute", "comp.polygon", "comp.sprite", "comp.script", "dbg.aabbs",
    "dbg.broadphase", "dbg.contacts", "dbg.islands", "dbg.overlay", "edit.batch_rename", "edit.copy", "edit.copy_path",
    "edit.cut", "edit.delete", "edit.duplicate", "edit.paste", "edit.add", "edit.add_component", "edit.batch", "edit.remove", "edit.set",
    "edit.validate", "edit.rename", "edit.select_all", "doc.page", "doc.project", "doc.search", "doc.recipe",
    "doc.tutorial", "file.audio", "file.art", "file.autosave", "file.download", "file.export", "file.data",
    "file.folder", "file.mesh", "file.open", "file.package", "file.prefab", "file.preset", "file.reveal", "file.save",
    "file.scene", "file.script", "file.table", "file.texture", "file.unknown", "help.about", "shape.dice", "ui.curve",
    "help.book", "log.error", "log.info", "log.warn", "nav.back", "nav.forward", "node.empty", "panel.assets",
    "panel.art_tools", "panel.art_timeline", "panel.agent", "panel.console", "panel.crashes", "panel.debug_draw",
    "panel.diff", "panel.events", "panel.favorites", "panel.find", "panel.game", "panel.health", "panel.hierarchy",
    "panel.history", "panel.input_devices", "panel.input_focus", "panel.inspector", "panel.keymap", "panel.mixer",
    "panel.problems", "panel.profiler", "panel.references", "panel.saves", "panel.scenes", "panel.settings",
    "panel.table", "panel.tasks", "panel.watch", "agent.context", "agent.pin", "panel.welcome", "anim.event",
    "anim.graph", "anim.key", "anim.preview", "anim.record", "anim.slice", "anim.to_end", "anim.to_start",
    "play.copy_back", "play.pause", "play.speed", "play.start", "play.step", "play.step_back", "play.stop",
    "prefab.apply", "prefab.revert", "prefab.unpack", "prefab.variant", "status.busy", "status.error", "status.ok",
    "status.warning", "tool.move", "tool.rotate", "tool.scale", "tool.select", "ui.check", "ui.chevron_down",
    "ui.chevron_up", "ui.chevron_right", "ui.close", "ui.lock", "ui.minus", "ui.more", "ui.move_down", "ui.move_up",
    "ui.plus", "ui.reset", "ui.search", "ui.star", "ui.unlock", "vec.angular", "vec.fixed", "vec.force", "vec.gravity",
    "vec.velocity", "view.capture", "view.dock", "view.fullscreen", "view.grid", "view.isolate", "view.maximize",
    "view.minimap", "view.ortho", "view.overlays", "view.snap", "view.split", "view.split_down", "view.toolbar",
    "view.vectors", "view.zen", "view.zoom"};

// Where the editor shows an icon of its table, by the icon's family.
std::string iconPlace(std::string_view id) {
  // The first matching row wins, so a full id must stand before its family's prefix. "file.folder"
  // gives "Assets: folders", while "file.mesh" matches no full id and falls through to "file.";
  // with the two rows swapped, folders would get the general text as well.
  static const std::pair<std::string_view, std::string_view> places[] = {
      {"app.quit", "File → Quit"},       {"build.busy", "menu bar: native build running"},
      {"file.folder", "Assets: folders"}, {"agent.plan", "Agent panel: Plan Only"},
      {"agent.", "Agent panel"},          {"anim.", "Animation editor"},
      {"build.", "menu bar: native build"}, {"cat.", "Create menu and documentation navigation"},
      {"code.", "Script editor"},         {"comp.", "Inspector: component headers"},
      {"dbg.", "Debug Draw panel"},       {"doc.", "Documentation panel"},
      {"edit.", "Edit menu"},             {"file.", "Assets and File menu"},
      {"help.", "Help menu"},             {"log.", "Console"},
      {"nav.", "Navigation history"},     {"node.", "Hierarchy: nodes"},
      {"panel.", "Window menu and panel tabs"}, {"play.", "Play toolbar"},
      {"prefab.", "Inspector: prefab bar"}, {"shape.", "Create menu: shapes"},
      {"status.", "status bar"},          {"tool.", "toolbars"},
      {"ui.", "editor widgets"},          {"vec.", "Scene View: vectors"},
      {"view.", "View menu and Scene View toolbar"}, {"app", "window title and launcher"},
  };
  // A key ending in a dot matches the whole family; a key without one matches only the identical
  // id. That is why "app" does not cover "app.quit", which has its own row.
  for (const auto& [prefix, place] : places)
    if (id == prefix || (prefix.ends_with(".") && id.starts_with(prefix))) return std::string(place);
  // An id from a family without a row gets this general place, so a new family needs a row above
  // to be described.
  return "editor";
}

// Sizes go by exact id, not by family: "edit.add" is 14 and "file.mesh" is 24, but "edit.copy" and
// "file.audio" are in neither list and get 16. A new icon drawn at another size must be listed
// here.
int64_t iconSize(std::string_view id) {
  static constexpr std::string_view small[] = {"cat.engine", "edit.add",   "edit.batch", "edit.remove",
                                               "edit.set",   "edit.validate", "doc.page", "doc.search",
                                               "status.busy", "status.error", "status.ok"};
  static constexpr std::string_view large[] = {"file.data",   "file.folder", "file.mesh",   "file.prefab", "file.scene",
                                               "file.script", "file.table",  "file.texture", "file.unknown"};
  for (auto s : small)
    if (s == id) return 14;
  for (auto s : large)
    if (s == id) return 24;
  return 16;
}

}  // namespace

// Builds one use per id and place, in a fixed order of sources. Duplicates are not removed, so an
// icon shown in several places appears once for each of them.
std::vector<mod::IconUse> editorIcons() {
  std::vector<mod::IconUse> out;
  for (auto id : kEditorIcons) out.push_back(mod::IconUse{std::string(id), "editor", iconSize(id), iconPlace(id)});
  // These ids carry their place by hand: iconPlace has no row for "render2d." or "particles." and
  // would answer just "editor".
  static const std::pair<std::string_view, std::string_view> shown[] = {
      {"render2d.normals", "Scene View: surface normals"},
      {"render2d.point_light", "Scene View: lighting preview"},
      {"render2d.shadow_view", "Scene View: shadow visibility"},
      {"particles.system", "Assets: New Effect command and Create palette"},
  };
  for (const auto& [id, by] : shown) out.push_back(mod::IconUse{std::string(id), "editor", 16, std::string(by)});
  // The documentation panel's navigation shows the built-in icons of task and reference pages.
  const auto [tasks, references] = app::docicons::Builtin();
  // Each page adds its own use, so two pages sharing an icon give two entries that differ in the
  // page name.
  for (const auto* table : {&tasks, &references})
    for (const auto& [page, icon] : *table)
      out.push_back(mod::IconUse{icon, "editor", 16, "Documentation navigation: " + page});
  // Templates without an icon are skipped; otherwise an empty id would enter the audit as a used
  // icon.
  for (const auto& t : app::projects::Templates)
    if (!t.Icon.empty())
      out.push_back(mod::IconUse{std::string(t.Icon), "editor", 24, "New Project: template " + std::string(t.ID)});
  return out;
}

// Consumes the words from the front. For "list demo --json", sub becomes "list", dir becomes
// "demo", and only "--json" reaches the flag parser. With no subcommand, "demo" alone means
// checking that folder.
int cmdIcons(Words words, const Stdio& io) {
  std::string sub = "check";
  // These two words are always taken as the subcommand when they come first, so a folder called
  // "list" has to be given as "check list" or "./list".
  if (!words.empty() && (words.front() == "check" || words.front() == "list")) {
    sub = words.front();
    words = words.subspan(1);
  }
  // The flag set must outlive json and out, which point at values that Parse fills in; read them
  // only after it has succeeded.
  app::flags::Set fs("icons " + sub, io.Err);
  bool* json = fs.Bool("json", false, "print JSON instead of markdown");
  std::string* out = fs.String("out", "", "write the manifest to this file");
  std::string dir;
  // The folder is recognised only before the flags. A word starting with "-" is left for the
  // parser, so "list --json" leaves dir empty.
  if (!words.empty() && !words.front().empty() && !words.front().starts_with("-")) {
    dir = words.front();
    words = words.subspan(1);
  }
  // Asking for help also ends parsing without a result, but it is not an error and returns 0;
  // other parse failures print the usage and return 2.
  if (auto r = fs.Parse(words); !r) {
    if (r.Outcome == app::flags::Outcome::help) return 0;
    io.Err << i18n::Lookup("cli.icons.usage", iconsUsageText) << '\n';
    return 2;
  }
  if (sub == "check") {
    auto p = openProject(dir);
    if (p && needsNative(io, *p)) {
      auto [status, err] = app::bootstrap::RunIcons(*p, engine::Version, io.Out);
      if (err) return errorLine(io, err);
      if (status == 0) io.Out << "icons: ok\n";
      return status;
    }
    // Failing to open a project matters only if a folder was named. Without one the check goes on
    // with the built-in modules, so it also works outside a project.
    if (!p && !dir.empty()) return errorLine(io, p.error());
  }
  auto audit = app::assembly::builtin::AuditIconsWith(editorIcons());
  if (audit.Err) return errorLine(io, audit.Err);
  if (sub == "check") {
    const int code = audit.Report.Write(io.Out);
    if (code == 0) io.Out << "icons: ok\n";
    return code;
  }
  // The manifest is built in memory first, so a JSON failure returns before anything is printed or
  // an existing output file is truncated.
  std::ostringstream buf;
  if (*json) {
    if (auto ok = audit.Report.WriteJSON(buf); !ok) return errorLine(io, ok.error());
  } else {
    audit.Report.WriteMarkdown(buf);
  }
  if (out->empty()) {
    io.Out << buf.str();
    return 0;
  }
  std::ofstream f(*out, std::ios::binary | std::ios::trunc);
  f << buf.str();
  // Closing flushes the buffered text, so the test below catches a late write error, such as a
  // full disk, as well as a file that could not be opened.
  f.close();
  if (!f) return errorLine(io, errs::New("vfs.io", "cannot write the icon manifest", errs::F("path", *out)));
  return 0;
}

}  // namespace vorn::cmd
