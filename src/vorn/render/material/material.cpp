/*
 * Holds a material's parameter values in two forms: the raw storage for the current shader (block
 * bytes, instance lanes and a texture table) and values_, a map by name of what was set
 * explicitly. The setters look the parameter up in the schema, check it, then write both forms, so
 * defaults never count as explicit. Values the schema does not know, and textures not yet
 * available, wait in values_ with a pending document value. Moving to another shader goes through
 * prepare, which builds a new material with that shader's defaults and replays the explicit values
 * over them, converting pending ones on the way.
 */
#include "vorn/render/material/material.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/core.h>

#include "vorn/core/mathx/vec.hpp"

namespace vorn::render::material {

namespace errs = core::errs;
using shader::Kind;

// Maps a shader sampler slot to its place in the eight-entry tex_ table: slots 2 to 7 take entries
// 0 to 5, slot 1 takes 6 and slot 10 takes 7. Other slots give -1, so callers must test the result
// before indexing unless the slot is already known.
int textureIndex(int slot) {
  if (slot == 1) return 6;
  if (slot == 10) return 7;
  if (slot >= 2 && slot <= 7) return slot - 2;
  return -1;
}

namespace {

bool materialIsNormal(const shader::Param& p) { return p.Kind == Kind::Sampler2D && p.Slot == 1; }
bool materialIsEmission(const shader::Param& p) { return p.Kind == Kind::Sampler2D && p.Slot == 10; }

}  // namespace

// A region-only value fits just slots 1 and 10. The empty check comes before the role checks, so a
// value with neither texture nor region passes for them too and can be used to clear a slot.
bool textureCompatible(const shader::Param& p, const Tex& t) {
  const bool special = materialIsNormal(p) || materialIsEmission(p);
  if (t.RegionOnly && !special) return false;
  if (t.Texture.Gen == 0 && t.Region.Texture.Gen == 0) return true;
  if (materialIsNormal(p)) return t.NormalMap;
  if (materialIsEmission(p)) return t.EmissionMode == texture::EmissionRGB || t.EmissionMode == texture::EmissionMask;
  return true;
}

// Returns null for a missing shader or schema, an out-of-range blend, or a keyword mask the shader
// has no variant for. From the move of sh onwards the shader must be reached through shader_.
MaterialRef Material::New(std::string name, ShaderRef sh, uint32_t mask, shader::Blend blend) {
  if (!sh || !sh->Schema || uint8_t(blend) > 2) return nullptr;
  const int v = sh->Variant(mask);
  if (v < 0) return nullptr;
  MaterialRef m(new Material());
  m->Name = std::move(name);
  m->shader_ = std::move(sh);
  m->variant_ = v;
  m->mask_ = mask;
  m->blend_ = blend;
  const Schema& s = *m->shader_->Schema;
  // The block starts zeroed, so bytes no parameter covers have a defined value. Defaults then go
  // in through putWords alone, which leaves values_ empty.
  m->data_.assign(size_t(std::max(s.Size, 0)), 0);
  for (const auto& p : s.Params)
    if (p.Kind != Kind::Sampler2D) m->putWords(p, defaultWords(p));
  return m;
}

// Writes to raw storage only; callers that mean the value as explicit must also record it in
// values_.
void Material::putWords(const shader::Param& p, const Words& w) {
  const int n = shader::Lanes(p.Kind);
  if (p.Instance) {
    for (int i = 0; i < n; ++i) {
      // Instance data is four groups of four floats. A two-component parameter with Lane 2 and
      // Comp 1 lands at 1 + 4·2 = 9 and 10; indices outside 0 to 15 are skipped.
      const int at = p.Comp + 4 * p.Lane + i;
      if (at >= 0 && at < 16) lanes_[size_t(at)] = wordFloat(w[size_t(i)]);
    }
    // Instance lanes are not part of the block, so dirty_ stays as it was.
    return;
  }
  for (int i = 0; i < n; ++i) {
    // Each component takes four bytes, lowest byte first whatever the host order; one that would
    // run past the block is skipped. readWords must use the same layout.
    const size_t at = size_t(p.Offset) + 4 * size_t(i);
    if (at + 4 > data_.size()) continue;
    const uint32_t x = w[size_t(i)];
    data_[at] = uint8_t(x);
    data_[at + 1] = uint8_t(x >> 8);
    data_[at + 2] = uint8_t(x >> 16);
    data_[at + 3] = uint8_t(x >> 24);
  }
  dirty_ = true;
}

Words Material::readWords(const shader::Param& p) const {
  // Starts at zero, so a component whose place is out of range reads as 0.
  Words w{};
  const int n = shader::Lanes(p.Kind);
  for (int i = 0; i < n; ++i) {
    if (p.Instance) {
      const int at = p.Comp + 4 * p.Lane + i;
      if (at >= 0 && at < 16) w[size_t(i)] = floatWord(lanes_[size_t(at)]);
    } else {
      const size_t at = size_t(p.Offset) + 4 * size_t(i);
      if (at + 4 <= data_.size())
        w[size_t(i)] = uint32_t(data_[at]) | uint32_t(data_[at + 1]) << 8 | uint32_t(data_[at + 2]) << 16 |
                       uint32_t(data_[at + 3]) << 24;
    }
  }
  return w;
}

bool Material::Set(std::string_view name, const std::array<float, 4>& v) {
  const shader::Param* p = shader_->Schema->Param(name);
  if (p == nullptr || p->Kind == Kind::Sampler2D) return false;
  Words w;
  // Conversion comes before any write, so a rejected value leaves both the storage and values_
  // unchanged.
  if (!words(*p, v, w)) return false;
  putWords(*p, w);
  values_[p->Name] = storedValue{p->Kind, w, {}, nullptr, false};
  return true;
}

bool Material::SetInt(std::string_view name, int32_t v) {
  const shader::Param* p = shader_->Schema->Param(name);
  if (p == nullptr || p->Kind != Kind::Int) return false;
  // Keeps the integer's bits without passing through float, which cannot hold every int32 exactly:
  // 16777217 would become 16777216.
  const Words w{uint32_t(v), 0, 0, 0};
  putWords(*p, w);
  values_[p->Name] = storedValue{p->Kind, w, {}, nullptr, false};
  return true;
}

// Reads the raw storage, so a parameter never set explicitly reports its default. Integers are
// converted to float and large ones may round; GetInt returns them exactly.
std::optional<std::array<float, 4>> Material::Get(std::string_view name) const {
  const shader::Param* p = shader_->Schema->Param(name);
  if (p == nullptr || p->Kind == Kind::Sampler2D) return std::nullopt;
  const Words w = readWords(*p);
  std::array<float, 4> out{};
  if (p->Kind == Kind::Int)
    out[0] = float(int32_t(w[0]));
  else if (p->Kind == Kind::Bool)
    out[0] = w[0] != 0 ? 1.0f : 0.0f;
  else
    for (int i = 0; i < shader::Lanes(p->Kind); ++i) out[size_t(i)] = wordFloat(w[size_t(i)]);
  return out;
}

std::optional<int32_t> Material::GetInt(std::string_view name) const {
  const shader::Param* p = shader_->Schema->Param(name);
  if (p == nullptr || p->Kind != Kind::Int) return std::nullopt;
  return int32_t(readWords(*p)[0]);
}

bool Material::Reset(std::string_view name) {
  const shader::Param* p = shader_->Schema->Param(name);
  if (p == nullptr) return false;
  values_.erase(p->Name);
  // Former names must go as well, because find falls back to them and prepare would otherwise
  // bring the old value back.
  for (const auto& f : p->Former) values_.erase(f);
  if (p->Kind == Kind::Sampler2D) {
    const int i = textureIndex(p->Slot);
    if (i >= 0) tex_[size_t(i)] = Tex{};
  } else {
    putWords(*p, defaultWords(*p));
  }
  return true;
}

bool Material::SetTexture(std::string_view name, const Tex& t) {
  const shader::Param* p = shader_->Schema->Param(name);
  if (p == nullptr || p->Kind != Kind::Sampler2D || !textureCompatible(*p, t)) return false;
  // The slot is checked before either write, so tex_ and values_ change together or not at all.
  const int i = textureIndex(p->Slot);
  if (i < 0) return false;
  tex_[size_t(i)] = t;
  values_[p->Name] = storedValue{Kind::Sampler2D, {}, t, nullptr, false};
  return true;
}

// Records a reference to a texture that is not available yet. The parameter counts as explicit,
// but Normal or Emission reports it as not ready while its table entry has no region or texture.
bool Material::SetUnresolvedTexture(std::string_view name, core::ids::AssetID id) {
  const shader::Param* p = shader_->Schema->Param(name);
  if (p == nullptr || !(materialIsNormal(*p) || materialIsEmission(*p))) return false;
  auto v = std::make_shared<Value>();
  v->Name = p->Name;
  v->Kind = Kind::Sampler2D;
  v->Typed = true;
  v->Reference = id;
  v->N = 0;
  v->Asset = true;
  values_[p->Name] = storedValue{Kind::Sampler2D, {}, {}, std::move(v), false};
  // Only slots 1 and 10 get this far, so the index is 6 or 7 and needs no check. Clearing the
  // entry stops the previous texture from being drawn meanwhile.
  tex_[size_t(textureIndex(p->Slot))] = Tex{};
  return true;
}

std::optional<Tex> Material::GetTexture(std::string_view name) const {
  const shader::Param* p = shader_->Schema->Param(name);
  if (p == nullptr || p->Kind != Kind::Sampler2D) return std::nullopt;
  const int i = textureIndex(p->Slot);
  if (i < 0) return std::nullopt;
  return tex_[size_t(i)];
}

namespace {

// The table entry of the first texture parameter with the given role that has an
// explicit value, its region (the whole texture when only a texture is bound) and
// whether it is ready to draw.
template <class Pred>
std::optional<std::tuple<Tex, texture::Region, bool>> materialRole(const Schema& s, const std::array<Tex, 8>& tex,
                                                                 const core::strs::StringMap<storedValue>& values,
                                                                 Pred is) {
  for (int i : s.Textures) {
    const shader::Param& p = s.Params[size_t(i)];
    if (!is(p)) continue;
    // The first parameter with the role decides: if it has no explicit value the search ends, and
    // later ones are not tried.
    auto v = values.find(p.Name);
    if (v == values.end()) return std::nullopt;
    const Tex& t = tex[size_t(textureIndex(p.Slot))];
    texture::Region r = t.Region;
    if (r.Texture.Gen == 0 && t.Texture.Gen != 0) r = texture::Whole(t.Texture, 1, 1);
    // Not ready means there is nothing to draw and a pending value is still recorded. An empty
    // texture set explicitly has no pending value and so counts as ready.
    const bool ready = r.Texture.Gen != 0 || !v->second.pending;
    return std::tuple{t, r, ready};
  }
  return std::nullopt;
}

}  // namespace

RegionState Material::Normal() const {
  auto r = materialRole(*shader_->Schema, tex_, values_, [](const shader::Param& p) { return p.Normal; });
  if (!r) return {};
  return {std::get<1>(*r), true, std::get<2>(*r)};
}

EmissionState Material::Emission() const {
  auto r = materialRole(*shader_->Schema, tex_, values_, [](const shader::Param& p) { return p.Emission; });
  if (!r) return {};
  return {texture::Emission{std::get<1>(*r), std::get<0>(*r).EmissionMode}, true, std::get<2>(*r)};
}

// Looks in values_ as well as the table, since textures retained for parameters the schema lacks
// are held only there. Gen 0 stands for no texture and never matches.
bool Material::UsesTexture(gpu::Texture t) const {
  if (t.Gen == 0) return false;
  for (const auto& e : tex_)
    if (e.Texture == t) return true;
  for (const auto& [name, v] : values_)
    if (v.kind == Kind::Sampler2D && v.tex.Texture == t) return true;
  return false;
}

// Accepts only names the current schema does not know. The document value is copied and kept as
// pending, and is checked against a real parameter only when prepare meets one.
bool Material::RetainUnknown(const Value& v, const Tex& t, bool resolved) {
  if (shader_->Schema->Param(v.Name) != nullptr) return false;
  values_[v.Name] = storedValue{v.Kind, {}, t, std::make_shared<const Value>(v), resolved};
  return true;
}

std::optional<core::ids::AssetID> Material::RetainedReference(std::string_view name) const {
  auto it = values_.find(name);
  if (it == values_.end() || !it->second.pending || !it->second.pending->Asset) return std::nullopt;
  return it->second.pending->Reference;
}

// Updates the retained entry only. The texture enters a table when prepare has checked it against
// the new shader's parameter; the resolved flag is what lets it pass there.
bool Material::ResolveRetainedTexture(std::string_view name, const Tex& t) {
  auto it = values_.find(name);
  if (it == values_.end() || !it->second.pending || !it->second.pending->Asset) return false;
  it->second.tex = t;
  it->second.resolved = true;
  return true;
}

// Writes into the caller's lanes and leaves the material untouched. A value must stay within one
// group of four: three components at Comp 2 would end at 5 and are refused.
bool Material::PutLane(std::array<float, 16>* lanes, const shader::Param* p, const std::array<float, 4>& v) {
  if (lanes == nullptr || p == nullptr || !p->Instance || p->Kind == Kind::Sampler2D) return false;
  const int n = shader::Lanes(p->Kind);
  if (p->Lane < 0 || p->Comp < 0 || p->Comp + n > 4 || p->Comp + n + 4 * p->Lane > 16) return false;
  Words w;
  if (!words(*p, v, w)) return false;
  for (int i = 0; i < n; ++i) (*lanes)[size_t(p->Comp + 4 * p->Lane + i)] = wordFloat(w[size_t(i)]);
  return true;
}

bool Material::PutLaneInt(std::array<float, 16>* lanes, const shader::Param* p, int32_t v) {
  if (lanes == nullptr || p == nullptr || p->Lane < 0 || p->Comp < 0) return false;
  const int at = p->Comp + 4 * p->Lane;
  if (at > 15) return false;
  (*lanes)[size_t(at)] = wordFloat(uint32_t(v));
  return true;
}

// ---- re-targeting -------------------------------------------------------------------

namespace {

errs::Error materialRetained(const std::string& param, std::string_view reason) {
  return errs::Plain(fmt::format("MAT002: retained explicit parameter {} {}", param, reason));
}

// A retained document value checked against the parameter that has now appeared.
errs::Result<storedValue> resolvePending(const shader::Param& p, const storedValue& sv) {
  // Works on a copy, because the pending value is const and shared by every material that copied
  // the entry.
  Value v = *sv.pending;
  if (!v.Symbol.empty()) {
    if (p.Kind != Kind::Int) return std::unexpected(materialRetained(p.Name, "is an enum name, but the new parameter is not int"));
    auto it = std::find(p.Enum.begin(), p.Enum.end(), v.Symbol);
    if (it == p.Enum.end())
      return std::unexpected(materialRetained(p.Name, "names an unavailable enum value " + v.Symbol));
    v.Kind = Kind::Int;
    // An enum name becomes its position in the new parameter's list: with names a, b, c, the
    // symbol c gives 2.
    v.Int = int32_t(it - p.Enum.begin());
    v.Lanes = {float(v.Int), 0, 0, 0};
    v.N = 1;
  } else if (v.Color) {
    // A color takes the component count of its target. The first three components are converted
    // from sRGB to linear only if the parameter is marked as a color; the fourth is never
    // converted.
    if (p.Kind != Kind::Vec3 && p.Kind != Kind::Vec4)
      return std::unexpected(materialRetained(p.Name, "is a color, but the new parameter is not a vector"));
    v.Kind = p.Kind;
    v.N = p.Kind == Kind::Vec3 ? 3 : 4;
    if (p.Color)
      for (size_t i = 0; i < 3; ++i) v.Lanes[i] = core::mathx::SRGBToLinear(v.Lanes[i]);
  } else if (v.Kind == Kind::Int && v.N == 1 && p.Kind == Kind::Float) {
    // A single integer may fill a float parameter, so 2 becomes 2.0. The reverse is not converted
    // and fails the kind check below.
    v.Kind = Kind::Float;
    v.Lanes[0] = float(v.Int);
  }
  const bool texture = p.Kind == Kind::Sampler2D;
  // The component count is not compared for textures, whose pending values may carry N = 0.
  if (v.Kind != p.Kind || (!texture && v.N != shader::Lanes(p.Kind)))
    return std::unexpected(materialRetained(p.Name, "has an incompatible type or component count"));
  storedValue out;
  out.kind = p.Kind;
  if (texture) {
    // A non-zero reference must have been resolved first. A zero reference passes and yields
    // whatever texture the entry holds.
    if (v.Asset && !v.Reference.IsZero() && !sv.resolved)
      return std::unexpected(
          errs::Plain(fmt::format("MAT004: retained texture {} ({}) is unresolved", p.Name, v.Reference.String())));
    out.tex = sv.tex;
    out.resolved = sv.resolved;
    return out;
  }
  if (p.Kind == Kind::Int) {
    out.words = {uint32_t(v.Int), 0, 0, 0};
    return out;
  }
  if (!words(p, v.Lanes, out.words))
    return std::unexpected(materialRetained(p.Name, "is not a finite, valid parameter value"));
  return out;
}

}  // namespace

// The current name wins over former ones, which are tried in their listed order. foundAs is
// written only on a hit, and the pointer refers into values_, so it must not be used after that
// entry is erased.
const storedValue* Material::find(const shader::Param& p, std::string* foundAs) const {
  auto it = values_.find(p.Name);
  if (it != values_.end()) {
    *foundAs = p.Name;
    return &it->second;
  }
  for (const auto& f : p.Former) {
    it = values_.find(f);
    if (it != values_.end()) {
      *foundAs = f;
      return &it->second;
    }
  }
  return nullptr;
}

// Builds a separate material and leaves this one unchanged, so on any error the caller still has a
// working material.
errs::Result<MaterialRef> Material::prepare(const ShaderRef& next) const {
  if (next->Domain != shader_->Domain)
    return std::unexpected(errs::Plain(fmt::format("MAT004: shader domain changed from {} to {}",
                                                   shader::String(shader_->Domain), shader::String(next->Domain))));
  uint32_t mask = 0;
  for (size_t i = 0; i < shader_->Keywords.size() && i < 32; ++i) {
    // Keywords are matched by name because their bit positions may differ between shaders. If B is
    // bit 1 in the old list and bit 0 in the new one, mask 2 becomes 1. An active keyword that is
    // gone is an error.
    if ((mask_ >> i & 1u) == 0) continue;
    const std::string& k = shader_->Keywords[i];
    auto it = std::find(next->Keywords.begin(), next->Keywords.end(), k);
    if (it == next->Keywords.end())
      return std::unexpected(errs::Plain(fmt::format("MAT003: active keyword {} was removed", k)));
    const size_t j = size_t(it - next->Keywords.begin());
    if (j < 32) mask |= 1u << j;
  }
  MaterialRef c = New(Name, next, mask, blend_);
  if (!c) return std::unexpected(errs::Plain("MAT003: active variant is not allowed by the new shader"));
  c->ID = ID;
  // Copies every entry, including those the new shader has no parameter for, so they survive for a
  // later change of shader.
  c->values_ = values_;
  for (const auto& p : next->Schema->Params) {
    std::string as;
    const storedValue* found = c->find(p, &as);
    if (found == nullptr) continue;
    // Copied because the entry it came from may be erased below when it is renamed.
    storedValue v = *found;
    if (v.pending) {
      auto r = resolvePending(p, v);
      if (!r) return std::unexpected(r.error());
      v = *r;
      // Replaces the pending entry with its converted form, so the conversion, including sRGB to
      // linear, is not applied again on the next change.
      c->values_[as] = v;
    }
    if (v.kind != p.Kind)
      return std::unexpected(errs::Plain(fmt::format("MAT002: explicit parameter {} changed type from {} to {}", p.Name,
                                                     shader::GLSL(v.kind), shader::GLSL(p.Kind))));
    if (p.Kind == Kind::Sampler2D) {
      if (!textureCompatible(p, v.tex))
        return std::unexpected(errs::Plain(
            fmt::format("MAT004: explicit texture {} is incompatible with the new normal/region semantics", p.Name)));
      const int i = textureIndex(p.Slot);
      if (i >= 0) c->tex_[size_t(i)] = v.tex;
    } else {
      c->putWords(p, v.words);
    }
    // A value found under a former name moves to the current one, where the setters and
    // materialRole look for it.
    if (as != p.Name) {
      c->values_.erase(as);
      c->values_[p.Name] = v;
    }
  }
  return c;
}

}  // namespace vorn::render::material
