// The material share of the module's registration: the "vorn/material" script library,
// the parameter kinds and record, Mesh2D, MaterialOverride with its typed script methods
// and the bound properties that address a node's material parameters by name.
#include <limits>

#include "vorn/asset/builtin_material.hpp"
#include "vorn/engine/module/component.hpp"
#include "vorn/engine/module/declare.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/module/script_surface.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/modules/render2d/material.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/native.hpp"
#include "vorn/script/bind/asset_ref.hpp"
#include "vorn/script/bind/func.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/bind/structs.hpp"

namespace vorn::modules::render2d {

namespace errs = vorn::core::errs;
namespace module = vorn::engine::module;
namespace bind = vorn::script::bind;

namespace matmod_detail {

// A shader asset as scripts carry it.
struct ShaderAsset {
  // The only state of the reference: the accessors below read and replace this id without loading
  // or checking anything.
  core::ids::AssetID ID;
  std::string_view AssetKind() const { return "shader"; }
  core::ids::AssetID AssetRefID() const { return ID; }
  void SetAssetRefID(core::ids::AssetID id) { ID = id; }
};

// Handed to bind::Struct by address, so the lanes that scripts see are listed here and not on the
// math type.
void listVec4(schema::FieldList<mathx::Vec4>& f) {
  VORN_FIELD(X);
  VORN_FIELD(Y);
  VORN_FIELD(Z);
  VORN_FIELD(W);
}

// Adds the value type and free functions of the script library. They work on references and ids,
// so no material has to be loaded to name or assign one.
void installMaterialScript(bind::Module& b) {
  bind::Struct<mathx::Vec4>(b, "Vec4", &listVec4,
                            bind::Doc("Four numeric lanes, with no color-space conversion."));
  bind::Func1<std::string, asset::MaterialRef>(
      b, "Builtin",
      [](bind::Ctx& c, std::string name) {
        asset::MaterialRef r{};
        // An unknown name records a failure on the context and still returns r, whose id is then
        // the value-initialised one; the failure, not the result, tells the script what went
        // wrong.
        if (auto id = asset::BuiltinMaterialNamed(name)) r.ID = *id;
        else c.Fail("unknown built-in material " + name);
        return r;
      },
      bind::Doc("Builtin returns Unlit (Default), Additive, Flash, Dissolve, Outline or PixelSnap. Lit belongs to the "
                "lighting module."),
      bind::Params("name"));
  bind::Func1<std::string, ShaderAsset>(
      b, "Shader",
      [](bind::Ctx& c, std::string name) {
        ShaderAsset r{};
        // Takes the same kind of name as Builtin but looks it up in the shader table, so the id is
        // that of a shader and cannot stand in for a material id.
        if (auto id = asset::BuiltinShaderNamed(name)) r.ID = *id;
        else c.Fail("unknown built-in shader " + name);
        return r;
      },
      bind::Doc("Shader returns the prepared shader reference for a named built-in material."), bind::Params("name"));
  bind::Proc2<scene::NodeHandle, asset::MaterialRef>(
      b, "Assign",
      [](bind::Ctx& c, scene::NodeHandle n, asset::MaterialRef m) {
        // The context may carry no scene; it is tested before the dereference below and reported
        // with the text AssignMaterial uses for a node without a renderer.
        if (!c.Scene) {
          c.Fail("node has no compatible material renderer");
          return;
        }
        // Success means the reference was stored, not that it resolves or has the right domain.
        // Those two are reported by the component validators.
        if (auto ok = AssignMaterial(*c.Scene, n, m.ID); !ok) c.FailErr(ok.error());
      },
      bind::Doc("Assign changes the SpriteRenderer or Mesh2D material reference in this world."),
      bind::Params("node", "material"), bind::Example("material.Assign(node, material.Builtin(\"Flash\"))"));
}

// Shared end of the typed setters. It works from c.Recv, the node, rather than the component
// pointer the methods receive, because SetMaterialParameter looks up both the material and the
// override itself.
void setParam(bind::Ctx& c, std::string_view name, const schema::Value& v) {
  if (!c.Scene) return c.Fail("node has no compatible material renderer");
  if (auto ok = SetMaterialParameter(*c.Scene, c.Recv, name, v); !ok) c.FailErr(ok.error());
}

// The effective value when it has the kind the method reads; records the failure.
bool getParam(bind::Ctx& c, std::string_view name, schema::Kind want, std::string_view word, schema::Value& out) {
  if (!c.Scene) {
    c.Fail("node has no compatible material renderer");
    return false;
  }
  // Gives the override's value if there is one, otherwise the shared material's, so the getters do
  // not depend on an explicit value being stored.
  auto v = GetMaterialParameter(*c.Scene, c.Recv, name);
  if (!v) {
    c.FailErr(v.error());
    return false;
  }
  // out is filled before the kind is tested, so after a mismatch it holds a value of another kind.
  // Callers must look at the returned bool before reading a member.
  out = std::move(*v);
  if (out.Kind != want) {
    c.Fail("material parameter is not " + std::string(word));
    return false;
  }
  return true;
}

void declareOverrideMethods(module::ComponentBuilder<MaterialOverride>& b) {
  using MO = MaterialOverride;
  using K = schema::Kind;
  // In each setter the method, not the parameter, fixes the value kind, and parameterFromValue
  // then demands an exact match. SetInt on a float parameter therefore fails, as does SetVec4 on a
  // parameter with the color hint, which needs SetColor.
  b.Proc2<std::string, float>(
       "SetFloat",
       [](bind::Ctx& c, MO*, std::string n, float v) { setParam(c, n, {.Kind = K::Float32, .F = double(v)}); },
       bind::Doc("Sets an instance float parameter on this node. Type mismatch leaves its previous value unchanged."))
      .Proc2<std::string, int64_t>(
          "SetInt",
          [](bind::Ctx& c, MO*, std::string n, int64_t v) {
            // Script integers are 64 bits wide. Checking here stops 2147483648 before any material
            // lookup, and the value goes on unshortened.
            if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
              return c.Fail("material integer is outside int32 range");
            setParam(c, n, {.Kind = K::Int32, .I = v});
          },
          bind::Doc("Sets an exact signed int32 instance parameter. Values outside the int32 range are rejected."))
      .Proc2<std::string, bool>(
          "SetBool", [](bind::Ctx& c, MO*, std::string n, bool v) { setParam(c, n, {.Kind = K::Bool, .I = v ? 1 : 0}); },
          bind::Doc("Sets an instance bool parameter on this node."))
      .Proc2<std::string, mathx::Vec2>(
          "SetVec2", [](bind::Ctx& c, MO*, std::string n, mathx::Vec2 v) { setParam(c, n, {.Kind = K::Vec2, .V = v}); },
          bind::Doc("Sets an instance vec2 parameter on this node."))
      .Proc2<std::string, mathx::Vec3>(
          "SetVec3",
          [](bind::Ctx& c, MO*, std::string n, mathx::Vec3 v) { setParam(c, n, {.Kind = K::Vec3, .V3 = v}); },
          bind::Doc("Sets an instance vec3 parameter on this node."))
      .Proc2<std::string, mathx::Vec4>(
          "SetVec4",
          [](bind::Ctx& c, MO*, std::string n, mathx::Vec4 v) { setParam(c, n, {.Kind = K::Vec4, .V4 = v}); },
          bind::Doc("Sets four numerical instance lanes using material.Vec4 without color conversion."))
      .Proc2<std::string, mathx::Color>(
          "SetColor",
          [](bind::Ctx& c, MO*, std::string n, mathx::Color v) { setParam(c, n, {.Kind = K::Color, .C = v}); },
          bind::Doc("Sets a linear Color instance parameter declared with the color hint."))
      .Method1<std::string, bool>(
          "Reset",
          [](bind::Ctx& c, MO*, std::string n) { return c.Scene && ResetMaterialParameter(*c.Scene, c.Recv, n); },
          bind::Doc("Removes the explicit instance value and inherits the shared material value. Returns whether an "
                    "explicit value existed."))
      .Method1<std::string, float>(
          "GetFloat",
          [](bind::Ctx& c, MO*, std::string n) {
            schema::Value v;
            // After a failure the result is 0, the same as a real zero; the failure recorded on
            // the context is what sets them apart. The other getters follow this pattern with
            // their own empty value.
            return getParam(c, n, K::Float32, "float", v) ? float(v.F) : 0.0f;
          },
          bind::Doc("Reads the effective float after shader default, material value and node override."))
      .Method1<std::string, int64_t>(
          "GetInt",
          [](bind::Ctx& c, MO*, std::string n) -> int64_t {
            schema::Value v;
            // Reads the integer member and not a float lane, so large values such as 16777217 come
            // back exactly.
            return getParam(c, n, K::Int32, "int", v) ? v.I : 0;
          },
          bind::Doc("Reads the exact signed int32 effective parameter."))
      .Method1<std::string, bool>(
          "GetBool",
          [](bind::Ctx& c, MO*, std::string n) {
            schema::Value v;
            // Bools travel in the integer member as 0 or 1. The test order keeps v.I from being
            // read after a failed lookup.
            return getParam(c, n, K::Bool, "bool", v) && v.I != 0;
          },
          bind::Doc("Reads the effective bool parameter."))
      .Method1<std::string, mathx::Vec2>(
          "GetVec2",
          [](bind::Ctx& c, MO*, std::string n) {
            schema::Value v;
            return getParam(c, n, K::Vec2, "vec2", v) ? v.V : mathx::Vec2{};
          },
          bind::Doc("Reads the effective vec2 parameter."))
      .Method1<std::string, mathx::Vec3>(
          "GetVec3",
          [](bind::Ctx& c, MO*, std::string n) {
            schema::Value v;
            return getParam(c, n, K::Vec3, "vec3", v) ? v.V3 : mathx::Vec3{};
          },
          bind::Doc("Reads the effective vec3 parameter."))
      .Method1<std::string, mathx::Vec4>(
          "GetVec4",
          [](bind::Ctx& c, MO*, std::string n) {
            schema::Value v;
            // A parameter with the color hint reports the kind Color and is refused here, though
            // it has four lanes too; GetColor reads it.
            return getParam(c, n, K::Vec4, "vec4", v) ? v.V4 : mathx::Vec4{};
          },
          bind::Doc("Reads four numerical effective lanes as material.Vec4, without color conversion."))
      .Method2<std::string, int64_t, float>(
          "GetVec4Lane",
          [](bind::Ctx& c, MO*, std::string n, int64_t lane) {
            if (!c.Scene) {
              c.Fail("node has no compatible material renderer");
              return 0.0f;
            }
            // Calls GetMaterialParameter directly so that kind and lane can share one message
            // below, while an unknown name still reports its own error first.
            auto v = GetMaterialParameter(*c.Scene, c.Recv, n);
            if (!v) {
              c.FailErr(v.error());
              return 0.0f;
            }
            // The cast lets one comparison cover both ends: lane -1 becomes 18446744073709551615
            // and fails just as 4 does. It must stay ahead of the array access.
            if (v->Kind != K::Vec4 || uint64_t(lane) >= 4) {
              c.Fail("GetVec4Lane needs a vec4 parameter and a lane from 0 through 3");
              return 0.0f;
            }
            // The lanes are named members, so they are copied into an array that the checked index
            // can address.
            const float l[4] = {v->V4.X, v->V4.Y, v->V4.Z, v->V4.W};
            return l[lane];
          },
          bind::Doc("Reads one lane from an ordinary vec4 parameter. The lane index must be from 0 through 3."))
      .Method1<std::string, mathx::Color>(
          "GetColor",
          [](bind::Ctx& c, MO*, std::string n) {
            schema::Value v;
            return getParam(c, n, K::Color, "color", v) ? v.C : mathx::Color{};
          },
          bind::Doc("Reads the effective linear Color of a parameter declared with the color hint."));
}

}  // namespace matmod_detail

// Works from the parts up: the enum, the record that has a field of that enum, then the
// components, and last the bound properties of MaterialOverride. The first error ends the
// function, and nothing here undoes the steps already taken.
errs::Status registerMaterials(module::Registry& r) {
  // Without script bindings the library is skipped, while the types below are still registered.
  if (r.Bindings()) matmod_detail::installMaterialScript(r.ScriptModule("vorn/material"));
  // Each number must equal the ParamKind value its name stands for, so a change to the order of
  // that shader enum has to be repeated here.
  if (auto ok = module::Enum<ParamKind>(r, "engine.MaterialParameterKind",
                                        {{"float", 0}, {"int", 1}, {"bool", 2}, {"vec2", 3}, {"vec3", 4}, {"vec4", 5},
                                         {"texture", 6}});
      !ok)
    return ok;
  if (auto ok = module::Struct<MaterialParameter>(r, schema::Name("engine.MaterialParameter")); !ok) return ok;

  auto mesh = module::Component<Mesh2D>(
      r, schema::Name("engine.Mesh2D"), schema::Space(schema::SpaceKind::TwoD),
      schema::Doc("Draws the standard mesh vertex layout in a 2D camera with a compatible Mesh2D material."),
      schema::FieldDoc("material", "Shared material asset. The shader domain must be mesh2d."),
      schema::FieldDoc("mesh", "Mesh asset with the standard position, normal, UV and vertex color layout."),
      schema::FieldDoc("texture", "Main texture sampled in mesh UV coordinates. Empty uses white."),
      schema::FieldDoc("tint", "Linear color multiplied with the texture; alpha controls transparency."),
      schema::FieldDoc("layer", "Visual layer for this 2D mesh."),
      schema::FieldDoc("order", "Painter order among sprites and meshes in the same layer; higher values draw later."));
  // The validator dereferences its component pointer, so it relies on being called with an
  // existing Mesh2D.
  mesh.Category("Rendering")
      .Display("Mesh 2D")
      .Icon("comp.mesh")
      .Default(DefaultMesh2D)
      .Validate([](const module::ValidateContext& ctx, Mesh2D* m) { return validateMeshMaterial(ctx, *m); })
      .Template("Mesh 2D");
  // The builder calls chain and return no status of their own, so errors are picked up here, once
  // the whole declaration is done.
  if (mesh.Err()) return std::unexpected(mesh.Err());

  // The "eight" in the text below is written by hand and has to follow MaxExplicitParameters if
  // that changes.
  auto mo = module::Component<MaterialOverride>(
      r, schema::Name("engine.MaterialOverride"), schema::Space(schema::SpaceKind::TwoD),
      schema::Doc("Overrides up to eight numeric shader parameters on this node. Removed parameters remain in the "
                  "values list."),
      schema::FieldDoc("values", "Explicit typed values. Absent values inherit the shared material; removed shader "
                                 "fields remain serialized."));
  // The two required components are the ones NodeMaterial searches; on a node with neither, no
  // material would be found and the override would have nothing to apply to.
  mo.Category("Rendering")
      .Display("Material Override")
      .Icon("comp.sprite")
      .RequiresOneOf("engine.SpriteRenderer", "engine.Mesh2D")
      .Validate([](const module::ValidateContext& ctx, MaterialOverride* m) { return validateOverrides(ctx, *m); })
      .ScriptNone();
  // Comes before the error test so that a failure while declaring the script methods is seen there
  // as well.
  matmod_detail::declareOverrideMethods(mo);
  if (mo.Err()) return std::unexpected(mo.Err());
  // The name has to match the one the component was registered under above. From then on a
  // parameter name on this component is turned into a binding by resolveMaterialProperty, and this
  // status is the result of the whole function.
  return r.Types()->RegisterBoundProperties("engine.MaterialOverride", resolveMaterialProperty);
}

}  // namespace vorn::modules::render2d
