// The physics page of the project settings: the preview, gravity, solver counts, contact
// and sleep tuning with the engine defaults shown in place of zero, the section's
// validation message, and the layer names and the collision matrix. The page edits the
// draft the settings panel hands it and only says whether it changed it.
#include <algorithm>
#include <string>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/engine/module/section_value.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/physics/editor/plugin.hpp"
#include "vorn/modules/physics/settings/settings.hpp"
#include "vorn/modules/physics/world/types.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::modules::physics::editor {

namespace wd = vorn::ui::widgets;
using ui::core::Context;

namespace {

// Appended to a number while the stored value is zero, so a default is told apart from the same
// number set by hand.
constexpr std::string_view kDefaultSuffix = "  default";

// Describes one integer row. The member pointer lets a single loop edit different fields of the
// draft, and topic is the word passed to the preview while the row is hot or active.
struct intRowDef {
  std::string_view key, en;
  int64_t settings::Project::*field;
  int64_t def;
  std::string_view topic;
};
// The fourth value is what the row shows for a stored zero. It is not written to the draft by
// itself, so a changed engine default has to be repeated here for the page to stay truthful.
constexpr intRowDef kIntRows[] = {
    {"i18n.physics.substeps", "Substeps", &settings::Project::Substeps, 4, "solver"},
    {"i18n.physics.velocity_iterations", "Velocity Iterations", &settings::Project::VelocityIterations, 1, "solver"},
    {"i18n.physics.relax_iterations", "Relax Iterations", &settings::Project::RelaxIterations, 1, "solver"},
};
struct floatRowDef {
  std::string_view key, en;
  float settings::Project::*field;
  float def;
  std::string_view topic;
};
// Same layout as the integer rows, with defaults that also stand in for a stored zero.
constexpr floatRowDef kFloatRows[] = {
    {"i18n.physics.contact_hertz", "Contact Hertz", &settings::Project::ContactHertz, 30, "contact"},
    {"i18n.physics.contact_damping_ratio", "Contact Damping Ratio", &settings::Project::ContactDampingRatio, 10,
     "contact"},
    {"i18n.physics.contact_push_velocity", "Contact Push Velocity", &settings::Project::ContactPushVelocity, 3,
     "contact"},
    {"i18n.physics.restitution_threshold", "Restitution Threshold", &settings::Project::RestitutionThreshold, 1,
     "bounce"},
    {"i18n.physics.linear_slop", "Linear Slop", &settings::Project::LinearSlop, 0.005f, "contact"},
    {"i18n.physics.sleep_linear", "Sleep Linear", &settings::Project::SleepLinear, 0.01f, "sleep"},
    {"i18n.physics.sleep_angular", "Sleep Angular", &settings::Project::SleepAngular, 0.0349066f, "sleep"},
    {"i18n.physics.sleep_time", "Sleep Time", &settings::Project::SleepTime, 0.5f, "sleep"},
};

// Testing the active widget as well as the hot one keeps a row selected during a drag that has
// left its rectangle.
bool physicsUnder(Context& c, ui::core::ID id) { return c.Hot() == id || c.Active() == id; }

// Draws one integer row and returns whether it changed the field. The widget's id goes out through
// id on unchanged frames too, because the caller needs it to find the row in use.
bool intRow(Context& c, std::string_view label, int64_t& field, int64_t def, ui::core::ID& id) {
  auto [lr, vr] = wd::FieldRects(c, label);
  (void)lr;
  id = c.ID(label);
  wd::NumberOpts o;
  o.Speed = 0.1;
  o.HasMin = o.HasMax = true;
  o.Min = 0;
  o.Max = 64;
  o.Integer = true;
  if (field == 0) o.Suffix = kDefaultSuffix;
  // An edit of a zero field starts from the default: with Substeps stored as 0 the drag begins at
  // 4, and the field stays 0 until a change is reported.
  double v = double(field == 0 ? def : field);
  const wd::Edit e = wd::DragNumber(c, id, v, vr.X, vr.Y, vr.W, vr.H, o);
  if (!e.Changed) return false;
  // Rounds to the nearest whole number and holds it within 0 to 64, so 2.6 is stored as 3. A
  // result of 0 puts the row back on its default.
  field = int64_t(std::clamp(std::llround(v), 0LL, 64LL));
  return true;
}

// The float counterpart of intRow: zero again means default, but there is a lower bound and no
// upper one.
bool floatRow(Context& c, std::string_view label, float& field, float def, ui::core::ID& id) {
  auto [lr, vr] = wd::FieldRects(c, label);
  (void)lr;
  id = c.ID(label);
  wd::NumberOpts o;
  o.Speed = 0.01;
  o.HasMin = true;
  o.Min = 0;
  o.Decimals = 4;
  if (field == 0) o.Suffix = kDefaultSuffix;
  double v = double(field == 0 ? def : field);
  const wd::Edit e = wd::DragNumber(c, id, v, vr.X, vr.Y, vr.W, vr.H, o);
  if (!e.Changed) return false;
  // A negative value is stored as 0, which the next draw shows as the default with its suffix.
  field = std::max(float(v), 0.0f);
  return true;
}

// Renames every mention of a layer in the rules, in place; an empty new name drops them.
void physicsRenameRules(settings::Project& s, const std::string& from, const std::string& to) {
  // An unnamed layer has no mentions to change. Without this return, an empty from would match
  // empty entries in the rules.
  if (from.empty()) return;
  // Handles rules that belong to the layer itself. The iterator advances by hand because erase
  // already returns the next element, and a second increment would skip a rule.
  for (auto it = s.Collide.begin(); it != s.Collide.end();) {
    if (it->Layer == from) {
      if (to.empty()) {
        it = s.Collide.erase(it);
        continue;
      }
      it->Layer = to;
    }
    ++it;
  }
  // Handles the layer's mentions in the other rules' With lists. A rule whose list becomes empty
  // here stays in Collide.
  for (auto& r : s.Collide) {
    if (to.empty())
      std::erase(r.With, from);
    else
      std::replace(r.With.begin(), r.With.end(), from, to);
  }
}

// Writes a name at index k and grows the list as needed. An empty list first gets "Default" at
// index 0, so storing "Walls" at 3 gives "Default", two empty names and "Walls" instead of leaving
// layer 0 unnamed.
void physicsStoreName(settings::Project& s, int k, const std::string& name) {
  if (s.LayerNames.empty()) s.LayerNames.push_back("Default");
  if (s.LayerNames.size() <= size_t(k)) s.LayerNames.resize(size_t(k) + 1);
  s.LayerNames[size_t(k)] = name;
}

}  // namespace

