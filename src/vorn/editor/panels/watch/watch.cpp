/*
 * Turns typed texts into watch rows, reads their values from the running world and draws them as a
 * list and as a display over the game. A text is parsed once, when it is added; after that eval
 * fills in the row's value or error anew on each call. Draw and DrawHUD refresh the rows before
 * painting them, while Check evaluates only rows with an operator and uses their Armed flag to
 * report a condition once per time it becomes true. The rows are the state these paths share.
 */
#include "vorn/editor/panels/watch/watch.hpp"

#include <algorithm>
#include <cctype>

#include "vorn/core/clock/clock.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::watch {

namespace strs = vorn::core::strs;
namespace widgets = vorn::ui::widgets;

std::string General(double v, int digits) { return strs::FormatG(v, digits); }

Row Parse(std::string_view text) {
  Row r;
  r.Src = std::string(strs::TrimSpace(text));
  r.Expr = r.Src;
  // Two-character operators are tried before their one-character prefixes, else "hp >= 3" would
  // split at ">" and leave "= 3" as the number. Each operator is searched for in the whole text,
  // so "a<b>=3" splits at ">=" into "a<b" and 3.
  for (std::string_view op : {">=", "<=", "==", "!=", ">", "<"}) {
    const size_t at = r.Src.find(op);
    if (at == std::string::npos) continue;
    const std::string_view right = strs::TrimSpace(std::string_view(r.Src).substr(at + op.size()));
    const auto n = strs::ParseFloat(right);
    if (!n) {
      r.ParseErr = "the right side of " + std::string(op) + " must be a number";
      return r;
    }
    r.Expr = std::string(strs::TrimSpace(std::string_view(r.Src).substr(0, at)));
    r.Op = std::string(op);
    r.Limit = *n;
    return r;
  }
  return r;
}

namespace {

int watchLane(std::string_view part) {
  if (part.size() != 1) return -1;
  switch (vorn::core::strs::LowerASCII(char(part[0]))) {
    case 'x': case 'r': return 0;
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
    default: return -1;
  }
}

// Accepts the full name, its end after a dot, or the display name. For "Sprite" and "stage.Sprite"
// the character checked is at 12 - 6 - 1 = 5, the dot; "prite" would find the "S" at 6 and fail.
bool watchMatches(const schema::TypeDescriptor& t, std::string_view word) {
  return t.FullName == word || (t.FullName.size() > word.size() && t.FullName.ends_with(word) &&
                                t.FullName[t.FullName.size() - word.size() - 1] == '.') ||
         (!t.DisplayName.empty() && t.DisplayName == word);
}

// The exact name wins; only then is the first letter lowered, so "Alpha" finds a field "alpha".
const schema::FieldDescriptor* watchField(const schema::TypeDescriptor& t, std::string_view name) {
  if (const auto* f = t.Field(name)) return f;
  if (name.empty()) return nullptr;
  std::string lower(name);
  lower[0] = vorn::core::strs::LowerASCII(char(lower[0]));
  return t.Field(lower);
}

std::string watchJoin(std::initializer_list<double> parts) {
  std::string out = "(";
  bool first = true;
  for (double p : parts) {
    if (!first) out += ", ";
    out += General(p, 5);
    first = false;
  }
  return out + ")";
}

// The value of a field read from the scene, as the panel shows it.
void setValue(Row& r, const schema::Value& v, int lane, scene::Scene& s) {
  using K = schema::Kind;
  // Only the text is rounded. A field of 123456 shows as 1.2346e+05, yet conditions compare the
  // full 123456.
  auto number = [&](double x) {
    r.Text = General(x, 5);
    r.Num = x;
    r.IsNum = true;
  };
  // A lane the value does not have falls back to the whole vector: lane 2 of a Vec2 gives text
  // such as "(1.5, -2)" and leaves IsNum false, so no condition can hold on it.
  auto lanes = [&](std::initializer_list<double> parts) {
    if (lane >= 0 && size_t(lane) < parts.size()) {
      number(*(parts.begin() + lane));
      return;
    }
    r.Text = watchJoin(parts);
  };
  switch (v.Kind) {
    case K::Bool: case K::Int32: case K::Int64: case K::Enum: number(double(v.I)); return;
    case K::Float32: case K::Float64: number(v.F); return;
    case K::Vec2: lanes({v.V.X, v.V.Y}); return;
    case K::Vec3: lanes({v.V3.X, v.V3.Y, v.V3.Z}); return;
    case K::Color: lanes({v.C.R, v.C.G, v.C.B, v.C.A}); return;
    case K::String: r.Text = strs::Quote(v.S); return;
    case K::NodeRef: {
      const scene::NodeHandle h = v.Node.IsZero() ? scene::NodeHandle{} : s.Handle(v.Node);
      r.Text = !h.IsZero() && s.IsAlive(h) ? std::string(s.Name(h)) : v.Node.Short();
      return;
    }
    default: r.Text = std::string(schema::String(v.Kind)); return;
  }
}

}  // namespace

