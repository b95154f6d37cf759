// The script cards: one per script type attached to every inspected node, with their
// enabled box, compile errors, fields and stored properties the script no longer
// declares; the Add Script button and script drops.
#include <algorithm>
#include <cctype>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/commands/commands.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/editor/core/props/access.hpp"
#include "vorn/editor/panels/inspector/cardmenus.hpp"
#include "vorn/editor/panels/inspector/inspector.hpp"
#include "vorn/editor/panels/inspector/scriptcards.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/labels.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/ui/dnd/dnd.hpp"

namespace vorn::editor::panels::inspector {

namespace wd = ui::widgets;
namespace cmds = editor::core::history::commands;
namespace sc = scene::scriptcomp;

// Everything before the last dot, with slashes for dots: "game.ai.Enemy" gives "game/ai". A type
// without a dot has no package and gives an empty string, which Problems handles apart.
std::string scriptPackage(std::string_view typeName) {
  auto dot = typeName.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string pkg(typeName.substr(0, dot));
  std::replace(pkg.begin(), pkg.end(), '.', '/');
  return pkg;
}

namespace {
// The result is a view into the name passed in, so it may not outlive that string.
std::string_view shortOf(std::string_view name) {
  auto dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// Null for a node that is gone, one without a script component and one that lacks this script, so
// callers need a single test. The pointer leads into the component's own list; don't hold it
// across a command that changes the attachments.
const sc::Attachment* attachment(scene::Scene* s, NodeID node, std::string_view typeName) {
  auto h = s->Handle(node);
  if (!s->IsAlive(h)) return nullptr;
  auto* comp = static_cast<const sc::ScriptComponent*>(s->GetByType(h, sc::ScriptTypeID));
  if (comp == nullptr || !comp->Attachments) return nullptr;
  int64_t i = comp->Index(typeName);
  return i < 0 ? nullptr : &(*comp->Attachments)[size_t(i)];
}

// Null means that the registry is absent, doesn't know the name, or knows it as something other
// than a script. The cards treat all three as not compiled.
const schema::TypeDescriptor* scriptType(scene::Scene* s, std::string_view name) {
  const schema::Registry* sch = s->Types() != nullptr ? s->Types()->Schema() : nullptr;
  const schema::TypeDescriptor* t = sch != nullptr ? sch->ByName(name) : nullptr;
  return t != nullptr && t->Kind == schema::TypeKind::Script ? t : nullptr;
}
}  // namespace

// Starts from the first node's scripts and keeps those that every other node has too, in the first
// node's order. At least one node must be inspected, since nodes[0] is read without a test.
std::vector<std::string>& ScriptCards::common(SceneDocument* sd) {
  names_.clear();
  scene::Scene* s = sd->Scene();
  auto h = s->Handle(p_.nodes[0]);
  auto* comp = static_cast<const sc::ScriptComponent*>(s->GetByType(h, sc::ScriptTypeID));
  if (comp == nullptr || !comp->Attachments) return names_;
  for (const auto& a : *comp->Attachments) {
    bool all = true;
    for (size_t i = 1; i < p_.nodes.size() && all; ++i) all = attachment(s, p_.nodes[i], a.TypeName) != nullptr;
    if (all) names_.push_back(a.TypeName);
  }
  return names_;
}

void ScriptCards::Draw(SceneDocument* sd) {
  // This is a copy: common refills the same member list on each call, and the cards below still
  // need their names.
  auto names = common(sd);
  if (names.empty()) return;
  auto& c = *p_.f.UI;
  float h = c.LineHeight() + 4;
  if (h <= 0) h = c.Cursor().RowH;
  Rect row = c.Cursor().Next(h);
  c.Text(i18n::Tr("editor.inspector.scripts", "Scripts"), row.X + 2, row.Y + 3, c.Theme.TextDisabled);
  for (size_t i = 0; i < names.size(); ++i) drawCard(sd, int(i), int(names.size()), names[i]);
}

void ScriptCards::drawCard(SceneDocument* sd, int index, int count, const std::string& name) {
  auto& c = *p_.f.UI;
  const schema::TypeDescriptor* t = scriptType(sd->Scene(), name);
  const bool compiled = t != nullptr;
  // The type name scopes the ids, so "enabled", "problems" and "menu" differ from card to card.
  // PopID at the end must be reached on every path.
  c.PushID("script/" + name);
  services::ScriptNav* nav = p_.d.Code ? p_.d.Code() : nullptr;
  card k = p_.beginCard("script:" + name, schema::Humanize(shortOf(name)), scriptPackage(name), "cat.scripts",
                        nav != nullptr ? i18n::Tr("editor.common.edit", "Edit") : std::string(), true, "file.script");
  if (k.button) p_.Menus().GotoScript(name, "");
  if (p_.cardMenu(k)) {
    menu(sd, name, t, compiled, index, count);
    c.EndPopup();
  }
  if (k.open) {
    Enabled(sd, name);
    Problems(name);
    // Without a compiled type there are no field descriptions to draw from, so the stored
    // properties are listed by unknownProps instead.
    if (compiled)
      p_.fields(sd, *t);
    else
      wd::LabelDim(c, i18n::Tr("editor.inspector.not_compiled_properties_are_kept",
                               "Not compiled, properties are kept as they are"));
    unknownProps(sd, name, t, compiled);
  }
  p_.endCard(c, k);
  c.PopID();
}

void ScriptCards::Enabled(SceneDocument* sd, const std::string& name) {
  auto& c = *p_.f.UI;
  scene::Scene* s = sd->Scene();
  int on = 0, have = 0;
  for (NodeID n : p_.nodes)
    if (const auto* a = attachment(s, n, name)) {
      ++have;
      on += a->Enabled ? 1 : 0;
    }
  // 1 is on everywhere, 0 is off everywhere and 2 is mixed: three nodes with one enabled give on =
  // 1, have = 3 and so 2.
  int state = have == 0 ? 0 : (on == have ? 1 : (on == 0 ? 0 : 2));
  auto [lr, vr] = wd::FieldRects(c, i18n::Tr("editor.inspector.enabled", "Enabled"));
  if (!p_.triCheck(c, c.ID("enabled"), state, vr.X, vr.Y, vr.H, vr.H)) return;
  // A mixed or unticked box turns the script on for all nodes; just a fully ticked one turns it
  // off.
  bool v = state != 1;
  std::string label = i18n::Tr("editor.history.toggle", "Toggle {name}", {i18n::Str("name", shortOf(name))});
  // The step captures its name, label and new value by copy, so it does not lean on the locals of
  // this frame. The attachments are looked up again when it runs.
  p_.confirm(sd, label, [this, sd, name, v, label]() -> errs::Status {
    scene::Scene* sc0 = sd->Scene();
    auto tx = sd->History.Begin(label);
    for (NodeID n : p_.nodes) {
      const auto* a = attachment(sc0, n, name);
      // Nodes that already have the wanted state get no command, so the history step holds real
      // changes alone.
      if (a == nullptr || a->Enabled == v) continue;
      if (auto st = tx->Exec(std::make_unique<cmds::SetScriptEnabled>(n, name, a->Enabled, v)); !st) {
        tx->Abort();
        // The first failure aborts the transaction, so the nodes are not left half switched.
        return st;
      }
    }
    tx->Commit();
    return {};
  });
}

void ScriptCards::Problems(const std::string& name) {
  if (p_.d.Problems == nullptr) return;
  std::string pkg = scriptPackage(name);
  services::Problems::First first;
  if (pkg.empty()) {
    // The problems service reads an empty package as every package; a type without one
    // shows only the errors of scripts without a package.
    auto [rows, rev] = p_.d.Problems->ScriptProblems({});
    (void)rev;
    for (auto& row : rows)
      if (row.Error && row.Package.empty()) {
        // The first matching row is kept for the tooltip and the jump, while the count goes on
        // over all of them.
        if (!first.Found) first.Row = row;
        first.Found = true;
        ++first.Count;
      }
  } else {
    first = p_.d.Problems->FirstError(pkg);
  }
  if (!first.Found) return;
  auto& c = *p_.f.UI;
  const auto& th = c.Theme;
  Rect row = c.Cursor().Next(c.Cursor().RowH);
  Color bg = th.Error;
  bg.A = 0.18f;
  c.Rect(row, bg);
  wd::IconIn(c, "log.error", {row.X + 2, row.Y + (row.H - 16) * 0.5f, 16, 16}, th.Error);
  const i18n::Arg args[] = {i18n::Int("n", first.Count), i18n::Str("pkg", pkg)};
  c.Text(i18n::TrN("editor.inspector.script_errors", first.Count, "{n} error in {pkg}, the last good build runs",
                   "{n} errors in {pkg}, the last good build runs", args),
         row.X + 22, c.TextY(row), th.Error);
  UIID id = c.ID("problems");
  const auto& p = first.Row;
  // Reads as path, line and message, for example "ai/enemy:12: unknown name", with the help text
  // on a second line if there is one.
  std::string tip = p.Path + ":" + std::to_string(p.Line) + ": " + p.Message;
  if (!p.Help.empty()) tip += "\n" + p.Help;
  if (c.Clicked(id, row) && p_.d.Nav != nullptr) {
    editor::core::context::Location loc;
    loc.Path = p.Path;
    // An error tied to a node opens that node; otherwise the location carries the line and column
    // in the file.
    if (p.Node != NodeID{}) {
      loc.Node = p.Node;
    } else {
      loc.Line = p.Line;
      loc.Col = p.Col;
    }
    loc.Offset = -1;
    p_.d.Nav->Open(loc);
  }
  wd::TooltipAfter(c, id, i18n::Tr("editor.inspector.tip_click_to_open_the", "{tip}\nClick to open the line",
                                   {i18n::Str("tip", tip)}),
                   0.5);
}

void ScriptCards::unknownProps(SceneDocument* sd, const std::string& name, const schema::TypeDescriptor* t,
                               bool compiled) {
  // Only the first inspected node is read, so leftover properties found just on other selected
  // nodes are not listed.
  const auto* a = attachment(sd->Scene(), p_.nodes[0], name);
  if (a == nullptr || !a->Unknown) return;
  auto& c = *p_.f.UI;
  for (const auto& fld : *a->Unknown) {
    // A stored name that the compiled type does declare is no leftover and is skipped. The test of
    // compiled has to come first, because t is null without it.
    if (compiled && t->index.contains(fld.Name)) continue;
    Rect row = c.Cursor().Next(c.Cursor().RowH);
    wd::IconIn(c, "status.warning", {row.X, row.Y + (row.H - 16) * 0.5f, 16, 16}, c.Theme.Warn);
    c.Text(i18n::Tr("editor.inspector.name_is_not_in_the", "{name} is not in the script, kept on save",
                    {i18n::Str("name", fld.Name)}),
           row.X + 20, c.TextY(row), c.Theme.TextDim);
  }
}

void ScriptCards::menu(SceneDocument* sd, const std::string& name, const schema::TypeDescriptor* t, bool compiled,
                       int index, int count) {
  auto& c = *p_.f.UI;
  services::ScriptNav* nav = p_.d.Code ? p_.d.Code() : nullptr;
  std::string shortName(shortOf(name));
  // Editing and finding usages both go through the code service, so the two entries and their
  // separator are left out when there is none.
  if (nav != nullptr) {
    if (wd::Entry(c, i18n::Tr("editor.inspector.edit_script", "Edit Script"), "", "file.script", "", true, false, false))
      p_.Menus().GotoScript(name, "");
    if (wd::Entry(c, i18n::Tr("editor.inspector.find_usages", "Find Usages"), "", "ui.search", "", compiled, false,
                  false))
      nav->FindUsages(name, "");
    wd::Separator(c);
  }
  if (wd::Entry(c, i18n::Tr("editor.inspector.reset", "Reset"), "", "ui.reset", "", compiled, false, false)) {
    std::string label = i18n::Tr("editor.history.reset", "Reset {name}", {i18n::Str("name", shortName)});
    // The entry is enabled for compiled scripts only, which is what makes using t inside the step
    // valid. Every field is set on all inspected nodes within one transaction, and the first
    // failure aborts it.
    p_.confirm(sd, label, [this, sd, t, label]() -> errs::Status {
      auto tx = sd->History.Begin(label);
      for (const auto& fd : t->Fields)
        if (auto st = sd->Props->Set(tx.get(), p_.nodes, t->ID, fd.ID, p_.Menus().DefaultValue(*t, fd)); !st) {
          tx->Abort();
          return st;
        }
      tx->Commit();
      return {};
    });
  }
  // Presets need the type's description, so a script that did not compile has no such entries.
  if (compiled) {
    p_.Menus().PresetItems(sd, *t);
    wd::Separator(c);
  }
  if (wd::Entry(c, i18n::Tr("editor.inspector.remove", "Remove"), "", "edit.delete", "", true, false, false)) {
    std::string label = i18n::Tr("editor.history.remove", "Remove {name}", {i18n::Str("name", shortName)});
    // Works from the name alone, so a script that no longer compiles can be removed too. The card
    // exists only for scripts that all inspected nodes have, so no node has to be skipped.
    p_.confirm(sd, label, [this, sd, name, label]() -> errs::Status {
      auto tx = sd->History.Begin(label);
      for (NodeID n : p_.nodes)
        if (auto st = tx->Exec(std::make_unique<cmds::RemoveScript>(n, name)); !st) {
          tx->Abort();
          return st;
        }
      tx->Commit();
      return {};
    });
  }
  wd::Separator(c);
  // index is the position in the list from common. With one inspected node that list is the node's
  // full attachment list, so it is also the position to reorder; with several nodes the two may
  // differ, and moving is disabled.
  const bool one = p_.nodes.size() == 1;
  auto reorder = [&](int to) {
    p_.report(sd->History.Exec(std::make_unique<cmds::ReorderScript>(p_.nodes[0], index, to)));
  };
  if (wd::Entry(c, i18n::Tr("editor.inspector.move_up", "Move Up"), "", "ui.move_up", "", one && index > 0, false,
                false))
    reorder(index - 1);
  if (wd::Entry(c, i18n::Tr("editor.inspector.move_down", "Move Down"), "", "ui.move_down", "",
                one && index < count - 1, false, false))
    reorder(index + 1);
  wd::Separator(c);
  if (wd::Entry(c, i18n::Tr("editor.inspector.show_script_files", "Show Script Files"), "", "file.reveal", "", true,
                false, false) &&
      p_.d.Assets != nullptr && p_.d.Nav != nullptr) {
    editor::core::context::Location loc;
    loc.Path = p_.d.Assets->ScriptDir(name);
    loc.Target = editor::core::context::TargetReveal;
    loc.Offset = -1;
    p_.d.Nav->Open(loc);
  }
}

// The script goes to the inspected document (a locked panel may show another one than
// the active document), to every inspected node that lacks it, as one undo step.
void ScriptCards::Attach(SceneDocument* sd, std::string_view type) {
  scene::Scene* s = sd->Scene();
  auto tx = sd->History.Begin(i18n::Tr("editor.history.add", "Add {name}", {i18n::Str("name", shortOf(type))}));
  for (NodeID n : p_.nodes) {
    // Nodes that have the script already are passed over, so attaching to a mixed selection adds
    // no second copy.
    if (attachment(s, n, type) != nullptr) continue;
    if (auto st = tx->Exec(std::make_unique<cmds::AddScript>(n, std::string(type))); !st) {
      tx->Abort();
      // The error is shown from here because the method returns nothing to its callers.
      p_.report(st.error());
      return;
    }
  }
  tx->Commit();
}

// Draws nothing when the scene has no registry or the registry has no scripts. Button, search
// field and list all live in this one method, and search_ and focus_ carry the popup's state from
// frame to frame.
void ScriptCards::AddButton(SceneDocument* sd) {
  scene::Scene* s = sd->Scene();
  const schema::Registry* sch = s->Types() != nullptr ? s->Types()->Schema() : nullptr;
  if (sch == nullptr) return;
  auto candidates = sch->Scripts();
  if (candidates.empty()) return;
  auto& c = *p_.f.UI;
  const auto& th = c.Theme;
  float h = th.RowHeight + 4;
  if (h <= 0) h = c.Cursor().RowH;
  Rect row = c.Cursor().Next(h);
  UIID id = c.ID("addscript");
  // Derived from the button's id, so the popup belongs to this button and can be asked for before
  // it is opened.
  UIID pop = ui::core::IDSeq(id, 1);
  if (c.Pressed(id, row) && c.MousePressed(0)) {
    // A second press on the button closes the list again. Opening it closes other popups first and
    // starts with an empty search.
    if (c.PopupOpen(pop)) {
      c.ClosePopup(pop);
    } else {
      c.CloseAllPopups();
      c.OpenPopup(pop, {row.X, row.Y + row.H});
      search_.clear();
      focus_ = true;
    }
  }
  c.Rect(row, c.WidgetColor(id));
  c.Outline(row, th.AccentDim);
  c.TextIn(i18n::Tr("editor.inspector.add_script", "Add Script"), ui::core::AlignCenter, row, th.Text);
  if (!c.BeginPopup(pop, row.W)) return;
  Rect sr = c.Cursor().Next(c.Cursor().RowH);
  UIID search = c.ID("scriptsearch");
  // The popup's first frame only measures it; focus given there would not last.
  if (focus_ && !c.PopupProbing()) {
    focus_ = false;
    c.SetFocus(search);
    c.EditBuffer(search, search_).SelectAll();
  }
  wd::SearchField(c, search, &search_, sr);
  // Trims blanks and tabs at both ends. For a query of blanks only, the first erase removes
  // everything; the second search then finds nothing, and npos + 1 wraps to 0, which is valid on
  // the empty string.
  std::string q = search_;
  q.erase(0, q.find_first_not_of(" \t"));
  q.erase(q.find_last_not_of(" \t") + 1);
  q = vorn::core::strs::LowerASCII(q);
  auto lower = [](std::string v) {
    v = vorn::core::strs::LowerASCII(v);
    return v;
  };
  std::string first;
  int i = 0;
  for (const auto& ref : candidates) {
    const auto& t = *ref;
    if (t.Hidden) continue;
    bool all = true;
    // A script is offered as long as one inspected node lacks it; Attach then adds it to just
    // those nodes.
    for (NodeID n : p_.nodes) all = all && attachment(s, n, t.FullName) != nullptr;
    if (all) continue;
    std::string label = schema::Humanize(shortOf(t.FullName));
    // The query may match the readable label or the full type name, so typing a package such as
    // "game.ai" finds its scripts as well.
    if (!q.empty() && lower(label).find(q) == std::string::npos && lower(t.FullName).find(q) == std::string::npos)
      continue;
    // The first match is highlighted once something is typed, because that is the one the keys
    // below attach.
    bool highlight = first.empty() && !q.empty();
    if (first.empty()) first = t.FullName;
    // i counts the rows shown, not the candidates, so hidden, attached and filtered scripts leave
    // no gaps in the ids.
    c.PushIDInt(i++);
    if (wd::Selectable(c, c.ID("row"), label + "   " + scriptPackage(t.FullName), highlight)) {
      Attach(sd, t.FullName);
      c.ClosePopup(pop);
    }
    c.PopID();
  }
  if (first.empty()) wd::LabelDim(c, i18n::Tr("editor.inspector.no_scripts_match", "No scripts match"));
  // Attaching by key needs a typed query, so opening the list and pressing a key at once does not
  // add whichever script comes first.
  if (!q.empty() && !first.empty() &&
      (c.KeyPressed(40) || c.KeyPressed(88))) {
    Attach(sd, first);
    c.ClosePopup(pop);
  }
  c.EndPopup();
}

void ScriptCards::Drop(SceneDocument* sd, Rect r) {
  // The scene operations attach to the active document only; a panel locked to another
  // document takes no drops rather than attaching to the wrong scene.
  if (p_.nodes.empty() || p_.f.DnD == nullptr || p_.d.Scenes == nullptr || sd != p_.d.Docs->Doc()) return;
  if (!p_.f.DnD->Hovering(*p_.f.UI, r)) return;
  auto [p, active] = p_.f.DnD->Payload();
  // The payload is checked before Target is called, so a dragged node or another kind of asset
  // does not make the inspector a drop target.
  if (!active || p->Kind != "asset") return;
  const auto* ap = p->Data.As<AssetPayload>();
  if (ap == nullptr || ap->Kind != "script") return;
  static constexpr std::string_view kinds[] = {"asset"};
  auto [got, ok] = p_.f.DnD->Target(*p_.f.UI, kinds, r);
  if (!ok) return;
  // Uses the payload that came with the drop rather than the one seen while hovering. The script
  // goes to all inspected nodes in one call.
  if (const auto* dp = got.Data.As<AssetPayload>()) p_.d.Scenes->AttachScript(p_.nodes, dp->ID);
}

}  // namespace vorn::editor::panels::inspector
