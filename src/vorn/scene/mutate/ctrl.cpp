// Animation controller documents: block addressing, the problems and the six controller
// operations. Every edit must leave text the animation decoder reads, so a controller saved
// here imports exactly as one written by hand.
#include <algorithm>

#include "vorn/anim/clip.hpp"
#include "vorn/anim/graph.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/scene/mutate/blocks.hpp"

namespace vorn::scene::mutate {

namespace errs = vorn::core::errs;
namespace vt = vorn::format::vntext;
using errs::F;

namespace mutate_ctrl {

// Lets a name be written as an identifier or as a string. A missing attribute gives an empty
// string.
std::string text(const vt::Value* v) {
  if (!v) return {};
  if (v->Kind() == vt::KindIdent) return std::string(v->Ident());
  return std::string(v->Str());
}

}  // namespace mutate_ctrl

namespace mcl = mutate_ctrl;

errs::Result<std::unique_ptr<CtrlDocument>> CtrlDocument::Load(std::string_view bytes, std::string name) {
  auto root = vt::Parse(bytes, name);
  if (!root) return std::unexpected(root.error());
  // Decoded only to turn away text that cannot be read; the document keeps the syntax tree. Names
  // that do not resolve do not fail the load and show up in Problems().
  if (auto g = anim::DecodeGraph(&*root); !g) return std::unexpected(g.error());
  return std::unique_ptr<CtrlDocument>(new CtrlDocument(std::move(name), std::move(*root), "ctrl-splice"));
}

errs::Status CtrlDocument::decodes() const {
  if (auto g = anim::DecodeGraph(&root_); !g) return std::unexpected(g.error());
  return {};
}

// Apply and DryRun differ only in the flag. The problems are passed as a callback, so they can be
// worked out from the tree as it is when asked for.
errs::Result<Result> CtrlDocument::Apply(std::string_view label, std::span<const Op> ops) {
  return RunChecked(*this, label, ops, false, [this] { return Problems(); });
}
errs::Result<Result> CtrlDocument::DryRun(std::string_view label, std::span<const Op> ops) {
  return RunChecked(*this, label, ops, true, [this] { return Problems(); });
}

// The decoder's findings (names that do not resolve) come first; only a graph whose names
// all resolve is worth the structural check.
std::vector<Problem> CtrlDocument::Problems() const {
  auto g = anim::DecodeGraph(&root_);
  // Without a decoded graph there is nothing to check, so the decoder's error is the single
  // problem.
  if (!g) return {Problem{true, "", g.error().Text()}};
  // Handed to Check for its findings and declared out here so that it lives as long as fs.
  std::vector<anim::GraphProblem> checked;
  const bool unresolved = !g->Problems.empty();
  const std::vector<anim::GraphProblem>& fs = unresolved ? g->Problems : g->G.Check(checked);
  std::vector<Problem> out;
  out.reserve(fs.size());
  for (const anim::GraphProblem& f : fs) {
    // Transitions are counted from zero in the graph and from one in messages, so index 0 reads
    // "transition 1: ". A negative index means the finding belongs to no transition.
    const std::string prefix = f.Transition >= 0 ? "transition " + std::to_string(f.Transition + 1) + ": " : "";
    std::string m;
    switch (f.Kind) {
      case anim::GraphNoStates: m = "ANC002: the controller has no states"; break;
      case anim::GraphUnknownState:
        m = "ANC002: " + prefix + (f.Name.empty() ? "names a state that does not exist" : "there is no state " + f.Name);
        break;
      case anim::GraphBadCondition:
        m = "ANC001: " + prefix +
            (f.Name.empty() ? "a condition does not fit the kind of its parameter" : "there is no parameter " + f.Name);
        break;
      case anim::GraphSelfWithoutExit: m = "ANC003: " + prefix + "a transition into its own state needs exitTime"; break;
      case anim::GraphInstantLoop: m = "ANC005: transitions without duration, conditions or exit time form a loop"; break;
    }
    // The flag drops to false only for unresolved names in a document with warnUnresolved_ set;
    // structural findings keep it true.
    out.push_back(Problem{!(unresolved && warnUnresolved_), "", std::move(m)});
  }
  return out;
}

// A transition shows its label and its target, as in "idle → run", since the label alone does not
// tell two transitions from one state apart.
std::string CtrlDocument::display(const vt::Node& b) const {
  if (b.Head == "transition") return b.Label + " \u2192 " + mcl::text(b.Attr("to"));
  return b.Label;
}

// Gives the block's position, or -1 when there is none, which put() takes as a new block and
// attr() and removal refuse. Params and states are found by label, transitions by their place
// among the transitions.
errs::Result<int64_t> CtrlDocument::locate(const Op& op) const {
  if (op.Comp == "param" || op.Comp == "state") {
    for (size_t i = 0; i < root_.Blocks.size(); ++i)
      if (root_.Blocks[i].Head == op.Comp && root_.Blocks[i].Label == op.Node) return int64_t(i);
    return -1;
  }
  if (op.Comp == "transition") {
    if (!op.HasIndex) return -1;
    const int64_t at = nth("transition", op.Index);
    // An index that is given but out of range is an error, not a new block. With two transitions,
    // Index 2 reports that there is no transition 3.
    if (at < 0)
      return std::unexpected(errs::New("editor.props", "the controller has no transition " + std::to_string(op.Index + 1)));
    return at;
  }
  return std::unexpected(
      errs::New("editor.command", "a controller block is a param, a state or a transition", F("block", op.Comp)));
}

// Packs a block as the op's values. Head and label are wiped because put() sets them again from
// Comp and Node.
Op CtrlPut(std::string kind, std::string name, const vt::Node& block) {
  Op o;
  o.Kind = "ctrl-put";
  o.Comp = std::move(kind);
  o.Node = std::move(name);
  o.Values = block;
  o.Values->Head = "values";
  o.Values->Label.clear();
  return o;
}

errs::Result<Step> CtrlDocument::put(const Op& op) {
  if (!op.Values) return std::unexpected(errs::New("editor.command", op.Kind.Text() + " needs the block"));
  auto at = locate(op);
  if (!at) return std::unexpected(at.error());
  vt::Node b = *op.Values;
  b.Head = op.Comp;
  b.Label = op.Node;
  // Replacing a transition by index without a name keeps the label it had.
  if (*at >= 0 && op.Comp == "transition" && op.Node.empty()) b.Label = root_.Blocks[size_t(*at)].Label;
  Change c;
  c.Op = op.Kind;
  c.Node = display(b);
  c.Path = op.Comp;
  if (*at >= 0) return replace(*at, 1, std::span<const vt::Node>(&b, 1), std::move(c));
  if (b.Label.empty()) return std::unexpected(errs::New("editor.props", "a new " + op.Comp + " needs a name"));
  // A new block goes before the first one of higher rank, thus behind those of its own rank when
  // blocks are in order. For ranks 0, 0, 1, 2 a block of rank 1 lands at position 3; with no
  // higher rank it goes last.
  const int rank = CtrlBlockRank(op.Comp);
  int64_t pos = int64_t(root_.Blocks.size());
  for (size_t i = 0; i < root_.Blocks.size(); ++i)
    if (CtrlBlockRank(root_.Blocks[i].Head) > rank) {
      pos = int64_t(i);
      break;
    }
  return replace(pos, 0, std::span<const vt::Node>(&b, 1), std::move(c));
}

namespace mutate_ctrl {

// Overwrites the first field of that name where it stands, so the order of the text is kept; a new
// name is appended.
void setFirst(vt::FieldList& list, std::string_view name, vt::Value v) {
  for (vt::Field& f : list)
    if (f.Name == name) {
      f.Value = std::move(v);
      return;
    }
  vt::Field f;
  f.Name = name;
  f.Value = std::move(v);
  list.push_back(std::move(f));
}

bool removeFirst(vt::FieldList& list, std::string_view name) {
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->Name == name) {
      list.erase(it);
      return true;
    }
  return false;
}

}  // namespace mutate_ctrl

