// The last steps of the commands' start-up: the export command with the release check it
// gives the project health scan, and the fixed icons and tips of the editor's commands.
#include <array>
#include <tuple>

#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/shell/internal.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/i18n/i18n.hpp"

namespace vorn::editor::shell {

namespace {
// Icons and tips by command id; an empty icon leaves the command's own (the icon table
// gives those that still have none).
constexpr std::array<std::tuple<std::string_view, std::string_view, std::string_view>, 51> kDecorations = {{
    {"file.new_scene", "file.scene", "Open a new unsaved 2D scene with a camera"},
    {"file.new_scene_3d", "file.scene", "Open a new unsaved 3D scene with a camera, a plane and a cube"},
    {"file.open", "file.folder", "Pick a scene of the project and open it"},
    {"file.save", "file.save", "Save the active document"},
    {"file.save_as", "file.save", "Save the active document under a new path"},
    {"file.save_all", "file.save", "Save all documents with unsaved changes"},
    {"file.close_scene", "ui.close", "Close the active document, asking first if it has unsaved changes"},
    {"app.quit", "", "Quit the editor, asking first about unsaved changes"},
    {"edit.undo", "nav.back", "Undo the last change of the active document"},
    {"edit.redo", "nav.forward", "Redo the change you undid last"},
    {"edit.cut", "", "Copy the selected content and delete it"},
    {"edit.copy", "", "Copy the selected content to the clipboard"},
    {"edit.paste", "", "Paste clipboard content into the active document"},
    {"edit.duplicate", "", "Copy the selected nodes next to themselves"},
    {"edit.delete", "", "Delete the selected content of the active document"},
    {"edit.rename", "", "Rename the selected node in the Hierarchy"},
    {"edit.select_all", "", "Select all content of the active document"},
    {"scene.tool.select", "tool.select", "Click to select, drag to select with a box"},
    {"scene.tool.translate", "tool.move", "Drag the selection or one of its axes"},
    {"scene.tool.rotate", "tool.rotate", "Rotate the selection around its pivot"},
    {"scene.tool.scale", "tool.scale", "Scale the selection along its axes"},
    {"scene.frame_selection", "view.zoom", "Centre the view on the selection"},
    {"scene.toggle_grid", "view.grid", "Show the grid in the Scene View"},
    {"scene.toggle_snap", "view.snap", "Snap moves, rotations and scales to steps; hold Ctrl to invert"},
    {"scene.toggle_ortho", "", "Switch the 3D Scene View between perspective and orthographic"},
    {"scene.create_node", "ui.plus", "Create an empty node under the selection"},
    {"play.start", "play.start", "Run the active scene in the Game View, or stop it"},
    {"play.pause", "play.pause", "Pause or resume game time"},
    {"play.step", "play.step", "Run one frame while paused"},
    {"play.release_input", "tool.select", "Return keyboard and mouse to the editor; the game keeps Escape"},
    {"play.step_fixed", "play.step", "Run one fixed tick while paused"},
    {"play.stop", "play.stop", "Stop Play and return to the edit scene"},
    {"assets.reimport", "ui.reset", "Import the selected asset again"},
    {"assets.rename", "", "Rename the selected asset; its id and references stay"},
    {"assets.duplicate", "", "Copy the selected assets with new ids"},
    {"assets.delete", "", "Delete the selected assets and their .meta files"},
    {"assets.undo", "nav.back", "Undo the last file operation in Assets"},
    {"assets.redo", "nav.forward", "Redo the file operation you undid last"},
    {"assets.copy", "", "Copy the selected assets"},
    {"assets.cut", "", "Cut the selected assets to move them on Paste"},
    {"assets.paste", "", "Paste copied or cut assets into the open folder"},
    {"inspector.copy", "", "Copy the field or component under the cursor"},
    {"inspector.paste", "", "Paste into the field or component under the cursor"},
    {"inspector.watch", "", "Add the field under the cursor to the Watch panel"},
    {"search.everywhere", "ui.search", "Find files, symbols, nodes and actions"},
    {"window.reset_layout", "view.dock", "Put every panel back to its default place"},
    {"assets.repair_meta", "status.warning", "Write missing .meta files and remove orphans after confirmation"},
    {"help.getting_started", "help.book", "Open the Getting Started checklist"},
    {"help.reference", "help.book", "Open the documentation of the language and the engine"},
    {"help.keymap", "", "List every keyboard shortcut"},
    {"play.scale.custom", "", "Type any time scale from 0 to 8"},
}};
}  // namespace

// Runs after the commands are registered: an id the registry does not know is skipped, not kept
// for later, so a command added afterwards gets no tip from the table. The skip is needed because
// some commands are optional; edit.rename, for one, does not exist without a Hierarchy panel.
void decorateCommands(core::command::Registry& r) {
  for (auto [id, icon, tip] : kDecorations)
    if (r.Get(id).second) r.Describe(id, icon, tip);
  // Must follow the loop, so that the icons of the table above are in place before the general
  // icon table fills the gaps that are left.
  iconCommands(r);
}

// The ids in table order, including those whose command is not registered; the strings are copies,
// so the caller may keep them.
std::vector<std::string> decorationIDs() {
  std::vector<std::string> out;
  for (auto [id, icon, tip] : kDecorations) out.emplace_back(id);
  return out;
}

// Turns the exporter's diagnostics into entries for the health scan, in the same order and with
// their codes unchanged. Only the text is new: the message is set into a translated sentence that
// says what it means for an export.
std::vector<ReleaseCheck> releaseChecks(const std::vector<engine::problems::Diagnostic>& diags) {
  std::vector<ReleaseCheck> out;
  for (const auto& d : diags) {
    // Severities other than 1 and 2 are dropped. Diagnostics with severities 0, 2 and 1 therefore
    // give two entries, first the one with 2, then the one with 1. A message "No icon" reads
    // "Export: No icon" at severity 1 and "Blocks a release export: No icon" at severity 2, before
    // translation.
    if (d.Severity == 1)
      out.push_back({d.Code, 1, i18n::Tr("editor.shell.export_message", "Export: {message}", {i18n::Str("message", d.Message)})});
    else if (d.Severity == 2)
      out.push_back({d.Code, 2,
                     i18n::Tr("editor.shell.blocks_a_release_export_message", "Blocks a release export: {message}",
                              {i18n::Str("message", d.Message)})});
  }
  return out;
}

// Needs the workspace and the command registry to exist, and the export panel to be registered
// already, because the panel is looked up once, here. Having no command to add counts as success,
// so start-up goes on.
errs::Status App::initExport() {
  // The export command shows the export panel; without an exporter, or without the panel
  // to show, there is none.
  if (!opt_.Exporter || !ws_->Has("export")) return {};
  // Passes on the registry's own status, so a refused registration reaches the caller. The command
  // brings its icon along, as the decoration table has no entry for it.
  return cmds_->Register({.ID = "file.export",
                          .Name = "Export\u2026",
                          .Category = "File",
                          .Icon = "file.export",
                          .Order = 820,
                          .Run = [this]() -> errs::Status {
                            // Running the command only brings up the panel and reports success; no
                            // export starts here. The lambda holds this, so the command must not
                            // run after the App is gone.
                            ws_->Show("export");
                            return {};
                          }});
}

// Splits the release check in two: the part done in this call, and the returned function, which
// the scan runs later. Each call prepares a snapshot of its own, so call it again for every new
// scan.
std::function<std::vector<ReleaseCheck>()> App::exportWork() {
  auto ex = opt_.Exporter;
  // Without an exporter the result is an empty std::function. Test it before calling, since
  // calling an empty one throws std::bad_function_call.
  if (!ex) return {};
  // The snapshot is the main thread's; the check runs in the scan's background task.
  auto snap = ex->Prepare();
  // Captures copies of ex and snap and not this, so the background task does not reach into the
  // App's members while the main thread changes them. The translation in releaseChecks also
  // happens inside that task.
  return [ex, snap] { return releaseChecks(ex->Check(snap, "release")); };
}

}  // namespace vorn::editor::shell
