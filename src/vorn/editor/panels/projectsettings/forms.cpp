// The page bodies: the Project page, the automatic form of a module section, the Settings
// and Defaults tab row, an owner's Defaults body and the Settings Registry.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/panels/projectsettings/internal.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/schema/labels.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::panels::projectsettings {

namespace ui_ = vorn::ui;
namespace w = vorn::ui::widgets;
using ui_::core::Context;

namespace {

// Edits v in place, with a lower bound and no upper one. The label also makes the id, so fields in
// one id scope need different labels.
bool psIntField(Context& c, std::string_view label, int64_t& v, double min) {
  const auto id = c.ID(label);
  const auto [lr, fr] = w::FieldRects(c, label);
  (void)lr;
  w::NumberOpts o{.Speed = 1, .Min = min, .HasMin = true, .Integer = true};
  return w::DragInt64(c, id, v, fr.X, fr.Y, fr.W, fr.H, o).Changed;
}

// Reports Committed where psIntField reports Changed, so a name or title counts as a project
// change once its text is committed.
bool psTextField(Context& c, std::string_view label, std::string& v) {
  const auto id = c.ID(label);
  const auto [lr, fr] = w::FieldRects(c, label);
  (void)lr;
  return w::TextFieldRect(c, id, v, false, fr.X, fr.Y, fr.W, fr.H).Committed;
}

bool psVisible(const schema::FieldDescriptor& f) {
  return f.Flags.Has(schema::FlagEditor) && !f.Hints.Hidden;
}

std::string psFieldLabel(const schema::FieldDescriptor& f) {
  return f.Hints.DisplayName.empty() ? schema::Humanize(f.Name) : f.Hints.DisplayName;
}

// One field of the automatic form: (changed, the new value).
std::pair<bool, schema::Value> psField(Context& c, std::string_view label, const schema::FieldDescriptor& f,
                                       const schema::Value& cur) {
  const auto [lr, fr] = w::FieldRects(c, label);
  (void)lr;
  // This id is the same for each field, so the caller must push its own id around the call, as
  // autoForm does with the field name.
  const auto id = c.ID("value");
  // The widgets edit this copy and cur stays as it was; the caller writes the copy back when the
  // flag is true.
  schema::Value v = cur;
  using K = schema::Kind;
  w::NumberOpts o{.Min = f.Min, .Max = f.Max, .HasMin = f.HasMin, .HasMax = f.HasMax};
  switch (f.Kind) {
    case K::Bool: {
      bool on = v.I != 0;
      const std::string text = on ? i18n::Tr("editor.projectsettings.on", "On") : i18n::Tr("editor.projectsettings.off", "Off");
      if (w::ToggleButton(c, id, text, &on, fr)) {
        v.I = on ? 1 : 0;
        return {true, v};
      }
      return {false, v};
    }
    case K::Int32:
    case K::Int64: {
      o.Speed = 0.1;
      o.Integer = true;
      int64_t n = v.I;
      if (w::DragInt64(c, id, n, fr.X, fr.Y, fr.W, fr.H, o).Changed) {
        // The widget works in 64 bits, so a 32-bit field without limits of its own could leave its
        // range: 3000000000 becomes 2147483647.
        if (f.Kind == K::Int32) n = std::clamp<int64_t>(n, INT32_MIN, INT32_MAX);
        v.I = n;
        return {true, v};
      }
      return {false, v};
    }
    case K::Float32:
    case K::Float64: {
      o.Speed = 0.01;
      o.Decimals = 3;
      double x = v.F;
      if (w::DragNumber(c, id, x, fr.X, fr.Y, fr.W, fr.H, o).Changed) {
        v.F = f.Kind == K::Float32 ? double(float(x)) : x;
        return {true, v};
      }
      return {false, v};
    }
    case K::Vec2: {
      o = {.Speed = 0.05, .Decimals = 3};
      float* lanes[2] = {&v.V.X, &v.V.Y};
      const bool mixed[2] = {false, false};
      // Braces evaluate left to right, so the widget has edited v through lanes before v is copied
      // into the result. The Color and String cases rely on the same order.
      return {w::vecField(c, id, lanes, mixed, fr.X, fr.Y, fr.W, fr.H, o).Changed, v};
    }
    case K::Color:
      return {w::ColorField(c, id, fr, v.C, false).Changed, v};
    case K::String:
      return {w::TextFieldRect(c, id, v.S, false, fr.X, fr.Y, fr.W, fr.H).Committed, v};
    case K::Enum: {
      std::vector<std::string_view> names;
      // Stays -1 when the stored number matches no entry, and the number is then kept until the
      // user picks a name. If two entries share a number, the first is shown.
      int sel = -1;
      for (size_t i = 0; i < f.Enum.size(); ++i) {
        names.push_back(f.Enum[i].Name);
        if (f.Enum[i].Value == v.I && sel < 0) sel = int(i);
      }
      if (w::Combo(c, id, &sel, names, false, fr) && sel >= 0 && size_t(sel) < f.Enum.size()) {
        v.I = f.Enum[size_t(sel)].Value;
        return {true, v};
      }
      return {false, v};
    }
    default:
      return {false, v};
  }
}

}  // namespace

