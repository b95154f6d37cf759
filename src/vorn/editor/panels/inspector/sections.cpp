// The component cards: which component types get a card, their category groups and
// order, one card with its custom inspector or schema fields, and the card actions
// Remove and Reset; the Add Component button.
#include <algorithm>
#include <cctype>
#include <exception>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/commands/commands.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/editor/core/props/access.hpp"
#include "vorn/editor/core/services/prefabs.hpp"
#include "vorn/editor/ext/inspect/inspect.hpp"
#include "vorn/editor/panels/inspector/cardmenus.hpp"
#include "vorn/editor/panels/inspector/componentcards.hpp"
#include "vorn/editor/panels/inspector/inspector.hpp"
#include "vorn/editor/panels/inspector/prefabcard.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/components.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/labels.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/ui/widgets/presence/presence.hpp"

namespace vorn::editor::panels::inspector {

namespace wd = ui::widgets;
namespace cmds = editor::core::history::commands;
namespace mutate = scene::mutate;

// Draws the component cards for the inspected nodes and carries out their actions. Draw collects
// the types that all the nodes have, groupComponents arranges them in category sections, and
// component draws one card per type, using a custom inspector or the plain field rows. The cards
// and actions share the panel's node list, which must not be empty when Draw runs. Remove and
// Reset go through the panel's confirm, then apply their mutations in a single history transaction
// that is aborted whole at the first failure.
std::vector<Section> groupComponents(ext::inspect::Registry& reg, const schema::Registry& schema,
                                     std::span<const TypeID> types) {
  auto comps = schema.Components();
  std::vector<Section> out;
  for (TypeID id : types) {
    const schema::TypeDescriptor* t = schema.ByID(id);
    if (t == nullptr) continue;
    auto at = std::find(comps.begin(), comps.end(), t);
    // Index in the schema's component list, used to break ties. A type not found there gets the
    // list's size and so counts as later than those listed.
    int64_t pos = int64_t(at - comps.begin());
    int64_t rank = reg.Rank(*t);
    std::string cat = reg.Meta(*t).Category;
    auto sec = std::find_if(out.begin(), out.end(), [&](const Section& s) { return s.Category == cat; });
    if (sec == out.end()) {
      out.push_back({cat, {id}, rank, pos});
      continue;
    }
    // A section is placed by the best of its members: types with rank 20, position 7 and rank 10,
    // position 9 give it rank 10, position 7. The two minima may come from different types.
    sec->rank = std::min(sec->rank, rank);
    sec->pos = std::min(sec->pos, pos);
    // Types within a section keep the order of the incoming list; only the sections are sorted.
    sec->Types.push_back(id);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Section& a, const Section& b) { return a.rank != b.rank ? a.rank < b.rank : a.pos < b.pos; });
  return out;
}

std::string ComponentCards::categoryTitle(std::string_view category) {
  std::string lang = i18n::Default().Language();
  // The cache holds translated titles, so a change of language must empty it or the old titles
  // would stay on screen.
  if (lang != catLang_) {
    catNames_.clear();
    catLang_ = lang;
  }
  std::string key(category);
  if (auto it = catNames_.find(key); it != catNames_.end()) return it->second;
  std::string lower = key;
  lower = vorn::core::strs::LowerASCII(lower);
  // Only the translation key is lowercased: "Physics" looks up "editor.category.physics". The
  // category as given remains both the cache key and the fallback text.
  return catNames_[key] = i18n::Tr("editor.category." + lower, category);
}

namespace {
const schema::Registry* schemaOf(SceneDocument* sd) {
  scene::Scene* s = sd->Scene();
  // Null when there is no scene or the scene has no type table, so callers test the result before
  // using it.
  return s != nullptr && s->Types() != nullptr ? s->Types()->Schema() : nullptr;
}
}  // namespace

