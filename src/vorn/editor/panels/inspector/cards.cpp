// The card frame every section is drawn in, and the node card with its menu and space row.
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

}  // namespace vorn::editor::panels::inspector
