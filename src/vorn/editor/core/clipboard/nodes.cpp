// The node commands of the active scene document: copy, cut, paste, duplicate and
// delete, working on whole subtrees of the selection's top-level nodes.
#include <unordered_set>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/clipboard/clipboard.hpp"
#include "vorn/editor/core/clipboard/internal.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/editor/core/selection/selection.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"

namespace vorn::editor::core::clipboard {

namespace cmds = history::commands;
namespace mutate = vorn::scene::mutate;
namespace sceneio = vorn::scene::sceneio;
namespace vt = vorn::format::vntext;
namespace ids = vorn::core::ids;

namespace clip_nodes {

errs::Error notNodes() { return refusal("clipboard does not hold scene nodes"); }

using IDMap = std::map<std::string, std::string, std::less<>>;

// Every object of the tree, each before its children, children in order.
std::vector<vt::Node*> walk(vt::Node& root) {
  // The pointers lead into the tree itself. Labels and values may be changed through them, but
  // adding or removing blocks while the list is in use could leave them dangling.
  std::vector<vt::Node*> out, stack{&root};
  while (!stack.empty()) {
    vt::Node* n = stack.back();
    stack.pop_back();
    out.push_back(n);
    // Children are pushed last to first, so the first one is popped next: for blocks a and b the
    // stack receives b, then a, and a comes out with its whole subtree before b.
    for (size_t i = n->Blocks.size(); i-- > 0;) stack.push_back(&n->Blocks[i]);
  }
  return out;
}

// Replaces node references in place, however deep they sit in lists and structs, using its own
// stack instead of recursion. Plain strings and asset references keep their value even when their
// text equals a known id, because the test is on the kind.
void remapValue(vt::Value& v, const IDMap& ids) {
  std::vector<vt::Value*> stack{&v};
  while (!stack.empty()) {
    vt::Value* x = stack.back();
    stack.pop_back();
    switch (x->Kind()) {
      case vt::KindNodeRef: {
        auto it = ids.find(x->Str());
        // A reference to a node outside the fragment has no entry and keeps pointing at the
        // original.
        if (it != ids.end()) *x = vt::MakeText(vt::KindNodeRef, it->second);
        break;
      }
      case vt::KindList:
        for (vt::Value& e : x->MutableList()) stack.push_back(&e);
        break;
      case vt::KindStruct:
        for (vt::Field& f : x->MutableObj()) stack.push_back(&f.Value);
        break;
      default:
        break;
    }
  }
}

// The heads whose label is a slash-separated key that may contain node ids. Labels of other
// blocks, such as a component's type name or the key of an "id" block, must not go through
// remapKey.
bool keyed(std::string_view head) {
  return head == "order" || head == "remove" || head == "addNode" || head == "override" || head == "addComponent" ||
         head == "removeComponent";
}

// The scene's mutation environment: its types, resolver and the modules' removal hooks.
mutate::Env envOf(context::Editor& ed, scene::Scene& s) { return cmds::EnvFor(s, ed.Hooks); }

// A node directly under the root yields the zero id, the same value pasteTarget uses for the root,
// so the result can go straight into an insert.
NodeID parentID(scene::Scene& s, scene::NodeHandle h) {
  const scene::NodeHandle p = s.Parent(h);
  if (p.IsZero() || p == s.Root() || !s.IsAlive(p)) return NodeID{};
  return s.ID(p);
}

// A copy, because the commands replace the editor's selection while they still need the ids.
std::vector<NodeID> selectedIDs(context::Editor& ed) { return {ed.Selected().begin(), ed.Selected().end()}; }

// Puts the selection's fragment on the clipboard; with strict, a missing clipboard or a
// write it refused is an error (Cut must not delete what it could not copy).
errs::Status copyNodes(context::Editor& ed, bool strict) {
  document::SceneDocument* doc = ed.Doc();
  // Having no open scene counts as success even when strict. Cut then goes on to Delete, which
  // finds no scene either and does nothing.
  if (doc == nullptr || doc->Scene() == nullptr) return {};
  if (!ed.Clipboard) return strict ? std::unexpected(refusal("clipboard is unavailable")) : errs::Status{};
  // An empty selection comes back as an error from Fragment, so Copy and Cut both report it.
  auto frag = Fragment(*doc->Scene(), selectedIDs(ed));
  if (!frag) return std::unexpected(frag.error());
  const std::string& b = frag->Bytes;
  // The same bytes go in as typed payload and as plain text. The text form can be pasted into a
  // text file, and clipboardData can read it back when the typed payload is absent.
  if (!ed.Clipboard->SetData(MimeFragment, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(b.data()), b.size()),
                             b))
    return std::unexpected(refusal("the clipboard did not take the nodes"));
  return {};
}

// The typed payload wins and is returned unparsed, leaving the check to Remap. Plain text has to
// prove itself here: after trimming it must start with "prefab" and parse, so "prefab {" is
// refused.
errs::Result<std::string> clipboardData(context::Editor& ed) {
  if (!ed.Clipboard) return std::unexpected(refusal("clipboard is unavailable"));
  auto [bytes, ok] = ed.Clipboard->Data(MimeFragment);
  if (ok && !bytes.empty()) return std::string(bytes.begin(), bytes.end());
  // The text is kept in a named variable because the trimmed result is copied from it in the next
  // statement.
  const std::string text = ed.Clipboard->Text();
  std::string trimmed(vorn::core::strs::TrimSpace(text));
  if (trimmed.starts_with("prefab") && Valid(trimmed)) return trimmed;
  return std::unexpected(notNodes());
}

// Right after the last selected node, as its sibling; else at the end of the root.
std::pair<NodeID, int64_t> pasteTarget(context::Editor& ed, document::SceneDocument& doc) {
  scene::Scene& s = *doc.Scene();
  if (ed.Selection != nullptr) {
    auto [item, ok] = ed.Selection->Active();
    // The active item may belong to another open document, and its id says nothing about a
    // position in this scene.
    if (ok && item.Doc == doc.ID) {
      const scene::NodeHandle h = s.Handle(item.Node);
      // With Enemy active in Player, Enemy, Boss, the index is 1 and the paste goes to 2, between
      // Enemy and Boss. The root is excluded because it has no siblings.
      if (!h.IsZero() && s.IsAlive(h) && h != s.Root()) return {parentID(s, h), cmds::ChildIndex(s, h) + 1};
    }
  }
  // The zero id with index -1 stands for appending at the end of the root.
  return {NodeID{}, -1};
}

// The active document and the top-level nodes of its selection; none without either.
struct picked {
  // A null document comes with an empty top, so callers test top alone before they use doc.
  document::SceneDocument* doc = nullptr;
  std::vector<scene::NodeHandle> top;
};
picked topSelection(context::Editor& ed) {
  document::SceneDocument* doc = ed.Doc();
  if (doc == nullptr || doc->Scene() == nullptr) return {};
  return {doc, TopLevel(*doc->Scene(), selectedIDs(ed))};
}

void info(context::Editor& ed, std::string_view key, std::string_view en) {
  ed.Notify(context::LevelInfo, i18n::Note(key, en));
}

}  // namespace clip_nodes

