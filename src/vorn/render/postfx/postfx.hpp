// Post-processing effect types (descriptors with typed, packed parameter fields and a
// fragment function), the registry of them, effect instances as stored in scene files,
// and the compiled plan of one output: the passes to run and, per instance, whether it
// runs and why not. Parameters pack into four vectors of four floats per pass.
//
// Rules:
//  1. Registration copies the descriptor; the registry is filled at creation and read
//     afterwards, on the main thread.
//  2. Plans keep their lists from build to build.
//  3. Hooks are plain functions of the packed parameters.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/gpu/gpu.hpp"
#include "vorn/render/shader/shader.hpp"

namespace vorn::render::material {
class Material;
}

namespace vorn::render::postfx {

using core::ids::AssetID;
using Kind = shader::Kind;  // float, int, bool, vec2, vec3, vec4 (sampler2D not for fields)
using Params = std::array<std::array<float, 4>, 4>;  // p[slot][lane]

enum Phase : uint8_t { PhaseSceneLinear = 0, PhaseDisplayLinear = 1 };
enum AlphaPolicy : uint8_t { AlphaPreserve = 0, AlphaOpaque = 1, AlphaResample = 2 };
enum State : uint8_t {
  StateActive = 0,
  StateSkipped = 1,
  StateNeutral = 2,
  StateIncompatible = 3,
  StateUnavailable = 4,
  StateInvalid = 5,
};

// References to a texture and to a material, found and rewritten by the asset tools
// like every other asset reference.
struct AssetRef {
  AssetID ID;
  std::string_view AssetKind() const { return "texture"; }
  AssetID AssetRefID() const { return ID; }
  void SetAssetRefID(AssetID id) { ID = id; }
  friend bool operator==(const AssetRef&, const AssetRef&) = default;
};
struct MaterialRef {
  AssetID ID;
  std::string_view AssetKind() const { return "material"; }
  AssetID AssetRefID() const { return ID; }
  void SetAssetRefID(AssetID id) { ID = id; }
  friend bool operator==(const MaterialRef&, const MaterialRef&) = default;
};

// A parameter value as stored in scene files.
struct Parameter {
  std::string Name;
  postfx::Kind Kind;
  core::mathx::Vec4 Value;
  int32_t Integer;
  bool Boolean;
  AssetRef Asset;
  template <class F>
  static void vorn_fields(F& f) {
    f.Field("Name", &Parameter::Name, "name");
    f.Field("Kind", &Parameter::Kind, "kind");
    f.Field("Value", &Parameter::Value, "value,omitempty");
    f.Field("Integer", &Parameter::Integer, "integer,omitempty");
    f.Field("Boolean", &Parameter::Boolean, "boolean,omitempty");
    f.Field("Asset", &Parameter::Asset, "asset,omitempty,asset=texture");
  }
};

// One effect in a camera's stack, as the post-processing component stores it.
struct Instance {
  AssetRef LUT;
  MaterialRef Material;
  std::string TypeID;
  std::string InstanceID;
  bool Enabled;
  int32_t Version;
  std::vector<Parameter> Parameters;
  template <class F>
  static void vorn_fields(F& f) {
    f.Field("LUT", &Instance::LUT, "lut,omitempty,asset=texture");
    f.Field("Material", &Instance::Material, "material,omitempty,asset=material");
    f.Field("TypeID", &Instance::TypeID, "typeID");
    f.Field("InstanceID", &Instance::InstanceID, "instanceID");
    f.Field("Enabled", &Instance::Enabled, "enabled");
    f.Field("Version", &Instance::Version, "version");
    f.Field("Parameters", &Instance::Parameters, "parameters");
  }
};

// One typed parameter of an effect type.
struct Field {
  bool Packed = false;  // Slot and Lane given; otherwise slot = the field's index, lane 0
  int Slot = 0;
  int Lane = 0;
  std::string Name;
  postfx::Kind Kind = Kind::Float;
  Parameter Default{};
  float Min = 0;
  float Max = 0;
  bool Bounded = false;

