// The prefab card of an inspected prefab instance and the prefab items of its menus.
#include <algorithm>

#include "vorn/editor/core/services/prefabs.hpp"
#include "vorn/editor/panels/inspector/inspector.hpp"
#include "vorn/editor/panels/inspector/prefabcard.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/refactor/prefabs.hpp"
#include "vorn/scene/prefab/select.hpp"
#include "vorn/scene/prefab/tree.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::editor::panels::inspector {

namespace wd = ui::widgets;

namespace {
// Builds the owner name under which overrides are looked up. A script type with the full name
// "Door" gives "script/Door"; other kinds use the full name unchanged.
std::string prefabOwnerOf(const schema::TypeDescriptor& t) {
  return t.Kind == schema::TypeKind::Script ? "script/" + t.FullName : t.FullName;
}
// "props/crate.prefab" gives "crate". Only the last extension goes, so "a.b.prefab" gives "a.b",
// and a name whose only dot comes first, such as ".crate", is kept whole.
std::string prefabFileStem(std::string_view path) {
  auto slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = last.rfind('.');
  return std::string(dot == std::string_view::npos || dot == 0 ? last : last.substr(0, dot));
}
}  // namespace

// The size check comes before nodes[0] is read, and with several nodes inspected the answer is
// false.
bool PrefabCard::Overridden(const schema::TypeDescriptor& type, const schema::FieldDescriptor& field) const {
  return info_ != nullptr && p_.nodes.size() == 1 && info_->Overridden(p_.nodes[0], prefabOwnerOf(type), field.Name);
}

// The button takes its text width plus 14, and the label is fitted into what remains less a gap of
// 4. The button id is the same for each row, so callers must push an id of their own around the
// call.
void PrefabCard::entryRow(std::string_view label, std::string_view button,
                          const std::function<void()>& action) {
  auto& c = *p_.f.UI;
  Rect row = c.Cursor().Next(c.Cursor().RowH);
  float bw = c.TextSize(button).X + 14;
  Rect br{row.X + row.W - bw, row.Y, bw, row.H};
  c.Text(wd::fitLabel(c, label, std::max(0.f, row.W - bw - 4)), row.X, c.TextY(row), c.Theme.TextDim);
  // The action runs during this call, which is why callers can pass lambdas that capture their
  // locals by reference.
  if (wd::ButtonRect(c, c.ID("entry"), button, br)) action();
}