// Renames layer k and carries the new name through the collision rules. A refusal returns a
// message with false and leaves the draft untouched; an unchanged name succeeds without work, and
// an empty one clears the layer. The index is not checked, so k must lie within the list that
// Layers returns.
std::pair<std::string, bool> renameLayer(settings::Project& s, int k, std::string_view name) {
  const auto names = s.Layers();
  const std::string old = names[size_t(k)], text(name);
  if (text == old) return {{}, true};
  if (!text.empty() && !settings::ValidLayerName(text))
    return {i18n::Tr("i18n.physics.name_is_not_a_valid", "{name} is not a valid layer name", {i18n::Str("name", text)}),
            false};
  // Rules refer to layers by name, so two layers sharing one could not be told apart. The layer's
  // own name does not trip this test, because an unchanged name has already returned.
  if (!text.empty() && std::find(names.begin(), names.end(), text) != names.end())
    return {i18n::Tr("i18n.physics.layer_name_already_exists", "layer {name} already exists", {i18n::Str("name", text)}),
            false};
  physicsStoreName(s, k, text);
  physicsRenameRules(s, old, text);
  return {{}, true};
}

// Names the first free layer from 1 to 31 after its index: with 0, 1 and 3 named, the new one is
// "Layer2". Index 0 is not considered, and the result is false when no slot is free.
bool addLayer(settings::Project& s) {
  const auto names = s.Layers();
  for (int k = 1; k < 32; ++k)
    if (names[size_t(k)].empty()) {
      physicsStoreName(s, k, "Layer" + std::to_string(k));
      return true;
    }
  return false;
}