// ---- fragments ------------------------------------------------------------------------------------

std::vector<scene::NodeHandle> TopLevel(scene::Scene& s, std::span<const NodeID> ids) {
  // The set drops duplicates, ids unknown to this scene and dead nodes. The root is left out as
  // well; otherwise the ancestor check below would find it above the other nodes and treat them as
  // nested.
  std::unordered_set<NodeID> set;
  for (const NodeID id : ids) {
    const scene::NodeHandle h = s.Handle(id);
    if (!h.IsZero() && s.IsAlive(h) && h != s.Root()) set.insert(id);
  }
  std::vector<scene::NodeHandle> out;
  if (set.empty()) return out;
  // Walking the scene instead of ids fixes the result to scene order, whatever order the nodes
  // were selected in.
  for (const scene::NodeHandle h : s.PreOrder()) {
    if (!set.contains(s.ID(h))) continue;
    bool nested = false;
    // The whole chain of ancestors is checked, not just the parent, so a selected grandchild is
    // dropped even when the node between is not selected.
    for (scene::NodeHandle p = s.Parent(h); !p.IsZero() && s.IsAlive(p); p = s.Parent(p))
      if (set.contains(s.ID(p))) {
        nested = true;
        break;
      }
    if (!nested) out.push_back(h);
  }
  return out;
}