void PrefabCard::Draw(SceneDocument* sd) {
  if (info_ == nullptr || p_.d.Prefabs == nullptr) return;
  auto& c = *p_.f.UI;
  namespace pf = scene::prefab;
  c.PushID("prefab");
  std::string title = i18n::Tr("editor.inspector.prefab", "Prefab");
  if (!info_->Path.empty()) title += " " + prefabFileStem(info_->Path);
  card k = p_.beginCard("prefab", title, "", "file.prefab", i18n::Tr("editor.common.open", "Open"), false, "file.open");
  if (k.button) p_.report(p_.d.Prefabs->Open(info_->Prefab));
  // Fills in one change for the service. Changes to the instance itself pass the inspected node
  // and an empty key; orphans pass the instance root and the key of the node inside it.
  auto change = [&](NodeID node, pf::Key key, pf::Level level, pf::PropKey prop) {
    project::refactor::PrefabChange ch;
    ch.Node = node;
    ch.Key = std::move(key);
    ch.Level = level;
    ch.Prop = std::move(prop);
    return ch;
  };
  // With the prefab missing only the message is drawn: there is nothing to apply to or compare
  // with. The title and its Open button stay.
  if (k.open && info_->Missing) {
    wd::LabelDim(c, i18n::Tr("editor.inspector.the_prefab_is_missing_the",
                             "The prefab is missing, the instance is kept as it is in the file"));
  } else if (k.open) {
    NodeID node = p_.nodes[0];
    Rect row = c.Cursor().Next(c.Cursor().RowH);
    // Two equal halves with a gap of 4: a row 204 wide gives two buttons of 100, the second
    // starting 104 from the left.
    float bw = (row.W - 4) / 2;
    if (wd::ButtonRect(c, c.ID("apply"), i18n::Tr("editor.inspector.apply_all", "Apply All"), {row.X, row.Y, bw, row.H}))
      p_.report(p_.d.Prefabs->Apply(sd, change(node, {}, pf::Level::All, {})));
    if (wd::ButtonRect(c, c.ID("revert"), i18n::Tr("editor.inspector.revert_all", "Revert All"),
                       {row.X + bw + 4, row.Y, bw, row.H}))
      p_.report(p_.d.Prefabs->Revert(sd, change(node, {}, pf::Level::All, {})));
    auto removed = info_->Removed(node);
    for (size_t i = 0; i < removed.size(); ++i) {
      // The index sets the rows apart, as entryRow uses one fixed id for its button.
      c.PushIDInt(int64_t(i));
      // A removed component is named by its owner alone. The field stays empty because the change
      // concerns the whole component.
      entryRow(i18n::Tr("editor.inspector.removed_owner", "Removed {name}", {i18n::Str("name", removed[i])}),
               i18n::Tr("editor.inspector.revert", "Revert"),
               [&] { p_.report(p_.d.Prefabs->Revert(sd, change(node, {}, pf::Level::Component, {removed[i], ""}))); });
      c.PopID();
    }
    pf::Overrides orphans = info_->Orphans();
    if (!orphans.Props.empty() || !orphans.AddComps.empty() || !orphans.AddNodes.empty()) {
      Rect hr = c.Cursor().Next(c.Cursor().RowH);
      wd::IconIn(c, "status.warning", {hr.X, hr.Y + (hr.H - 16) * 0.5f, 16, 16}, c.Theme.Warn);
      c.Text(i18n::Tr("editor.inspector.unused_overrides", "Unused overrides"), hr.X + 20, c.TextY(hr), c.Theme.Warn);
      std::string rm = i18n::Tr("editor.inspector.remove", "Remove");
      // An orphan need not belong to the inspected node, so its revert is addressed from the root
      // together with the orphan's own key.
      NodeID root = info_->Root;
      for (size_t j = 0; j < orphans.Props.size(); ++j) {
        const auto& p = orphans.Props[j];
        // The three orphan lists and the removed components share one id scope. The offsets 1000,
        // 2000 and 3000 start each list in its own range: the first property override gets 1000,
        // the first removed component 0.
        c.PushIDInt(int64_t(j) + 1000);
        entryRow(p.Prop.Owner + "." + p.Prop.Field, rm,
                 [&] { p_.report(p_.d.Prefabs->Revert(sd, change(root, p.Node, pf::Level::Orphan, p.Prop))); });
        c.PopID();
      }
      for (size_t j = 0; j < orphans.AddComps.size(); ++j) {
        const auto& a = orphans.AddComps[j];
        c.PushIDInt(int64_t(j) + 2000);
        entryRow(i18n::Tr("editor.inspector.added_owner", "added {name}", {i18n::Str("name", a.Comp.Owner)}), rm,
                 [&] { p_.report(p_.d.Prefabs->Revert(sd, change(root, a.Node, pf::Level::Orphan, {a.Comp.Owner, ""}))); });
        c.PopID();
      }
      for (size_t j = 0; j < orphans.AddNodes.size(); ++j) {
        const auto& n = orphans.AddNodes[j];
        c.PushIDInt(int64_t(j) + 3000);
        // An added node may carry no name value; the row then shows an empty name but can still be
        // removed.
        const schema::Value* nv = n.Node.Get("node", "name");
        std::string name = nv != nullptr ? nv->S : std::string();
        entryRow(i18n::Tr("editor.inspector.added_node", "added node {name}", {i18n::Str("name", name)}), rm, [&] {
          p_.report(p_.d.Prefabs->Revert(sd, change(root, n.Node.Local.String(), pf::Level::Orphan, {})));
        });
        c.PopID();
      }
    }
  }
  p_.endCard(c, k);
  c.PopID();
}

// Adds nothing, not even the separator, unless the node is an instance whose prefab is present.
// The change describes what the menu was opened on and is passed on to the service.
void PrefabCard::Items(SceneDocument* sd, bool enabled, const project::refactor::PrefabChange& change) {
  if (info_ == nullptr || info_->Missing || p_.d.Prefabs == nullptr) return;
  auto& c = *p_.f.UI;
  wd::Separator(c);
  for (const auto& target : p_.d.Prefabs->Targets(sd, change.Node)) {
    if (wd::Entry(c, i18n::Tr("editor.inspector.apply_to", "Apply to {name}", {i18n::Str("name", target.Name)}), "",
                  "prefab.apply", "", enabled, false, false)) {
      // The change is shared by all targets, so each apply works on a copy that differs only in
      // Nearest, taken from the chosen target.
      auto ch = change;
      ch.Nearest = target.Nearest;
      p_.report(p_.d.Prefabs->Apply(sd, ch));
    }
  }
  // The level decides the wording only; both labels lead to the same Revert call.
  std::string label = change.Level != scene::prefab::Level::Property
                          ? i18n::Tr("editor.inspector.revert_to_prefab", "Revert to Prefab")
                          : i18n::Tr("editor.inspector.reset_to_prefab_value", "Reset to Prefab Value");
  if (wd::Entry(c, label, "", "prefab.revert", "", enabled, false, false)) p_.report(p_.d.Prefabs->Revert(sd, change));
}

}  // namespace vorn::editor::panels::inspector
