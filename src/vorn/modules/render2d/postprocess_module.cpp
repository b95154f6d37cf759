// The post-processing share of the module's registration: the effect registry as a
// service and its completion with other modules' effect types, the effect and parameter
// records, the PostProcess component with its keyed script setters and its check, and
// the "instanceID:Field" property paths.
#include <limits>

#include "vorn/engine/module/component.hpp"
#include "vorn/engine/module/declare.hpp"
#include "vorn/engine/module/provision.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/module/script_surface.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/modules/render2d/postprocess.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/native.hpp"
#include "vorn/script/bind/func.hpp"

namespace vorn::modules::render2d {

namespace errs = vorn::core::errs;
namespace module = vorn::engine::module;
namespace bind = vorn::script::bind;
namespace postfx = vorn::render::postfx;

namespace ppmod_detail {

// The shared routine of the keyed setters.
void setKeyed(bind::Ctx& c, const postfx::Registry& reg, PostProcess* pp, std::string_view key,
              const schema::Value& v) {
  // The first colon splits the key: "v:Intensity" gives instance "v" and field "Intensity", and a
  // further colon would stay inside the field name. A key without a colon is taken whole as the
  // instance ID with an empty field, so a bare "v" can pass the instance lookup and still end in
  // the parameter error at the bottom.
  const size_t colon = key.find(':');
  const std::string_view inst = colon == std::string_view::npos ? key : key.substr(0, colon);
  const std::string_view field = colon == std::string_view::npos ? std::string_view() : key.substr(colon + 1);
  postfx::Instance* in = pp->Effect(inst);
  // This message quotes only the instance ID, while the last one quotes the whole key, so a script
  // author can tell which half did not resolve.
  if (!in) return c.Fail("PostProcess instance " + core::strs::Quote(inst) + " is unresolved");
  const postfx::Descriptor* d = reg.Lookup(in->TypeID);
  // Fields are searched only when the instance carries the schema version of the registered
  // descriptor, since a field of the same name may differ between versions. An unregistered type
  // and a version mismatch both fall through to the parameter error.
  if (d && d->Version == in->Version)
    for (const postfx::Field& f : d->Fields)
      if (f.Name == field) {
        // The kind and range checks are left to SetEffectValue, and its own error is passed to the
        // script. The return covers both outcomes, so a refused value is not also reported as an
        // unresolved parameter.
        if (auto ok = SetEffectValue(*in, f, v); !ok) c.FailErr(ok.error());
        return;
      }
  c.Fail("PostProcess parameter " + core::strs::Quote(key) + " is unresolved");
}

// Each typed setter wraps its argument in a schema value of one fixed kind and leaves the rest to
// setKeyed. The script has to pick the setter of the field's kind, because SetEffectValue does not
// convert: it refuses even a Float64 for a Float32 field.
void declareMethods(module::ComponentBuilder<PostProcess>& b, std::shared_ptr<postfx::Registry> reg) {
  using K = schema::Kind;
  using PP = PostProcess;
  // The setters call through this raw pointer and capture the shared pointer beside it. That
  // second capture looks idle but keeps the registry alive as long as the closure, so it must not
  // be dropped.
  const postfx::Registry* rp = reg.get();
  b.Proc2<std::string, bool>(
       "SetEffectEnabled",
       [](bind::Ctx& c, PP* pp, std::string id, bool on) {
         // Needs neither descriptor nor version, so an effect can be switched even when its
         // parameters no longer resolve.
         if (postfx::Instance* in = pp->Effect(id)) in->Enabled = on;
         else c.Fail("PostProcess instance not found: " + id);
       },
       bind::Doc("Enables or disables an effect by its stable instance ID."))
      .Proc2<std::string, float>(
          "SetFloat",
          [reg, rp](bind::Ctx& c, PP* pp, std::string k, float v) {
            setKeyed(c, *rp, pp, k, {.Kind = K::Float32, .F = double(v)});
          },
          bind::Doc("Sets a float parameter using instanceID:Field, without changing any shared material."))
      .Proc2<std::string, mathx::Vec2>(
          "SetVec2",
          [reg, rp](bind::Ctx& c, PP* pp, std::string k, mathx::Vec2 v) {
            setKeyed(c, *rp, pp, k, {.Kind = K::Vec2, .V = v});
          },
          bind::Doc("Sets a vec2 parameter using instanceID:Field."))
      .Proc2<std::string, int64_t>(
          "SetInt",
          [reg, rp](bind::Ctx& c, PP* pp, std::string k, int64_t v) {
            // Scripts pass 64-bit integers, so the range is checked before the value is labelled
            // Int32: 2147483647 passes, 2147483648 fails without touching the instance.
            if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
              return c.Fail("post effect integer is outside int32 range");
            setKeyed(c, *rp, pp, k, {.Kind = K::Int32, .I = v});
          },
          bind::Doc("Sets a signed int32 parameter by instanceID:Field."))
      .Proc2<std::string, bool>(
          "SetBool",
          [reg, rp](bind::Ctx& c, PP* pp, std::string k, bool v) {
            // A boolean travels in the integer lane as 1 or 0.
            setKeyed(c, *rp, pp, k, {.Kind = K::Bool, .I = v ? 1 : 0});
          },
          bind::Doc("Sets a boolean parameter by instanceID:Field."))
      .Proc2<std::string, mathx::Vec3>(
          "SetVec3",
          [reg, rp](bind::Ctx& c, PP* pp, std::string k, mathx::Vec3 v) {
            setKeyed(c, *rp, pp, k, {.Kind = K::Vec3, .V3 = v});
          },
          bind::Doc("Sets a vec3 parameter by instanceID:Field."))
      .Proc2<std::string, mathx::Vec4>(
          "SetVec4",
          [reg, rp](bind::Ctx& c, PP* pp, std::string k, mathx::Vec4 v) {
            setKeyed(c, *rp, pp, k, {.Kind = K::Vec4, .V4 = v});
          },
          bind::Doc("Sets a vec4 parameter by instanceID:Field."));
}

}  // namespace ppmod_detail

// The finalizer, the check, the setters and the property resolver all share the one registry
// passed in, so an effect type added by the finalizer is visible to each of them without
// registering anything again.
errs::Status registerPostProcess(module::Registry& r, std::shared_ptr<postfx::Registry> effects) {
  r.Service("render2d.postfx", engine::ServiceValue(effects));
  // Other modules' effects are collected in a finalizer rather than here, so this function does
  // not depend on those modules having provided theirs yet.
  r.Finalize([effects](module::Registry& reg) -> errs::Status {
    for (const module::Provision& p : reg.Provided("postfx.effect")) {
      // A provision must hold a pointer to a const Descriptor; another type gives null and an
      // error naming the module that provided it.
      const postfx::Descriptor* d = p.Value.Ptr<const postfx::Descriptor>();
      if (!d)
        return std::unexpected(errs::Plain("postfx.effect: expected postfx.Descriptor from " + p.Owner));
      // The first refused descriptor ends the loop with its owner's name in front of the cause;
      // descriptors registered before it stay in the registry.
      if (errs::Error err = effects->Register(*d))
        return std::unexpected(errs::Plain("post effect from " + p.Owner + ": " + err.Text(), err));
    }
    return {};
  });
  if (auto ok = module::Struct<postfx::Parameter>(
          r, schema::Name("render2d.PostParameter"),
          schema::Doc("A typed effect parameter. Missing values inherit the descriptor default."),
          schema::FieldDoc("name", "Stable descriptor field name."), schema::FieldDoc("kind", "Declared shader type."),
          schema::FieldDoc("value", "Floating-point scalar or vector lanes."),
          schema::FieldDoc("integer", "Exact integer value."), schema::FieldDoc("boolean", "Boolean value."),
          schema::FieldDoc("asset", "Referenced texture for an asset parameter."));
      !ok)
    return ok;
  if (auto ok = module::Struct<postfx::Instance>(
          r, schema::Name("render2d.PostEffect"), schema::Doc("An independently addressable effect in a camera output stack."),
          schema::FieldDoc("lut", "Optional linear data LUT strip."),
          schema::FieldDoc("material", "Material using the postfx shader domain."),
          schema::FieldDoc("typeID", "Registered effect type."),
          schema::FieldDoc("instanceID", "Stable animation and script target. Reordering preserves this ID."),
          schema::FieldDoc("enabled", "Enable this effect."),
          schema::FieldDoc("version", "Version of the effect parameter schema."),
          schema::FieldDoc("parameters", "Explicit typed values for this instance."));
      !ok)
    return ok;
  auto b = module::Component<PostProcess>(
      r, schema::Name("render2d.PostProcess"), schema::Space(schema::SpaceKind::TwoD), schema::CheckedLiterals(),
      schema::Doc("Applies an ordered effect stack after all cameras sharing this camera's logical output, before UI."),
      schema::FieldDoc("enabled", "Enable this camera's output stack. Disabled stacks do not claim the output."),
      schema::FieldDoc("effects", "Ordered effect instances. Each instance keeps its own identity and typed "
                                  "parameters."));
  b.Category("Rendering").Display("Post Process").Icon("comp.camera2d").Requires("engine.Camera2D");
  b.Default(DefaultPostProcess).Validate([effects](const module::ValidateContext& ctx, PostProcess* pp) {
    return validatePostProcess(*effects, ctx, *pp);
  });
  ppmod_detail::declareMethods(b, effects);
  // The builder calls above return no status of their own, so their error is picked up here,
  // before the property paths are registered for the component.
  if (b.Err()) return std::unexpected(b.Err());
  return r.Types()->RegisterProperties(
      "render2d.PostProcess", [effects](scene::Scene& s, scene::NodeHandle n, std::string_view key)
                                  -> errs::Result<std::shared_ptr<scene::PropertyBinding>> {
        // This b is the resolved binding and hides the component builder of the same name outside
        // the lambda.
        auto b = resolvePostProperty(*effects, s, n, key);
        if (!b) return std::unexpected(b.error());
        return std::make_shared<scene::PropertyBinding>(std::move(*b));
      });
}

}  // namespace vorn::modules::render2d
