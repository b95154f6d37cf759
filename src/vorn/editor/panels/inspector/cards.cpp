// The card frame every section is drawn in, the node card with its menu and space row,
// and the transform cards (2D and 3D).
#include <algorithm>
#include <cmath>

#include "vorn/editor/core/clipboard/clipboard.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/editor/core/props/access.hpp"
#include "vorn/editor/core/props/labels.hpp"
#include "vorn/editor/core/services/prefabs.hpp"
#include "vorn/editor/panels/inspector/inspector.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/refactor/prefabs.hpp"
#include "vorn/scene/prefab/select.hpp"
#include "vorn/scene/prefab/tree.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::editor::panels::inspector {

namespace wd = ui::widgets;
namespace draw = ui::draw;
using editor::core::context::LevelInfo;

// ---- card frame ----

card Panel::beginCard(std::string_view key, std::string_view title, std::string_view badge, std::string_view icon,
                      std::string_view button, bool withMore) {
  auto& c = ui();
  const auto& t = c.Theme;
  card k;
  k.slot = c.List().ReserveBox();
  k.top = c.Cursor().Y;
  k.id = c.ID("card");
  float h = t.RowHeight + 4;
  if (h <= 0) h = c.Cursor().RowH;
  auto& cur = c.Cursor();
  k.header = {cur.X, cur.Y, cur.W, h};
  cur.Y += h + cur.Space;
  bool folded = false;
  if (d.Collapsed != nullptr)
    if (auto it = d.Collapsed->find(key); it != d.Collapsed->end()) folded = it->second;
  float r = k.header.X + k.header.W - 4;
  float side = std::max(0.f, h - 6);
  Rect moreR{}, btnR{};
  if (withMore) {
    moreR = {r - side, k.header.Y + 3, side, side};
    r -= side + 4;
  }
  if (!button.empty()) {
    float bw = c.TextSize(button).X + 14;
    btnR = {r - bw, k.header.Y + 3, bw, side};
    r -= bw + 6;
  }
  Rect press{k.header.X, k.header.Y, std::max(0.f, r - k.header.X), h};
  if (c.Pressed(k.id, press) && c.MousePressed(0) && d.Collapsed != nullptr) {
    folded = !folded;
    (*d.Collapsed)[std::string(key)] = folded;
  }
  k.open = !folded || d.Collapsed == nullptr;
  draw::Corners corners = k.open ? draw::CornerTopLeft | draw::CornerTopRight : draw::CornersAll;
  c.List().RoundRect(k.header, t.Radius.Card, t.CardHeader, corners);
  if (withMore) k.more = wd::IconButtonRect(c, c.ID("more"), "ui.more", moreR);
  if (!button.empty()) k.button = wd::ButtonRect(c, c.ID("button"), button, btnR);
  if (c.Hot() == k.id) {
    Color hot = t.WidgetHot;
    hot.A = 0.5f;
    c.List().RoundRect(press, t.Radius.Card, hot, corners);
  }
  wd::Chevron(c, k.open, {k.header.X + 2, k.header.Y, t.Indent, h}, t.TextDim);
  float ix = k.header.X + 2 + t.Indent + 2;
  wd::IconIn(c, icon, {ix, k.header.Y + (h - 16) * 0.5f, 16, 16}, t.TextDim);
  float tx0 = ix + 22;
  float tw = c.TextSize(title).X;
  if (!badge.empty()) {
    float bw = c.TextSize(badge).X + 10;
    if (r >= tx0 + tw + bw + 8) {
      float bh = c.LineHeight() + 2;
      Rect br{r - bw, k.header.Y + (h - bh) * 0.5f, bw, bh};
      c.Rect(br, t.Badge);
      c.TextIn(badge, ui::core::AlignCenter, br, t.Unit);
      r -= bw + 6;
    }
  }
  c.Text(wd::fitLabel(c, title, std::max(0.f, r - tx0)), tx0, c.TextY(k.header), t.Text);
  if (k.open) {
    cur.X += 6;
    cur.W -= 12;
    cur.Y += 2;
  }
  return k;
}

bool Panel::cardMenu(const card& k) {
  auto& c = ui();
  UIID menu = c.ID("menu");
  if (c.RightClicked(k.id, k.header)) {
    rightUsed = true;
    c.OpenPopup(menu, c.Mouse());
  } else if (k.more) {
    c.OpenPopup(menu, c.Mouse());
  }
  return c.BeginPopup(menu, 220);
}

