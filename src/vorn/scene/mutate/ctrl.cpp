// Animation controller documents: the controller text's rules as far as editing needs
// them, the block addressing, the problems, and the six controller operations.
#include <algorithm>
#include <map>
#include <set>

#include "vorn/anim/clip.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/scene/mutate/blocks.hpp"

namespace vorn::scene::mutate {

namespace errs = vorn::core::errs;
namespace vt = vorn::format::vntext;
using errs::F;

// The controller format is owned by the animation subsystem; this is the narrow reading of
// it that editing needs: which texts decode, and the findings the problems are made from.
namespace mutate_ctrl {

// Errors carry the line of their object as the animation readers' do.
errs::Error bad(const vt::Node& n, std::string msg) { return anim::textErr(&n, std::move(msg)); }

std::string text(const vt::Value* v) {
  if (!v) return {};
  if (v->Kind() == vt::KindIdent) return std::string(v->Ident());
  return std::string(v->Str());
}

errs::Status allowed(const vt::Node& n, std::initializer_list<std::string_view> names, std::string_view what) {
  for (const vt::Field& f : n.Attrs)
    if (std::find(names.begin(), names.end(), f.Name) == names.end())
      return std::unexpected(bad(n, "unknown attribute " + f.Name + " of " + std::string(what)));
  return {};
}

bool pair(const vt::Value* v) {
  return v && v->Kind() == vt::KindList && v->List().size() == 2 &&
         std::all_of(v->List().begin(), v->List().end(),
                     [](const vt::Value& x) { return x.Kind() == vt::KindInt || x.Kind() == vt::KindFloat; });
}

struct finding {
  int Kind;  // 0 no states, 1 no such state, 2 parameter, 3 self without exit time, 4 loop
  int64_t Transition;
  std::string Name;
};

struct graph {
  std::vector<finding> Decoded;  // names that do not resolve
  std::vector<finding> Checked;  // the graph check
};

errs::Result<graph> decode(const vt::Node& root) {
  if (root.Head != "controller") return std::unexpected(bad(root, "the document is not an animation controller"));
  if (auto ok = allowed(root, {"version", "ease", "entryPos", "anyPos"}, "controller"); !ok) return std::unexpected(ok.error());
  if (const vt::Value* v = root.Attr("version"); v && v->AsInt() > 1)
    return std::unexpected(bad(root, "the controller was written by a newer engine"));
  for (std::string_view p : {"entryPos", "anyPos"})
    if (const vt::Value* v = root.Attr(p); v && !pair(v))
      return std::unexpected(bad(root, std::string(p) + " needs two numbers"));
  if (const vt::Value* e = root.Attr("ease")) {
    const std::string ease = text(e);
    static const std::set<std::string> eases{"linear", "smooth", "easeIn", "easeOut", "easeInOut"};
    if (!eases.contains(ease)) return std::unexpected(bad(root, "unknown easing " + Quote(ease)));
  }
  for (const vt::Field& f : root.Fields)
    if (f.Name != "entry") return std::unexpected(bad(root, "unknown field " + f.Name + " of controller"));
  std::set<std::string> params, states;
  struct tr {
    std::string From, To;
    bool Exit, Cond, Duration;
  };
  std::vector<tr> trs;
  graph g;
  for (const vt::Node& b : root.Blocks) {
    if (b.Head == "param") {
      if (auto ok = allowed(b, {"kind", "default"}, "param"); !ok) return std::unexpected(ok.error());
      if (!params.insert(b.Label).second) return std::unexpected(bad(b, "the parameter " + b.Label + " is declared twice"));
    } else if (b.Head == "state") {
      if (auto ok = allowed(b, {"clip", "speed", "pos", "loop", "mirror"}, "state"); !ok) return std::unexpected(ok.error());
      if (!states.insert(b.Label).second) return std::unexpected(bad(b, "the state " + b.Label + " is declared twice"));
    } else if (b.Head == "transition") {
      if (auto ok = allowed(b, {"to", "duration", "exitTime", "interrupt", "offset"}, "transition"); !ok)
        return std::unexpected(ok.error());
      if (!b.Attr("to")) return std::unexpected(bad(b, "a transition needs to"));
      bool cond = false;
      for (const vt::Node& c : b.Blocks) {
        if (c.Head != "cond") return std::unexpected(bad(c, "unknown block " + c.Head + " of transition"));
        if (auto ok = allowed(c, {"param", "op", "value"}, "cond"); !ok) return std::unexpected(ok.error());
        cond = true;
      }
      const vt::Value* d = b.Attr("duration");
      trs.push_back(tr{b.Label, text(b.Attr("to")), b.Attr("exitTime") != nullptr, cond, d && d->AsFloat() > 0});
    } else {
      return std::unexpected(bad(b, "unknown block " + b.Head));
    }
  }
  if (const vt::Value* e = root.Field("entry"); e && !states.contains(text(e)))
    g.Decoded.push_back(finding{1, -1, text(e)});
  int64_t ord = 0;
  for (const vt::Node& b : root.Blocks) {
    if (b.Head != "transition") continue;
    if (b.Label != "any" && !states.contains(b.Label)) g.Decoded.push_back(finding{1, ord, b.Label});
    if (!states.contains(text(b.Attr("to")))) g.Decoded.push_back(finding{1, ord, text(b.Attr("to"))});
    for (const vt::Node& c : b.Blocks)
      if (!params.contains(text(c.Attr("param")))) g.Decoded.push_back(finding{2, ord, text(c.Attr("param"))});
    ++ord;
  }
  if (states.empty()) {
    g.Checked.push_back(finding{0, -1, ""});
    return g;
  }
  for (size_t i = 0; i < trs.size(); ++i)
    if (trs[i].From == trs[i].To && !trs[i].Exit) g.Checked.push_back(finding{3, int64_t(i), ""});
  // Transitions that fire at once form a loop when they lead back to where they began.
  std::map<std::string, std::vector<std::string>> instant;
  for (const tr& t : trs)
    if (!t.Exit && !t.Cond && !t.Duration && t.From != t.To && t.From != "any") instant[t.From].push_back(t.To);
  std::map<std::string, int> mark;
  bool loop = false;
  for (const auto& [start, _] : instant) {
    if (mark[start] || loop) continue;
    std::vector<std::pair<std::string, size_t>> stack{{start, 0}};
    mark[start] = 1;
    while (!stack.empty() && !loop) {
      auto& [node, i] = stack.back();
      const auto& next = instant[node];
      if (i == next.size()) {
        mark[node] = 2;
        stack.pop_back();
        continue;
      }
      const std::string to = next[i++];
      if (mark[to] == 1) loop = true;
      else if (mark[to] == 0) {
        mark[to] = 1;
        stack.push_back({to, 0});
      }
    }
  }
  if (loop) g.Checked.push_back(finding{4, -1, ""});
  return g;
}

}  // namespace mutate_ctrl

namespace mcl = mutate_ctrl;

errs::Result<std::unique_ptr<CtrlDocument>> CtrlDocument::Load(std::string_view bytes, std::string name) {
  auto root = vt::Parse(bytes, name);
  if (!root) return std::unexpected(root.error());
  if (auto g = mcl::decode(*root); !g) return std::unexpected(g.error());
  return std::unique_ptr<CtrlDocument>(new CtrlDocument(std::move(name), std::move(*root), "ctrl-splice"));
}

errs::Status CtrlDocument::decodes() const {
  if (auto g = mcl::decode(root_); !g) return std::unexpected(g.error());
  return {};
}

errs::Result<Result> CtrlDocument::Apply(std::string_view label, std::span<const Op> ops) {
  return RunChecked(*this, label, ops, false, [this] { return Problems(); });
}
errs::Result<Result> CtrlDocument::DryRun(std::string_view label, std::span<const Op> ops) {
  return RunChecked(*this, label, ops, true, [this] { return Problems(); });
}

std::vector<Problem> CtrlDocument::Problems() const {
  auto g = mcl::decode(root_);
  if (!g) return {Problem{true, "", g.error().Text()}};
  const std::vector<mcl::finding>& fs = g->Decoded.empty() ? g->Checked : g->Decoded;
  std::vector<Problem> out;
  for (const mcl::finding& f : fs) {
    const std::string prefix = f.Transition >= 0 ? "transition " + std::to_string(f.Transition + 1) + ": " : "";
    std::string m;
    switch (f.Kind) {
      case 0: m = "ANC002: the controller has no states"; break;
      case 1: m = "ANC002: " + prefix + (f.Name.empty() ? "names a state that does not exist" : "there is no state " + f.Name); break;
      case 2:
        m = "ANC001: " + prefix +
            (f.Name.empty() ? "a condition does not fit the kind of its parameter" : "there is no parameter " + f.Name);
        break;
      case 3: m = "ANC003: " + prefix + "a transition into its own state needs exitTime"; break;
      default: m = "ANC005: transitions without duration, conditions or exit time form a loop"; break;
    }
    out.push_back(Problem{true, "", std::move(m)});
  }
  return out;
}

std::string CtrlDocument::display(const vt::Node& b) const {
  if (b.Head == "transition") return b.Label + " \u2192 " + mcl::text(b.Attr("to"));
  return b.Label;
}

errs::Result<int64_t> CtrlDocument::locate(const Op& op) const {
  if (op.Comp == "param" || op.Comp == "state") {
    for (size_t i = 0; i < root_.Blocks.size(); ++i)
      if (root_.Blocks[i].Head == op.Comp && root_.Blocks[i].Label == op.Node) return int64_t(i);
    return -1;
  }
  if (op.Comp == "transition") {
    if (!op.HasIndex) return -1;
    const int64_t at = nth("transition", op.Index);
    if (at < 0)
      return std::unexpected(errs::New("editor.props", "the controller has no transition " + std::to_string(op.Index + 1)));
    return at;
  }
  return std::unexpected(
      errs::New("editor.command", "a controller block is a param, a state or a transition", F("block", op.Comp)));
}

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
  if (!op.Values) return std::unexpected(errs::New("editor.command", op.Kind + " needs the block"));
  auto at = locate(op);
  if (!at) return std::unexpected(at.error());
  vt::Node b = *op.Values;
  b.Head = op.Comp;
  b.Label = op.Node;
  if (*at >= 0 && op.Comp == "transition" && op.Node.empty()) b.Label = root_.Blocks[size_t(*at)].Label;
  Change c;
  c.Op = op.Kind;
  c.Node = display(b);
  c.Path = op.Comp;
  if (*at >= 0) return replace(*at, 1, std::span<const vt::Node>(&b, 1), std::move(c));
  if (b.Label.empty()) return std::unexpected(errs::New("editor.props", "a new " + op.Comp + " needs a name"));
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
    mcl::removeFirst(b.Attrs, op.Path);
  }
  return replace(*at, 1, std::span<const vt::Node>(&b, 1), std::move(c));
}