// Clears the last result first, so a row never shows a value beside an error. A parse error, clock
// values and scene fields are then tried in that order; Armed is left to Check.
void Panel::eval(Row& r, engine::World& w) {
  r.Text.clear();
  r.Num = 0;
  r.IsNum = false;
  r.Err.clear();
  if (!r.ParseErr.empty()) {
    // A condition that is not one shows why, and is never evaluated as an expression.
    r.Err = r.ParseErr;
    return;
  }
  std::vector<std::string> parts = strs::Split(r.Expr, ".");
  if (parts.size() == 2 && parts[0] == "time") {
    const vorn::core::clock::Time* t = w.Time;
    const std::string& name = parts[1];
    double v = 0;
    if (t == nullptr) {
      r.Err = "time has Scale, Elapsed, Unscaled, Tick, Frame and Paused";
      return;
    }
    if (name == "Tick") v = double(t->Tick());
    else if (name == "Frame") v = double(t->Frame());
    else if (name == "Scale") v = t->Scale();
    else if (name == "Paused") v = t->Paused() ? 1 : 0;
    else if (name == "Elapsed") v = t->Span(vorn::core::clock::Game).Elapsed;
    else if (name == "Unscaled") v = t->Span(vorn::core::clock::Real).Elapsed;
    else {
      r.Err = "time has Scale, Elapsed, Unscaled, Tick, Frame and Paused";
      return;
    }
    r.Text = General(v, 6);
    r.Num = v;
    r.IsNum = true;
    return;
  }
  int lane = -1;
  // A lane is looked for only from four parts on, so in "Player.Sprite.x" the x is the field
  // itself. "Player.Sprite.offset.y" gives lane 1 and leaves three parts.
  if (parts.size() > 3) {
    lane = watchLane(parts.back());
    if (lane >= 0) parts.pop_back();
  }
  if (parts.size() < 3) {
    r.Err = "write Node.Component.Field or time.Scale";
    return;
  }
  auto* sc = engine::ServiceOf<scene::Scene>(&w, "scene").get();
  if (sc == nullptr) {
    r.Err = "no scene";
    return;
  }
  std::string path;
  // Everything before the last two parts is the node path, dots included: "A.B.Sprite.order" looks
  // for node "A.B". A type name can therefore not be written with its dots.
  for (size_t i = 0; i + 2 < parts.size(); ++i) path += (i ? "." : "") + parts[i];
  const std::string& comp = parts[parts.size() - 2];
  const std::string& field = parts.back();
  const scene::NodeHandle n = sc->Find(sc->Root(), path);
  if (n.IsZero() || !sc->IsAlive(n)) {
    r.Err = "no node " + path;
    return;
  }
  schema::Registry* reg = sc->Registry();
  if (reg != nullptr)
    for (const schema::TypeDescriptor* t : reg->Components()) {
      // The first matching type decides. If it lacks the field the search ends there, and scripts
      // are reached only when no component type matches.
      if (!watchMatches(*t, comp)) continue;
      const schema::FieldDescriptor* f = watchField(*t, field);
      if (f == nullptr) {
        r.Err = comp + " has no field " + field;
        return;
      }
      auto v = sc->GetProperty(n, t->ID, f->ID);
      if (!v) {
        r.Err = v.error().Text();
        return;
      }
      setValue(r, *v, lane, *sc);
      return;
    }
  services::ScriptHost* host = d_.Scripts ? d_.Scripts() : nullptr;
  if (reg != nullptr && host != nullptr)
    for (const schema::TypeRef& t : reg->Scripts()) {
      if (!watchMatches(*t, comp)) continue;
      // The handle travels as one number, generation in the upper 32 bits and index in the lower:
      // generation 2, index 5 gives 8589934597. The cast comes before the shift so that the upper
      // bits are kept.
      const auto got = host->Watch(&w, uint64_t(n.Gen) << 32 | n.Index, t->FullName, field, lane);
      if (!got.Found) {
        r.Err = "no running " + comp + "." + field + " on " + path;
        return;
      }
      r.Text = got.Text;
      r.Num = got.Value;
      r.IsNum = got.Numeric;
      return;
    }
  r.Err = "no component or script " + comp;
}

std::string Panel::Title() const { return i18n::Tr("editor.watch.title", "Watch"); }

void Panel::Add(std::string_view text) {
  if (strs::TrimSpace(text).empty()) return;
  rows_.push_back(Parse(text));
}

std::vector<std::string> Panel::Exprs() const {
  std::vector<std::string> out;
  for (const Row& r : rows_) out.push_back(r.Src);
  return out;
}

void Panel::SetExprs(const std::vector<std::string>& texts) {
  rows_.clear();
  for (const auto& t : texts) Add(t);
}

void Panel::Refresh() {
  engine::World* w = d_.World ? d_.World() : nullptr;
  for (Row& r : rows_) {
    if (w != nullptr) {
      eval(r, *w);
    } else {
      r.Text.clear();
      r.IsNum = false;
      // Overwrites a parse error too; eval brings it back from ParseErr once there is a world.
      r.Err = "not playing";
    }
  }
}

