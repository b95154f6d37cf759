/*
 * Stores, checks and reads the values a node lays over its shared material. The parameter
 * functions find the material through the node's SpriteRenderer or Mesh2D and hand it to
 * MaterialOverride, which resolves names through the shader's schema and keeps records in Values.
 * Writes pass overrideParam and parameterFromValue before a record is stored. Drawing goes the
 * other way: Lanes packs the records over the material's default lanes. Records may outlive the
 * parameter they name, so lookups given a material compare resolved parameters, and validators
 * report misfits. Bound properties reuse this path once their material proves unchanged.
 */
#include "vorn/modules/render2d/material.hpp"

#include <bit>
#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <unordered_set>

#include "vorn/asset/resolver.hpp"
#include "vorn/engine/module/hooks.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/render/material/material.hpp"
#include "vorn/render/material/schema.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/access.hpp"
#include "vorn/schema/native.hpp"

namespace vorn::modules::render2d {

namespace errs = vorn::core::errs;
namespace problems = vorn::engine::problems;
using render::material::Material;
using render::shader::Param;

void MaterialParameter::vorn_fields(schema::FieldList<MaterialParameter>& f) {
  VORN_FIELD(Name, "name");
  VORN_FIELD(Kind, "kind");
  VORN_FIELD(Value, "value");
  VORN_FIELD(Integer, "integer");
  VORN_FIELD(Boolean, "boolean");
}

// lanes is left out because Lanes refills it from the material's defaults on each call.
void MaterialOverride::vorn_fields(schema::FieldList<MaterialOverride>& f) { VORN_FIELD(Values, "values,noscript"); }

void Mesh2D::vorn_fields(schema::FieldList<Mesh2D>& f) {
  VORN_FIELD(Mesh, "mesh,asset=mesh");
  VORN_FIELD(Texture, "texture,asset=texture");
  VORN_FIELD(Material, "material,asset=material");
  VORN_FIELD(Tint, "tint");
  VORN_FIELD(Layer, "layer");
  VORN_FIELD(Order, "order");
}

Mesh2D DefaultMesh2D() {
  Mesh2D m{};
  // A value-initialised tint is all zero, which would multiply the texture away and give alpha 0.
  // Ones leave the texture as it is.
  m.Tint = {1, 1, 1, 1};
  return m;
}

namespace {

const render::material::Schema* schemaOf(const Material* m) {
  // The material, its shader or the shader's schema may be absent; all three cases give null, so
  // callers test one pointer.
  if (!m || !m->Shader() || !m->Shader()->Schema) return nullptr;
  return m->Shader()->Schema.get();
}

// The parameter a stored name resolves to under m's shader (current or former name).
const Param* resolveParam(const Material* m, std::string_view name) {
  const render::material::Schema* s = schemaOf(m);
  return s ? s->Param(name) : nullptr;
}

// Textures are refused even when marked Instance, since a stored record has only an integer, a
// bool and four floats to hold a value.
bool overridable(const Param& p) { return p.Instance && p.Kind != ParamKind::Sampler2D; }

std::array<float, 4> lanesOf(const mathx::Vec4& v) { return {v.X, v.Y, v.Z, v.W}; }

}  // namespace

schema::Kind parameterValueKind(const Param& p) {
  switch (p.Kind) {
    case ParamKind::Float: return schema::Kind::Float32;
    case ParamKind::Int: return schema::Kind::Int32;
    case ParamKind::Bool: return schema::Kind::Bool;
    case ParamKind::Vec2: return schema::Kind::Vec2;
    case ParamKind::Vec3: return schema::Kind::Vec3;
    // The color hint splits one shader type into two value kinds: with it a parameter takes Color,
    // without it Vec4, and neither is converted into the other.
    case ParamKind::Vec4: return p.Color ? schema::Kind::Color : schema::Kind::Vec4;
    case ParamKind::Sampler2D: return schema::Kind::AssetRef;
  }
  return schema::Kind::Float32;
}

// Integers travel in their own argument because a float cannot hold every int32: 16777217 sent
// through a lane would come back as 16777216.
schema::Value ParameterValue(const Param& p, int32_t integer, const std::array<float, 4>& l) {
  switch (p.Kind) {
    case ParamKind::Float: return schema::Value{.Kind = schema::Kind::Float32, .F = double(l[0])};
    case ParamKind::Int: return schema::Value{.Kind = schema::Kind::Int32, .I = integer};
    // A NaN lane reads as true, while negative zero compares equal to 0 and reads as false.
    case ParamKind::Bool: return schema::Value{.Kind = schema::Kind::Bool, .I = (l[0] != 0 || std::isnan(l[0])) ? 1 : 0};
    case ParamKind::Vec2: return schema::Value{.Kind = schema::Kind::Vec2, .V = {l[0], l[1]}};
    case ParamKind::Vec3: return schema::Value{.Kind = schema::Kind::Vec3, .V3 = {l[0], l[1], l[2]}};
    default: break;
  }
  if (p.Color) return schema::Value{.Kind = schema::Kind::Color, .C = {l[0], l[1], l[2], l[3]}};
  return schema::Value{.Kind = schema::Kind::Vec4, .V4 = {l[0], l[1], l[2], l[3]}};
}

schema::Value MaterialParameter::schemaValue(const Param& p) const {
  std::array<float, 4> l = lanesOf(Value);
  // parameterFromValue keeps a bool in Boolean and leaves Value zero, but ParameterValue reads
  // bools from lane 0, so a true flag has to be copied there.
  if (Kind == ParamKind::Bool && Boolean) l[0] = 1.0f;
  return ParameterValue(p, Integer, l);
}

errs::Result<MaterialParameter> parameterFromValue(const Param& p, const schema::Value& v) {
  // p.Name is the current name, so a value set under a former name is stored under the new one.
  MaterialParameter out{.Name = p.Name, .Kind = p.Kind, .Value = {}, .Integer = 0, .Boolean = false};
  const schema::Kind want = parameterValueKind(p);
  // Kinds must match exactly: an Int32 value of 3 is refused for a float parameter. Past this test
  // the switch can read the one member of v that belongs to the kind.
  if (v.Kind != want)
    return std::unexpected(errs::Plain(fmt::format("material parameter {} expects {}, got {}", p.Name,
                                                   schema::String(want), schema::String(v.Kind))));
  switch (p.Kind) {
    case ParamKind::Float: out.Value.X = float(v.F); break;
    case ParamKind::Int:
      // Tested on the wide integer, before the cast: 2147483648 would otherwise wrap to
      // -2147483648.
      if (v.I < std::numeric_limits<int32_t>::min() || v.I > std::numeric_limits<int32_t>::max())
        return std::unexpected(
            errs::Plain(fmt::format("material parameter {} is outside the signed int32 range", p.Name)));
      out.Integer = int32_t(v.I);
      break;
    case ParamKind::Bool: out.Boolean = v.I != 0; break;
    case ParamKind::Vec2: out.Value = {v.V.X, v.V.Y, 0, 0}; break;
    case ParamKind::Vec3: out.Value = {v.V3.X, v.V3.Y, v.V3.Z, 0}; break;
    case ParamKind::Vec4:
      out.Value = p.Color ? mathx::Vec4{v.C.R, v.C.G, v.C.B, v.C.A} : v.V4;
      break;
    // An AssetRef value for a Sampler2D parameter passes the kind test above and is turned away
    // here.
    default: return std::unexpected(errs::Plain(fmt::format("material parameter {} cannot be overridden", p.Name)));
  }
  // Runs after narrowing, so a double such as 1e39, finite itself but too large for a float, is
  // caught as infinity. Int and bool records pass because their lanes stay zero.
  for (float f : lanesOf(out.Value))
    if (!std::isfinite(f))
      return std::unexpected(errs::Plain(fmt::format("material parameter {} must be finite", p.Name)));
  return out;
}

errs::Result<const Param*> overrideParam(const Material* m, std::string_view name) {
  if (!m) return std::unexpected(errs::Plain("no resolved material"));
  const Param* p = resolveParam(m, name);
  if (!p) return std::unexpected(errs::Plain(fmt::format("material {} has no parameter {}", m->Name, name)));
  if (!overridable(*p))
    return std::unexpected(errs::Plain(fmt::format("material parameter {} is not instance-overridable", name)));
  // The pointer leads into the shader's schema, so the caller must keep the material alive while
  // using it.
  return p;
}

// ---- MaterialOverride ----------------------------------------------------------------------

int MaterialOverride::entry(const Material& m, const Param& p) const {
  for (size_t i = 0; i < Values.size(); i++) {
    const Param* q = resolveParam(&m, Values[i].Name);
    // Both sides are resolved before comparing, so a record saved under a former name is found. If
    // Shine was renamed Glow, a stored Shine resolves to Glow and matches it. Among duplicates the
    // first index wins.
    if (q && q->Name == p.Name) return int(i);
  }
  return -1;
}

bool MaterialOverride::Explicit(std::string_view name) const {
  for (const MaterialParameter& e : Values)
    if (e.Name == name) return true;
  return false;
}

bool MaterialOverride::Reset(std::string_view name) {
  for (auto it = Values.begin(); it != Values.end(); ++it)
    if (it->Name == name) {
      // Erasing invalidates the iterator, so the loop has to end here; one call removes one
      // record.
      Values.erase(it);
      return true;
    }
  return false;
}

bool MaterialOverride::ExplicitFor(const Material* m, std::string_view name) const {
  const Param* p = resolveParam(m, name);
  // The order matters: a null material resolves to no parameter, so *m is not reached without a
  // material.
  return p && entry(*m, *p) >= 0;
}

bool MaterialOverride::ResetFor(const Material* m, std::string_view name) {
  const Param* p = resolveParam(m, name);
  // With no material, or a shader that lacks the parameter, only the stored name is left to match.
  // This is how leftover records can still be removed.
  if (!p) return Reset(name);
  const int i = entry(*m, *p);
  if (i < 0) return false;
  Values.erase(Values.begin() + i);
  return true;
}

// Values stays untouched until name, value and limit have all been accepted, so a refused call
// leaves the earlier value in force.
errs::Status MaterialOverride::Set(const Material* m, std::string_view name, const schema::Value& v) {
  auto p = overrideParam(m, name);
  if (!p) return std::unexpected(p.error());
  auto stored = parameterFromValue(**p, v);
  if (!stored) return std::unexpected(stored.error());
  // Replacing a record skips the limit below, so a node that already has eight values can still
  // change them.
  if (const int i = entry(*m, **p); i >= 0) {
    Values[size_t(i)] = std::move(*stored);
    return {};
  }
  int count = 0;
  // Only records the present shader can use are counted. With ten records, three of them for
  // removed parameters, count is 7, so one more is accepted and Values grows to eleven.
  for (const MaterialParameter& e : Values)
    if (const Param* q = resolveParam(m, e.Name); q && overridable(*q)) count++;
  if (count >= MaxExplicitParameters)
    return std::unexpected(errs::Plain(
        fmt::format("a node supports at most {} explicit material parameters", MaxExplicitParameters)));
  Values.push_back(std::move(*stored));
  return {};
}

errs::Result<schema::Value> MaterialOverride::Effective(const Material* m, std::string_view name) const {
  if (!m) return std::unexpected(errs::Plain("no resolved material"));
  const Param* p = resolveParam(m, name);
  // Reading is wider than writing: a numeric parameter that is not per-instance cannot be
  // overridden but can be read here.
  if (!p || p->Kind == ParamKind::Sampler2D)
    return std::unexpected(errs::Plain(fmt::format("material has no numeric parameter {}", name)));
  if (const int i = entry(*m, *p); i >= 0) {
    const MaterialParameter& e = Values[size_t(i)];
    // A record of another kind gives an error instead of falling back to the material's value,
    // which would hide the mismatch from the reader.
    if (e.Kind != p->Kind)
      return std::unexpected(errs::Plain(fmt::format("material parameter {} changed type; explicit {} value is preserved",
                                                     name, render::shader::GLSL(e.Kind))));
    return e.schemaValue(*p);
  }
  // Without a record the shared material answers, and a value it does not supply reads as zero.
  // Int parameters need GetInt, as ParameterValue ignores the lanes for them.
  const std::array<float, 4> l = m->Get(p->Name).value_or(std::array<float, 4>{});
  const int32_t integer = p->Kind == ParamKind::Int ? m->GetInt(p->Name).value_or(0) : 0;
  return ParameterValue(*p, integer, l);
}

errs::Result<const std::array<float, 16>*> MaterialOverride::Lanes(const Material& m) {
  // Starting from the defaults wipes what the last call wrote, so a reset value does not linger.
  // An error below may leave lanes half written, but then no pointer is returned.
  lanes = m.DefaultLanes();
  int active = 0;
  for (const MaterialParameter& e : Values) {
    const Param* p = resolveParam(&m, e.Name);
    // Records for removed parameters are passed over and do not use up one of the eight places.
    if (!p) continue;
    // One misfit refuses the whole set. Each kind keeps its value in its own member, so an Int
    // record read as a float would give a zero lane, not its number.
    if (!p->Instance || p->Kind != e.Kind)
      return std::unexpected(
          errs::Plain(fmt::format("material override {} is incompatible with the current shader", e.Name)));
    if (++active > MaxExplicitParameters) return std::unexpected(errs::Plain("too many active material overrides"));
    if (p->Kind == ParamKind::Int) {
      // Lane picks a group of four floats and Comp the float within it: lane 2, comp 1 is index 9.
      const int at = p->Lane * 4 + p->Comp;
      // The signs are tested one by one because lane 1 with comp -1 gives index 3, which looks
      // valid.
      if (p->Lane < 0 || p->Comp < 0 || at > 15)
        return std::unexpected(
            errs::Plain(fmt::format("material override {} has an invalid instance layout", e.Name)));
      // The bits are copied, not the number, so all 32 survive. The integer 1 becomes the float
      // with bit pattern 0x00000001, not 1.0, and whoever reads the lane must reinterpret it the
      // same way.
      lanes[size_t(at)] = std::bit_cast<float>(e.Integer);
      continue;
    }
    std::array<float, 4> v = lanesOf(e.Value);
    // Bools, unlike integers, are packed as the numbers 1.0 and 0.0.
    if (p->Kind == ParamKind::Bool) v[0] = e.Boolean ? 1.0f : 0.0f;
    if (!Material::PutLane(&lanes, p, v))
      return std::unexpected(
          errs::Plain(fmt::format("material override {} cannot be packed into the instance layout", e.Name)));
  }
  return &lanes;
}

// ---- node operations -------------------------------------------------------------------------

errs::Result<std::shared_ptr<Material>> NodeMaterial(scene::Scene& s, scene::NodeHandle n) {
  asset::Resolver* res = s.Resolver();
  // A SpriteRenderer decides alone: if its material is unresolved the call fails without trying a
  // Mesh2D on the same node.
  if (const SpriteRenderer* sr = scene::Get<SpriteRenderer>(s, n)) {
    if (auto m = sr->Material.Material(res)) return m;
    return std::unexpected(errs::Plain(fmt::format("sprite material {} is unresolved", sr->Material.ID.String())));
  }
  if (const Mesh2D* mesh = scene::Get<Mesh2D>(s, n)) {
    if (auto m = mesh->Material.Material(res)) return m;
    return std::unexpected(errs::Plain(fmt::format("mesh material {} is unresolved", mesh->Material.ID.String())));
  }
  return std::unexpected(errs::Plain("node has no compatible material renderer"));
}

errs::Status AssignMaterial(scene::Scene& s, scene::NodeHandle n, core::ids::AssetID id) {
  // A material reference caches nothing, so setting the id is all a new material needs.
  if (SpriteRenderer* sr = scene::Get<SpriteRenderer>(s, n)) {
    // The id is neither resolved nor tested for its domain here; domainCheck does that during
    // validation. Stored overrides stay, and Lanes skips those the new shader does not know.
    if (sr->Material.ID != id) sr->Material.SetAssetRefID(id);
    return {};
  }
  if (Mesh2D* mesh = scene::Get<Mesh2D>(s, n)) {
    if (mesh->Material.ID != id) mesh->Material.SetAssetRefID(id);
    return {};
  }
  return std::unexpected(errs::Plain("node has no compatible material renderer"));
}

errs::Status SetMaterialParameter(scene::Scene& s, scene::NodeHandle n, std::string_view name, const schema::Value& v) {
  auto m = NodeMaterial(s, n);
  if (!m) return std::unexpected(m.error());
  auto p = overrideParam(m->get(), name);
  if (!p) return std::unexpected(p.error());
  // Set repeats this check, but it has to pass here first, or a refused value would leave a newly
  // added component on the node.
  if (auto ok = parameterFromValue(**p, v); !ok) return std::unexpected(ok.error());
  MaterialOverride* mo = scene::Get<MaterialOverride>(s, n);
  if (!mo) mo = scene::Add<MaterialOverride>(s, n);
  if (!mo) return std::unexpected(errs::Plain("node has no MaterialOverride component"));
  return mo->Set(m->get(), name, v);
}

errs::Result<schema::Value> GetMaterialParameter(scene::Scene& s, scene::NodeHandle n, std::string_view name) {
  auto m = NodeMaterial(s, n);
  if (!m) return std::unexpected(m.error());
  if (const MaterialOverride* mo = scene::Get<MaterialOverride>(s, n)) return mo->Effective(m->get(), name);
  // An empty temporary has no records, so the material's own value comes back and reading does not
  // add a component.
  return MaterialOverride{}.Effective(m->get(), name);
}

bool ResetMaterialParameter(scene::Scene& s, scene::NodeHandle n, std::string_view name) {
  MaterialOverride* mo = scene::Get<MaterialOverride>(s, n);
  if (!mo) return false;
  auto m = NodeMaterial(s, n);
  // An unresolved material is passed on as null, which makes ResetFor match the stored name
  // exactly.
  return mo->ResetFor(m ? m->get() : nullptr, name);
}

// ---- bound properties ----------------------------------------------------------------------

namespace {

// A default-made target has ok false, which is how a stale binding is reported. m shares
// ownership, so the material lives through the Effective or Set call that follows.
struct materialTarget {
  MaterialOverride* mo = nullptr;
  std::shared_ptr<Material> m;
  bool ok = false;
};

// The node's override and material while the binding still points at the same material
// object of the same generation.
materialTarget materialPropertyTarget(const scene::BoundProperty& b, scene::Scene& s, scene::NodeHandle n) {
  auto m = NodeMaterial(s, n);
  // Comparing addresses is reliable because the binding's own shared pointer keeps its material
  // alive, so no other material can take that address.
  if (!m || !b.Resource || b.Resource.get() != static_cast<void*>(m->get()) || b.Generation != (*m)->Generation())
    return {};
  MaterialOverride* mo = scene::Get<MaterialOverride>(s, n);
  return {mo, std::move(*m), mo != nullptr};
}

// Each access repeats the target check and looks b.Key up again, so callers need not ask Valid
// first. Errors from Effective and Set are reduced to false.
const scene::PropertyAccess materialPropertyAccess{
    .Valid = [](const scene::BoundProperty& b, scene::Scene& s, scene::NodeHandle n) {
      return materialPropertyTarget(b, s, n).ok;
    },
    .Get =
        [](const scene::BoundProperty& b, scene::Scene& s, scene::NodeHandle n, schema::Value& out) {
          materialTarget t = materialPropertyTarget(b, s, n);
          if (!t.ok) return false;
          auto v = t.mo->Effective(t.m.get(), b.Key);
          if (!v) return false;
          out = std::move(*v);
          return true;
        },
    .Set =
        [](const scene::BoundProperty& b, scene::Scene& s, scene::NodeHandle n, const schema::Value& v) {
          materialTarget t = materialPropertyTarget(b, s, n);
          return t.ok && t.mo->Set(t.m.get(), b.Key, v).has_value();
        },
};

}  // namespace

errs::Result<scene::BoundProperty> resolveMaterialProperty(scene::Scene& s, scene::NodeHandle n, std::string_view key) {
  auto m = NodeMaterial(s, n);
  if (!m) return std::unexpected(m.error());
  auto p = overrideParam(m->get(), key);
  if (!p) return std::unexpected(p.error());
  // Unlike SetMaterialParameter, binding does not add the component; it must already be there.
  if (!scene::Get<MaterialOverride>(s, n)) return std::unexpected(errs::Plain("node has no MaterialOverride component"));
  // Must be read before the return: Resource is initialised ahead of Generation and moves the
  // pointer out of m.
  const uint64_t gen = (*m)->Generation();
  return scene::BoundProperty{.Key = std::string(key),
                              .Kind = parameterValueKind(**p),
                              .Resource = std::static_pointer_cast<void>(std::move(*m)),
                              .Generation = gen,
                              .Access = &materialPropertyAccess};
}

// ---- checks ----------------------------------------------------------------------------------

namespace {

problems::Diagnostic matDiag(std::string code, problems::Severity sev, std::string msg, bool blocks) {
  problems::Diagnostic d;
  d.Code = std::move(code);
  d.Severity = sev;
  d.Message = std::move(msg);
  d.BlocksPlay = blocks;
  return d;
}

// One rule for both renderers: only a set material is tested, and it must resolve and be
// of the renderer's domain.
std::vector<problems::Diagnostic> domainCheck(const engine::module::ValidateContext& ctx, bool empty,
                                              render::shader::Domain want, std::string_view help,
                                              std::string_view wrongDomain) {
  std::vector<problems::Diagnostic> out;
  if (empty || !ctx.Scene) return out;
  auto m = NodeMaterial(*ctx.Scene, ctx.Node);
  if (!m) {
    // Only a warning, so play is not blocked. The early return keeps the domain test below from
    // using a material that is not there.
    out.push_back(matDiag("MAT004", problems::Warning, m.error().Text(), false));
    out.back().Help = std::string(help);
    return out;
  }
  // A material without a shader counts as the wrong domain; the null test has to come first.
  if (!(*m)->Shader() || (*m)->Shader()->Domain != want)
    out.push_back(matDiag("MAT006", problems::Error, std::string(wrongDomain), true));
  return out;
}

}  // namespace

std::vector<problems::Diagnostic> validateSpriteMaterial(const engine::module::ValidateContext& ctx,
                                                         const SpriteRenderer& sr) {
  return domainCheck(ctx, sr.Material.Empty(), render::shader::Domain::Sprite,
                     "Assign an existing material asset; the unresolved AssetID is preserved.",
                     "SpriteRenderer needs a sprite-domain material");
}

std::vector<problems::Diagnostic> validateMeshMaterial(const engine::module::ValidateContext& ctx, const Mesh2D& m) {
  return domainCheck(ctx, m.Material.Empty(), render::shader::Domain::Mesh2D, "",
                     "Mesh2D needs a mesh2d-domain material");
}

std::vector<problems::Diagnostic> validateOverrides(const engine::module::ValidateContext& ctx,
                                                    const MaterialOverride& mo) {
  std::vector<problems::Diagnostic> out;
  if (!ctx.Scene) return out;
  auto m = NodeMaterial(*ctx.Scene, ctx.Node);
  if (!m) {
    out.push_back(matDiag("MAT004", problems::Warning, m.error().Text(), false));
    return out;
  }
  // The views point at parameter names in the material's schema. m is declared earlier and so
  // outlives the set.
  std::unordered_set<std::string_view> seen;
  for (const MaterialParameter& e : mo.Values) {
    const Param* p = resolveParam(m->get(), e.Name);
    if (!p) {
      out.push_back(
          matDiag("MAT001", problems::Warning, "Unknown material parameter " + e.Name + " is preserved", false));
      continue;
    }
    // Resolved names are compared, so one record under a former name and one under the current
    // name count as duplicates.
    if (!seen.insert(p->Name).second) {
      out.push_back(matDiag("MAT002", problems::Error, "Duplicate material override " + p->Name, true));
      continue;
    }
    if (!p->Instance || p->Kind != e.Kind)
      out.push_back(matDiag("MAT002", problems::Error,
                            "Explicit material override " + e.Name +
                                " no longer matches the shader type or instance policy",
                            true));
  }
  // Counts distinct resolved parameters, including those just reported for a wrong kind; unknown
  // names never entered the set.
  if (seen.size() > size_t(MaxExplicitParameters))
    out.push_back(matDiag("MAT002", problems::Error,
                          fmt::format("MaterialOverride has {} active values; maximum is {}", seen.size(),
                                      MaxExplicitParameters),
                          true));
  return out;
}

}  // namespace vorn::modules::render2d