void ComponentCards::Draw(SceneDocument* sd) {
  auto& c = *p_.f.UI;
  scene::Scene* s = sd->Scene();
  const schema::Registry* sch = schemaOf(sd);
  // Cleared before the early return, so a document without a schema does not leave the previous
  // types in the panel.
  p_.types.clear();
  if (sch == nullptr || p_.reg == nullptr) return;
  const schema::TypeDescriptor* unknown = sch->ByName("engine.Unknown");
  auto first = s->Handle(p_.nodes[0]);
  s->ComponentsOf(first, [&](schema::TypeID t) {
    // Neither kind gets a component card: unknown components are listed by name at the end of
    // Draw, and scripts have cards of their own.
    if ((unknown != nullptr && t == unknown->ID) || t == scene::scriptcomp::ScriptTypeID) return;
    const schema::TypeDescriptor* desc = sch->ByID(t);
    if (desc != nullptr && desc->Hidden) return;
    // Keeps the intersection, in the first node's order: with types 1, 2, 3 on the first node and
    // 3, 2 on the second, the result is 2, 3. The return leaves only this callback, so the next
    // type is still examined.
    for (size_t i = 1; i < p_.nodes.size(); ++i)
      if (s->GetByType(s->Handle(p_.nodes[i]), t) == nullptr) return;
    p_.types.push_back(t);
  });
  for (const Section& sec : groupComponents(*p_.reg, *sch, p_.types)) {
    float h = c.LineHeight() + 4;
    if (h <= 0) h = c.Cursor().RowH;
    Rect row = c.Cursor().Next(h);
    c.Text(categoryTitle(sec.Category), row.X + 2, row.Y + 3, c.Theme.TextDisabled);
    for (TypeID t : sec.Types) component(sd, t);
  }
  // Components whose type is not loaded are listed for a single node only; they have no descriptor
  // to build a card from.
  if (unknown != nullptr && p_.nodes.size() == 1) {
    auto* kept = static_cast<const scene::sceneio::Unknown*>(s->GetByType(first, unknown->ID));
    if (kept != nullptr && kept->Components)
      for (const auto& uc : *kept->Components)
        wd::LabelDim(c, i18n::Tr("editor.inspector.typename_not_loaded_kept_as", "{typename} (not loaded, kept as is)",
                                 {i18n::Str("typename", uc.TypeName)}));
  }
}

bool ComponentCards::agentEditing(SceneDocument* sd, const schema::TypeDescriptor& type) {
  // Presence is asked about one node at a time, so a selection of several nodes shows no marker.
  // One field being edited is enough to mark the whole card.
  if (p_.d.Presence == nullptr || p_.nodes.size() != 1 || type.Fields.empty()) return false;
  for (const auto& fd : type.Fields)
    if (p_.d.Presence->Editing(sd->Path, p_.nodes[0], type.FullName, fd.Name)) return true;
  return false;
}

