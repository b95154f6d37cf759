// The controller document ("controller" in the vntext format). Names that do not resolve
// are not errors: they come back as problems and the graph holds -1 (-2 for a source).
#include <cmath>

#include "vorn/anim/graph.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/format/vntext/model.hpp"

namespace vorn::anim {

namespace vt = vorn::format::vntext;
namespace errs = vorn::core::errs;
namespace curve = vorn::core::curve;

namespace {

// A null value counts as not a number, so a missing attribute can be passed in directly.
bool anim_number(const vt::Value* v) { return v && (v->Kind() == vt::KindInt || v->Kind() == vt::KindFloat); }

// A missing attribute is a success that leaves pos and has as they were.
errs::Status anim_pos(const vt::Node& n, std::string_view name, float (&pos)[2], bool& has) {
  const vt::Value* v = n.Attr(name);
  if (!v) return {};
  if (v->Kind() != vt::KindList || v->List().size() != 2)
    return std::unexpected(textErr(&n, std::string(name) + " needs two numbers"));
  for (int i = 0; i < 2; ++i) pos[i] = float(v->List()[i].AsFloat());
  has = true;
  return {};
}

errs::Result<Param> anim_param(const vt::Node& n) {
  if (auto s = strict(n, {"kind", "default"}, {}, {}); !s) return std::unexpected(s.error());
  Param p;
  p.Name = n.Label;
  if (p.Name.empty()) return std::unexpected(textErr(&n, "a parameter needs a name"));
  if (!n.Attr("kind")) return std::unexpected(textErr(&n, "parameter " + p.Name + " needs kind"));
  // The result is an index into this list and is cast to ParamKind, so the names must stay in that
  // enum's order.
  auto k = attrName(n, "kind", {"bool", "int", "float", "trigger"});
  if (!k) return std::unexpected(k.error());
  p.Kind = ParamKind(*k);
  const vt::Value* d = n.Attr("default");
  if (!d) return p;
  // This comes after the early return for a missing default, so a trigger is refused only when it
  // actually states one.
  if (p.Kind == ParamTrigger) return std::unexpected(textErr(&n, "trigger " + p.Name + " has no default"));
  bool ok = false;
  // Defaults of every kind are held as a double. A bool becomes 1 or 0, an int parameter takes
  // only an integer, and a float parameter takes either number form, so 2 is valid for float while
  // 2.0 is refused for int.
  if (p.Kind == ParamBool && d->Kind() == vt::KindBool) {
    p.Default = d->Bool() ? 1 : 0;
    ok = true;
  } else if (p.Kind == ParamInt && d->Kind() == vt::KindInt) {
    p.Default = double(d->Int());
    ok = true;
  } else if (p.Kind == ParamFloat && anim_number(d)) {
    p.Default = d->AsFloat();
    ok = true;
  }
  if (!ok)
    return std::unexpected(
        textErr(&n, "the default of " + p.Name + " does not match its kind " + std::string(String(p.Kind))));
  return p;
}

errs::Result<State> anim_state(const vt::Node& n) {
  State s;
  // A state without a speed plays at 1; EncodeGraph leaves the attribute out for exactly that
  // value.
  s.Speed = 1;
  if (auto st = strict(n, {"clip", "speed", "loop", "pos", "events"}, {}, {}); !st) return std::unexpected(st.error());
  s.Name = n.Label;
  // "any" is reserved: as a transition's label it means every state, so a state of that name could
  // never be told apart as a source.
  if (s.Name.empty() || s.Name == "any") return std::unexpected(textErr(&n, "a state needs a name other than any"));
  if (const vt::Value* c = n.Attr("clip")) {
    if (c->Kind() != vt::KindAssetRef)
      return std::unexpected(textErr(&n, "the clip of " + s.Name + " is not an asset reference"));
    auto id = core::ids::ParseAssetID(c->Str());
    if (!id) return std::unexpected(textErr(&n, "the clip of " + s.Name + " is not an asset id"));
    s.Clip = *id;
  }
  if (const vt::Value* sp = n.Attr("speed")) s.Speed = numberOf(sp, 0.f);
  // numberOf passes the identifier NaN through as a NaN, which is refused here.
  if (!std::isfinite(s.Speed)) return std::unexpected(textErr(&n, "the speed of " + s.Name + " must be a finite number"));
  if (const vt::Value* l = n.Attr("loop")) {
    auto p = ParseLoop(wordOf(l));
    if (!p.Ok) return std::unexpected(textErr(&n, "unknown loop " + std::string(wordOf(l))));
    s.Loop = p.Value;
    // Records that the document named a loop, so that EncodeGraph writes it back even when it is
    // "once".
    s.HasLoop = true;
  }
  if (const vt::Value* p = n.Attr("pos")) {
    if (p->Kind() != vt::KindList || p->List().size() != 2 || !anim_number(&p->List()[0]) ||
        !anim_number(&p->List()[1]))
      return std::unexpected(textErr(&n, "the pos of " + s.Name + " is [x, y]"));
    s.Pos[0] = float(p->List()[0].AsFloat());
    s.Pos[1] = float(p->List()[1].AsFloat());
    s.HasPos = true;
  }
  // As with parameter kinds, the list order must match EventPolicy because the index is cast.
  auto ev = attrName(n, "events", {"dominant", "both", "incoming"});
  if (!ev) return std::unexpected(ev.error());
  s.Events = EventPolicy(*ev);
  return s;
}

// Reads one transition and appends it to the graph. Parameters and states must already be in d,
// since names are looked up there. index is the position the transition will take, so a problem
// can point to it. Unresolved names are recorded and the transition is kept; malformed values
// return an error before anything is appended.
errs::Status anim_transition(const vt::Node& n, int index, Decoded& d) {
  Transition t;
  t.From = -1;
  t.To = 0;
  if (auto s = strict(n, {"to", "duration", "exitTime", "interrupt"}, {}, {"cond"}); !s) return s;
  if (n.Label != "any") {
    t.From = d.G.StateIndex(n.Label);
    if (t.From < 0) {
      // -1 already means "any" for a source, so an unknown state needs its own number.
      t.From = -2;
      d.Problems.push_back({GraphUnknownState, index, n.Label});
    }
  }
  const vt::Value* to = n.Attr("to");
  if (!to) return std::unexpected(textErr(&n, "the transition needs to"));
  const std::string toName(wordOf(to));
  t.To = d.G.StateIndex(toName);
  if (t.To < 0) {
    // A target cannot be "any", so here -1 is free to mean unresolved.
    t.To = -1;
    d.Problems.push_back({GraphUnknownState, index, toName});
  }
  if (const vt::Value* v = n.Attr("duration")) t.Duration = numberOf(v, 0.f);
  // Written as !(x >= 0) so that NaN fails too; isfinite then refuses infinity.
  if (!(t.Duration >= 0) || !std::isfinite(t.Duration))
    return std::unexpected(textErr(&n, "the transition's duration must be a finite number of 0 or more"));
  if (const vt::Value* v = n.Attr("exitTime")) {
    t.ExitTime = numberOf(v, 0.f);
    // An exit time of 0 differs from none at all, which is why a flag goes with the number.
    t.HasExit = true;
  }
  if (!(t.ExitTime >= 0) || !std::isfinite(t.ExitTime))
    return std::unexpected(textErr(&n, "the transition's exitTime must be a finite number of 0 or more"));
  if (const vt::Value* v = n.Attr("interrupt")) t.Interrupt = v->Kind() == vt::KindBool && v->Bool();
  for (const vt::Node& cn : n.Blocks) {
    if (auto s = strict(cn, {"op", "value"}, {}, {}); !s) return s;
    Cond c;
    c.Param = d.G.ParamIndex(cn.Label);
    // The condition stays in the list with a negative Param, so the transition does not silently
    // lose one of its conditions.
    if (c.Param < 0) d.Problems.push_back({GraphBadCondition, index, cn.Label});
    if (const vt::Value* op = cn.Attr("op")) {
      bool found = false;
      // Matches against the names that String gives, so reading and writing share one spelling.
      // The test for an empty word stops a value that is neither word nor string from matching an
      // op.
      for (uint8_t i = 0; i <= OpLe; ++i)
        if (String(Op(i)) == wordOf(op) && !wordOf(op).empty()) {
          c.Op = Op(i);
          found = true;
        }
      if (!found) return std::unexpected(textErr(&cn, "unknown op " + std::string(wordOf(op))));
    }
    const vt::Value* v = cn.Attr("value");
    if (!v) {
      // OpSet is the one op that works without a value.
      if (c.Op != OpSet) return std::unexpected(textErr(&cn, "the condition on " + cn.Label + " needs value"));
    } else if (anim_number(v)) {
      c.Value = v->AsFloat();
    } else if (v->Kind() == vt::KindBool) {
      // The same 1 or 0 that a bool parameter's default is stored as.
      c.Value = v->Bool() ? 1 : 0;
    } else {
      return std::unexpected(textErr(&cn, "the value of a condition is a number or true/false"));
    }
    t.Conds.push_back(c);
  }
  d.G.Transitions.push_back(std::move(t));
  return {};
}

void anim_set(vt::Node& n, std::string name, vt::Value v) { n.Attrs.push_back(vt::Field{std::move(name), std::move(v), {}}); }

vt::Value anim_pair(const float (&p)[2]) {
  vt::ValueList l;
  l.push_back(vt::Float32(p[0]));
  l.push_back(vt::Float32(p[1]));
  return vt::List(std::move(l));
}

// Writes a condition's number in the form of its parameter's kind, so 1 on a bool parameter prints
// as true and on an int parameter as an integer. Triggers and parameters out of range fall through
// to a float, and SatCast keeps a double beyond int64_t from an undefined conversion.
vt::Value anim_typed(const Graph& g, const Cond& c) {
  const ParamKind k = c.Param >= 0 && size_t(c.Param) < g.Params.size() ? g.Params[c.Param].Kind : ParamFloat;
  if (k == ParamBool) return vt::Bool(c.Value != 0);
  if (k == ParamInt) return vt::Int(core::strs::SatCast<int64_t>(c.Value));
  return vt::Float64(c.Value);
}

}  // namespace

// Works in two passes over the blocks: parameters and states first, then the entry and the
// transitions. A transition may therefore stand above the states it names. Malformed input ends
// with an error, while names that do not resolve are collected in Problems beside a usable graph.
errs::Result<Decoded> DecodeGraph(const vt::Node* doc) {
  if (!doc || doc->Head != "controller") return std::unexpected(textErr(doc, "the document is not an animation controller"));
  const vt::Node& n = *doc;
  if (auto s = strict(n, {"version", "ease", "entryPos", "anyPos"}, {"entry"}, {"param", "state", "transition"}); !s)
    return std::unexpected(s.error());
  // A document without a version is accepted; only a number above 1 is refused.
  if (const vt::Value* v = n.Attr("version"); v && v->AsInt() > 1)
    return std::unexpected(
        textErr(&n, "the controller is written by a newer engine, version " + std::to_string(v->AsInt())));
  Decoded d;
  if (auto s = anim_pos(n, "entryPos", d.G.EntryPos, d.G.HasEntryPos); !s) return std::unexpected(s.error());
  if (auto s = anim_pos(n, "anyPos", d.G.AnyPos, d.G.HasAnyPos); !s) return std::unexpected(s.error());
  if (const vt::Value* e = n.Attr("ease")) {
    auto p = curve::ParseEasing(wordOf(e));
    if (!p.Ok) return std::unexpected(textErr(&n, "unknown ease " + std::string(wordOf(e))));
    d.G.Ease = p.Value;
  }
  for (const vt::Node& b : n.Blocks) {
    if (b.Head == "param") {
      auto p = anim_param(b);
      if (!p) return std::unexpected(p.error());
      // Lookups go by name, so a second declaration would be ambiguous. Testing before the append
      // keeps a parameter from matching itself.
      if (d.G.ParamIndex(p->Name) >= 0)
        return std::unexpected(textErr(&b, "parameter " + p->Name + " is declared twice"));
      d.G.Params.push_back(std::move(*p));
    } else if (b.Head == "state") {
      auto s = anim_state(b);
      if (!s) return std::unexpected(s.error());
      if (d.G.StateIndex(s->Name) >= 0) return std::unexpected(textErr(&b, "state " + s->Name + " is declared twice"));
      d.G.States.push_back(std::move(*s));
    }
  }
  if (const vt::Value* e = n.Field("entry")) {
    const std::string name(wordOf(e));
    d.G.Entry = d.G.StateIndex(name);
    // The problem carries -1 because it belongs to no transition.
    if (d.G.Entry < 0) d.Problems.push_back({GraphUnknownState, -1, name});
  }
  for (const vt::Node& b : n.Blocks)
    if (b.Head == "transition")
      if (auto s = anim_transition(b, int(d.G.Transitions.size()), d); !s) return std::unexpected(s.error());
  return d;
}

// Builds the document that DecodeGraph reads. Attributes at their usual value are left out, and
// indices are turned back into names, with range checks so that a graph holding unresolved indices
// can still be written.
vt::Node EncodeGraph(const Graph& g) {
  vt::Node n;
  n.Head = "controller";
  anim_set(n, "version", vt::Int(1));
  if (g.Ease != curve::Easing::InOutQuad) anim_set(n, "ease", vt::Ident(curve::String(g.Ease)));
  if (g.HasEntryPos) anim_set(n, "entryPos", anim_pair(g.EntryPos));
  if (g.HasAnyPos) anim_set(n, "anyPos", anim_pair(g.AnyPos));
  const int32_t ns = int32_t(g.States.size());
  if (g.Entry >= 0 && g.Entry < ns) n.Fields.push_back(vt::Field{"entry", vt::String(g.States[g.Entry].Name), {}});
  for (const Param& p : g.Params) {
    vt::Node b;
    b.Head = "param";
    b.Label = p.Name;
    anim_set(b, "kind", vt::Ident(String(p.Kind)));
    // A default of 0 is left out, so a bool that gets this far is true. Triggers are skipped
    // because the reader refuses a default on them.
    if (p.Default != 0 && p.Kind != ParamTrigger) {
      if (p.Kind == ParamBool)
        anim_set(b, "default", vt::Bool(true));
      else if (p.Kind == ParamInt)
        anim_set(b, "default", vt::Int(core::strs::SatCast<int64_t>(p.Default)));
      else
        anim_set(b, "default", vt::Float64(p.Default));
    }
    n.Blocks.push_back(std::move(b));
  }
  for (const State& s : g.States) {
    vt::Node b;
    b.Head = "state";
    b.Label = s.Name;
    if (!s.Clip.IsZero()) anim_set(b, "clip", vt::AssetRef(s.Clip));
    if (s.Speed != 1) anim_set(b, "speed", vt::Float32(s.Speed));
    if (s.HasLoop) anim_set(b, "loop", vt::Ident(String(s.Loop)));
    if (s.Events != EventsDominant) anim_set(b, "events", vt::Ident(String(s.Events)));
    if (s.HasPos) anim_set(b, "pos", anim_pair(s.Pos));
    n.Blocks.push_back(std::move(b));
  }
  // An index of -1 becomes "any" and other indices out of range become an empty name. The reader
  // lets no state have either name, so a source of -2 is written as "" and comes back as -2, and a
  // target of -1 is written as "any" and comes back as -1.
  auto stateName = [&](int32_t i) -> std::string {
    if (i == -1) return "any";
    return i >= 0 && i < ns ? g.States[i].Name : std::string();
  };
  for (const Transition& t : g.Transitions) {
    vt::Node b;
    b.Head = "transition";
    b.Label = stateName(t.From);
    anim_set(b, "to", vt::String(stateName(t.To)));
    if (t.Duration > 0) anim_set(b, "duration", vt::Float32(t.Duration));
    // Decided by the flag and not the number, so an exit time of 0 is kept.
    if (t.HasExit) anim_set(b, "exitTime", vt::Float32(t.ExitTime));
    if (t.Interrupt) anim_set(b, "interrupt", vt::Bool(true));
    for (const Cond& c : t.Conds) {
      vt::Node cn;
      cn.Head = "cond";
      cn.Label = c.Param >= 0 && size_t(c.Param) < g.Params.size() ? g.Params[c.Param].Name : std::string();
      // An OpSet condition is written as a bare label, without op or value.
      if (c.Op != OpSet) {
        anim_set(cn, "op", vt::Ident(String(c.Op)));
        anim_set(cn, "value", anim_typed(g, c));
      }
      b.Blocks.push_back(std::move(cn));
    }
    n.Blocks.push_back(std::move(b));
  }
  return n;
}

}  // namespace vorn::anim