void Panel::endCard(ui::core::Context& c, card& k) {
  auto& cur = c.Cursor();
  if (k.open) {
    cur.X -= 6;
    cur.W += 12;
    cur.Y += 2;
  }
  Rect bg{cur.X, k.top, cur.W, std::max(0.f, cur.Y - k.top)};
  c.List().PatchBox(k.slot, bg, c.Theme.Radius.Card, c.Theme.CardBg, Color{});
  if (k.type != 0 && bg.Contains(c.Mouse()) && !c.MouseInOverlay()) hoverType = k.type;
  cur.Y += 4;
}

// ---- node card ----

void Panel::header(SceneDocument* sd) {
  auto& c = ui();
  c.PushID("node");
  card k = beginCard("node", i18n::Tr("editor.inspector.node", "Node"), "", "cat.node", "", true);
  if (cardMenu(k)) {
    nodeMenu(sd);
    c.EndPopup();
  }
  if (k.open) {
    scene::Scene* s = sd->Scene();
    auto* a = sd->Props.get();
    Rect row = c.Cursor().Next(c.Cursor().RowH);
    int on = 0;
    for (NodeID n : nodes) {
      auto h = s->Handle(n);
      if (s->IsAlive(h) && s->Enabled(h)) ++on;
    }
    int state = on == int(nodes.size()) ? 1 : (on == 0 ? 0 : 2);
    if (triCheck(c, c.ID("enabled"), state, row.X, row.Y, row.H, row.H)) {
      bool v = state != 1;
      confirm(sd, i18n::Tr("editor.inspector.toggle_enabled", "Toggle Enabled"),
              [this, a, v] { return a->SetEnabled(nullptr, nodes, v); });
    }
    float nx = row.X + row.H + 4, nw = std::max(0.f, row.W - row.H - 4);
    if (nodes.size() == 1) {
      std::string name(s->Name(s->Handle(nodes[0])));
      auto e = wd::TextFieldRect(c, c.ID("name"), name, false, nx, row.Y, nw, row.H);
      if (e.Committed) report(a->Rename(nullptr, nodes[0], name));
    } else {
      c.Text(i18n::Tr("editor.inspector.nodes_nodes", "{nodes} nodes", {i18n::Int("nodes", int64_t(nodes.size()))}), nx,
             c.TextY(row), c.Theme.TextDim);
    }
    auto [lr, vr] = wd::FieldRects(c, i18n::Tr("editor.inspector.layers", "Layers"));
    uint64_t mask = s->Layers(s->Handle(nodes[0]));
    bool mixed = false;
    for (size_t i = 1; i < nodes.size(); ++i) mixed = mixed || s->Layers(s->Handle(nodes[i])) != mask;
    if (wd::MaskField(c, c.ID("layers"), &mask, {}, mixed, vr))
      confirm(sd, i18n::Tr("editor.inspector.set_layers", "Set Layers"),
              [this, a, mask] { return a->SetLayers(nullptr, nodes, mask); });
    spaceRow(sd);
  }
  endCard(c, k);
  c.PopID();
}

void Panel::nodeMenu(SceneDocument* sd) {
  auto& c = ui();
  if (wd::Entry(c, i18n::Tr("editor.inspector.copy_all_components", "Copy All Components"), "", "edit.copy", "",
                !types.empty() && d.Clip != nullptr, false, false)) {
    if (auto st = d.Clip->CopyComponents(*sd->Scene(), nodes[0], types); !st) {
      report(st.error());
    } else {
      const i18n::Arg args[] = {i18n::Int("n", int64_t(types.size()))};
      d.Notices->Notify(LevelInfo, i18n::TrN("editor.inspector.copied_components", int64_t(types.size()),
                                             "Copied {n} component", "Copied {n} components", args));
    }
  }
  auto kind = d.Clip ? d.Clip->Peek() : editor::core::clipboard::KindNone;
  std::string many = i18n::Tr("editor.inspector.paste_components", "Paste Components");
  if (wd::Entry(c, many, "", "edit.paste", "", kind == editor::core::clipboard::KindComponents, false, false))
    confirm(sd, many, [this, sd] { return d.Clip->PasteComponents(*sd, nodes); });
}