// Saves each top-level subtree as its own prefab text, parses it back and moves its blocks under
// one shared root, so several nodes travel as one payload. Ids that name no usable node give the
// same error as an empty list.
errs::Result<FragmentResult> Fragment(scene::Scene& s, std::span<const NodeID> ids) {
  FragmentResult r;
  r.Top = TopLevel(s, ids);
  if (r.Top.empty()) return std::unexpected(refusal("nothing is selected"));
  vt::Node root;
  root.Head = "prefab";
  root.Attrs.push_back(vt::Field{"version", vt::Int(1), {}});
  for (const scene::NodeHandle h : r.Top) {
    auto one = vt::Parse(sceneio::SaveSubtree(s, h, "prefab"), "fragment");
    if (!one) return std::unexpected(one.error());
    for (vt::Node& b : one->Blocks) root.Blocks.push_back(std::move(b));
  }
  r.Bytes = vt::Write(root);
  return r;
}

// Checks that the text parses and has a known head; it says nothing about the blocks inside.
bool Valid(std::string_view bytes) {
  auto root = vt::Parse(bytes, "fragment");
  return root && (root->Head == "prefab" || root->Head == "scene");
}

// Replaces whole path segments: with b mapped to x, "a/b/bc" becomes "a/x/bc". Empty segments and
// slashes are kept, so the key's depth does not change.
std::string remapKey(std::string_view key, const std::map<std::string, std::string, std::less<>>& ids) {
  std::string out;
  bool changed = false;
  size_t start = 0;
  while (true) {
    const size_t slash = key.find('/', start);
    // The last segment has no slash after it and runs to the end of the key.
    const std::string_view part = key.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (auto it = ids.find(part); it != ids.end()) {
      out += it->second;
      changed = true;
    } else {
      out += part;
    }
    if (slash == std::string_view::npos) break;
    out.push_back('/');
    start = slash + 1;
  }
  return changed ? out : std::string(key);
}

