// Per-node material values: the typed parameter record a node stores, the
// MaterialOverride component with its explicit values and the sixteen lane floats each
// draw reads, the 2D mesh component, and the node operations that find a node's
// material, assign one and read and write its parameters. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/asset/ref.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/render/shader/shader.hpp"
#include "vorn/scene/node_handle.hpp"
#include "vorn/schema/value.hpp"

namespace vorn::schema {
template <class T>
class FieldList;
struct TypeDescriptor;
}  // namespace vorn::schema
namespace vorn::render::material {
class Material;
}
namespace vorn::scene {
class Scene;
struct BoundProperty;
}  // namespace vorn::scene
namespace vorn::engine::problems {
struct Diagnostic;
}
namespace vorn::engine::module {
struct ValidateContext;
}

namespace vorn::modules::render2d {

namespace mathx = vorn::core::mathx;
using ParamKind = render::shader::Kind;  // "engine.MaterialParameterKind"

// The most explicit values one node may hold for instance parameters.
inline constexpr int MaxExplicitParameters = 8;

// One stored, typed parameter value ("engine.MaterialParameter").
struct MaterialParameter {
  std::string Name;  // current name when written; a former name in older scenes
  ParamKind Kind;
  mathx::Vec4 Value;  // float, vec2, vec3 and vec4 lanes; zero elsewhere
  int32_t Integer;
  bool Boolean;
  static void vorn_fields(schema::FieldList<MaterialParameter>& f);

  // The value as the parameter p reads it: p's kind, not Kind, chooses the value kind.
  schema::Value schemaValue(const render::shader::Param& p) const;
};

// The registry value kind a parameter accepts and reports.
schema::Kind parameterValueKind(const render::shader::Param& p);
// A value of p's kind from an integer and four lanes.
schema::Value ParameterValue(const render::shader::Param& p, int32_t integer, const std::array<float, 4>& lanes);
// The stored form of v for p; refuses a value of another kind, out-of-range integers,
// textures and non-finite lanes.
core::errs::Result<MaterialParameter> parameterFromValue(const render::shader::Param& p, const schema::Value& v);
// The parameter of m a node may override under name.
core::errs::Result<const render::shader::Param*> overrideParam(const render::material::Material* m,
                                                               std::string_view name);

// A node's own values for some numeric parameters of its shared material
// ("engine.MaterialOverride"). Only Values is registered; lanes is per-draw scratch.
struct MaterialOverride {
  std::vector<MaterialParameter> Values;
  std::array<float, 16> lanes;

  static void vorn_fields(schema::FieldList<MaterialOverride>& f);

  bool ExplicitFor(const render::material::Material* m, std::string_view name) const;
  bool ResetFor(const render::material::Material* m, std::string_view name);
  // By exact name, without a material.
  bool Explicit(std::string_view name) const;
  bool Reset(std::string_view name);
  core::errs::Status Set(const render::material::Material* m, std::string_view name, const schema::Value& v);
  core::errs::Result<schema::Value> Effective(const render::material::Material* m, std::string_view name) const;
  // The material's lanes with this node's values written in. The result points into this
  // component and is valid until the next call or the scene's next flush.
  core::errs::Result<const std::array<float, 16>*> Lanes(const render::material::Material& m);

 private:
  // The index of the entry of the parameter p, or -1.
  int entry(const render::material::Material& m, const render::shader::Param& p) const;
};

// Draws a mesh asset in a 2D camera ("engine.Mesh2D").
struct Mesh2D {
  asset::MeshRef Mesh;
  asset::TextureRef Texture;
  asset::MaterialRef Material;
  mathx::Color Tint;
  int32_t Layer;
  int32_t Order;
  static void vorn_fields(schema::FieldList<Mesh2D>& f);
};

Mesh2D DefaultMesh2D();

// ---- node operations ---------------------------------------------------------------------

// The material of the node's SpriteRenderer, else of its Mesh2D.
core::errs::Result<std::shared_ptr<render::material::Material>> NodeMaterial(scene::Scene& s, scene::NodeHandle n);
core::errs::Status AssignMaterial(scene::Scene& s, scene::NodeHandle n, core::ids::AssetID id);
core::errs::Status SetMaterialParameter(scene::Scene& s, scene::NodeHandle n, std::string_view name,
                                        const schema::Value& v);
core::errs::Result<schema::Value> GetMaterialParameter(scene::Scene& s, scene::NodeHandle n, std::string_view name);
bool ResetMaterialParameter(scene::Scene& s, scene::NodeHandle n, std::string_view name);

// The bound-property resolver of "engine.MaterialOverride": a parameter by name.
core::errs::Result<scene::BoundProperty> resolveMaterialProperty(scene::Scene& s, scene::NodeHandle n,
                                                                 std::string_view key);

std::vector<engine::problems::Diagnostic> validateOverrides(const engine::module::ValidateContext& ctx,
                                                            const MaterialOverride& mo);
std::vector<engine::problems::Diagnostic> validateMeshMaterial(const engine::module::ValidateContext& ctx,
                                                               const Mesh2D& m);

}  // namespace vorn::modules::render2d
