// The controller artifact ("VNCT", version 2).
#include <cstring>

#include "vorn/anim/bytes.hpp"
#include "vorn/anim/graph.hpp"

namespace vorn::anim {

namespace errs = vorn::core::errs;

namespace {

// Smallest encoded size of each record, with empty strings and no conditions: a parameter is 4 + 1
// + 8 = 13 bytes, a transition 4 * 4 + 1 + 4 = 21. Reader::Count uses them to refuse a count
// before the vector is resized, so they must follow any change of layout.
constexpr size_t anim_paramMin = 13, anim_stateMin = 35, anim_transMin = 21, anim_condMin = 13;

errs::Error anim_ctrlErr(std::string msg) { return errs::New("asset.bad_artifact", std::move(msg)); }

}  // namespace

// The order and width of these writes are the format; UnmarshalGraph has to read the same
// sequence, and a change to it needs a new version number in both.
std::vector<uint8_t> MarshalGraph(const Graph& g) {
  std::vector<uint8_t> out;
  detail::Writer w(out);
  out.insert(out.end(), {'V', 'N', 'C', 'T'});
  w.U32(2);
  w.U8(uint8_t(g.Ease));
  w.I32(g.Entry);
  w.U32(uint32_t(g.Params.size()));
  for (const Param& p : g.Params) {
    w.Str(p.Name);
    w.U8(p.Kind);
    w.F64(p.Default);
  }
  w.U32(uint32_t(g.States.size()));
  for (const State& s : g.States) {
    w.Str(s.Name);
    w.U64(s.Clip.Hi);
    w.U64(s.Clip.Lo);
    w.F32(s.Speed);
    w.U8(s.Loop);
    w.U8(s.HasLoop ? 1 : 0);
    w.U8(s.Events);
    w.F32(s.Pos[0]);
    w.F32(s.Pos[1]);
  }
  w.U32(uint32_t(g.Transitions.size()));
  for (const Transition& t : g.Transitions) {
    w.I32(t.From);
    w.I32(t.To);
    w.F32(t.Duration);
    w.F32(t.ExitTime);
    // Bit 0 is HasExit and bit 1 is Interrupt, so a transition with both stores 3.
    w.U8(uint8_t((t.HasExit ? 1 : 0) | (t.Interrupt ? 2 : 0)));
    w.U32(uint32_t(t.Conds.size()));
    for (const Cond& c : t.Conds) {
      w.I32(c.Param);
      w.U8(c.Op);
      w.F64(c.Value);
    }
  }
  return out;
}

// The size test comes first because memcmp and Version read the first 8 bytes without checking
// bounds themselves.
errs::Result<Graph> UnmarshalGraph(std::span<const uint8_t> b) {
  if (b.size() < 8 || std::memcmp(b.data(), "VNCT", 4) != 0)
    return std::unexpected(anim_ctrlErr("not an animation controller artifact"));
  if (uint32_t v = detail::Version(b); v != 2)
    return std::unexpected(anim_ctrlErr("unsupported animation controller artifact version " + std::to_string(v)));
  detail::Reader r(b, 8);
  Graph g;
  g.Ease = core::curve::Easing(r.U8());
  g.Entry = r.I32();
  // The raw bytes are kept so that their ranges can be checked after the truncation test; loops
  // and policies each gain one entry per state and share an index.
  std::vector<uint8_t> kinds, loops, policies;
  g.Params.resize(r.Count(anim_paramMin));
  for (Param& p : g.Params) {
    p.Name = r.Str();
    kinds.push_back(r.U8());
    p.Kind = ParamKind(kinds.back());
    p.Default = r.F64();
  }
  g.States.resize(r.Count(anim_stateMin));
  for (State& s : g.States) {
    s.Name = r.Str();
    s.Clip.Hi = r.U64();
    s.Clip.Lo = r.U64();
    s.Speed = r.F32();
    loops.push_back(r.U8());
    s.Loop = LoopMode(loops.back());
    s.HasLoop = r.U8() != 0;
    policies.push_back(r.U8());
    s.Events = EventPolicy(policies.back());
    s.Pos[0] = r.F32();
    s.Pos[1] = r.F32();
    // The artifact stores a position for each state and no flag for it.
    s.HasPos = true;
  }
  g.Transitions.resize(r.Count(anim_transMin));
  for (Transition& t : g.Transitions) {
    t.From = r.I32();
    t.To = r.I32();
    t.Duration = r.F32();
    t.ExitTime = r.F32();
    const uint8_t f = r.U8();
    t.HasExit = f & 1;
    t.Interrupt = f & 2;
    t.Conds.resize(r.Count(anim_condMin));
    for (Cond& c : t.Conds) {
      c.Param = r.I32();
      c.Op = Op(r.U8());
      c.Value = r.F64();
    }
  }
  // One test at the end covers all reads above, since a failed Reader stays failed, yields zeros
  // and returns counts of 0, which ends the loops early.
  if (r.Failed() || r.Left() != 0)
    return std::unexpected(anim_ctrlErr("animation controller artifact is truncated or has trailing bytes"));
  for (uint8_t k : kinds)
    if (k > 3) return std::unexpected(anim_ctrlErr("animation controller artifact has an unknown parameter kind"));
  for (size_t i = 0; i < loops.size(); ++i)
    if (loops[i] > 2 || policies[i] > 2)
      return std::unexpected(anim_ctrlErr("animation controller artifact has an unknown loop or event policy"));
  return g;
}

}  // namespace vorn::anim