// Draws the list of layer names and applies edits straight to the draft, returning whether one was
// made. The names are read once at the top, so an edit made in the loop shows in this list on the
// next draw.
bool layers(EditorCtx& ed, settings::Project& s) {
  if (ed.UI == nullptr) return false;
  Context& c = *ed.UI;
  const auto names = s.Layers();
  int last = 0;
  // Finds the highest named index. Unnamed layers below it still get a row: with 0 and 2 named,
  // rows 0, 1 and 2 appear and row 1 can be filled in.
  for (int k = 0; k < 32; ++k)
    if (!names[size_t(k)].empty()) last = k;
  bool changed = false;
  for (int k = 0; k <= last; ++k) {
    // The rows reuse the ids "name" and "clear", so the index is pushed to keep the widgets of
    // different rows apart.
    c.PushIDInt(k);
    const auto r = c.Cursor().Next(c.Cursor().RowH);
    c.RoundRect({r.X, r.Y + 2, 24, r.H - 4}, c.Theme.Radius.Button, c.Theme.Badge);
    c.TextIn(std::to_string(k), ui::core::AlignCenter, {r.X, r.Y, 24, r.H}, c.Theme.TextDim);
    std::string text = names[size_t(k)];
    // The field takes what is left after 30 for the index badge, a square button of the row's
    // height and a gap of 4: a row 300 wide and 24 high leaves 242.
    const float fw = r.W - 30 - r.H - 4;
    const wd::TextEdit te = wd::TextFieldRect(c, c.ID("name"), text, false, r.X + 30, r.Y, fw, r.H);
    // Waits for the commit, so half-typed names are neither validated nor copied into the rules.
    if (te.Committed && text != names[size_t(k)]) {
      auto [msg, ok] = renameLayer(s, k, text);
      if (ok)
        changed = true;
      else
        ed.Notify(vorn::editor::core::context::LevelWarning, msg);
    }
    // Layer 0 and unnamed rows get no clear button.
    if (k >= 1 && !names[size_t(k)].empty()) {
      const std::string tip = i18n::Tr("i18n.physics.clear_the_name_bodies_keep", "Clear the name; bodies keep index {i}",
                                       {i18n::Int("i", k)});
      if (wd::IconButton(c, c.ID("clear"), "ui.minus", tip, {r.X + r.W - r.H, r.Y, r.H, r.H})) {
        // An empty name needs none of renameLayer's checks, so the two steps run directly. The
        // rules are cleaned using the old name from the list read at the top, since the draft's
        // own entry is already empty.
        physicsStoreName(s, k, "");
        physicsRenameRules(s, names[size_t(k)], "");
        changed = true;
      }
    }
    c.PopID();
  }
  // The call to addLayer stands before the "or", otherwise an earlier change in the same frame
  // would skip it and lose the click.
  if (last < 31 && wd::Button(c, i18n::Tr("i18n.physics.add_layer", "Add Layer"))) changed = addLayer(s) || changed;
  wd::LabelDim(c, i18n::Tr("i18n.physics.bodies_store_the_layer_index",
                           "Bodies store the layer index; clearing a name keeps the index."));
  return changed;
}