errs::Result<Step> CtrlDocument::attr(const Op& op) {
  auto at = locate(op);
  if (!at) return std::unexpected(at.error());
  if (*at < 0) return std::unexpected(errs::New("editor.props", "the controller has no " + op.Comp + " " + op.Node));
  // The edit is made on a copy and handed to replace(), so a value that cannot be read leaves the
  // tree as it was.
  vt::Node b = root_.Blocks[size_t(*at)];
  Change c;
  c.Op = op.Kind;
  c.Node = display(b);
  c.Path = op.Path;
  if (const vt::Value* old = b.Attr(op.Path)) c.Before = mutate::FormatValue(*old);
  if (op.HasValue || !op.Text.empty()) {
    auto v = ValueOf(op);
    if (!v) return std::unexpected(v.error());
    mcl::setFirst(b.Attrs, op.Path, *v);
    c.After = mutate::FormatValue(*v);
  } else {
    // Neither a value nor text means removal. The result is ignored, so removing an attribute that
    // is not there is accepted, unlike in rootSet().
    mcl::removeFirst(b.Attrs, op.Path);
  }
  return replace(*at, 1, std::span<const vt::Node>(&b, 1), std::move(c));
}

errs::Result<Step> CtrlDocument::rootSet(const Op& op) {
  if (op.Path != "ease" && op.Path != "entry" && op.Path != "anyPos" && op.Path != "entryPos")
    return std::unexpected(errs::New("editor.props", "a controller has entry, ease, entryPos and anyPos", F("attr", op.Path)));
  // The entry is a field in the body of the root, while the other three are attributes on it, so
  // the same edit works on two lists.
  vt::FieldList& list = op.Path == "entry" ? root_.Fields : root_.Attrs;
  const vt::Value* old = nullptr;
  for (const vt::Field& f : list)
    if (f.Name == op.Path) {
      old = &f.Value;
      break;
    }
  Step st;
  st.change.Op = op.Kind;
  st.change.Path = op.Path;
  st.inv.Kind = op.Kind;
  st.inv.Path = op.Path;
  // With no old value the inverse carries none either, and applying it removes the setting. The
  // value is copied now because old points into the list that is changed below.
  if (old) {
    st.inv.Value = *old;
    st.inv.HasValue = true;
    st.change.Before = mutate::FormatValue(*old);
  }
  st.redo.Kind = op.Kind;
  st.redo.Path = op.Path;
  if (op.HasValue || !op.Text.empty()) {
    auto v = ValueOf(op);
    if (!v) return std::unexpected(v.error());
    st.change.After = mutate::FormatValue(*v);
    st.redo.Value = *v;
    st.redo.HasValue = true;
    // The value is moved away here, so the change text and the redo have to be filled first.
    mcl::setFirst(list, op.Path, std::move(*v));
  } else if (!mcl::removeFirst(list, op.Path)) {
    return std::unexpected(ErrNothingMatches());
  }
  return st;
}