void Panel::spaceRow(SceneDocument* sd) {
  auto& c = ui();
  scene::Scene* s = sd->Scene();
  auto spaceOf = [&](NodeID n) {
    auto h = s->Handle(n);
    return s->IsAlive(h) ? s->Space(h) : scene::Space::TwoD;
  };
  scene::Space first = spaceOf(nodes[0]);
  bool mixed = false, lockedAny = false;
  std::string reason;
  for (NodeID n : nodes) {
    mixed = mixed || spaceOf(n) != first;
    auto [lk, why] = sd->Props->SpaceLock(n);
    if (lk && !lockedAny) {
      lockedAny = true;
      reason = why;
    }
  }
  auto [lr, vr] = wd::FieldRects(c, i18n::Tr("editor.inspector.space", "Space"));
  static constexpr std::string_view names[] = {"2D", "3D"};
  if (lockedAny) {
    std::string_view shown = mixed ? std::string_view(c.Theme.Mixed) : names[int(first) & 1];
    c.Text(shown, vr.X + 4, c.TextY(vr), c.Theme.TextDim);
    UIID id = c.ID("spacelock");
    c.MouseOver(id, vr);
    wd::TooltipAfter(c, id, reason, 0.5);
    return;
  }
  int idx = int(first) & 1;
  if (wd::Combo(c, c.ID("space"), &idx, names, mixed, vr))
    confirm(sd, i18n::Tr("editor.history.change_space", "Change Space"), [this, sd, idx] {
      return sd->Props->SetSpace(nullptr, nodes, idx == 1 ? scene::Space::ThreeD : scene::Space::TwoD);
    });
}

// ---- transform ----

void Panel::transform(SceneDocument* sd) {
  scene::Scene* s = sd->Scene();
  auto spaceOf = [&](NodeID n) {
    auto h = s->Handle(n);
    return s->IsAlive(h) ? s->Space(h) : scene::Space::TwoD;
  };
  scene::Space first = spaceOf(nodes[0]);
  for (size_t i = 1; i < nodes.size(); ++i) {
    if (spaceOf(nodes[i]) == first) continue;
    auto& c = ui();
    c.PushID("transform");
    card k = beginCard("transform", i18n::Tr("editor.inspector.transform", "Transform"), "", "cat.transform", "", false);
    if (k.open)
      wd::LabelDim(c, i18n::Tr("editor.inspector.selected_nodes_live_in_different",
                               "Selected nodes live in different spaces"));
    endCard(c, k);
    c.PopID();
    return;
  }
  if (first == scene::Space::ThreeD)
    transform3D(sd);
  else
    transform2D(sd);
}

// Reset runs through the same confirmation as every other edit of many nodes.
void Panel::resetTransform(SceneDocument* sd) {
  confirm(sd, i18n::Tr("editor.history.transform", "Transform"), [this, sd] {
    return sd->Props->EditTransform(nullptr, nodes, [](scene::Transform2D& t) {
      t.Position = {0, 0};
      t.Rotation = 0;
      t.Scale = {1, 1};
    });
  });
}

namespace {
constexpr float kPi32 = 3.1415927f;
}

void Panel::transform2D(SceneDocument* sd) {
  auto& c = ui();
  c.PushID("transform");
  std::string resetText = i18n::Tr("editor.inspector.reset", "Reset");
  card k = beginCard("transform", i18n::Tr("editor.inspector.transform", "Transform"), "", "cat.transform", resetText,
                     false);
  if (k.button) resetTransform(sd);
  if (k.open) {
    UIID pos = c.ID("pos"), rot = c.ID("rot"), scl = c.ID("scale");
    auto common = sd->Props->CommonTransform(nodes);
    scene::Transform2D shown = common.T;
    auto mixed = common.Mixed;
    if (liveT && (editing(c, pos) || editing(c, rot) || editing(c, scl))) {
      shown = *liveT;
      mixed = {};
    } else {
      liveT.reset();
    }
    auto keepLive = [&](const Edit& e, const scene::Transform2D& t) {
      if (e.Began || e.Changed) liveT = t;
      if (e.Ended) liveT.reset();
    };
    auto* a = sd->Props.get();
    // Position and scale: a pair of X and Y written per axis, only the axes this step
    // changed, so one axis of a mixed selection keeps every node's other axis.
    auto pairRow = [&](std::string_view label, std::string_view history, UIID id, double speed, int m0,
                       vorn::core::mathx::Vec2 scene::Transform2D::*member) {
      auto [lr, vr] = wd::FieldRects(c, label);
      const vorn::core::mathx::Vec2 was = shown.*member;
      float x = was.X, y = was.Y;
      float* lanes[] = {&x, &y};
      const bool mx[] = {mixed[m0], mixed[m0 + 1]};
      wd::NumberOpts o;
      o.Speed = speed;
      o.Decimals = 3;
      o.LaneLabels[0] = "X";
      o.LaneLabels[1] = "Y";
      Edit e = wd::vecField(c, id, lanes, mx, vr.X, vr.Y, vr.W, vr.H, o);
      if (!(e.Changed || e.Began || e.Ended)) return;
      scene::Transform2D nt = shown;
      nt.*member = {x, y};
      keepLive(e, nt);
      const bool dx = x != was.X, dy = y != was.Y;
      apply(e.Changed, e.Began, e.Ended, history, [this, a, x, y, dx, dy, member](Transaction* t) {
        return a->EditTransform(t, nodes, [&](scene::Transform2D& n) {
          if (dx) (n.*member).X = x;
          if (dy) (n.*member).Y = y;
        });
      });
    };
    pairRow(i18n::Tr("editor.inspector.position", "Position"), i18n::Tr("editor.history.move", "Move"), pos, 0.05, 0,
            &scene::Transform2D::Position);
    {
      auto [lr, vr] = wd::FieldRects(c, i18n::Tr("editor.inspector.rotation", "Rotation"));
      double deg = double(float(shown.Rotation * 180.f / kPi32));
      wd::NumberOpts o;
      o.Speed = 0.5;
      o.Decimals = 2;
      o.Unit = "\u00b0";
      o.Mixed = mixed[2];
      Edit e = wd::DragNumber(c, rot, deg, vr.X, vr.Y, vr.W, vr.H, o);
      if (e.Changed || e.Began || e.Ended) {
        float rad = float(deg) * kPi32 / 180.f;
        scene::Transform2D nt = shown;
        nt.Rotation = rad;
        keepLive(e, nt);
        apply(e.Changed, e.Began, e.Ended, i18n::Tr("editor.history.rotate", "Rotate"), [this, a, rad](Transaction* t) {
          return a->EditTransform(t, nodes, [&](scene::Transform2D& n) { n.Rotation = rad; });
        });
      }
    }
    pairRow(i18n::Tr("editor.inspector.scale", "Scale"), i18n::Tr("editor.history.scale", "Scale"), scl, 0.01, 3,
            &scene::Transform2D::Scale);
  }
  endCard(c, k);
  c.PopID();
}

