// Lighting specialisation and the layout checks of lit programs. On GLSL ES devices a lit
// sprite shader's loop over its lights is replaced, per distinct set of lights a draw
// uses, by a straight sequence of calls with the light types and shadow flags written in.
// Specialisations are made only in the first frame a shader is bound with a light set,
// and at most 24 per cache; later light sets draw with the generic program.
#include <fmt/core.h>

#include "vorn/render/material/cache.hpp"

namespace vorn::render::material {

namespace errs = core::errs;

namespace {
constexpr size_t kLightMaxSpecializations = 24;
constexpr int64_t kLightBlockSize = 656;
constexpr int64_t kSurfaceBlockSize = 80;
}  // namespace

bool LightSignature::valid() const {
  if (Count < 0 || Count > 8) return false;
  for (int i = 0; i < 8; ++i) {
    if (Lights[size_t(i)] > 7) return false;
    if (i >= Count && Lights[size_t(i)] != 0) return false;
  }
  return true;
}

ShaderRef Cache::specializeLightShader(const ShaderRef& sh, int variant, const LightSignature& sig) {
  if (!sh || variant < 0 || size_t(variant) >= sh->Variants.size()) return nullptr;
  const std::string& src = sh->Variants[size_t(variant)].Sources[size_t(SourceIndex(true, true))];
  const size_t nl = src.find('\n');
  if (nl == std::string::npos) return nullptr;
  const std::string_view first(src.data(), nl);
  if (first.size() < 9 || !first.starts_with("#version ")) return nullptr;
  const std::string_view rest = std::string_view(src).substr(nl);
  if (rest.find("#ifdef VORN_TYPED_LIGHT_CALLS\n") == std::string_view::npos) return nullptr;
  std::string out;
  out.reserve(src.size() + 64 * size_t(sig.Count) + 40);
  out.append(first);
  out += "\n#define VORN_TYPED_LIGHT_CALLS ";
  for (int i = 0; i < sig.Count; ++i) {
    const uint8_t b = sig.Lights[size_t(i)];
    out += fmt::format("vorn_apply_light({},{},{},normal,receiveShadows,result);", i, b & 3,
                       (b & 4) != 0 ? "true" : "false");
  }
  out.append(rest);
  auto copy = std::make_shared<Shader>(*sh);
  copy->lightParent = sh;
  copy->Variants[size_t(variant)].Sources[size_t(SourceIndex(true, true))] = std::move(out);
  return copy;
}

namespace {

struct lightMember {
  std::string_view name;
  int64_t offset;
};

constexpr lightMember kLightMembers[] = {
    {"vorn_ambient_count", 0}, {"vorn_light_pose", 16},   {"vorn_light_color", 144},
    {"vorn_light_cone", 272},  {"vorn_light_shape", 400}, {"vorn_light_cookie", 528},
};
constexpr lightMember kSurfaceMembers[] = {
    {"vorn_surface_normal_uv", 0},    {"vorn_surface_normal_local", 16},  {"vorn_surface_emission_uv", 32},
    {"vorn_surface_emission_local", 48}, {"vorn_surface_channel_modes", 64},
};

// Whether a reported member (block prefix removed) is one of the table's at its place:
// a plain name, the name with "[0]", or an array element k (0..7) at the entry's offset
// plus 16·k (arrays only for the light block).
bool lightMemberFits(std::string_view name, int64_t offset, std::span<const lightMember> table, bool arrays) {
  for (const auto& m : table) {
    if (!name.starts_with(m.name)) continue;
    std::string_view tail = name.substr(m.name.size());
    if (tail.empty()) return offset == m.offset;
    if (!arrays) continue;
    if (tail == "[0]") return offset == m.offset;
    if (tail.size() == 3 && tail[0] == '[' && tail[2] == ']' && tail[1] >= '0' && tail[1] <= '7' && m.offset != 0)
      return offset == m.offset + 16 * (tail[1] - '0');
  }
  return false;
}

errs::Error lightCheckBlock(gpu::UniformBlockInspector& in, gpu::Shader prog, int64_t block, int64_t limit,
                           std::span<const lightMember> table, bool arrays, std::string_view what) {
  auto l = in.UniformBlockLayout(prog, block);
  if (!l) return l.error();
  if (!l->has_value()) return {};
  const auto& b = **l;
  if (b.Size > limit)
    return errs::Plain(fmt::format("SHD009: {} block size {} exceeds std140 ABI {}", what, b.Size, limit));
  const std::string prefix = fmt::format("ub{}.", block);
  for (const auto& m : b.Members) {
    std::string_view name = m.Name;
    if (name.starts_with(prefix)) name.remove_prefix(prefix.size());
    if (m.Type != "vec4" || !lightMemberFits(name, m.Offset, table, arrays))
      return errs::Plain(fmt::format("SHD009: unexpected {} member {} ({} offset {})", what, m.Name, m.Type, m.Offset));
  }
  return {};
}

}  // namespace

errs::Error Cache::validateLightingLayout(gpu::UniformBlockInspector& in, gpu::Shader prog) {
  return lightCheckBlock(in, prog, 4, kLightBlockSize, kLightMembers, true, "lighting");
}

errs::Error Cache::validateSurfaceLayout(gpu::UniformBlockInspector& in, gpu::Shader prog) {
  return lightCheckBlock(in, prog, 5, kSurfaceBlockSize, kSurfaceMembers, false, "surface");
}

bool Cache::BindSpriteLightSet(gpu::Pass& p, Material* m, bool trim, bool aux, bool coverage,
                               const LightSignature& sig) {
  if (m == nullptr || !m->shader_ || lost()) return false;
  const ShaderRef& sh = m->shader_;
  if (!es_ || !sig.valid() || sh->Domain != shader::Domain::Sprite || (sh->Features & shader::FeatureLighting) == 0)
    return BindSpriteCoverage(p, m, trim, aux, coverage);
  shader::Blend blend = m->blend_;
  if (coverage && sh->OpaqueWithOpaqueAlbedo && blend == shader::Blend::Premultiplied) blend = shader::Blend::Opaque;
  auto first = lightFirstUse_.try_emplace(sh.get(), frame_).first->second;
  keep(sh);
  const specKey key{sh.get(), m->variant_, sig};
  auto it = spec_.find(key);
  if (it == spec_.end() && frame_ == first && spec_.size() < kLightMaxSpecializations)
    it = spec_.emplace(key, specializeLightShader(sh, m->variant_, sig)).first;
  if (it == spec_.end() || !it->second) return BindSpriteCoverage(p, m, trim, aux, coverage);
  const ShaderRef specialized = it->second;
  gpu::Pipeline pipe;
  if (auto pit = pipes_.find(pipeKey{specialized.get(), m->variant_, blend, trim, aux}); pit != pipes_.end()) {
    pipe = pit->second;
  } else {
    if (frame_ != first) return BindSpriteCoverage(p, m, trim, aux, coverage);
    if (!pipelineLayout(sh, m->variant_, blend, trim, aux).second) return false;
    auto built = pipelineLayout(specialized, m->variant_, blend, trim, aux);
    if (!built.second) {
      drop(specialized.get());
      spec_[key] = nullptr;
      return BindSpriteCoverage(p, m, trim, aux, coverage);
    }
    pipe = built.first;
  }
  if (!upload(m)) return false;
  Track(m);
  used_[sh.get()] = frame_;
  p.SetPipeline(pipe);
  BindPostParameters(p, m);
  return true;
}

}  // namespace vorn::render::material