// Gives the nodes a fragment defines new ids and rewrites its inner uses of them, in two passes
// over the same pointer list. The scene is not touched, so a failure here leaves nothing to undo.
errs::Result<std::string> Remap(std::string_view bytes) {
  auto parsed = vt::Parse(bytes, "fragment");
  if (!parsed) return std::unexpected(parsed.error());
  vt::Node& root = *parsed;
  if (root.Head != "prefab" && root.Head != "scene")
    return std::unexpected(errs::New("editor.command", "clipboard does not hold scene nodes", errs::F("head", root.Head)));
  const std::vector<vt::Node*> all = clip_nodes::walk(root);
  // Every identity the fragment defines is collected first, so a reference that stands
  // before the node it names follows it too.
  clip_nodes::IDMap map;
  for (const vt::Node* n : all) {
    if (n->Head == "id") {
      // An "id" block names a node of a prefab instance in its attribute, not in its label, so its
      // identity is collected from there.
      if (const vt::Value* v = n->Attr("node"); v != nullptr && !v->Str().empty())
        map[std::string(v->Str())] = ids::NewNodeID().String();
    } else if (n->Head == "node" && !n->Label.empty()) {
      // Unlabelled nodes get no entry, and the second pass leaves them as they are.
      map[n->Label] = ids::NewNodeID().String();
    }
  }
  for (vt::Node* n : all) {
    if (n->Head == "node") {
      if (auto it = map.find(n->Label); it != map.end()) n->Label = it->second;
    } else if (clip_nodes::keyed(n->Head)) {
      n->Label = remapKey(n->Label, map);
    }
    const bool order = n->Head == "order";
    for (vt::Field& a : n->Attrs) {
      // An order block lists its children as plain text, which remapValue would pass over, and an
      // entry may be a bare id or a longer key. An entry such as "k2" that holds no known id
      // stays, and the value's kind is kept.
      if (order && a.Name == "children" && a.Value.Kind() == vt::KindList) {
        for (vt::Value& e : a.Value.MutableList())
          if (!e.Str().empty()) e = vt::MakeText(e.Kind(), remapKey(e.Str(), map));
        continue;
      }
      clip_nodes::remapValue(a.Value, map);
    }
    for (vt::Field& f : n->Fields) clip_nodes::remapValue(f.Value, map);
  }
  return vt::Write(root);
}

// ---- commands ---------------------------------------------------------------------------------------

errs::Status Copy(context::Editor& ed) { return clip_nodes::copyNodes(ed, false); }

// The copy must succeed before Delete runs, or the nodes would be lost. The clipboard write is not
// part of the history, so undoing a cut brings the nodes back and leaves the payload in place.
errs::Status Cut(context::Editor& ed) {
  if (auto s = clip_nodes::copyNodes(ed, true); !s) return s;
  return Delete(ed);
}

// Peek decides the route: nodes are inserted as a single history entry, components go onto the
// selected nodes, and anything else produces a notice while still returning success.
errs::Status Paste(context::Editor& ed) {
  document::SceneDocument* doc = ed.Doc();
  if (doc == nullptr || doc->Scene() == nullptr) return {};
  scene::Scene& s = *doc->Scene();
  switch (Peek(ed)) {
    case KindFragment: {
      auto data = clip_nodes::clipboardData(ed);
      if (!data) return std::unexpected(data.error());
      // The ids are redrawn per paste, so pasting the same payload twice does not insert the same
      // identity twice.
      auto fresh = Remap(*data);
      if (!fresh) return std::unexpected(fresh.error());
      // The insert operation takes one top-level node per piece.
      auto pieces = cmds::Fragments(*fresh);
      if (!pieces) return std::unexpected(pieces.error());
      // The target has to be read before the insert, because the selection is replaced by the new
      // nodes afterwards.
      const auto [parent, index] = clip_nodes::pasteTarget(ed, *doc);
      std::string label = i18n::Tr("editor.history.paste", "Paste");
      mutate::Tx tx{label, {}};
      // Consecutive indices keep the payload order: for index 1 and two pieces the inserts go to 1
      // and 2. With -1 each piece is appended in turn.
      for (size_t i = 0; i < pieces->size(); ++i)
        tx.Ops.push_back(cmds::Insert(parent, index >= 0 ? index + int64_t(i) : -1, std::move((*pieces)[i])));
      auto m = std::make_unique<cmds::Mutation>(std::move(label), clip_nodes::envOf(ed, s), std::move(tx));
      cmds::Mutation* run = m.get();  // inserts never merge: the history keeps this one
      if (auto st = doc->History.Exec(std::move(m)); !st) return st;
      // The created ids are read after Exec has run the mutation, through the plain pointer, since
      // ownership has moved to the history.
      const std::vector<NodeID> created = run->Created();
      ed.Select(created);
      return {};
    }
    case KindComponent: {
      const std::vector<NodeID> sel = clip_nodes::selectedIDs(ed);
      if (sel.empty()) {
        clip_nodes::info(ed, "editor.clipboard.select_the_nodes_to_paste", "Select the nodes to paste the component onto");
        return {};
      }
      return PasteComponent(ed, *doc, sel);
    }
    case KindComponents: {
      const std::vector<NodeID> sel = clip_nodes::selectedIDs(ed);
      if (sel.empty()) {
        clip_nodes::info(ed, "editor.clipboard.select_the_nodes_to_paste_2",
                         "Select the nodes to paste the components onto");
        return {};
      }
      return EnvOf(ed).PasteComponents(*doc, sel);
    }
    default:
      clip_nodes::info(ed, "editor.clipboard.the_clipboard_holds_nothing_that",
                       "The clipboard holds nothing that can be pasted into the scene");
      return {};
  }
}