// Draws the collision matrix as a lower triangle of the named layers and writes the masks back
// after a click. Returns false without drawing when no layer is named.
bool matrix(Context& c, settings::Project& s) {
  const auto names = s.Layers();
  // Maps a position in the grid to a layer index, leaving out unnamed layers: with 0, 2 and 5
  // named, rows holds 0, 2, 5 and n is 3.
  int rows[32];
  int n = 0;
  for (int k = 0; k < 32; ++k)
    if (!names[size_t(k)].empty()) rows[n++] = k;
  if (n == 0) return false;
  auto masks = s.Matrix();
  const float cw = c.Theme.RowHeight > 0 ? c.Theme.RowHeight : c.Cursor().RowH, step = cw + 2;
  float labelW = 0;
  for (int i = 0; i < n; ++i) {
    const std::string l = std::to_string(rows[i]) + "  " + names[size_t(rows[i])];
    labelW = std::max(labelW, c.TextSize(l).X);
  }
  // Adds 16 of padding to the widest label and keeps the column between 30 and 160. A label 200
  // wide gets 160 and is shortened when its row is drawn.
  labelW = std::clamp(labelW + 16, 30.0f, 160.0f);
  // Columns are below 32, so a factor of 64 gives each pair its own number: column 3 of row 5 is
  // 323.
  auto cellID = [&c](int col, int row) { return c.IDInt(int64_t(col) + int64_t(row) * 64); };
  int hotRow = -1, hotCol = -1;
  // The hot cell is looked for before drawing, because the column heads come first and must
  // already know whether to light up.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j)
      if (c.Hot() == cellID(rows[j], rows[i])) {
        hotRow = rows[i];
        hotCol = rows[j];
      }
  auto lit = [&](int layer) { return layer == hotRow || layer == hotCol; };
  const auto head = c.Cursor().Next(c.Cursor().RowH);
  for (int j = 0; j < n; ++j)
    c.TextIn(std::to_string(rows[j]), ui::core::AlignCenter, {head.X + labelW + float(j) * step, head.Y, cw, head.H},
             lit(rows[j]) ? c.Theme.Text : c.Theme.TextDim);
  bool changed = false;
  for (int i = 0; i < n; ++i) {
    const int row = rows[i];
    const auto r = c.Cursor().Next(c.Cursor().RowH);
    const std::string label = std::to_string(row) + "  " + names[size_t(row)];
    c.Text(wd::Elide(c, label, labelW - 8), r.X, c.TextY(r), lit(row) ? c.Theme.Text : c.Theme.TextDim);
    // Stopping at the diagonal shows a pair once. The diagonal cell itself decides whether bodies
    // of one layer collide with each other.
    for (int j = 0; j <= i; ++j) {
      const int col = rows[j];
      const ui::core::ID id = cellID(col, row);
      const vorn::core::mathx::Rect cell{r.X + labelW + float(j) * step, r.Y, cw, r.H};
      if (c.Clicked(id, cell)) {
        // The state to be set, the opposite of the current bit. It is fixed before the loop, so a
        // diagonal cell, where both passes touch the same bit, is not toggled twice.
        const bool now = (masks[size_t(row)] >> col & 1u) == 0;
        // Writes both directions so the masks stay symmetric: a click on row 2, column 0 changes
        // bit 0 of mask 2 and bit 2 of mask 0.
        for (auto [a, b] : {std::pair{row, col}, std::pair{col, row}}) {
          if (now)
            masks[size_t(a)] |= 1u << b;
          else
            masks[size_t(a)] &= ~(1u << b);
        }
        changed = true;
      }
      // Read again after the click, so the fill, check mark and tooltip show the new state in the
      // same frame.
      const bool on = (masks[size_t(row)] >> col & 1u) != 0;
      const Color fill = on ? c.Theme.Accent : (c.Hot() == id ? c.Theme.WidgetHot : c.Theme.Widget);
      c.RoundRect({cell.X + 1, cell.Y + 1, cell.W - 2, cell.H - 2}, c.Theme.Radius.Field, fill);
      if (on) wd::CheckMark(c, cell, c.Theme.Background);
      wd::TooltipAfter(c, id,
                       names[size_t(row)] + " and " + names[size_t(col)] + (on ? " collide" : " do not collide"), 0.5);
    }
  }
  if (changed) s.SetMatrix(masks);
  return changed;
}

