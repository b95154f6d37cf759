// The clip artifact ("VNAN"): a direct little-endian image of a fixed clip.
#include <cstring>

#include "vorn/anim/bytes.hpp"
#include "vorn/anim/clip.hpp"

namespace vorn::anim {

namespace errs = vorn::core::errs;

namespace {

// The fewest bytes a track, a key and an event can take. A string costs a 4-byte length before its
// text, so with empty strings a track needs 4+4+1+1+4 = 14 and an event 4+4+4+1 = 13; a key holds
// no string, so 78 is its exact size. Unmarshal passes these to Count, so they must follow any
// change in what Marshal writes.
constexpr size_t anim_trackMin = 14, anim_keyMin = 78, anim_eventMin = 13;

errs::Error anim_clipErr(std::string msg) { return errs::New("asset.bad_artifact", std::move(msg)); }

}  // namespace

// The order of the writes is the format: Unmarshal reads the same sequence, so the two must change
// together. Event IDs are left out.
std::vector<uint8_t> Marshal(const Clip& c) {
  std::vector<uint8_t> out;
  // 170 is a track with empty names and two keys (14 + 2 * 78). It is only a size hint; the vector
  // still grows past it.
  out.reserve(32 + 170 * c.Tracks.size());
  detail::Writer w(out);
  out.insert(out.end(), {'V', 'N', 'A', 'N'});
  w.U32(1);
  w.F32(c.Length);
  w.F32(c.FPS);
  w.U8(c.Loop);
  w.U32(uint32_t(c.Tracks.size()));
  for (const Track& tr : c.Tracks) {
    w.Str(tr.Target);
    w.Str(tr.Property);
    w.U8(tr.Kind);
    w.U8(uint8_t((tr.Numeric ? 1 : 0) | (tr.Authority == AuthoritySimulation ? 2 : 0) |
                 (tr.OnEnd == OnEndRestore ? 4 : 0) | (tr.Root ? 8 : 0)));
    w.U32(uint32_t(tr.Keys.size()));
    for (const Key& k : tr.Keys) {
      w.F32(k.T);
      for (float l : k.V.L) w.F32(l);
      w.I64(k.V.I);
      w.U64(k.V.A.Hi);
      w.U64(k.V.A.Lo);
      for (float l : k.In) w.F32(l);
      for (float l : k.Out) w.F32(l);
      w.U8(uint8_t(k.Interp));
      w.U8(uint8_t(k.Tangent));
    }
  }
  w.U32(uint32_t(c.Events.size()));
  for (const Event& e : c.Events) {
    w.F32(e.T);
    w.Str(e.Name);
    w.F32(e.Payload);
    w.U8(e.Mode);
  }
  return out;
}

errs::Result<Clip> Unmarshal(std::span<const uint8_t> b) {
  if (b.size() < 8 || std::memcmp(b.data(), "VNAN", 4) != 0)
    return std::unexpected(anim_clipErr("not an animation clip artifact"));
  if (uint32_t v = detail::Version(b); v != 1)
    return std::unexpected(anim_clipErr("unsupported animation clip artifact version " + std::to_string(v)));
  detail::Reader r(b, 8);
  Clip c;
  c.Length = r.F32();
  c.FPS = r.F32();
  // The raw byte is kept so that its range can be tested after the truncation check below.
  const uint8_t loop = r.U8();
  c.Loop = LoopMode(loop);
  c.Tracks.resize(r.Count(anim_trackMin));
  for (Track& tr : c.Tracks) {
    tr.Target = r.Str();
    tr.Property = r.Str();
    tr.Kind = r.U8();
    const uint8_t f = r.U8();
    // Only the four low bits count; higher ones are ignored and are gone when the clip is
    // marshalled again.
    tr.Numeric = f & 1;
    tr.Authority = (f & 2) ? AuthoritySimulation : AuthorityPresentation;
    tr.OnEnd = (f & 4) ? OnEndRestore : OnEndHold;
    tr.Root = f & 8;
    tr.Keys.resize(r.Count(anim_keyMin));
    for (Key& k : tr.Keys) {
      k.T = r.F32();
      for (float& l : k.V.L) l = r.F32();
      k.V.I = r.I64();
      k.V.A.Hi = r.U64();
      k.V.A.Lo = r.U64();
      for (float& l : k.In) l = r.F32();
      for (float& l : k.Out) l = r.F32();
      k.Interp = core::curve::Interp(r.U8());
      k.Tangent = core::curve::Tangent(r.U8());
    }
  }
  c.Events.resize(r.Count(anim_eventMin));
  for (Event& e : c.Events) {
    e.T = r.F32();
    e.Name = r.Str();
    e.Payload = r.F32();
    e.Mode = Mode(r.U8());
    e.ID = -1;
  }
  // Failed reads are judged once, here, before any value is checked, so a cut artifact is reported
  // as truncated and not by whatever its fields came out as.
  if (r.Failed() || r.Left() != 0)
    return std::unexpected(anim_clipErr("animation clip artifact is truncated or has trailing bytes"));
  if (loop > 2) return std::unexpected(anim_clipErr("animation clip artifact has an unknown loop mode"));
  for (const Track& tr : c.Tracks)
    if (!Supported(tr.Kind))
      return std::unexpected(anim_clipErr("animation clip artifact has a track of an unsupported kind"));
  return c;
}

}  // namespace vorn::anim
