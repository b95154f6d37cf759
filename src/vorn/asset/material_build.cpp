// Runtime materials from material documents: the written values adapted to a shader's
// current parameters, their problems, and the material built from them with its
// textures resolved through the caller.
#include <algorithm>
#include <set>

#include "vorn/asset/material.hpp"
#include "vorn/core/mathx/vec.hpp"

namespace vorn::asset {

namespace ids = vorn::core::ids;
namespace sh = vorn::render::shader;
namespace mat = vorn::render::material;

// Works on a copy in the same order as Values, so index i means the same parameter in both;
// Validate and Build rely on that. A name the schema does not know passes through untouched, and
// without a schema the copy is returned as it is.
std::vector<mat::Value> MaterialDoc::preparedValues(const mat::Shader& s) const {
  std::vector<mat::Value> out = Values;
  if (!s.Schema) return out;
  for (mat::Value& v : out) {
    const sh::Param* p = s.Schema->Param(v.Name);
    if (!p) continue;
    // colors_ and enums_ are keyed by the name in the document, so it is kept before v.Name
    // becomes the current one: for a parameter Speed, formerly Velocity, they may still hold
    // Velocity.
    const std::string written = v.Name;
    v.Name = p->Name;
    // An integer outside the int32 range has N -1 and so is not widened; for the others the lane
    // already holds the float.
    if (v.Kind == sh::Kind::Int && v.N == 1 && p->Kind == sh::Kind::Float) v.Kind = sh::Kind::Float;
    if (colors_.contains(written)) {
      if (p->Kind == sh::Kind::Vec3) {
        v.Kind = sh::Kind::Vec3;
        v.N = 3;
      }
      // The fourth lane, alpha, stays as written.
      if (p->Color)
        for (int i = 0; i < 3; ++i) v.Lanes[i] = core::mathx::SRGBToLinear(v.Lanes[i]);
    }
    if (auto e = enums_.find(written); e != enums_.end()) {
      auto it = std::find(p->Enum.begin(), p->Enum.end(), e->second);
      // An unknown word gives -1 and marks the value with N -1; with Enum {Slow, Fast}, Fast gives
      // 1 and Turbo -1.
      v.Int = it == p->Enum.end() ? -1 : int32_t(it - p->Enum.begin());
      v.Lanes[0] = float(v.Int);
      if (v.Int == -1) v.N = -1;
    }
  }
  return out;
}

std::vector<mat::Problem> MaterialDoc::Validate(const mat::Shader* s) const {
  if (!s || !s->Schema) return {mat::Problem{"MAT004", 0, "shader schema is unavailable", false}};
  const std::vector<mat::Value> prepared = preparedValues(*s);
  std::vector<mat::Problem> out = mat::Validate(*s, Variants, prepared);
  std::set<std::string> assigned;
  for (size_t i = 0; i < prepared.size(); ++i) {
    if (!s->Schema->Param(Values[i].Name)) continue;
    // The second of two names for one parameter is reported at its own line; refresh already
    // refuses the same name written twice.
    if (!assigned.insert(prepared[i].Name).second)
      out.push_back(mat::Problem{"MAT002", prepared[i].Line,
                                 prepared[i].Name + " is explicitly assigned through multiple current/former names",
                                 false});
  }
  return out;
}

std::pair<mat::MaterialRef, std::vector<mat::Problem>> MaterialDoc::Build(std::string name, const mat::ShaderRef& s,
                                                                         const MaterialTextureResolver& resolve) const {
  // A null shader comes back as an error from Validate, which ends the build before s is
  // dereferenced. Warnings pass and are returned with the material.
  std::vector<mat::Problem> problems = Validate(s.get());
  const auto error = [](const mat::Problem& p) { return !p.Warn; };
  if (std::any_of(problems.begin(), problems.end(), error)) return {nullptr, problems};
  const std::vector<mat::Value> prepared = preparedValues(*s);
  uint32_t mask = 0;
  for (const auto& k : Variants) {
    auto it = std::find(s->Keywords.begin(), s->Keywords.end(), k);
    const auto pos = it - s->Keywords.begin();
    if (it != s->Keywords.end() && pos < 32) mask |= uint32_t(1) << pos;
  }
  mat::MaterialRef m = mat::Material::New(std::move(name), s, mask, HasBlend ? Blend : s->Blend);
  if (!m) {
    problems.push_back(mat::Problem{"MAT003", 0, s->Name + " has no such variant", false});
    return {nullptr, problems};
  }
  for (size_t i = 0; i < prepared.size(); ++i) {
    const mat::Value& v = prepared[i];
    // Values[i] still has the name from the document, which is the key of Textures; prepared[i]
    // has the current name.
    const std::string& written = Values[i].Name;
    const sh::Param* p = s->Schema->Param(written);
    const auto fail = [&](std::string msg) {
      problems.push_back(mat::Problem{"MAT004", v.Line, std::move(msg), false});
      return std::pair<mat::MaterialRef, std::vector<mat::Problem>>{nullptr, problems};
    };
    if (p && v.Asset) {
      const ids::AssetID id = Textures.find(written)->second;
      mat::Tex t;
      // A zero id means an explicitly empty texture, so the resolver is not asked.
      if (id.IsZero()) {
        m->SetTexture(p->Name, mat::Tex{});
      } else if (resolve && resolve(id, t)) {
        if (p->Normal && !t.NormalMap)
          return fail(p->Name + " requires an asset imported with normal semantics (linear, without premultiplication)");
        if (p->Emission && t.EmissionMode == render::texture::EmissionNone)
          return fail(p->Name + " requires an asset imported as emission RGB or emission mask");
        if (!m->SetTexture(p->Name, t))
          return fail(p->Name + " requires a compatible texture; only @normal and @emission accept their own region mapping");
      } else {
        // A refused placeholder ends the build; an accepted one keeps the id in the material and
        // adds only a warning.
        if (!m->SetUnresolvedTexture(p->Name, id)) return fail(p->Name + " texture asset " + id.String() + " cannot be resolved");
        const bool emission = p->Emission;
        problems.push_back(mat::Problem{
            "MAT004", v.Line,
            "explicit " + std::string(emission ? "emission" : "normal") + " " + p->Name + " (" + id.String() +
                ") is unresolved; reference retained, " + (emission ? "uniform emission fallback" : "flat fallback"),
            true});
      }
    } else if (p && p->Kind == sh::Kind::Int) {
      // Int is passed instead of the lane because a float cannot hold every int32: 16777217 would
      // become 16777216.
      m->SetInt(p->Name, v.Int);
    } else if (p) {
      m->Set(p->Name, v.Lanes);
    } else {
      mat::Tex t;
      bool resolved = true;
      // Only a nonzero reference can be unresolved; a plain value or a zero id counts as resolved.
      if (v.Asset && !v.Reference.IsZero()) resolved = resolve ? resolve(v.Reference, t) : false;
      m->RetainUnknown(v, t, resolved);
    }
  }
  return {m, problems};
}

}  // namespace vorn::asset