void ComponentCards::component(SceneDocument* sd, TypeID type) {
  auto& c = *p_.f.UI;
  const schema::Registry* sch = schemaOf(sd);
  const schema::TypeDescriptor* t = sch != nullptr ? sch->ByID(type) : nullptr;
  if (t == nullptr) return;
  // A one-time request to bring this card to the top. With the panel's top at 100 and the card at
  // 340, scroll grows by 240; clearing the name keeps later draws from scrolling again.
  if (scrollTo_ == t->FullName) {
    p_.scroll += c.Cursor().Y - p_.top;
    scrollTo_.clear();
  }
  c.PushRawID(type);
  auto meta = p_.reg->Meta(*t);
  std::string badge = meta.Badge;
  if (const auto* info = p_.Prefab().Of()) {
    // Script types are looked up under a "script/" prefix, others under their plain full name. A
    // match replaces the badge that came from the registry.
    std::string key = t->Kind == schema::TypeKind::Script ? "script/" + t->FullName : t->FullName;
    if (info->ComponentAdded(p_.nodes[0], key)) badge = "+ added";
  }
  card k = p_.beginCard(t->FullName, meta.DisplayName, badge, meta.Icon, "", true);
  k.type = type;
  if (p_.d.Presence != nullptr && p_.nodes.size() == 1) {
    float light = p_.d.Presence->NodeLight(sd->Path, p_.nodes[0], t->FullName, p_.f.Now);
    ui::widgets::presence::Light(c, k.header.X, k.header.Y, k.header.W, k.header.H, light);
  }
  if (agentEditing(sd, *t)) {
    Rect row = c.Cursor().Next(c.Cursor().RowH);
    ui::widgets::presence::Marker(c, row.X, row.Y + (row.H - 14) * 0.5f, 14, 14, 0);
    std::string msg = i18n::Tr("editor.inspector.agent_editing", "Agent is editing this; your change will be applied after");
    c.Text(wd::Elide(c, msg, std::max(0.f, row.W - 20)), row.X + 20, c.TextY(row), c.Theme.Warn);
  }
  if (c.Hot() == k.id && c.KeyPressed(58) && p_.d.Nav != nullptr) {
    editor::core::context::Location loc;
    loc.Target = editor::core::context::TargetDocs;
    loc.Ref = t->FullName;
    loc.Query = meta.DisplayName;
    loc.Offset = -1;
    p_.d.Nav->Open(loc);
  }
  // A true result means the popup is open, so EndPopup belongs inside this branch only.
  if (p_.cardMenu(k)) {
    p_.Menus().ComponentMenu(sd, *t);
    c.EndPopup();
  }
  if (k.open) {
    auto [custom, ok] = p_.reg->Custom(type);
    if (ok && custom) {
      // Taken before foreign drawing code runs. If that code throws halfway, Restore returns the
      // UI to this point, so the endCard and PopID below still match the calls made above.
      auto mark = c.Mark();
      try {
        // The custom inspector also receives a callback that draws the ordinary field rows, so it
        // can add to them rather than replace them.
        p_.reg->DrawCustom(*custom, p_.nodes, [this, sd, t] { p_.fields(sd, *t); });
      } catch (const std::exception& e) {
        c.Restore(mark);
        crashed(*t, e.what());
      } catch (...) {
        c.Restore(mark);
        crashed(*t, "unknown failure");
      }
    } else {
      p_.fields(sd, *t);
    }
  }
  p_.endCard(c, k);
  c.PopID();
}

void ComponentCards::crashed(const schema::TypeDescriptor& t, std::string msg) {
  // Turns off the inspector for this type along with the notice, so that one broken inspector does
  // not fail and report again on each draw.
  p_.reg->Disable(t.ID, msg);
  p_.d.Notices->Notify(editor::core::context::LevelError,
                    i18n::Tr("editor.inspector.inspector_for_fullname_crashed_msg", "inspector for {fullname} crashed: {msg}",
                             {i18n::Str("fullname", t.FullName), i18n::Str("msg", msg)}));
}

namespace {
std::string titleOf(const schema::TypeDescriptor& t) {
  // The catalog title is used only for types that have a display name; the rest show their full
  // name.
  return t.DisplayName.empty() ? t.FullName : schema::Title(schema::EngineCatalog(), t);
}

// One mutation command on the document's scene, executed in the transaction.
errs::Status mutateIn(SceneDocument* sd, Transaction* tx, const std::string& label, mutate::Op op) {
  // Wraps one operation as one command. It neither commits nor aborts, so the caller must abort
  // the transaction when the returned status is a failure.
  mutate::Tx mt;
  mt.Label = label;
  mt.Ops.push_back(std::move(op));
  auto env = cmds::EnvFor(*sd->Scene(), nullptr);
  return tx->Exec(std::make_unique<cmds::Mutation>(label, std::move(env), std::move(mt)));
}

mutate::Op removeOp(NodeID node, const schema::TypeDescriptor& t) {
  mutate::Op op;
  op.Kind = "remove-comp";
  op.Node = cmds::Ref(node);
  // The component is named by its full name, not by its numeric type ID.
  op.Comp = t.FullName;
  return op;
}
}  // namespace