// Copies the top-level nodes without using the clipboard. Each copy is a mutation of its own
// inside one transaction, so the whole command undoes in one step. For Player at 0 and Enemy at 1,
// Player's copy goes to 1, which moves Enemy to 2 and puts its copy at 3.
errs::Status Duplicate(context::Editor& ed) {
  const auto [doc, top] = clip_nodes::topSelection(ed);
  if (top.empty()) return {};
  scene::Scene& s = *doc->Scene();
  std::shared_ptr<history::Transaction> tx = doc->History.Begin(i18n::Tr("editor.history.duplicate", "Duplicate"));
  std::vector<NodeID> created;
  for (const scene::NodeHandle h : top) {
    const NodeID id = s.ID(h);
    const NodeID one[] = {id};
    auto frag = Fragment(s, one);
    // Ids are remapped per top-level node: a reference inside one copied subtree follows the copy,
    // while a reference to another selected node keeps naming the original.
    auto fresh = frag ? Remap(frag->Bytes) : errs::Result<std::string>(std::unexpected(frag.error()));
    if (!fresh) {
      // Earlier rounds may already have inserted copies in this transaction, so it has to be
      // closed on the error path too.
      tx->Abort();
      return std::unexpected(fresh.error());
    }
    std::string label = i18n::Tr("editor.history.create", "Create {name}", {i18n::Str("name", s.Name(h))});
    // Positions are taken after the earlier copies went in: each copy lands right after
    // the node it was made from.
    mutate::Tx mtx{label, {cmds::Insert(clip_nodes::parentID(s, h), cmds::ChildIndex(s, h) + 1, std::move(*fresh))}};
    auto m = std::make_unique<cmds::Mutation>(std::move(label), clip_nodes::envOf(ed, s), std::move(mtx));
    cmds::Mutation* run = m.get();
    if (auto st = tx->Exec(std::move(m)); !st) {
      tx->Abort();
      return st;
    }
    // Collected round by round, so the new selection lists the copies in scene order.
    for (const NodeID c : run->Created()) created.push_back(c);
  }
  tx->Commit();
  ed.Select(created);
  return {};
}

// Builds one mutation with a removal per top-level node. Nested selected nodes go with their
// ancestor; a removal of their own would name a node that is already gone. An empty selection adds
// no history entry.
errs::Status Delete(context::Editor& ed) {
  const auto [doc, top] = clip_nodes::topSelection(ed);
  if (top.empty()) return {};
  scene::Scene& s = *doc->Scene();
  std::string label = i18n::Tr("editor.history.delete", "Delete");
  mutate::Tx tx{label, {}};
  for (const scene::NodeHandle h : top) {
    mutate::Op op;
    op.Kind = "remove-node";
    op.Node = cmds::Ref(s.ID(h));
    tx.Ops.push_back(std::move(op));
  }
  if (auto st = doc->History.Exec(std::make_unique<cmds::Mutation>(std::move(label), clip_nodes::envOf(ed, s), std::move(tx)));
      !st)
    return st;
  // The selection is cleared after the removal succeeded, so a refused delete leaves it as it was.
  ed.Select({});
  return {};
}

}  // namespace vorn::editor::core::clipboard