errs::Result<Step> CtrlDocument::move(const Op& op) {
  auto v = ValueOf(op);
  int64_t shift = 0;
  // Without a numeric value the shift stays 0, both positions are the same and the order does not
  // change.
  if (v && (v->Kind() == vt::KindInt || v->Kind() == vt::KindFloat)) shift = v->AsInt();
  const int64_t from = nth("transition", op.Index);
  const int64_t to = nth("transition", op.Index + shift);
  if (from < 0 || to < 0) return std::unexpected(ErrNothingMatches());
  const int64_t lo = std::min(from, to), hi = std::max(from, to);
  // Covers both ends and all blocks between them, but only the ends trade places. Moving the first
  // of A, B, C by 2 gives C, B, A, not B, C, A.
  std::vector<vt::Node> copies(root_.Blocks.begin() + lo, root_.Blocks.begin() + hi + 1);
  std::swap(copies.front(), copies.back());
  Change c;
  c.Op = op.Kind;
  c.Node = display(root_.Blocks[size_t(from)]);
  c.Path = "transition";
  return replace(lo, hi - lo + 1, copies, std::move(c));
}

errs::Result<Step> CtrlDocument::apply(const Op& op) {
  const std::string& k = op.Kind;
  const OpCode code = op.Kind.Code();
  if (code == OpCode::CtrlPut) return put(op);
  if (code == OpCode::CtrlRemove) {
    auto at = locate(op);
    if (!at) return std::unexpected(at.error());
    if (*at < 0) return std::unexpected(errs::New("editor.props", "the controller has no " + op.Comp + " " + op.Node));
    Change c;
    c.Op = k;
    c.Node = display(root_.Blocks[size_t(*at)]);
    c.Path = op.Comp;
    // Removal is a replacement of one block by nothing, so it shares the path of the other block
    // edits.
    return replace(*at, 1, {}, std::move(c));
  }
  if (code == OpCode::CtrlAttr) return attr(op);
  if (code == OpCode::CtrlRoot) return rootSet(op);
  if (code == OpCode::CtrlMove) return move(op);
  if (code == OpCode::CtrlSplice) return applySplice(op);
  return std::unexpected(errs::New("editor.command", k + " does not apply to animation controllers"));
}

}  // namespace vorn::scene::mutate
