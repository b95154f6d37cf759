// The shell's two fixed tables: the authoring workspace presets (animation, visual
// effects, a plain default) and the icons of commands that were registered without one.
#include <array>
#include <utility>

#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/shell/internal.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/dock/dock.hpp"

namespace vorn::editor::shell {

namespace {
using wsSlots = std::map<std::string, wsns::Slot>;
// Short names keep the slot tables below readable: left top, left bottom, centre, bottom and
// right.
constexpr wsns::Slot kUL = wsns::SlotLeftTop, kLL = wsns::SlotLeftBottom, kC = wsns::SlotCenter,
                     kB = wsns::SlotBottom, kR = wsns::SlotRight;
}  // namespace

// Works on its own copy of the map and overwrites by assignment, so an entry for "art.layers"
// passed in with kC would come back as kR. Entries for other panels pass through unchanged.
wsSlots presetArtRight(wsSlots s) {
  for (const char* p : {"art.properties", "art.layers", "art.palette", "art.color", "art.options", "art.channels",
                        "art.selection", "art.info", "art.asset_preview"})
    s[p] = kR;
  return s;
}

// Builds the presets in ascending Order: 21, 22, 40. Title is translated now, while TitleKey and
// TitleEn travel with it, so the title can be looked up again. Each panel named in Front or Splits
// also has an entry in that preset's Slots; keep this when adding one.
std::vector<wsns::Preset> authoringWorkspaces() {
  std::vector<wsns::Preset> out;
  wsns::Preset anim{.ID = "animation", .Title = i18n::Tr("editor.shell.animation", "Animation"), .TitleKey = "editor.shell.animation", .TitleEn = "Animation", .Order = 21};
  // Five slots given here plus the nine from presetArtRight make fourteen, with no id in both
  // sets.
  anim.Slots = presetArtRight(
      {{"art.tools", kUL}, {"scene", kC}, {"art.preview", kC}, {"art.timeline", kB}, {"assets", kR}});
  // Scopes are keyed by names such as "render2d.art", not by panel ids, and are kept apart from
  // Slots; FrontScopes uses the same names.
  anim.Scopes = wsSlots{{"render2d.art", kC}};
  anim.Explicit = true;
  // Properties, layers and palette all have the right slot; the last split below sets the palette
  // under art.layers.
  anim.Front = {"art.tools", "art.timeline", "art.properties", "art.layers", "art.palette"};
  anim.FrontScopes = {"render2d.art"};
  // The timeline and the preview both use "scene" as their anchor, so renaming or dropping that
  // panel affects two splits at once.
  anim.Splits = {{.Panel = "art.timeline", .Anchor = "scene", .Side = ui::dock::SideBottom, .Ratio = 0.58f},
                 {.Panel = "art.preview", .Anchor = "scene", .Side = ui::dock::SideRight, .Ratio = 0.65f},
                 {.Panel = "art.palette", .Anchor = "art.layers", .Side = ui::dock::SideBottom, .Ratio = 0.62f}};
  anim.LeftRatio = 0.075f;
  anim.CenterRatio = 0.78f;
  out.push_back(std::move(anim));

  // Differs from the animation preset by adding the game and inspector panels and the
  // "particles.preset" scope, and by bringing the scene to the front. With the nine art panels it
  // fills sixteen slots.
  wsns::Preset vfx{.ID = "vfx", .Title = i18n::Tr("editor.shell.vfx", "VFX"), .TitleKey = "editor.shell.vfx", .TitleEn = "VFX", .Order = 22};
  vfx.Slots = presetArtRight({{"art.tools", kUL},
                              {"scene", kC},
                              {"game", kC},
                              {"art.preview", kC},
                              {"art.timeline", kB},
                              {"assets", kR},
                              {"inspector", kR}});
  vfx.Scopes = wsSlots{{"render2d.art", kC}, {"particles.preset", kR}};
  vfx.Explicit = true;
  vfx.Front = {"art.tools", "scene", "art.timeline", "art.palette"};
  // The same three splits as in the animation preset, but with 0.66 instead of 0.58 for the
  // timeline and 0.5 instead of 0.65 for the preview.
  vfx.Splits = {{.Panel = "art.timeline", .Anchor = "scene", .Side = ui::dock::SideBottom, .Ratio = 0.66f},
                {.Panel = "art.preview", .Anchor = "scene", .Side = ui::dock::SideRight, .Ratio = 0.5f},
                {.Panel = "art.palette", .Anchor = "art.layers", .Side = ui::dock::SideBottom, .Ratio = 0.62f}};
  vfx.LeftRatio = 0.075f;
  vfx.CenterRatio = 0.78f;
  out.push_back(std::move(vfx));

  // Its title key starts with "editor.workspace.", unlike the two above. It sets no splits and no
  // ratios, so those keep the values a fresh Preset has.
  wsns::Preset def{.ID = "default", .Title = i18n::Tr("editor.workspace.default", "Default"), .TitleKey = "editor.workspace.default", .TitleEn = "Default", .Order = 40};
  // Does not go through presetArtRight, so the art panels get no slot here; only the
  // "render2d.art" scope has a place, in the centre.
  def.Slots = wsSlots{{"hierarchy", kUL}, {"assets", kLL},  {"scene", kC},    {"game", kC},
                      {"problems", kB},   {"console", kB}, {"inspector", kR}};
  def.Scopes = wsSlots{{"render2d.art", kC}};
  def.Explicit = true;
  def.Front = {"scene", "problems"};
  out.push_back(std::move(def));
  return out;
}

// Call it after the commands are registered: an id the registry does not know is skipped, and
// nothing here comes back to it later.
void iconCommands(core::command::Registry& r) {
  // The size must equal the number of rows. Too small does not compile; too large fills the end
  // with null pairs, which the loop would then look up.
  static constexpr std::array<std::pair<const char*, const char*>, 71> icons = {{
      {"app.quit", "app.quit"},
      {"assets.copy", "edit.copy"},
      {"assets.cut", "edit.cut"},
      {"assets.delete", "edit.delete"},
      {"assets.duplicate", "edit.duplicate"},
      {"assets.find_references", "panel.references"},
      {"assets.paste", "edit.paste"},
      {"assets.rename", "edit.rename"},
      {"code.back", "nav.back"},
      {"code.find_in_scripts", "panel.find"},
      {"code.forward", "nav.forward"},
      {"code.highlight_block", "code.block"},
      {"code.implementation", "code.implementation"},
      {"code.inlay_hints", "code.hints"},
      {"code.inline_errors", "log.error"},
      {"code.minimap", "view.minimap"},
      {"code.problems", "panel.problems"},
      {"code.rainbow_brackets", "code.brackets"},
      {"code.split_down", "view.split_down"},
      {"code.split_right", "view.split"},
      {"code.zen", "view.zen"},
      {"edit.batch_rename", "edit.batch_rename"},
      {"edit.copy", "edit.copy"},
      {"edit.cut", "edit.cut"},
      {"edit.delete", "edit.delete"},
      {"edit.duplicate", "edit.duplicate"},
      {"edit.paste", "edit.paste"},
      {"edit.rename", "edit.rename"},
      {"edit.select_all", "edit.select_all"},
      {"edit.selection_back", "nav.back"},
      {"edit.selection_forward", "nav.forward"},
      {"favorites.toggle_node", "ui.star"},
      {"file.autosave", "file.autosave"},
      {"file.project_settings", "panel.settings"},
      {"help.about", "help.about"},
      {"help.keymap", "panel.keymap"},
      {"inspector.copy", "edit.copy"},
      {"inspector.lock", "ui.lock"},
      {"inspector.paste", "edit.paste"},
      {"inspector.watch", "panel.watch"},
      {"physics.debug", "dbg.overlay"},
      {"physics.debug.aabbs", "dbg.aabbs"},
      {"physics.debug.broadphase", "dbg.broadphase"},
      {"physics.debug.contacts", "dbg.contacts"},
      {"physics.debug.islands", "dbg.islands"},
      {"physics.debug.joints", "comp.joint_revolute"},
      {"physics.debug.shapes", "comp.polygon"},
      {"physics.settings", "panel.settings"},
      {"play.back", "play.step_back"},
      {"play.forward", "play.step"},
      {"play.fullscreen", "view.fullscreen"},
      {"play.scale.custom", "play.speed"},
      {"project_settings.redo", "nav.forward"},
      {"project_settings.undo", "nav.back"},
      {"scene.capture", "view.capture"},
      {"scene.isolate", "view.isolate"},
      {"scene.paste_image", "file.texture"},
      {"scene.toggle_ortho", "view.ortho"},
      {"vectors.angular", "vec.angular"},
      {"vectors.contacts", "dbg.contacts"},
      {"vectors.forces", "vec.force"},
      {"vectors.gravity", "vec.gravity"},
      {"vectors.velocity", "vec.velocity"},
      {"view.game.overlays", "view.overlays"},
      {"view.vectors", "view.vectors"},
      {"view.vectors.fixed", "vec.fixed"},
      {"window.maximize", "view.maximize"},
      {"window.toolbar", "view.toolbar"},
      {"window.workspace_delete", "edit.delete"},
      {"window.workspace_rename", "edit.rename"},
      {"window.workspace_save_as", "file.save"},
  }};
  // A row only fills a gap. If "edit.copy" was registered with an icon of its own, d.Icon is not
  // empty and its row does nothing.
  for (auto [id, icon] : icons) {
    auto [d, ok] = r.Get(id);
    if (ok && d.Icon.empty()) r.Describe(id, icon, "");
  }
}

}  // namespace vorn::editor::shell