// Draws the whole page over the draft and returns whether anything in it changed. A section of
// another type, or a missing UI, draws nothing and reports no change.
bool plugin::settingsPage(EditorCtx& e, engine::module::SectionValue& v) {
  auto proj = engine::module::SectionAs<settings::Project>(v);
  if (!proj || e.UI == nullptr) return false;
  settings::Project& s = *proj;
  Context& c = *e.UI;
  // The preview sits above the rows, so it uses the topic found during the previous draw; the one
  // found below is stored for the next.
  preview(c, s.Config(), focus);
  wd::Label(c, i18n::Tr("i18n.physics.simulation", "Simulation"));
  bool changed = false;
  std::string topic;
  {
    auto [lr, vr] = wd::FieldRects(c, i18n::Tr("i18n.physics.gravity", "Gravity"));
    (void)lr;
    const ui::core::ID id = c.ID("gravity");
    // Zero is a real gravity value, so a flag marks it as set instead. Until then the row shows 0,
    // 9.81, and the first edit stores both components even if one was touched.
    Vec2 g = s.HasGravity ? s.Gravity : Vec2{0, 9.81f};
    float* lanes[2] = {&g.X, &g.Y};
    const bool mixed[2] = {false, false};
    wd::NumberOpts o;
    o.Speed = 0.05;
    o.Decimals = 3;
    if (wd::vecField(c, id, lanes, mixed, vr.X, vr.Y, vr.W, vr.H, o).Changed) {
      s.Gravity = g;
      s.HasGravity = true;
      changed = true;
    }
    // The two lanes have ids derived from the field's own, so both are tested rather than id
    // itself.
    if (physicsUnder(c, ui::core::IDSeq(id, 1)) || physicsUnder(c, ui::core::IDSeq(id, 2))) topic = "gravity";
  }
  for (const auto& row : kIntRows) {
    ui::core::ID id{};
    // The row is drawn before the "or" is evaluated; the other order would leave out the remaining
    // rows in a frame where one had changed.
    changed = intRow(c, i18n::Tr(row.key, row.en), s.*row.field, row.def, id) || changed;
    if (physicsUnder(c, id)) topic = row.topic;
  }
  for (const auto& row : kFloatRows) {
    ui::core::ID id{};
    changed = floatRow(c, i18n::Tr(row.key, row.en), s.*row.field, row.def, id) || changed;
    if (physicsUnder(c, id)) topic = row.topic;
  }
  focus = topic;
  // Runs after the value rows, so the message reflects this frame's edits to them. Edits to layers
  // and the matrix below reach it on the next draw.
  if (auto st = s.Validate(); !st) wd::LabelWrapped(c, st.error().Text(), false);
  wd::LabelWrapped(c,
                   i18n::Tr("i18n.physics.tall_stacks_and_fast_motors",
                            "Tall stacks and fast motors: Substeps 8 and Contact Hertz 60 (stiff profile) at about "
                            "twice the solver cost. Zero keeps the engine default."),
                   true);
  wd::Separator(c);
  wd::Label(c, i18n::Tr("i18n.physics.layers", "Layers"));
  changed = layers(e, s) || changed;
  wd::Separator(c);
  wd::Label(c, i18n::Tr("i18n.physics.collision_matrix", "Collision Matrix"));
  wd::LabelDim(c, i18n::Tr("i18n.physics.a_checked_cell_means_bodies",
                           "A checked cell means bodies on those two layers collide."));
  // Comes after the layer list and reads the names afresh, so a layer added or renamed above is in
  // the grid at once.
  changed = matrix(c, s) || changed;
  return changed;
}

}  // namespace vorn::modules::physics::editor