bool Panel::drawProject(Context& c, project::Project& wp) {
  bool changed = psTextField(c, i18n::Tr("editor.projectsettings.name", "Name"), wp.Name);
  {
    const auto [lr, fr] = w::FieldRects(c, i18n::Tr("editor.projectsettings.module", "Module"));
    (void)lr;
    c.TextIn(w::Elide(c, wp.Module, fr.W), ui_::core::AlignLeft, fr, c.Theme.TextDim);
  }
  if (d_.Scenes) {
    // paths holds views into these strings, so the list must live until Combo has drawn.
    const std::vector<Scene> scenes = d_.Scenes();
    std::vector<std::string_view> paths;
    int sel = -1;
    for (size_t i = 0; i < scenes.size(); ++i) {
      paths.push_back(scenes[i].Path);
      // Scenes are matched and stored by ID but shown by path. An ID that no scene has leaves sel
      // at -1 and MainScene untouched until a pick.
      if (scenes[i].ID == wp.MainScene && sel < 0) sel = int(i);
    }
    const auto [lr, fr] = w::FieldRects(c, i18n::Tr("editor.projectsettings.startup_scene", "Startup Scene"));
    (void)lr;
    if (w::Combo(c, c.ID("main"), &sel, paths, false, fr) && sel >= 0 && size_t(sel) < scenes.size()) {
      wp.MainScene = scenes[size_t(sel)].ID;
      changed = true;
    }
  }
  {
    const auto [lr, fr] = w::FieldRects(c, i18n::Tr("editor.projectsettings.default_space", "Default Space"));
    (void)lr;
    static constexpr std::string_view spaces[] = {"2D", "3D"};
    // Anything but "3d" shows as 2D; the stored text is rewritten on a pick, not by being shown.
    int sel = wp.DefaultSpace == "3d" ? 1 : 0;
    if (w::Combo(c, c.ID("space"), &sel, spaces, false, fr)) {
      wp.DefaultSpace = sel == 1 ? "3d" : "2d";
      changed = true;
    }
  }
  w::Separator(c);
  w::Label(c, i18n::Tr("editor.projectsettings.window", "Window"));
  // The widget call stands left of ||: the other way round, an earlier change would short-circuit
  // it and the row would be missing for that frame.
  changed = psIntField(c, i18n::Tr("editor.projectsettings.width", "Width"), wp.Window.Width, 64) || changed;
  changed = psIntField(c, i18n::Tr("editor.projectsettings.height", "Height"), wp.Window.Height, 64) || changed;
  changed = psTextField(c, i18n::Tr("editor.projectsettings.game_title", "Title"), wp.Window.Title) || changed;
  return changed;
}

