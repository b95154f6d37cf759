/*
 * Checks and stores effect descriptors, then compiles stacks of instances into plans against them.
 * Register makes sure that a descriptor's fields fit the four vectors and that its defaults pack.
 * The build compiles enabled instances in stack order, overlaying stored parameters on those
 * defaults, and records one status per instance plus a pass for those that run. UpdateParameters
 * repacks one instance through the same compile step and asks for a rebuild when the list of
 * passes would change. Passes point at descriptors owned by the registry, so it must outlive the
 * plans built from it.
 */
#include <algorithm>
#include <cmath>

#include "vorn/core/strs/strs.hpp"
#include "vorn/render/material/material.hpp"
#include "vorn/render/postfx/postfx.hpp"

namespace vorn::render::postfx {

namespace errs = core::errs;
namespace strs = core::strs;

namespace {

std::string_view postfxTrim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The kind's name as messages print it: its GLSL name, "float" outside the table.
std::string_view postfxKindName(Kind k) { return shader::GLSL(k); }

int postfxLanes(Kind k) {
  switch (k) {
    case Kind::Vec2:
      return 2;
    case Kind::Vec3:
      return 3;
    case Kind::Vec4:
      return 4;
    case Kind::Sampler2D:
      return 0;
    default:
      return 1;
  }
}

bool postfxMaterialSceneLinear(const material::Material* m) {
  return m != nullptr && m->Shader() != nullptr && m->Shader()->Domain == shader::Domain::Postfx &&
         (m->Shader()->Features & shader::FeatureSceneLinear) != 0;
}

}  // namespace

// ---- fields ------------------------------------------------------------------------------

errs::Error Field::pack(const Parameter& v, Params& p) const {
  if (v.Kind != Kind)
    return errs::Plain("parameter " + Name + " requires " + std::string(postfxKindName(Kind)) + ", got " +
                       std::string(postfxKindName(v.Kind)));
  const int n = postfxLanes(Kind);
  std::array<float, 4> lanes{};
  if (Kind == Kind::Int) {
    // Uniforms are floats, so an integer must survive the round trip: 16777217 becomes 16777216
    // and is refused. The comparison widens to int64 because 2147483647 rounds up to 2147483648,
    // which an int32 cannot hold.
    const float f = float(v.Integer);
    if (double(f) != double(v.Integer) || int64_t(f) != int64_t(v.Integer))
      return errs::Plain("parameter " + Name + " cannot represent " + std::to_string(v.Integer) + " in a pass uniform");
    lanes[0] = f;
  } else if (Kind == Kind::Bool) {
    lanes[0] = v.Boolean ? 1.0f : 0.0f;
  } else {
    lanes = {v.Value.X, v.Value.Y, v.Value.Z, v.Value.W};
  }
  for (int i = 0; i < n; ++i) {
    const float x = lanes[size_t(i)];
    // Finiteness has to be tested on its own: NaN compares false with both bounds and would pass
    // them. The bounds are inclusive and apply to each lane.
    if (!std::isfinite(x) || (Bounded && (x < Min || x > Max)))
      return errs::Plain("parameter " + Name + " has invalid value " + strs::FormatFloat32(x));
  }
  // An unpacked field does not know its index and falls back to slot 0 here; compile and Register
  // therefore pack a copy with the index filled in. A packed slot must already be 0 to 3, which
  // Register enforces.
  const int slot = Packed ? Slot : 0, lane = Packed ? Lane : 0;
  for (int i = 0; i < n && lane + i < 4; ++i) p[size_t(slot)][size_t(lane + i)] = lanes[size_t(i)];
  return {};
}

errs::Error Field::Validate(const Parameter& p) const {
  if (p.Name != Name) return errs::Plain("expected parameter " + Name + ", got " + strs::Quote(p.Name));
  Params scratch{};
  return pack(p, scratch);
}

// ---- descriptors and passes -----------------------------------------------------------

Phase Descriptor::PhaseFor(const Instance& in, MaterialSource* src) const {
  if (UsesMaterial && !in.Material.ID.IsZero() && src != nullptr && postfxMaterialSceneLinear(src->Material(in.Material.ID)))
    return PhaseSceneLinear;
  return Phase;
}

Phase Pass::Phase() const {
  if (Descriptor == nullptr) return PhaseSceneLinear;
  if (Descriptor->UsesMaterial && postfxMaterialSceneLinear(Material)) return PhaseSceneLinear;
  return Descriptor->Phase;
}

// Works on a local pass and assigns out only at the end, so a failure leaves it empty, not half
// filled. The result keeps a pointer to d, which must outlive it. Messages carry no instance name;
// the build adds it.
errs::Error compile(const Descriptor& d, const Instance& in, MaterialSource* src, Pass& out) {
  out = Pass{};
  Pass p;
  p.Descriptor = &d;
  p.InstanceID = in.InstanceID;
  p.LUTID = in.LUT.ID;
  p.MaterialID = in.Material.ID;
  if ((!in.LUT.ID.IsZero() && !d.LUT) || (!in.Material.ID.IsZero() && !d.UsesMaterial))
    return errs::Plain("unexpected effect asset reference");
  if (d.UsesMaterial) {
    if (in.Material.ID.IsZero()) return errs::Plain("assign a postfx material");
    if (src != nullptr) p.Material = src->Material(in.Material.ID);
  }
  // Field indices: a field's slot is its index unless packed.
  auto place = [&](const Field& f, size_t index, const Parameter& v) {
    Field g = f;
    if (!g.Packed) {
      g.Packed = true;
      g.Slot = int(index);
      g.Lane = 0;
    }
    return g.pack(v, p.Params);
  };
  // Defaults go in first, so a parameter missing from a stored instance keeps its default.
  for (size_t i = 0; i < d.Fields.size(); ++i)
    if (auto e = place(d.Fields[i], i, d.Fields[i].Default)) return e;
  std::vector<bool> seen(d.Fields.size(), false);
  for (const Parameter& v : in.Parameters) {
    size_t at = d.Fields.size();
    for (size_t i = 0; i < d.Fields.size(); ++i)
      if (d.Fields[i].Name == v.Name) at = i;
    if (at == d.Fields.size()) return errs::Plain("unknown parameter " + strs::Quote(v.Name));
    if (seen[at]) return errs::Plain("duplicate parameter " + strs::Quote(v.Name));
    seen[at] = true;
    if (auto e = place(d.Fields[at], at, v)) return e;
  }
  out = std::move(p);
  return {};
}

// Without a hook an effect is never neutral. With a LUT assigned, slot 0 lane 2 must also be 0;
// that lane is fixed here, so a descriptor that takes a LUT and has a Neutral hook must put its
// LUT strength there.
bool neutral(const Descriptor& d, const Pass& p) {
  if (d.Neutral == nullptr) return false;
  const bool n = d.Neutral(p.Params);
  if (d.LUT && !p.LUTID.IsZero()) return n && p.Params[0][2] == 0;
  return n;
}

// ---- the registry -------------------------------------------------------------------------

errs::Error Registry::Register(const Descriptor& src) {
  // Checks and completions happen on a copy that is stored only at the end, so a refused
  // descriptor leaves the registry unchanged.
  Descriptor d = src;
  if (postfxTrim(d.ID).empty() || postfxTrim(d.Label).empty() || postfxTrim(d.Fragment).empty() || d.Version < 1 ||
      d.Phase > PhaseDisplayLinear || d.Alpha > AlphaResample)
    return errs::Plain("postfx: invalid descriptor " + strs::Quote(d.ID));
  if (byID_.contains(d.ID)) return errs::Plain("postfx: duplicate effect type " + strs::Quote(d.ID));
  if (d.Fields.size() > 16 || d.HalfPasses.size() > 4 || (d.LUT && !d.HalfPasses.empty()))
    return errs::Plain("postfx: " + d.ID + " exceeds pass parameter capacity");
  d.half.clear();
  for (size_t i = 0; i < d.HalfPasses.size(); ++i) {
    if (postfxTrim(d.HalfPasses[i]).empty()) return errs::Plain("empty auxiliary pass");
    // Half passes have no fields of their own and are reached through the parent's list, not
    // through Lookup.
    Descriptor h;
    h.ID = d.ID + ".half." + std::to_string(i);
    h.Label = h.ID;
    h.Version = d.Version;
    h.Phase = d.Phase;
    h.Alpha = d.Alpha;
    h.Fragment = d.HalfPasses[i];
    d.half.push_back(std::move(h));
  }
  std::array<std::array<bool, 4>, 4> used{};
  for (size_t i = 0; i < d.Fields.size(); ++i) {
    Field& f = d.Fields[i];
    if (f.Name.empty() || f.Kind >= Kind::Sampler2D ||
        (f.Bounded && (!std::isfinite(f.Min) || !std::isfinite(f.Max) || f.Min > f.Max)))
      return errs::Plain("postfx: " + d.ID + " has invalid or unsupported field " + strs::Quote(f.Name));
    // An unpacked field starts at lane 0 of the slot given by its index, so a fifth one lands on
    // slot 4 and fails; a vec3 at lane 2 would end past lane 3 and fails too.
    const int slot = f.Packed ? f.Slot : int(i), lane = f.Packed ? f.Lane : 0;
    const int n = postfxLanes(f.Kind);
    if (slot < 0 || slot > 3 || lane < 0 || lane + n > 4) return errs::Plain("invalid packing for " + f.Name);
    for (int k = 0; k < n; ++k)
      if (used[size_t(slot)][size_t(lane + k)]) return errs::Plain("overlapping packing for " + f.Name);
    for (size_t j = 0; j < i; ++j)
      if (d.Fields[j].Name == f.Name) return errs::Plain("postfx: " + d.ID + " has duplicate field " + strs::Quote(f.Name));
    for (int k = 0; k < n; ++k) used[size_t(slot)][size_t(lane + k)] = true;
    // A descriptor need only give the default's value. NewInstance copies these defaults into
    // instances, so name and kind must match the field.
    f.Default.Name = f.Name;
    f.Default.Kind = f.Kind;
    Field g = f;
    g.Packed = true;
    g.Slot = slot;
    g.Lane = lane;
    Params scratch{};
    if (auto e = g.pack(f.Default, scratch)) return errs::Plain("postfx: " + d.ID + " default: " + e.Text(), e);
  }
  // The heap allocation keeps the descriptor's address fixed, so list_, Lookup results and passes
  // can hold plain pointers. list_ preserves registration order, which the map, sorted by ID, does
  // not.
  auto owned = std::make_unique<Descriptor>(std::move(d));
  const Descriptor* at = owned.get();
  byID_.emplace(at->ID, std::move(owned));
  list_.push_back(at);
  return {};
}

const Descriptor* Registry::Lookup(std::string_view typeID) const {
  auto it = byID_.find(typeID);
  return it == byID_.end() ? nullptr : it->second.get();
}

std::vector<Descriptor> Registry::Descriptors() const {
  std::vector<Descriptor> out;
  for (const Descriptor* d : list_) out.push_back(*d);
  return out;
}

errs::Result<Instance> Registry::NewInstance(std::string_view typeID, std::string_view instanceID) const {
  const Descriptor* d = Lookup(typeID);
  if (d == nullptr) return std::unexpected(errs::Plain("postfx: unknown effect type " + strs::Quote(typeID)));
  if (postfxTrim(instanceID).empty()) return std::unexpected(errs::Plain("postfx: empty instance ID"));
  Instance in{};
  in.TypeID = std::string(typeID);
  in.InstanceID = std::string(instanceID);
  in.Version = d->Version;
  in.Enabled = !d->UsesMaterial;
  for (const Field& f : d->Fields) in.Parameters.push_back(f.Default);
  return in;
}

// Judges instances in order and pushes one status for each, so States[i] belongs to instances[i].
// The loop goes on after a failure to give later instances a state too, and the first error is
// returned.
errs::Error Registry::BuildWithMaterials(Plan& plan, bool stackEnabled, const std::vector<Instance>& instances,
                                         const Profile& profile, MaterialSource* src) const {
  plan.Passes.clear();
  plan.States.clear();
  Phase watermark = PhaseSceneLinear;
  errs::Error first;
  for (size_t i = 0; i < instances.size(); ++i) {
    const Instance& in = instances[i];
    Status st;
    st.TypeID = in.TypeID;
    st.InstanceID = in.InstanceID;
    const Descriptor* d = Lookup(in.TypeID);
    if (d != nullptr) st.Phase = d->PhaseFor(in, src);
    auto fail = [&](errs::Error e) {
      st.State = StateInvalid;
      st.Reason = e.Text();
      if (!first) first = e;
    };
    bool duplicate = false;
    // The scan covers disabled instances as well, so a duplicate ID fails even when the stack is
    // off.
    for (size_t j = 0; j < i; ++j) duplicate = duplicate || instances[j].InstanceID == in.InstanceID;
    if (postfxTrim(in.TypeID).empty() || postfxTrim(in.InstanceID).empty()) {
      fail(errs::Plain("postfx: missing type or instance ID at index " + std::to_string(i)));
    } else if (duplicate) {
      fail(errs::Plain("postfx: duplicate instance ID " + strs::Quote(in.InstanceID)));
    } else if (!stackEnabled || !in.Enabled) {
      // Version and parameters of a disabled instance go unchecked, so a stack naming an unknown
      // type still builds while that instance is off.
      st.State = d == nullptr ? StateUnavailable : StateSkipped;
      st.Reason = d == nullptr ? "effect type unavailable (disabled)" : "disabled";
    } else if (d == nullptr) {
      fail(errs::Plain("postfx: " + in.InstanceID + " requires unavailable effect " + strs::Quote(in.TypeID)));
    } else if (in.Version != d->Version) {
      fail(errs::Plain("postfx: " + in.InstanceID + " (" + in.TypeID + "): schema version " + std::to_string(in.Version) +
                       ", expected " + std::to_string(d->Version)));
    } else {
      Pass p;
      if (auto e = compile(*d, in, src, p)) {
        fail(errs::Plain("postfx: " + in.InstanceID + " (" + in.TypeID + "): " + e.Text(), e));
      } else if (st.Phase < watermark) {
        fail(errs::Plain("postfx: " + in.InstanceID + " (" + in.TypeID + ") crosses the display-linear phase boundary"));
      } else {
        // Raised before the skip, neutral and output tests, so reaching neutral values or turning
        // on reduced motion cannot change whether the order is valid.
        watermark = st.Phase;
        if (profile.ReducedMotion && d->MotionBypass) {
          st.State = StateSkipped;
          st.Reason = "reduced motion";
        } else if (neutral(*d, p)) {
          st.State = StateNeutral;
          st.Reason = "neutral parameters";
        } else if (profile.LinearOutput && st.Phase == PhaseDisplayLinear) {
          st.State = StateIncompatible;
          st.Reason = "display effect requires a display output";
        } else if (profile.Transparent && d->Alpha == AlphaOpaque) {
          st.State = StateIncompatible;
          st.Reason = "effect requires an opaque output";
        } else {
          st.State = StateActive;
          st.passIndex = int(plan.Passes.size());
          plan.Passes.push_back(std::move(p));
        }
      }
    }
    plan.States.push_back(std::move(st));
  }
  // Only failures empty the list, not incompatible effects. Active states keep their passIndex
  // afterwards, so it must be checked against the size of Passes before use.
  if (first) plan.Passes.clear();
  return first;
}

errs::Error Registry::Validate(const std::vector<Instance>& instances) const {
  Plan scratch;
  return Build(scratch, true, instances, {});
}

errs::Error Registry::ValidateForOutput(bool stackEnabled, const std::vector<Instance>& instances,
                                        const Profile& profile) const {
  Plan scratch;
  if (auto e = Build(scratch, stackEnabled, instances, profile)) return e;
  return scratch.CheckOutput();
}

errs::Error Plan::CheckOutput() const {
  for (const Status& s : States)
    if (s.State == StateIncompatible) return errs::Plain("postfx: " + s.InstanceID + " (" + s.TypeID + "): " + s.Reason);
  return {};
}

bool Plan::UpdateParameters(size_t status, const Descriptor& d, const Instance& in) {
  if (status >= States.size()) return false;
  const Status& s = States[status];
  // A disabled or unavailable instance has no pass, so there is nothing to write. A skipped
  // instance that is now enabled falls through to the next test, which asks for a rebuild.
  if (s.State == StateUnavailable || (s.State == StateSkipped && !in.Enabled)) return true;
  if (s.State != StateActive && s.State != StateNeutral) return false;
  Pass p;
  // Compiled without a material source, so p.Material is null; only Params may be copied into the
  // existing pass below. A changed LUT or material reference is not picked up here and needs a
  // rebuild.
  if (compile(d, in, nullptr, p)) return false;
  // Crossing between neutral and active adds or removes a pass, which shifts later indices, so the
  // plan must be rebuilt.
  if (neutral(d, p) != (s.State == StateNeutral)) return false;
  if (s.State == StateNeutral) return true;
  if (s.passIndex < 0 || size_t(s.passIndex) >= Passes.size()) return false;
  Passes[size_t(s.passIndex)].Params = p.Params;
  return true;
}

std::unique_ptr<Registry> NewRegistry() {
  auto r = std::make_unique<Registry>();
  // A built-in that is refused is a programming error, so it throws instead of returning a
  // registry with effects missing.
  for (const Descriptor& d : Builtins())
    if (auto e = r->Register(d)) throw errs::Panic("postfx: built-in effect " + d.ID + " does not register: " + e.Text());
  return r;
}

}  // namespace vorn::render::postfx