void ComponentCards::Remove(SceneDocument* sd, const schema::TypeDescriptor& type) {
  std::string name = p_.reg->Meta(type).DisplayName;
  // The callback keeps this pointer, not a copy, so the descriptor must stay alive until the
  // confirmed action has run.
  const schema::TypeDescriptor* t = &type;
  p_.confirm(sd, i18n::Tr("editor.inspector.remove_name", "Remove {name}", {i18n::Str("name", name)}),
          [this, sd, t]() -> errs::Status {
            std::string label = i18n::Tr("editor.history.remove", "Remove {name}", {i18n::Str("name", titleOf(*t))});
            auto tx = sd->History.Begin(label);
            // All nodes share one transaction: if the third removal fails, Abort also takes back
            // the first two.
            for (NodeID n : p_.nodes)
              if (auto st = mutateIn(sd, tx.get(), label, removeOp(n, *t)); !st) {
                tx->Abort();
                return st;
              }
            tx->Commit();
            return {};
          });
}

void ComponentCards::Reset(SceneDocument* sd, const schema::TypeDescriptor& type) {
  std::string name = p_.reg->Meta(type).DisplayName;
  const schema::TypeDescriptor* t = &type;
  p_.confirm(sd, i18n::Tr("editor.inspector.reset_name", "Reset {name}", {i18n::Str("name", name)}),
          [this, sd, t]() -> errs::Status {
            std::vector<cmds::FieldValue> defs;
            // Fetched once, before the transaction begins, so every node gets the same default
            // values.
            for (auto& fv : p_.reg->Defaults(t->ID)) defs.push_back({fv.Field, fv.Value});
            std::string title = titleOf(*t);
            std::string rm = i18n::Tr("editor.history.remove", "Remove {name}", {i18n::Str("name", title)});
            std::string add = i18n::Tr("editor.history.add", "Add {name}", {i18n::Str("name", title)});
            auto tx = sd->History.Begin(i18n::Tr("editor.history.reset", "Reset {name}", {i18n::Str("name", title)}));
            for (NodeID n : p_.nodes) {
              // Reset is a removal followed by an addition with the defaults. The addition runs
              // only if the removal succeeded, and Abort covers both, so a failed addition does
              // not leave a node without its component.
              auto st = mutateIn(sd, tx.get(), rm, removeOp(n, *t));
              if (st) st = mutateIn(sd, tx.get(), add, cmds::AddComp(*sd->Scene(), n, *t, defs));
              if (!st) {
                tx->Abort();
                return st;
              }
            }
            tx->Commit();
            return {};
          });
}

void ComponentCards::AddButton(SceneDocument* sd) {
  (void)sd;
  auto& c = *p_.f.UI;
  const auto& th = c.Theme;
  float h = th.RowHeight + 4;
  if (h <= 0) h = c.Cursor().RowH;
  Rect row = c.Cursor().Next(h);
  UIID id = c.ID("add");
  // The bottom left corner of the button, handed over as the place for the list.
  Vec2 anchor{row.X, row.Y + row.H};
  if (c.Pressed(id, row) && c.MousePressed(0) && p_.d.AddComponent) p_.d.AddComponent(p_.nodes, anchor, "");
  // A pending request to open the list, with its text. It is cleared after one call, so it fires
  // once, and it stays pending while no AddComponent callback is set.
  if (openAdd_ && p_.d.AddComponent) {
    p_.d.AddComponent(p_.nodes, anchor, *openAdd_);
    openAdd_.reset();
  }
  c.Rect(row, c.WidgetColor(id));
  c.Outline(row, th.AccentDim);
  c.TextIn(i18n::Tr("editor.inspector.add_component", "Add Component"), ui::core::AlignCenter, row, th.Text);
}

}  // namespace vorn::editor::panels::inspector