  // The parameter must name this field and pack ("expected parameter %s, got %q", …).
  core::errs::Error Validate(const Parameter& p) const;
  // Writes the parameter's lanes into p at the field's place.
  core::errs::Error pack(const Parameter& v, Params& p) const;
};

struct Descriptor;

// The hooks a descriptor may have.
using LumaThresholdFn = float (*)(const Params& p);
struct Support {
  float Pixels;
  bool Ok;
};
using AuxiliarySupportFn = Support (*)(core::mathx::Color clear, const Params& p);
using HalfReadOffsetFn = core::mathx::Vec2 (*)(int pass, const Params& p);
using NeutralFn = bool (*)(const Params& p);

// The materials a plan's custom effects come from.
class MaterialSource {
 public:
  virtual ~MaterialSource() = default;
  virtual material::Material* Material(AssetID id) = 0;  // null when not found
};

struct Descriptor {
  bool WritesAllPixels = false;
  bool PreservesOutsideAux = false;
  bool CenterAuxSample = false;
  LumaThresholdFn LumaThreshold = nullptr;
  AuxiliarySupportFn AuxiliarySupport = nullptr;
  bool LUT = false;
  bool UsesMaterial = false;
  bool MotionBypass = false;
  HalfReadOffsetFn HalfReadOffset = nullptr;
  std::vector<std::string> HalfPasses;  // fragment texts of the half-resolution passes
  std::vector<Descriptor> half;         // built at registration
  std::string ID;
  std::string Label;
  int32_t Version = 0;
  postfx::Phase Phase = PhaseSceneLinear;
  AlphaPolicy Alpha = AlphaPreserve;
  std::vector<Field> Fields;
  NeutralFn Neutral = nullptr;
  std::string Fragment;

  postfx::Phase PhaseFor(const Instance& in, MaterialSource* src) const;
  const std::vector<Descriptor>& Auxiliary() const { return half; }
};

// One compiled instance.
struct Pass {
  AssetID LUTID{};
  AssetID MaterialID{};
  gpu::Texture LUT{};  // filled by whoever resolves the plan's assets
  int64_t LUTSize = 0;
  material::Material* Material = nullptr;
  const postfx::Descriptor* Descriptor = nullptr;
  std::string InstanceID;
  postfx::Params Params{};

  postfx::Phase Phase() const;
};

struct Status {
  postfx::Phase Phase = PhaseSceneLinear;
  int passIndex = -1;
  std::string TypeID;
  std::string InstanceID;
  postfx::State State = StateActive;
  std::string Reason;
};

struct Profile {
  bool ReducedMotion = false;
  bool LinearOutput = false;
  bool Transparent = false;
};

struct Plan {
  std::vector<Pass> Passes;
  std::vector<Status> States;

  // "postfx: %s (%s): %s" for the first incompatible instance.
  core::errs::Error CheckOutput() const;
  // After one instance's parameters changed: false when the plan must be rebuilt.
  bool UpdateParameters(size_t status, const Descriptor& d, const Instance& in);
};

class Registry {
 public:
  Registry() = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  core::errs::Error Register(const Descriptor& d);
  const Descriptor* Lookup(std::string_view typeID) const;
  int64_t Revision() const { return int64_t(list_.size()); }
  std::vector<Descriptor> Descriptors() const;
  core::errs::Result<Instance> NewInstance(std::string_view typeID, std::string_view instanceID) const;
  core::errs::Error Build(Plan& plan, bool stackEnabled, const std::vector<Instance>& instances,
                          const Profile& profile) const {
    return BuildWithMaterials(plan, stackEnabled, instances, profile, nullptr);
  }
  core::errs::Error BuildWithMaterials(Plan& plan, bool stackEnabled, const std::vector<Instance>& instances,
                                       const Profile& profile, MaterialSource* src) const;
  core::errs::Error Validate(const std::vector<Instance>& instances) const;
  core::errs::Error ValidateForOutput(bool stackEnabled, const std::vector<Instance>& instances,
                                      const Profile& profile) const;

 private:
  std::map<std::string, std::unique_ptr<Descriptor>, std::less<>> byID_;
  std::vector<const Descriptor*> list_;
};

// A registry holding the seven built-in effects.
std::unique_ptr<Registry> NewRegistry();

// The built-in effects, in registration order.
std::vector<Descriptor> Builtins();

// Compiles one instance into a pass; an empty pass on failure.
core::errs::Error compile(const Descriptor& d, const Instance& in, MaterialSource* src, Pass& out);
// Whether a compiled pass leaves the image unchanged.
bool neutral(const Descriptor& d, const Pass& p);

}  // namespace vorn::render::postfx