errs::Result<Step> CtrlDocument::rootSet(const Op& op) {
  if (op.Path != "ease" && op.Path != "entry" && op.Path != "anyPos" && op.Path != "entryPos")
    return std::unexpected(errs::New("editor.props", "a controller has entry, ease, entryPos and anyPos", F("attr", op.Path)));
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
    mcl::setFirst(list, op.Path, std::move(*v));
  } else if (!mcl::removeFirst(list, op.Path)) {
    return std::unexpected(ErrNothingMatches());
  }
  return st;
}

errs::Result<Step> CtrlDocument::move(const Op& op) {
  auto v = ValueOf(op);
  int64_t shift = 0;
  if (v && (v->Kind() == vt::KindInt || v->Kind() == vt::KindFloat)) shift = v->AsInt();
  const int64_t from = nth("transition", op.Index);
  const int64_t to = nth("transition", op.Index + shift);
  if (from < 0 || to < 0) return std::unexpected(ErrNothingMatches());
  const int64_t lo = std::min(from, to), hi = std::max(from, to);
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
  if (k == "ctrl-put") return put(op);
  if (k == "ctrl-remove") {
    auto at = locate(op);
    if (!at) return std::unexpected(at.error());
    if (*at < 0) return std::unexpected(errs::New("editor.props", "the controller has no " + op.Comp + " " + op.Node));
    Change c;
    c.Op = k;
    c.Node = display(root_.Blocks[size_t(*at)]);
    c.Path = op.Comp;
    return replace(*at, 1, {}, std::move(c));
  }
  if (k == "ctrl-attr") return attr(op);
  if (k == "ctrl-root") return rootSet(op);
  if (k == "ctrl-move") return move(op);
  if (k == "ctrl-splice") return applySplice(op);
  return std::unexpected(errs::New("editor.command", k + " does not apply to animation controllers"));
}

}  // namespace vorn::scene::mutate
