// The editor's icon set: every identifier the editor and the modules ask for, each drawn
// from one vector glyph of the DejaVu fonts (a pictogram, arrow, shape or letter): the
// face asked for first, then the other DejaVu faces that have the glyph.
#pragma once

#include <cstdint>

namespace fontbake {

// Ties each icon identifier to the character drawn for it and to a preferred font weight, as a
// constant table with its length. The icon baker walks the table by index, once for each size at
// each scale: it picks a face for the glyph, draws it into the cell that the index gives, and
// writes the id with that cell into icons.json. An entry's position therefore decides only where
// its picture lies, while the id names it. The rows fill the fields by position, so the field
// order must match them.
struct iconDef {
  // Goes into icons.json between quotes just as it stands, so it must hold nothing that JSON needs
  // escaped, such as a quote, a backslash or a control character; the ids in the table keep to
  // lower-case letters, digits, dots and underscores. The baker does not compare ids, so keeping
  // them distinct is up to whoever edits the table. The pointer owns nothing: it refers to a
  // string literal, which lives as long as the program.
  const char* id;
  // A single code point, so a picture that needs a sequence of them cannot be entered. At least
  // one of the four faces the baker opens must have it, or the bake stops with a message that
  // names the id. Ids may share a glyph: panel.game and animation.player both use U+25B6 with bold
  // false, and each gets its own cell with the same drawing. A plain character literal, like the
  // '/' of edit.copy_path, converts to the same code point, here U+002F.
  char32_t glyph;
  // A preference, not a demand: true tries the bold face and then the sans face, false tries them
  // the other way round, and both then go on to mono and serif. Where only one face has the glyph,
  // the flag changes nothing. panel.console and panel.input_devices share U+2328 and differ only
  // in this flag, so they look different only if both sans and bold have that character. One flag
  // serves both sizes and both scales.
  bool bold;  // from the bold face, for glyphs that read better heavier at 16 texels
};

// The order sets the places in the atlas. At scale 1 the size-16 block has 512 / 16 = 32 cells a
// row, so comp.camera3d, at index 32, opens its second row at (0, 16). The size-24 block has 21
// cells a row, so panel.profiler, at index 21, opens the second row there. Scale 2 has the same
// rows at doubled coordinates. An entry put in the middle shifts those after it, so the atlases
// and icons.json must come from the same bake.
inline constexpr iconDef kIcons[] = {
    // panels
    {"panel.agent", U'\u263A', false},        {"panel.art_tools", U'\u270E', false},
    {"panel.art_timeline", U'\u25F7', false}, {"panel.assets", U'\u25A6', false},
    {"panel.console", U'\u2328', false},      {"panel.crashes", U'\u2620', false},
    {"panel.debug_draw", U'\u25E0', true},    {"panel.diff", U'\u2260', true},
    {"panel.events", U'\u26A1', false},       {"panel.favorites", U'\u2605', false},
    {"panel.find", U'\u2315', false},         {"panel.game", U'\u25B6', false},
    {"panel.health", U'\u2764', false},       {"panel.hierarchy", U'\u2630', false},
    {"panel.history", U'\u21BA', true},       {"panel.input_devices", U'\u2328', true},
    {"panel.input_focus", U'\u25CE', false},  {"panel.inspector", U'\u2139', true},
    {"panel.keymap", U'\u2318', false},       {"panel.mixer", U'\u2225', true},
    {"panel.problems", U'\u26A0', false},     {"panel.profiler", U'\u25F4', false},
    {"panel.references", U'\u21C4', true},    {"panel.saves", U'\u2611', false},
    {"panel.scenes", U'\u25A3', false},       {"panel.settings", U'\u2699', false},
    {"panel.table", U'\u25A4', false},        {"panel.tasks", U'\u2630', true},
    {"panel.watch", U'\u25C9', false},        {"panel.welcome", U'\u2302', false},
    // components
    {"comp.box", U'\u25A1', true},            {"comp.camera2d", U'\u25AD', true},
    {"comp.camera3d", U'\u2B1A', false},      {"comp.capsule", U'\u25AF', true},
    {"comp.circle", U'\u25CB', true},         {"comp.edge", U'\u2571', true},
    {"comp.follow", U'\u27A4', false},        {"comp.joint_distance", U'\u27F7', true},
    {"comp.joint_revolute", U'\u27F3', true}, {"comp.mesh", U'\u25C6', false},
    {"comp.persist", U'\u2B07', true},        {"comp.polygon", U'\u2B1F', false},
    {"comp.rigidbody", U'\u25A0', false},     {"comp.script", U'\u2261', true},
    {"comp.shake", U'\u2307', true},          {"comp.sprite", U'\u25E9', false},
    {"comp.tags", U'#', true},                {"comp.vcam", U'\u2299', false},
    {"comp.zone", U'\u25FB', false},
    // files
    {"file.art", U'\u270E', true},            {"file.audio", U'\u266B', false},
    {"file.data", U'\u2637', false},          {"file.download", U'\u2B07', false},
    {"file.export", U'\u2B08', false},        {"file.folder", U'\u25AC', false},
    {"file.mesh", U'\u25C7', true},           {"file.open", U'\u21E1', true},
    {"file.package", U'\u25A9', false},       {"file.prefab", U'\u2B21', true},
    {"file.preset", U'\u2630', false},        {"file.save", U'\u25D8', false},
    {"file.scene", U'\u25A3', true},          {"file.script", U'\u00A7', true},
    {"file.table", U'\u25A6', true},          {"file.texture", U'\u25E7', false},
    {"file.unknown", U'?', true},             {"file.autosave", U'\u25F6', false},
    {"file.reveal", U'\u2609', false},
    // user interface
    {"ui.check", U'\u2713', true},            {"ui.chevron_down", U'\u25BE', false},
    {"ui.chevron_right", U'\u25B8', false},   {"ui.chevron_up", U'\u25B4', false},
    {"ui.close", U'\u2715', true},            {"ui.curve", U'\u223F', true},
    {"ui.hidden", U'\u25CC', false},          {"ui.lock", U'\u25FC', false},
    {"ui.minus", U'\u2212', true},            {"ui.more", U'\u22EF', true},
    {"ui.move_down", U'\u2193', true},        {"ui.move_up", U'\u2191', true},
    {"ui.plus", U'+', true},                  {"ui.reset", U'\u21BB', true},
    {"ui.search", U'\u2315', true},           {"ui.star", U'\u2606', false},
    {"ui.unlock", U'\u2B1A', true},
    // tools
    {"tool.ellipse", U'\u25EF', false},       {"tool.eraser", U'\u232B', false},
    {"tool.eyedropper", U'\u2712', false},    {"tool.fill", U'\u25A7', false},
    {"tool.line", U'\u2572', true},           {"tool.move", U'\u2725', false},
    {"tool.pencil", U'\u270F', false},        {"tool.rectangle", U'\u25AD', false},
    {"tool.rotate", U'\u21BB', false},        {"tool.scale", U'\u2922', true},
    {"tool.select", U'\u2196', true},         {"tool.selection", U'\u2B1A', false},
    {"tool.gradient", U'\u2592', false},      {"tool.lasso", U'\u221E', false},
    {"tool.select_ellipse", U'\u25CC', true}, {"tool.wand", U'\u269A', false},
    // views
    {"view.capture", U'\u25C9', true},        {"view.dock", U'\u25EB', false},
    {"view.fullscreen", U'\u2922', false},    {"view.grid", U'\u229E', false},
    {"view.isolate", U'\u25CE', true},        {"view.maximize", U'\u25A2', true},
    {"view.minimap", U'\u25A5', false},       {"view.ortho", U'\u25A1', false},
    {"view.overlays", U'\u25F1', false},      {"view.snap", U'\u22B9', true},
    {"view.split", U'\u25EB', true},          {"view.split_down", U'\u229F', false},
    {"view.toolbar", U'\u2550', false},       {"view.vectors", U'\u2197', true},
    {"view.zen", U'\u262F', false},           {"view.zoom", U'\u2295', true},
    // categories
    {"cat.3d", U'\u25C8', false},             {"cat.audio", U'\u266A', true},
    {"cat.camera", U'\u25AD', false},         {"cat.engine", U'\u2699', true},
    {"cat.game", U'\u2660', false},           {"cat.gameplay", U'\u2663', false},
    {"cat.node", U'\u25CF', false},           {"cat.particles", U'\u2042', true},
    {"cat.physics", U'\u2B24', false},        {"cat.render2d", U'\u25D0', false},
    {"cat.rendering", U'\u2600', false},      {"cat.scripts", U'\u2261', false},
    {"cat.settings", U'\u2692', false},       {"cat.transform", U'\u271B', true},
    // editing
    {"edit.add", U'\u271A', false},           {"edit.batch_rename", U'\u21F6', false},
    {"edit.copy", U'\u2750', false},          {"edit.cut", U'\u2702', false},
    {"edit.delete", U'\u2716', false},        {"edit.duplicate", U'\u2751', false},
    {"edit.paste", U'\u274F', false},         {"edit.remove", U'\u2212', true},
    {"edit.rename", U'\u270E', false},        {"edit.select_all", U'\u25A3', false},
    {"edit.set", U'\u2714', false},           {"edit.batch", U'\u2237', true},
    {"edit.copy_path", '/', true},            {"edit.validate", U'\u2611', true},
    {"edit.add_component", U'\u229E', false},
    // gameplay
    {"gameplay.checkpoint", U'\u2691', false}, {"gameplay.fsm", U'\u25C9', false},
    {"gameplay.health", U'\u2665', false},    {"gameplay.hitbox", U'\u2694', false},
    {"gameplay.hurtbox", U'\u2727', false},   {"gameplay.killzone", U'\u2620', true},
    {"gameplay.lifetime", U'\u25F7', false},  {"gameplay.motion", U'\u27A0', false},
    {"gameplay.pickup", U'\u2666', false},    {"gameplay.respawn", U'\u267B', false},
    // animation editing
    {"anim.event", U'\u2690', false},         {"anim.graph", U'\u21C6', false},
    {"anim.key", U'\u25C6', true},            {"anim.preview", U'\u25B7', true},
    {"anim.record", U'\u25CF', false},        {"anim.slice", U'\u2044', true},
    {"anim.to_end", U'\u21E5', true},         {"anim.to_start", U'\u21E4', true},
    // play
    {"play.pause", U'\u2016', true},          {"play.speed", U'\u21A0', true},
    {"play.start", U'\u25B6', true},          {"play.step", U'\u21A6', true},
    {"play.stop", U'\u25A0', true},           {"play.copy_back", U'\u21B2', true},
    {"play.step_back", U'\u21A4', true},
    // agents
    {"agent.avatar", U'\u263B', false},       {"agent.context", U'\u2637', true},
    {"agent.new", U'\u2710', false},          {"agent.pin", U'\u26B2', false},
    {"agent.presence", U'\u25C9', false},     {"agent.plan", U'\u2263', false},
    // particles
    {"particles.system", U'\u2042', false},
    // 2D rendering
    {"render2d.directional_light", U'\u2600', true}, {"render2d.point_light", U'\u2735', false},
    {"render2d.spot_light", U'\u25E2', false}, {"render2d.sprite_light", U'\u2736', false},
    {"render2d.normals", U'\u22A5', true},    {"render2d.shadow_view", U'\u25EA', false},
    // debug drawing
    {"dbg.aabbs", U'\u2B1A', true},           {"dbg.broadphase", U'\u25A6', false},
    {"dbg.contacts", U'\u2A2F', true},        {"dbg.islands", U'\u2058', false},
    {"dbg.overlay", U'\u25EB', false},
    // documentation
    {"doc.page", U'\u25AF', false},           {"doc.project", U'\u2302', true},
    {"doc.search", U'\u2315', false},         {"doc.recipe", U'\u2668', false},
    {"doc.tutorial", U'\u261E', false},
    // shapes
    {"shape.cube", U'\u25A3', false},         {"shape.cylinder", U'\u25AE', true},
    {"shape.plane", U'\u25B1', false},        {"shape.sphere", U'\u25D2', true},
    {"shape.dice", U'\u2684', false},
    // vectors
    {"vec.angular", U'\u21BA', false},        {"vec.fixed", U'\u2192', true},
    {"vec.force", U'\u21D2', true},           {"vec.gravity", U'\u21E9', false},
    {"vec.velocity", U'\u2799', false},
    // code
    {"code.block", U'\u2774', true},          {"code.timer", U'\u25F7', true},
    {"code.brackets", U'\u27E6', true},       {"code.hints", U'\u275D', false},
    {"code.implementation", U'\u21AA', true},
    // prefabs
    {"prefab.apply", U'\u2B06', false},       {"prefab.revert", U'\u21A9', true},
    {"prefab.unpack", U'\u2B21', false},      {"prefab.variant", U'\u2B22', false},
    // status
    {"status.busy", U'\u25F4', true},         {"status.error", U'\u2716', true},
    {"status.ok", U'\u2714', true},           {"status.warning", U'\u26A0', true},
    // templates
    {"tpl.ball", U'\u25CF', true},            {"tpl.platform", U'\u25AC', true},
    {"tpl.static", U'\u25A0', true},          {"tpl.trigger", U'\u25FB', true},
    // audio
    {"audio.listener", U'\u260A', false},     {"audio.source", U'\u266A', false},
    {"audio.zone", U'\u25CE', false},
    // builds
    {"build.error", U'\u2718', true},         {"build.ok", U'\u2713', false},
    {"build.busy", U'\u2692', true},
    // log
    {"log.error", U'\u2716', false},          {"log.info", U'\u2139', false},
    {"log.warn", U'\u26A0', false},
    // animation components
    {"animation.animator", U'\u25C9', true},  {"animation.player", U'\u25B6', false},
    // application
    {"app.quit", U'\u233D', false},           {"app", U'\u2756', false},
    // help
    {"help.about", U'\u2139', true},          {"help.book", U'\u2261', false},
    // navigation
    {"nav.back", U'\u2190', true},            {"nav.forward", U'\u2192', false},
    // nodes
    {"node.empty", U'\u25CB', false},
};

// Taken from the array itself, so a new row needs no second edit, and an int because the baker
// uses it in int cell arithmetic. The count is limited by the atlas: 239 entries take 8 rows of 16
// and 12 rows of 24 texels at scale 1, 416 of 512. Up to 294 entries fit, since 10 * 16 + 14 * 24
// = 496; a 295th would need another row of 24, ending at 520, and the baker would stop.
inline constexpr int kIconCount = int(sizeof(kIcons) / sizeof(kIcons[0]));

}  // namespace fontbake