// Builds the form from the section's type: each visible field is read from the record into a
// Value, edited by psField and, if edited, set straight back into that record. Without a record or
// a type it draws nothing.
bool Panel::autoForm(Context& c, const engine::module::Section& s, engine::module::SectionValue& v) {
  void* rec = const_cast<void*>(v.Record());
  if (rec == nullptr || s.Type == nullptr) return false;
  bool changed = false;
  for (const auto& f : s.Type->Fields) {
    if (!psVisible(f)) continue;
    schema::Value cur;
    f.Get(rec, cur);
    const std::string label = psFieldLabel(f);
    c.PushID(f.Name);
    auto [edited, next] = psField(c, label, f, cur);
    c.PopID();
    // A value that Set turns down does not count as a change.
    if (edited && f.Set(rec, next)) changed = true;
    if (!f.Doc.empty()) w::LabelWrapped(c, f.Doc, true);
  }
  return changed;
}

// Gives one page per owner that has a project setting, in the order the registry visits them:
// owners audio, render, audio give two pages. The first such setting also names the page, by its
// category or, lacking one, by the owner.
std::vector<Panel::ownerPage> Panel::owners() const {
  std::vector<ownerPage> out;
  if (d_.Settings == nullptr) return out;
  d_.Settings->Each([&](engine::settings::Key, const engine::settings::Desc& d) {
    if (!d.Flags.Has(engine::settings::FlagProject)) return;
    for (const auto& o : out)
      if (o.owner == d.Owner) return;
    out.push_back({d.Owner, d.Category.empty() ? d.Owner : engine::settings::CategoryText(d.Category)});
  });
  return out;
}

bool Panel::hasDefaults(std::string_view owner) const {
  if (d_.Settings == nullptr) return false;
  bool any = false;
  d_.Settings->Each([&](engine::settings::Key, const engine::settings::Desc& d) {
    any = any || (d.Owner == owner && d.Flags.Has(engine::settings::FlagProject));
  });
  return any;
}

// Keeps the choice per page in tab_ and returns it updated, so the caller can draw the matching
// body in the frame of the click.
int Panel::tabs(Context& c, const std::string& pageID) {
  ui_::core::Cursor& k = c.Cursor();
  const Rect row = k.Next(k.RowH);
  // Two buttons and their 4-pixel gap fit the row: 200 wide gives 98 each, and from 284 on they
  // stay at 140.
  const float bw = std::min(140.f, row.W / 2 - 2);
  int cur = TabOf(pageID);
  const std::string names[2] = {i18n::Tr("editor.projectsettings.tab_settings", "Settings"),
                                i18n::Tr("editor.projectsettings.tab_defaults", "Defaults")};
  for (int i = 0; i < 2; ++i) {
    // on is a throwaway copy: a click on the active tab flips it, but the choice is set from i, so
    // one tab stays chosen.
    bool on = cur == i;
    const Rect r{row.X + float(i) * (bw + 4), row.Y, bw, row.H};
    if (w::ToggleButton(c, c.ID("tab" + std::to_string(i)), names[i], &on, r)) {
      tab_[pageID] = i;
      cur = i;
    }
  }
  return cur;
}

