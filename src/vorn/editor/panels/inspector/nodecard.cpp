// The inspector's node card: enabled, name, layers and space of the inspected nodes, and
// the card's menu (copy and paste of all components).
#include <algorithm>

#include "vorn/editor/core/clipboard/clipboard.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/props/access.hpp"
#include "vorn/editor/panels/inspector/inspector.hpp"
#include "vorn/editor/panels/inspector/nodecard.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::editor::panels::inspector {

namespace wd = ui::widgets;
using editor::core::context::LevelInfo;

void NodeCard::Draw(SceneDocument* sd) {
  auto& c = *p_.f.UI;
  c.PushID("node");
  card k = p_.beginCard("node", i18n::Tr("editor.inspector.node", "Node"), "", "cat.node", "", true);
  if (p_.cardMenu(k)) {
    menu(sd);
    c.EndPopup();
  }
  if (k.open) {
    scene::Scene* s = sd->Scene();
    auto* a = sd->Props.get();
    Rect row = c.Cursor().Next(c.Cursor().RowH);
    int on = 0;
    for (NodeID n : p_.nodes) {
      auto h = s->Handle(n);
      if (s->IsAlive(h) && s->Enabled(h)) ++on;
    }
    // State 1 is all enabled, 0 none, 2 a mixture. With three nodes of which two are enabled, on
    // is 2 and the state is 2. A node that is no longer alive is not counted, so it holds the
    // state below 1.
    int state = on == int(p_.nodes.size()) ? 1 : (on == 0 ? 0 : 2);
    if (p_.triCheck(c, c.ID("enabled"), state, row.X, row.Y, row.H, row.H)) {
      // Only a fully enabled set is switched off; a click on a mixed box enables every node.
      bool v = state != 1;
      p_.confirm(sd, i18n::Tr("editor.inspector.toggle_enabled", "Toggle Enabled"),
              [this, a, v] { return a->SetEnabled(nullptr, p_.nodes, v); });
    }
    float nx = row.X + row.H + 4, nw = std::max(0.f, row.W - row.H - 4);
    if (p_.nodes.size() == 1) {
      std::string name(s->Name(s->Handle(p_.nodes[0])));
      // The field edits a local copy of the name, and the scene is renamed only once the edit is
      // committed.
      auto e = wd::TextFieldRect(c, c.ID("name"), name, false, nx, row.Y, nw, row.H);
      if (e.Committed) p_.report(a->Rename(nullptr, p_.nodes[0], name));
    } else {
      c.Text(i18n::Tr("editor.inspector.nodes_nodes", "{nodes} nodes", {i18n::Int("nodes", int64_t(p_.nodes.size()))}), nx,
             c.TextY(row), c.Theme.TextDim);
    }
    auto [lr, vr] = wd::FieldRects(c, i18n::Tr("editor.inspector.layers", "Layers"));
    uint64_t mask = s->Layers(s->Handle(p_.nodes[0]));
    bool mixed = false;
    // The field shows the first node's mask; a single node that differs is enough to mark it
    // mixed.
    for (size_t i = 1; i < p_.nodes.size(); ++i) mixed = mixed || s->Layers(s->Handle(p_.nodes[i])) != mask;
    // MaskField writes the new mask in place before the closure copies it. The whole mask then
    // goes to all nodes, so nodes that differed end up with the same layers.
    if (wd::MaskField(c, c.ID("layers"), &mask, {}, mixed, vr))
      p_.confirm(sd, i18n::Tr("editor.inspector.set_layers", "Set Layers"),
              [this, a, mask] { return a->SetLayers(nullptr, p_.nodes, mask); });
    spaceRow(sd);
  }
  p_.endCard(c, k);
  c.PopID();
}

void NodeCard::menu(SceneDocument* sd) {
  auto& c = *p_.f.UI;
  // The flag requires a clipboard because the body dereferences Clip. With several nodes
  // inspected, the components are copied from the first one only.
  if (wd::Entry(c, i18n::Tr("editor.inspector.copy_all_components", "Copy All Components"), "", "edit.copy", "",
                !p_.types.empty() && p_.d.Clip != nullptr, false, false)) {
    if (auto st = p_.d.Clip->CopyComponents(*sd->Scene(), p_.nodes[0], p_.types); !st) {
      p_.report(st.error());
    } else {
      const i18n::Arg args[] = {i18n::Int("n", int64_t(p_.types.size()))};
      p_.d.Notices->Notify(LevelInfo, i18n::TrN("editor.inspector.copied_components", int64_t(p_.types.size()),
                                             "Copied {n} component", "Copied {n} components", args));
    }
  }
  // A null Clip reads as KindNone, which leaves the paste condition below false.
  auto kind = p_.d.Clip ? p_.d.Clip->Peek() : editor::core::clipboard::KindNone;
  std::string many = i18n::Tr("editor.inspector.paste_components", "Paste Components");
  if (wd::Entry(c, many, "", "edit.paste", "", kind == editor::core::clipboard::KindComponents, false, false))
    p_.confirm(sd, many, [this, sd] { return p_.d.Clip->PasteComponents(*sd, p_.nodes); });
}

void NodeCard::spaceRow(SceneDocument* sd) {
  auto& c = *p_.f.UI;
  scene::Scene* s = sd->Scene();
  // A dead node counts as 2D, so next to a live 3D node it makes the row mixed.
  auto spaceOf = [&](NodeID n) {
    auto h = s->Handle(n);
    return s->IsAlive(h) ? s->Space(h) : scene::Space::TwoD;
  };
  scene::Space first = spaceOf(p_.nodes[0]);
  bool mixed = false, lockedAny = false;
  std::string reason;
  for (NodeID n : p_.nodes) {
    mixed = mixed || spaceOf(n) != first;
    // One locked node makes the row read-only for the whole set, since SetSpace is applied to all
    // nodes together. Only the first reason found is kept for the tooltip.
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
    // The plain text has no id of its own, so its rectangle is registered under one that the
    // tooltip can follow.
    c.MouseOver(id, vr);
    wd::TooltipAfter(c, id, reason, 0.5);
    return;
  }
  int idx = int(first) & 1;
  if (wd::Combo(c, c.ID("space"), &idx, names, mixed, vr))
    p_.confirm(sd, i18n::Tr("editor.history.change_space", "Change Space"), [this, sd, idx] {
      return sd->Props->SetSpace(nullptr, p_.nodes, idx == 1 ? scene::Space::ThreeD : scene::Space::TwoD);
    });
}

}  // namespace vorn::editor::panels::inspector