void Panel::transform3D(SceneDocument* sd) {
  auto& c = ui();
  c.PushID("transform3d");
  card k = beginCard("transform", i18n::Tr("editor.inspector.transform", "Transform"), "", "cat.transform",
                     i18n::Tr("editor.inspector.reset", "Reset"), false);
  auto* a = sd->Props.get();
  if (k.button)
    confirm(sd, i18n::Tr("editor.history.transform", "Transform"), [this, a] {
      return a->EditTransform3D(nullptr, nodes, [](scene::Transform3D& t) {
        t.Position = {0, 0, 0};
        t.Rotation = {0, 0, 0, 1};
        t.Scale = {1, 1, 1};
      });
    });
  if (k.open) {
    auto common = a->CommonTransform3D(nodes);
    auto angles = euler->Get(nodes[0], common.T.Rotation);
    struct rowDef {
      const char* key;
      const char* en;
      int base;
      double speed;
      int decimals;
      std::string_view unit;
      vorn::core::mathx::Vec3 shown;
    };
    const rowDef rows3[] = {
        {"editor.inspector.position", "Position", 0, 0.05, 3, "", common.T.Position},
        {"editor.inspector.rotation", "Rotation", 3, 0.5, 2, "\u00b0", angles},
        {"editor.inspector.scale", "Scale", 6, 0.01, 3, "", common.T.Scale},
    };
    for (const auto& row : rows3) {
      std::string label = i18n::Tr(row.key, row.en);
      auto [lr, vr] = wd::FieldRects(c, label);
      float v[3] = {row.shown.X, row.shown.Y, row.shown.Z};
      float* lanes[] = {&v[0], &v[1], &v[2]};
      const bool mx[] = {common.Mixed[row.base], common.Mixed[row.base + 1], common.Mixed[row.base + 2]};
      wd::NumberOpts o;
      o.Speed = row.speed;
      o.Decimals = row.decimals;
      o.Unit = row.unit;
      Edit e = wd::vecField(c, c.ID(row.en), lanes, mx, vr.X, vr.Y, vr.W, vr.H, o);
      if (!(e.Changed || e.Began || e.Ended)) continue;
      // Only the axes this step changed are written: a mixed axis keeps each node's own
      // value, so dragging Y of nodes with different X leaves every X where it was.
      std::array<bool, 3> write{};
      const float before[3] = {row.shown.X, row.shown.Y, row.shown.Z};
      for (int i = 0; i < 3; ++i) write[i] = std::isnan(v[i]) || v[i] != before[i];
      std::array<float, 3> nv{v[0], v[1], v[2]};
      int base = row.base;
      apply(e.Changed, e.Began, e.Ended, label, [this, a, write, nv, base](Transaction* t) -> errs::Status {
        for (int i = 0; i < 3; ++i)
          if (write[i])
            if (auto st = a->SetTransform3DComponent(t, nodes, euler.get(), base + i, nv[i]); !st) return st;
        return {};
      });
    }
  }
  endCard(c, k);
  c.PopID();
}

}  // namespace vorn::editor::panels::inspector