// Edits proj_, which holds the values that replace registered defaults. Rows show that value or
// the default, not what the user or session layer sets.
bool Panel::drawDefaults(Context& c, std::string_view owner) {
  auto* st = d_.Settings;
  if (st == nullptr) return false;
  w::LabelWrapped(c,
                  i18n::Tr("editor.projectsettings.starting_values_of_player_settings",
                           "Starting values of player settings. Players change them in the game settings; this page "
                           "sets what a new player gets."),
                  true);
  w::Separator(c);
  bool changed = false;
  namespace sui = engine::settings::settingsui;
  auto shown = [&](engine::settings::Key k) {
    auto it = proj_.find(k);
    return it != proj_.end() ? it->second : st->Desc(k)->Default;
  };
  // A value equal to the default is erased, not stored: with a default of 0.8, setting 0.5 adds an
  // entry and going back to 0.8 removes it. Both count as a change.
  auto store = [&](engine::settings::Key k, const schema::Value& v) {
    if (engine::settings::Equal(v, st->Desc(k)->Default))
      proj_.erase(k);
    else
      proj_.insert_or_assign(k, v);
    changed = true;
  };
  st->Each([&](engine::settings::Key k, const engine::settings::Desc& d) {
    // A key that Paired reports gets no row of its own here; it is drawn and stored along with its
    // partner.
    if (d.Owner != owner || !d.Flags.Has(engine::settings::FlagProject) || sui::Paired(*st, k)) return;
    c.PushID(d.ID);
    schema::Value v = shown(k);
    if (const auto partner = sui::Partner(*st, k); partner != 0) {
      schema::Value pv = shown(partner);
      // The halves report separately, so an edit of one does not store the other.
      auto [a, b] = ed_.Pair(c, *st, k, v, partner, pv);
      if (a) store(k, v);
      if (b) store(partner, pv);
    } else if (ed_.Field(c, *st, k, v)) {
      store(k, v);
    }
    c.PopID();
  });
  return changed;
}

