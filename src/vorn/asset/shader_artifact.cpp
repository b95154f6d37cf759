/*
 * Turns a compiled shader into one self-checking byte string and back. BuildShader gathers the
 * stage texts, parameters and line maps of a compiled source, EncodeShader serialises them and
 * appends a layout hash and a content hash, and DecodeShader reads the fields back in the same
 * order through the vnshR cursor. Read failures collect in the cursor and are reported once, after
 * the last field. Decoded data must then pass the content hash and validateShaderArtifact before a
 * caller sees it. A field added to the writer must be added at the same place in the reader,
 * behind a version test.
 */
#include "vorn/asset/shader_artifact.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <set>
#include <string_view>

#include "vorn/asset/internal.hpp"

namespace vorn::asset {

namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;
namespace sh = vorn::render::shader;
namespace mat = vorn::render::material;

// ---- the cursor reader -------------------------------------------------------------------

bool vnshR::take(size_t n) {
  // Compares n with the bytes left instead of adding it to a position, so a huge n cannot
  // overflow. The flag latches here and b_ stays as it is, which is why callers may return zero at
  // once.
  if (failed_ || b_.size() < n) {
    failed_ = true;
    return false;
  }
  return true;
}

uint8_t vnshR::u8() {
  if (!take(1)) return 0;
  uint8_t v = b_[0];
  b_ = b_.subspan(1);
  return v;
}

uint16_t vnshR::u16() {
  if (!take(2)) return 0;
  uint16_t v = detail::getU16(b_.data());
  b_ = b_.subspan(2);
  return v;
}

uint32_t vnshR::u32() {
  if (!take(4)) return 0;
  uint32_t v = detail::getU32(b_.data());
  b_ = b_.subspan(4);
  return v;
}

uint64_t vnshR::u64() {
  if (!take(8)) return 0;
  uint64_t v = detail::getU64(b_.data());
  b_ = b_.subspan(8);
  return v;
}

std::span<const uint8_t> vnshR::bytes(size_t n) {
  if (!take(n)) return {};
  auto v = b_.first(n);
  b_ = b_.subspan(n);
  return v;
}

uint32_t vnshR::count(uint32_t limit) {
  uint32_t n = u32();
  if (failed_) return 0;
  // The counted items take at least one byte each, so a count above the bytes left cannot be
  // right. Refusing it here bounds the resize and reserve calls that follow before they allocate.
  if (n > limit || n > b_.size()) {
    failed_ = true;
    return 0;
  }
  return n;
}

std::string vnshR::str() {
  uint32_t n = u32();
  if (failed_ || n > b_.size()) {
    failed_ = true;
    return {};
  }
  std::string s(reinterpret_cast<const char*>(b_.data()), n);
  b_ = b_.subspan(n);
  return s;
}

std::vector<std::string> vnshR::strs(uint32_t limit) {
  uint32_t n = count(limit);
  std::vector<std::string> out;
  out.reserve(n);
  for (uint32_t i = 0; i < n; ++i) out.push_back(str());
  return out;
}

// ---- writing -----------------------------------------------------------------------------

namespace shader_detail {

constexpr size_t kMaxShaderArtifact = 64u << 20;
constexpr size_t kMaxStageText = 1179648;

void putStr(std::vector<uint8_t>& b, std::string_view s) {
  detail::putU32(b, uint32_t(s.size()));
  detail::putText(b, s);
}

void putStrs(std::vector<uint8_t>& b, const std::vector<std::string>& list) {
  detail::putU32(b, uint32_t(list.size()));
  for (const auto& s : list) putStr(b, s);
}

void putParam(std::vector<uint8_t>& b, const sh::Param& p) {
  putStr(b, p.Name);
  detail::putU8(b, uint8_t(p.Kind));
  // Six hints share one byte: a parameter with a range that is also a colour gives 1 | 2 = 3.
  // readParam unpacks the same bits, so a new hint needs its bit in both places.
  detail::putU8(b, uint8_t((p.HasRange ? 1 : 0) | (p.Color ? 2 : 0) | (p.Hidden ? 4 : 0) | (p.Instance ? 8 : 0) |
                           (p.Normal ? 16 : 0) | (p.Emission ? 32 : 0)));
  for (float d : p.Default) detail::putF32(b, d);
  detail::putU32(b, uint32_t(p.IntDefault));
  putStrs(b, p.Former);
  detail::putF32(b, p.Min);
  detail::putF32(b, p.Max);
  detail::putU16(b, uint16_t(p.Offset));
  detail::putU8(b, uint8_t(p.Lane));
  detail::putU8(b, uint8_t(p.Comp));
  detail::putU8(b, uint8_t(p.Slot));
  putStr(b, p.Doc);
  putStr(b, p.Display);
  putStr(b, p.Unit);
  putStrs(b, p.Enum);
}

void readParam(vnshR& r, sh::Param& p) {
  p.Name = r.str();
  // The kind is cast unchecked; paramFits refuses values above 6 before it asks for the kind's
  // lanes.
  p.Kind = sh::Kind(r.u8());
  const uint8_t flags = r.u8();
  // The writer leaves the top two bits clear, so a set one marks bytes this reader does not
  // understand. The failure latches in the cursor, and DecodeShader reports it as a truncated
  // artifact.
  if (flags & 0xc0) r.fail();
  p.HasRange = flags & 1;
  p.Color = flags & 2;
  p.Hidden = flags & 4;
  p.Instance = flags & 8;
  p.Normal = flags & 16;
  p.Emission = flags & 32;
  for (float& d : p.Default) d = r.f32();
  p.IntDefault = int32_t(r.u32());
  p.Former = r.strs(32);
  p.Min = r.f32();
  p.Max = r.f32();
  p.Offset = r.u16();
  p.Lane = r.u8();
  p.Comp = r.u8();
  p.Slot = r.u8();
  p.Doc = r.str();
  p.Display = r.str();
  p.Unit = r.str();
  p.Enum = r.strs(64);
}

errs::Error bad(std::string_view reason) { return detail::badArtifact("shader artifact: " + std::string(reason)); }

// Checks one parameter against the features, lanes and block size of its artifact; clashes between
// parameters are left to validateShaderArtifact. An emission sampler sits in slot 10 and needs
// surface channels, a normal sampler sits in slot 1 and needs lighting, and a plain one takes 2 to
// 7.
bool paramFits(const sh::Param& p, const ShaderArtifact& a) {
  if (uint8_t(p.Kind) > 6) return false;
  if (p.Kind == sh::Kind::Sampler2D) {
    if (p.Emission) return p.Slot == 10 && (a.Features & sh::FeatureSurfaceChannels) && !p.Normal;
    if (p.Normal) return p.Slot == 1 && (a.Features & sh::FeatureLighting);
    return p.Slot >= 2 && p.Slot <= 7;
  }
  const int comps = sh::Lanes(p.Kind);
  // An instance value may not straddle two lanes: a vec3 fits at component 0 or 1, but at 2 it
  // would reach 2 + 3 = 5.
  if (p.Instance) return p.Lane < a.Lanes && p.Comp + comps <= 4;
  return p.Offset + 4 * comps <= a.Size;
}

bool finite(float f) { return std::isfinite(f); }

}  // namespace shader_detail

std::vector<uint8_t> EncodeShader(ShaderArtifact& a) {
  using namespace shader_detail;
  std::vector<uint8_t> b;
  b.reserve(16384);
  detail::putText(b, "VNSH");
  detail::putU16(b, 4);
  detail::putU16(b, 1);
  detail::putU8(b, uint8_t(a.Domain));
  detail::putU8(b, uint8_t(a.Blend));
  detail::putU8(b, a.Validation);
  detail::putU8(b, a.Vertex ? 1 : 0);
  detail::putU32(b, a.Features);
  putStrs(b, a.Keywords);
  detail::putU32(b, uint32_t(a.Variants.size()));
  for (const auto& v : a.Variants) {
    detail::putU32(b, v.Mask);
    for (const auto& s : v.Sources) putStr(b, s);
  }
  detail::putU32(b, uint32_t(a.Params.size()));
  for (const auto& p : a.Params) putParam(b, p);
  detail::putU32(b, uint32_t(a.Size));
  detail::putU8(b, uint8_t(a.Lanes));
  putStrs(b, a.Files);
  detail::putU32(b, uint32_t(a.Dependencies.size()));
  for (const auto& d : a.Dependencies) {
    putStr(b, d.Path);
    detail::putBytes(b, d.Hash);
  }
  for (const auto& m : a.Maps) {
    detail::putU32(b, uint32_t(m.size()));
    for (const auto& l : m) {
      detail::putU32(b, uint32_t(l.File));
      detail::putU32(b, uint32_t(l.Line));
    }
  }
  // Order matters: the layout hash goes in first so that the content hash covers it too, and the
  // content hash is taken before it is appended, since it cannot cover itself. Values already in a
  // are overwritten.
  a.LayoutHash = sh::FeatureLayoutHash(a.Domain, a.Params, a.Size, a.Lanes, a.Features);
  detail::putBytes(b, a.LayoutHash);
  a.ContentHash = sh::Sha256(b);
  detail::putBytes(b, a.ContentHash);
  return b;
}

errs::Result<ShaderArtifact> DecodeShader(std::span<const uint8_t> b) {
  using shader_detail::bad;
  // The lower bound keeps b.size() - 32 below from wrapping round, and the upper bound stops an
  // oversized input before it is read or hashed.
  if (b.size() < 40 || b.size() > shader_detail::kMaxShaderArtifact || !detail::magicIs(b, "VNSH"))
    return std::unexpected(bad("bad magic"));
  vnshR r(b.subspan(4));
  const uint16_t version = r.u16();
  if (version < 2 || version > 4) return std::unexpected(bad("unknown version"));
  if (r.u16() != 1) return std::unexpected(bad("imported for another shader ABI, reimport it"));
  ShaderArtifact a;
  a.Domain = sh::Domain(r.u8());
  a.Blend = sh::Blend(r.u8());
  a.Validation = r.u8();
  const uint8_t policy = r.u8();
  if (policy > 1) return std::unexpected(bad("invalid vertex policy"));
  a.Vertex = policy == 1;
  // Version 2 has no features field, so a.Features stays 0 and the next bytes read are the keyword
  // count.
  if (version >= 3) a.Features = r.u32();
  if (version < 4 && (a.Features & sh::FeatureSurfaceChannels)) return std::unexpected(bad("surface channels require VNSH4"));
  a.Keywords = r.strs(8);
  const uint32_t variants = r.count(32);
  a.Variants.resize(variants);
  for (auto& v : a.Variants) {
    v.Mask = r.u32();
    for (auto& s : v.Sources) s = r.str();
  }
  const uint32_t params = r.count(32);
  a.Params.resize(params);
  for (auto& p : a.Params) {
    shader_detail::readParam(r, p);
    if (version < 4 && p.Emission) return std::unexpected(bad("emission parameters require VNSH4"));
  }
  // A value above INT_MAX turns negative here and is refused by the a.Size < 0 test in
  // validateShaderArtifact.
  a.Size = int(r.u32());
  a.Lanes = r.u8();
  a.Files = r.strs(128);
  const uint32_t deps = r.count(128);
  a.Dependencies.resize(deps);
  for (auto& d : a.Dependencies) {
    d.Path = r.str();
    auto h = r.bytes(32);
    if (!h.empty()) std::copy(h.begin(), h.end(), d.Hash.begin());
  }
  for (auto& m : a.Maps) {
    const uint32_t n = r.count(1048576);
    m.resize(n);
    for (auto& l : m) {
      l.File = int32_t(r.u32());
      l.Line = int32_t(r.u32());
    }
  }
  for (auto* h : {&a.LayoutHash, &a.ContentHash}) {
    auto got = r.bytes(32);
    if (!got.empty()) std::copy(got.begin(), got.end(), h->begin());
  }
  // Framing is tested before the hash, so cut or extended bytes get their own message. A matching
  // hash shows only that the bytes agree with their own trailer, so the contents are still
  // validated.
  if (r.failed() || r.left() != 0) return std::unexpected(bad("truncated artifact or trailing data"));
  if (sh::Sha256(b.first(b.size() - 32)) != a.ContentHash) return std::unexpected(bad("content hash mismatch"));
  if (auto st = validateShaderArtifact(a); !st) return std::unexpected(st.error());
  return a;
}

errs::Status validateShaderArtifact(const ShaderArtifact& a) {
  using namespace shader_detail;
  auto fail = [](std::string_view reason) -> errs::Status { return std::unexpected(bad(reason)); };
  const sh::Features f = a.Features;
  if (f > 31) return fail("unknown shader feature");
  if ((f & sh::FeatureSurfaceChannels) && !(f & sh::FeatureLighting))
    return fail("surface channels require forward2d lighting");
  if ((f & sh::FeaturePixelCoverage) && (a.Domain != sh::Domain::Sprite || a.Vertex || (f & sh::FeatureLighting)))
    return fail("pixel coverage requires an unlit sprite without a vertex override");
  if ((f & sh::FeatureSceneLinear) && a.Domain != sh::Domain::Postfx)
    return fail("scene-linear post-processing requires the postfx domain");
  const bool postfxOK =
      a.Domain != sh::Domain::Postfx || ((f & ~sh::FeatureSceneLinear) == 0 && a.Lanes == 0 && !a.Vertex);
  if (uint8_t(a.Domain) > 2 || !postfxOK || uint8_t(a.Blend) > 2 || a.Validation > 15 ||
      !(a.Validation & ValidationSchema))
    return fail("invalid domain, blend or validation flags");
  if (a.Size < 0 || a.Size > 512 || a.Size % 16 != 0 || a.Lanes > 4 || a.Variants.empty() || a.Files.empty())
    return fail("invalid layout or missing sources");

  std::set<std::string_view> keywords;
  for (const auto& k : a.Keywords)
    if (!detail::keyword(k) || !keywords.insert(k).second) return fail("invalid or duplicate keyword");

  std::set<uint32_t> masks;
  // With k keywords the masks run from 0 to 2^k - 1: no keywords leave just mask 0, and two allow
  // 0 to 3. The set refuses a mask given twice.
  const uint64_t maskLimit = uint64_t(1) << a.Keywords.size();
  static constexpr std::string_view kPrefix[4] = {"#version 330 core\n", "#version 330 core\n", "#version 300 es\n",
                                                  "#version 300 es\n"};
  for (const auto& v : a.Variants) {
    if (v.Mask >= maskLimit || !masks.insert(v.Mask).second) return fail("invalid or duplicate variant");
    for (size_t j = 0; j < 4; ++j) {
      const std::string& s = v.Sources[j];
      if (!s.starts_with(kPrefix[j]) || s.size() > kMaxStageText) return fail("invalid target source");
      // One set of maps, taken from the first variant, serves all of them, so each variant must
      // have as many newlines per stage as the map has entries. Otherwise a lookup by line could
      // run past the map or hit the wrong entry.
      if (size_t(std::count(s.begin(), s.end(), '\n')) != a.Maps[j].size())
        return fail("source map does not match generated lines");
    }
  }

  std::set<std::string_view> files;
  for (const auto& name : a.Files)
    if (name.empty() || !files.insert(name).second) return fail("empty or duplicate source filename");
  // Equal counts, paths found in the file list and no repeated path together pair each file with
  // exactly one dependency.
  if (a.Dependencies.size() != a.Files.size()) return fail("missing source dependency");
  std::set<std::string_view> depPaths;
  for (const auto& d : a.Dependencies)
    if (!files.contains(d.Path) || !depPaths.insert(d.Path).second) return fail("missing or duplicate source dependency");

  for (const auto& m : a.Maps)
    for (const auto& l : m)
      if (l.File < -1 || l.File >= int64_t(a.Files.size()) || (l.File != -1 && l.Line < 1))
        return fail("invalid source-map location");

  std::set<std::string_view> names;
  bool samplers[8] = {};
  bool components[16] = {};
  int instances = 0;
  int instanceLanes = 0;
  struct member {
    sh::Kind kind;
    int offset;
  };
  std::vector<member> uniforms;
  for (const auto& p : a.Params) {
    if (!detail::keyword(p.Name) || names.contains(p.Name) || keywords.contains(p.Name) || !paramFits(p, a))
      return fail("invalid or duplicate parameter " + p.Name);
    names.insert(p.Name);
    const bool sampler = p.Kind == sh::Kind::Sampler2D;
    if (p.Normal && !sampler) return fail("normal hint requires a sampler");
    if (p.Emission && (!sampler || p.Normal)) return fail("emission hint requires a distinct sampler");
    if (p.Color && p.Kind != sh::Kind::Vec3 && p.Kind != sh::Kind::Vec4) return fail("color hint requires a vector");
    if (!p.Enum.empty() && p.Kind != sh::Kind::Int) return fail("enum hint requires int");
    std::set<std::string_view> enums;
    for (const auto& e : p.Enum)
      if (e.empty() || !enums.insert(e).second) return fail("empty or duplicate enum name");
    if (p.HasRange && (!finite(p.Min) || !finite(p.Max) || p.Max < p.Min)) return fail("invalid parameter range");
    for (float d : p.Default)
      if (!finite(d)) return fail("non-finite default");
    if (p.Kind == sh::Kind::Bool && p.Default[0] != 0 && p.Default[0] != 1) return fail("invalid boolean default");
    if (sampler) {
      // Slots fold into the table without gaps: plain slots 2 to 7 become 0 to 5, the normal map 6
      // and emission 7, so two samplers for the same place collide.
      const int index = p.Emission ? 7 : p.Normal ? 6 : p.Slot - 2;
      if (p.Instance || index < 0 || index > 7 || samplers[index]) return fail("invalid sampler layout");
      samplers[index] = true;
    } else if (p.Instance) {
      if (++instances > 8) return fail("instance layout exceeds domain budget");
      for (int m = 0; m < sh::Lanes(p.Kind); ++m) {
        // Lane 1, component 2 starts at 1 * 4 + 2 = 6, so a vec2 there claims 6 and 7.
        const int c = p.Lane * 4 + p.Comp + m;
        if (c < 0 || c >= 16 || components[c]) return fail("overlapping instance parameters");
        components[c] = true;
      }
      instanceLanes = std::max(instanceLanes, p.Lane + 1);
    } else {
      uniforms.push_back(member{p.Kind, p.Offset});
    }
  }

  // A second pass is needed because a former name may clash with a parameter declared later, and
  // names is complete only now.
  std::set<std::string_view> formers;
  for (const auto& p : a.Params)
    for (const auto& former : p.Former)
      if (!detail::keyword(former) || names.contains(former) || !formers.insert(former).second)
        return fail("conflicting former parameter name");

  // Replays the packing in declaration order. A float at 0 ends at 4; a vec3 aligns to 16, giving
  // (4 + 15) / 16 * 16 = 16, and ends at 28; the block is then (28 + 15) / 16 * 16 = 32. A gap, a
  // swapped offset or a size padded beyond that fails.
  int end = 0;
  bool offsetsOK = true;
  for (const auto& m : uniforms) {
    const int al = sh::align(m.kind);
    const int expected = (end + al - 1) / al * al;
    offsetsOK = offsetsOK && m.offset == expected;
    end = expected + 4 * sh::Lanes(m.kind);
  }
  if (!offsetsOK || a.Size != (end + 15) / 16 * 16 || a.Lanes != instanceLanes)
    return fail("layout does not match std140 or instance packing");
  if (sh::FeatureLayoutHash(a.Domain, a.Params, a.Size, a.Lanes, a.Features) != a.LayoutHash)
    return fail("layout hash mismatch");
  return {};
}

ShaderArtifact BuildShader(const sh::Source& src) {
  const sh::Descriptor d = src.Descriptor();
  ShaderArtifact a;
  a.Features = d.Features;
  a.Domain = d.Domain;
  a.Blend = d.Blend;
  a.Keywords = d.Keywords;
  a.Params = d.Params;
  a.Size = d.Size;
  a.Lanes = d.Lanes;
  a.Files = d.Files;
  a.Vertex = d.Vertex;
  a.Dependencies = d.Dependencies;
  a.Validation = ValidationSchema;
  for (size_t c = 0; c < d.Combos.size(); ++c) {
    mat::Variant v;
    v.Mask = d.Combos[c];
    // j runs through 330 vertex, 330 fragment, ES vertex and ES fragment: odd j selects the
    // fragment stage, and j of 2 or more the ES text. kPrefix in validateShaderArtifact relies on
    // this order.
    for (int j = 0; j < 4; ++j) {
      sh::StageSource s = src.Stage(j % 2 == 1, j >= 2, v.Mask);
      v.Sources[j] = std::move(s.Text);
      if (c == 0) a.Maps[j] = std::move(s.Map);
    }
    a.Variants.push_back(std::move(v));
  }
  a.LayoutHash = sh::FeatureLayoutHash(a.Domain, a.Params, a.Size, a.Lanes, a.Features);
  return a;
}

// Dependencies, validation bits and both hashes stay behind. Nothing is checked here, so an
// artifact that did not come from DecodeShader should pass validateShaderArtifact first.
mat::ShaderRef ShaderArtifact::Runtime(const ids::AssetID& id, std::string name) const {
  auto s = std::make_shared<mat::Shader>();
  s->Features = Features;
  s->ID = id;
  s->Name = std::move(name);
  s->Domain = Domain;
  s->Blend = Blend;
  s->Keywords = Keywords;
  s->Variants = Variants;
  s->Schema = mat::NewSchema(Params, Size, Lanes);
  s->Files = Files;
  s->Maps = Maps;
  s->Vertex = Vertex;
  return s;
}

}  // namespace vorn::asset