// Returns at the first row that fires and leaves the later ones unevaluated with their Armed flag
// as it was, so two conditions that come true together are reported by two successive calls.
std::pair<std::string, bool> Panel::Check() {
  engine::World* w = d_.World ? d_.World() : nullptr;
  if (w == nullptr) return {};
  for (Row& r : rows_) {
    if (r.Op.empty()) continue;
    eval(r, *w);
    // Having no number counts as not holding, so a condition can fire again when its node returns
    // with a value that meets it.
    if (!r.Err.empty() || !r.IsNum) {
      r.Armed = true;
      continue;
    }
    bool holds = false;
    if (r.Op == ">") holds = r.Num > r.Limit;
    else if (r.Op == "<") holds = r.Num < r.Limit;
    else if (r.Op == ">=") holds = r.Num >= r.Limit;
    else if (r.Op == "<=") holds = r.Num <= r.Limit;
    else if (r.Op == "==") holds = r.Num == r.Limit;
    else if (r.Op == "!=") holds = r.Num != r.Limit;
    if (!holds) {
      r.Armed = true;
      continue;
    }
    if (r.Armed) {
      r.Armed = false;
      return {r.Expr + " = " + r.Text, true};
    }
  }
  return {};
}

void Panel::Draw(services::Frame& f, Rect rect) {
  auto& c = *f.UI;
  const auto& th = c.Theme;
  // Region pushes a cursor; it is popped on every way out.
  const ui::core::RegionScope region(c, rect);
  Refresh();
  auto& cur = c.Cursor();
  const float x = cur.X, y = cur.Y, W = cur.W, h = cur.RowH;
  const ui::core::ID field = c.ID("entry");
  const bool enter = c.Focus() == field && (c.KeyPressed(40) || c.KeyPressed(88));
  // The buttons are as wide as their texts need in any language, never narrower than 60.
  const std::string_view addText = i18n::Lookup("editor.watch.add", "Add"),
                         hudText = i18n::Lookup("editor.watch.hud", "HUD");
  const float addW = std::max(60.0f, c.TextSize(addText).X + 16), hudW = std::max(60.0f, c.TextSize(hudText).X + 16);
  widgets::TextFieldRect(c, field, input_, true, x, y, std::max(0.0f, W - addW - hudW - 8), h);
  const bool add = widgets::ButtonRect(c, c.ID("add"), addText, {x + W - hudW - 4 - addW, y, addW, h});
  if (add || enter) {
    Add(input_);
    input_.clear();
  }
  widgets::ToggleButton(c, c.ID("hud"), hudText, &hud_, {x + W - hudW, y, hudW, h});
  cur.Y += h + cur.Space;
  if (rows_.empty()) {
    widgets::LabelDim(c, i18n::Tr("editor.watch.player_playercontroller_speed_player_playercontroller",
                                  "Player.PlayerController.Speed, Player.PlayerController.Velocity.y, time.Scale; add "
                                  ">= 3 to pause there"));
    return;
  }
  const float R = th.RowHeight;
  const Rect list{rect.X, cur.Y, rect.W, std::max(0.0f, rect.Y + rect.H - cur.Y)};
  // Erasing waits until the list is done: inside the callback it would shift the rows still to be
  // drawn and invalidate the row reference.
  int64_t remove = -1;
  const ui::core::ID base = c.ID("rows");
  widgets::VirtualList(c, c.ID("list"), list, int64_t(rows_.size()), R, scroll_, [&](int64_t i, Rect rr) {
    const Row& row = rows_[size_t(i)];
    c.PushClip({rr.X, rr.Y, std::max(0.0f, rr.W - R - 4), rr.H});
    c.Text(row.Src, rr.X + 4, c.TextY(rr), th.TextDim);
    const bool isErr = !row.Err.empty();
    c.Text(isErr ? row.Err : row.Text, rr.X + 0.55f * rr.W, c.TextY(rr), isErr ? th.TextDim : th.Text);
    c.PopClip();
    if (widgets::ButtonRect(c, ui::core::IDSeq(base, uint32_t(i)), "\u00d7", {rr.X + rr.W - R, rr.Y, R, R})) remove = i;
  });
  if (remove >= 0) rows_.erase(rows_.begin() + remove);
}

void Panel::DrawHUD(ui::core::Context& c, Rect r) {
  if (!hud_ || rows_.empty()) return;
  // This return comes before Refresh, so "not playing" is not drawn over the game.
  if (!d_.World || d_.World() == nullptr) return;
  Refresh();
  const auto& th = c.Theme;
  const float lh = c.LineHeight();
  const Rect box{r.X + r.W - 288, r.Y + th.BarHeight + 12, 280, 8 + float(rows_.size()) * lh};
  auto bg = th.PanelAlt;
  bg.A = 0.85f;
  c.Rect(box, bg);
  c.PushClip(box);
  for (size_t i = 0; i < rows_.size(); ++i) {
    const Row& row = rows_[i];
    // Shows Expr rather than Src, so "time.Tick >= 2" reads "time.Tick = 2" once the tick is 2.
    c.Text(row.Expr + " = " + (row.Err.empty() ? row.Text : row.Err), box.X + 6, box.Y + 4 + float(i) * lh, th.Text);
  }
  c.PopClip();
}

}  // namespace vorn::editor::panels::watch