// Lists settings without editing them: name, formatted value and the layer it comes from. It
// returns false because the filter, the one thing edited here, is not a setting.
bool Panel::drawRegistry(Context& c) {
  auto* st = d_.Settings;
  if (st == nullptr) return false;
  const auto& th = c.Theme;
  ui_::core::Cursor& k = c.Cursor();
  {
    const Rect r = k.Next(k.RowH);
    w::SearchField(c, c.ID("filter"), &filter_, r);
  }
  std::string query(vorn::core::strs::TrimSpace(filter_));
  query = vorn::core::strs::LowerASCII(query);
  auto lower = [](std::string s) {
    s = vorn::core::strs::LowerASCII(s);
    return s;
  };
  // The source column is sized by the word "session" plus padding, and the other two share the
  // rest 55 to 45: a row of 460 with srcW 60 gives 220 and 180.
  const float srcW = c.Font() != nullptr ? c.TextSize("session").X + 16 : 16;
  struct cols {
    Rect name, value, source;
  };
  auto columns = [&](Rect row) {
    const float rw = std::max(0.f, row.W - srcW);
    return cols{{row.X, row.Y, 0.55f * rw, row.H}, {row.X + 0.55f * rw, row.Y, 0.45f * rw, row.H},
                {row.X + rw, row.Y, srcW, row.H}};
  };
  auto cell = [&](std::string_view text, Rect col, Rect row, vorn::core::mathx::Color colr) {
    // The height is one text line, not row.H, so in a two-line row the text stays on the first
    // line.
    const Rect r{col.X + 4, row.Y, std::max(0.f, col.W - 8), th.RowHeight};
    c.TextIn(w::Elide(c, text, r.W), ui_::core::AlignLeft, r, colr);
  };
  {
    const Rect row = k.Next(k.RowH);
    const cols cs = columns(row);
    cell(i18n::Tr("editor.projectsettings.col_setting", "Setting"), cs.name, row, th.TextDim);
    if (row.W >= 380) cell(i18n::Tr("editor.projectsettings.col_value", "Value"), cs.value, row, th.TextDim);
    cell(i18n::Tr("editor.projectsettings.col_source", "Source"), cs.source, row, th.TextDim);
  }
  bool any = false, flashed = false;
  std::string prevOwner;
  const std::string flash = lower(c.Flash);
  st->Each([&](engine::settings::Key key, const engine::settings::Desc& d) {
    const std::string text = d.Text();
    if (!query.empty() && lower(d.ID).find(query) == std::string::npos &&
        lower(text).find(query) == std::string::npos && lower(d.Category).find(query) == std::string::npos)
      return;
    // prevOwner is updated after the filter, so an owner whose settings are filtered out gets no
    // heading. The test of any covers a first owner with an empty name, which would equal the
    // initial prevOwner.
    if (!any || d.Owner != prevOwner) {
      if (any) k.Y += 4 + k.Space;
      std::string o = d.Owner;
      // The cast is needed because toupper has undefined behaviour for a negative char other than
      // EOF.
      if (!o.empty()) o[0] = char(std::toupper(static_cast<unsigned char>(o[0])));
      w::Label(c, o);
    }
    prevOwner = d.Owner;
    any = true;
    const bool narrow = k.W < 380;
    // Below 380 wide the value moves to a second line that overlaps the first by 4 pixels, so the
    // row grows by RowHeight - 4.
    const Rect row = k.Next(k.RowH + (narrow ? th.RowHeight - 4 : 0));
    const auto id = c.ID("reg" + std::to_string(key));
    if (c.MouseOver(id, row)) c.List().RoundRect(row, th.Radius.Menu, th.WidgetHot, ui_::draw::CornersAll);
    if (!flash.empty() && flash == lower(text)) {
      const float t = float(c.Time - c.FlashAt);
      // The highlight fades evenly with c.Time: 0.28 at t = 0, 0.14 at t = 1 and nothing from t =
      // 2 on.
      const float a = 0.28f * (1 - 0.5f * t);
      if (a > 0) {
        vorn::core::mathx::Color col = th.Accent;
        col.A = a;
        c.List().RoundRect(row, th.Radius.Menu, col, ui_::draw::CornersAll);
      }
      // The first matching row gives its position, once until FlashSeen is cleared; further
      // settings with the same text are highlighted but do not move it.
      if (!flashed && !c.FlashSeen) {
        c.FlashY = row.Y;
        c.FlashSeen = true;
      }
      flashed = true;
    }
    std::string value = st->Format(key);
    if (value.empty()) value = "\u2014";
    const cols cs = columns(row);
    if (!narrow) {
      cell(text, cs.name, row, th.Text);
      cell(value, cs.value, row, th.Text);
    } else {
      cell(text, {row.X, row.Y, std::max(0.f, row.W - srcW), row.H}, row, th.Text);
      const Rect second{row.X + 10, row.Y + th.RowHeight - 4, std::max(0.f, row.W - srcW - 10), th.RowHeight};
      c.TextIn(w::Elide(c, value, second.W), ui_::core::AlignLeft, second, th.TextDim);
    }
    const auto layer = st->Source(key);
    vorn::core::mathx::Color lc = th.TextDim;
    switch (layer) {
      case engine::settings::LayerProject: lc = th.Text; break;
      case engine::settings::LayerUser: lc = th.Accent; break;
      case engine::settings::LayerSession: lc = th.Warn; break;
      default: break;
    }
    const Rect badge{cs.source.X + 2, row.Y + 3, std::max(0.f, cs.source.W - 4), th.RowHeight - 6};
    // A value still at its default gets no tint, so the tinted badges mark settings that some
    // layer has set.
    if (layer != engine::settings::LayerDefault) {
      vorn::core::mathx::Color bg = lc;
      bg.A = 0.18f;
      c.List().RoundRect(badge, th.Radius.Button, bg, ui_::draw::CornersAll);
    }
    c.TextIn(engine::settings::String(layer), ui_::core::AlignCenter, badge, lc);
    // The row shows the readable text, so the tooltip gives the ID, which the filter also matches.
    w::TooltipAfter(c, id, d.ID, 0.5);
  });
  if (!any) w::LabelDim(c, i18n::Tr("editor.projectsettings.no_setting_matches", "No setting matches"));
  return false;
}

}  // namespace vorn::editor::panels::projectsettings
