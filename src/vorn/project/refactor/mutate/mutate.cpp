/*
 * Runs a list of "replace" operations on an open scene as one step that can be undone. For each
 * operation the addressed subtree is saved as text and destroyed, and the fragment is loaded in
 * its place; the saved text and the new node's id then form the inverse operation. Loading keeps
 * the ids written in the text, so "#" addresses stay valid across undo and redo. When an operation
 * fails, the inverses gathered so far are run newest first.
 */
#include "vorn/project/refactor/mutate/mutate.hpp"

#include "vorn/core/ids/ids.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"

namespace vorn::project::refactor::mutate {

namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;
namespace sceneio = vorn::scene::sceneio;
using errs::F;
using scene::NodeHandle;

namespace docmutate_detail {

// The position of h among the parent's children, counted from 0, or -1 when it is not one of them.
int64_t childIndex(const scene::Scene& s, NodeHandle parent, NodeHandle h) {
  int64_t i = 0, at = -1;
  s.Children(parent, [&](NodeHandle c) {
    if (c == h) {
      at = i;
      return false;
    }
    ++i;
    return true;
  });
  return at;
}

// Loads a one-node document under parent at index; the top node made, or the error
// with every node made on the way removed again.
errs::Result<NodeHandle> place(Document& doc, NodeHandle parent, int64_t index, std::string_view text) {
  scene::Scene& s = *doc.Scene;
  sceneio::LoadedInto r = sceneio::LoadInto(s, parent, text, "fragment", sceneio::LoadOptions{.KeepIDs = true}, doc.Library);
  // A failed load can still have made some nodes, so these are destroyed here. A load without
  // error but also without nodes counts as a failure too, as there would be no top node to return.
  if (r.Err || r.Created.empty()) {
    for (NodeHandle h : r.Created) s.Destroy(h);
    s.Flush();
    return std::unexpected(r.Err ? r.Err : errs::New("scene.bad_fragment", "the fragment holds no node"));
  }
  NodeHandle top = r.Created.front();
  s.Flush();
  // Loading only names the parent, so putting the node at its index is a separate step.
  if (auto ok = s.Reparent(top, parent, index); !ok) return std::unexpected(ok.error());
  s.Flush();
  return top;
}

// Replaces the node with the fragment; the text the old subtree was saved as, and the
// new node's id.
struct Replaced {
  std::string Old;
  ids::NodeID New;
};

errs::Result<Replaced> replace(Document& doc, const Op& op) {
  scene::Scene& s = *doc.Scene;
  auto h = Resolve(doc, op.Node);
  if (!h) return std::unexpected(h.error());
  // The root has no parent under which a replacement could be loaded.
  if (*h == s.Root()) return std::unexpected(errs::New("scene.bad_reparent", "the root node cannot be replaced"));
  const NodeHandle parent = s.Parent(*h);
  const int64_t index = childIndex(s, parent, *h);
  // Parent, index and text must all be taken before the node is destroyed. The destroy in turn
  // comes before the load, because the fragment may carry the same ids as the old subtree.
  std::string old = sceneio::SaveSubtreeWith(s, *h, doc.Library);
  s.Destroy(*h);
  s.Flush();
  auto top = place(doc, parent, index, op.Fragment);
  if (!top) {
    // Put the old subtree back where it was; its text was written by this same scene.
    (void)place(doc, parent, index, old);
    return std::unexpected(top.error());
  }
  return Replaced{std::move(old), s.ID(*top)};
}

}  // namespace docmutate_detail

namespace dmd = docmutate_detail;

// The index counts from 0, so a failing second operation reads "operation 1 (replace): ...".
std::string OpError::Text() const {
  return "operation " + std::to_string(Index) + " (" + Kind + "): " + Err.Text();
}

const errs::Error& NothingMatches() {
  static const errs::Error e = errs::Plain("nothing matches");
  return e;
}

errs::Result<NodeHandle> Resolve(const Document& doc, std::string_view address) {
  scene::Scene& s = *doc.Scene;
  if (address.empty() || address == "/" || address == "Root") return s.Root();
  if (address.front() == '#') {
    auto id = ids::ParseNodeID(address.substr(1));
    if (!id) return std::unexpected(errs::New("scene.dead_node", "bad node id", F("node", address)));
    NodeHandle h = s.Handle(*id);
    // A well-formed id of a node that is gone gives the same code as a malformed one; only the
    // message differs.
    if (!s.IsAlive(h)) return std::unexpected(errs::New("scene.dead_node", "no node with this id", F("node", address)));
    return h;
  }
  std::string_view path = address;
  // Both prefixes are optional: "/Root/Crate/Lid", "Root/Crate/Lid" and "Crate/Lid" all search for
  // "Crate/Lid" below the root.
  if (path.front() == '/') path.remove_prefix(1);
  if (path.starts_with("Root/")) path.remove_prefix(5);
  NodeHandle h = s.Find(s.Root(), path);
  if (!s.IsAlive(h)) return std::unexpected(errs::New("scene.dead_node", "no node at this path", F("node", address)));
  return h;
}

errs::Result<Result> Run(Document& doc, std::string label, const std::vector<Op>& ops) {
  Result out;
  out.Inverse.Label = label;
  out.Redo.Label = label;
  out.Redo.Ops = ops;
  std::vector<Op> undo;  // in the order the steps were done
  for (size_t i = 0; i < ops.size(); ++i) {
    errs::Error err;
    // Kinds are checked only when their turn comes, so steps before an unknown one have already
    // run and are undone below.
    if (ops[i].Kind != "replace") {
      err = errs::New("editor.command", "unknown operation " + ops[i].Kind);
    } else if (auto r = dmd::replace(doc, ops[i]); r) {
      // The inverse addresses the new node by id, because the operation's own address may be a
      // path that no longer leads to it.
      undo.push_back(Op{"replace", "#" + r->New.String(), std::move(r->Old)});
      out.Changes.push_back(ops[i].Node);
      continue;
    } else {
      err = r.error();
    }
    // Newest first, since a later step may have replaced something inside an earlier step's node.
    // Testing before the decrement lets the unsigned counter end at 0 without wrapping.
    for (size_t j = undo.size(); j-- > 0;) (void)dmd::replace(doc, undo[j]);
    return std::unexpected(errs::Error(std::make_shared<OpError>(int64_t(i), ops[i].Kind, std::move(err))));
  }
  out.Inverse.Ops.assign(undo.rbegin(), undo.rend());
  return out;
}

}  // namespace vorn::project::refactor::mutate
