// "set" and "reset" of one field, list element or lane, and of a node's own transform
// parts and enabled flag.
#include "vorn/scene/mutate/document.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/value.hpp"
#include "vorn/schema/field.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::scene::mutate {

namespace errs = vorn::core::errs;
namespace vt = vorn::format::vntext;
using errs::F;
using schema::Kind;

namespace mutate_fields {

// The default of a field: from a fresh default instance, a new instance, the declared
// default, else the zero of its kind.
schema::Value defaultOf(const schema::TypeDescriptor& t, const schema::FieldDescriptor& f) {
  // The value is read out of an instance through the getter, so a field without one goes straight
  // to the declared default. Default() may hand back null, and then the next source is tried.
  if (t.Default && f.getter) {
    if (std::shared_ptr<void> rec = t.Default()) {
      schema::Value v;
      f.Get(rec.get(), v);
      return v;
    }
  }
  if (t.New && f.getter) {
    if (std::shared_ptr<void> rec = t.New()) {
      schema::Value v;
      f.Get(rec.get(), v);
      return v;
    }
  }
  if (f.HasDefault) return f.Default;
  schema::Value v;
  v.Kind = f.Kind;
  // Four zeros are not a rotation. The identity quaternion has 1 in its last part, w.
  if (f.Kind == Kind::Quat) v.Q = {0, 0, 0, 1};
  return v;
}

// A node's own parts have no field in a registered type, so this makes a bare descriptor. It gives
// read, check and WriteValue a kind to go by.
std::shared_ptr<schema::FieldDescriptor> plain(Kind k) {
  auto f = std::make_shared<schema::FieldDescriptor>();
  f->Kind = k;
  f->Flags = schema::FlagSerialized;
  return f;
}

// The reset value of a node-level part.
schema::Value identity(std::string_view part, Kind k) {
  schema::Value v;
  v.Kind = k;
  if (part == "enabled") v.I = 1;
  if (part == "scale") {
    // Both vector members are filled because k decides which one is used: V for a Vec2 scale, V3
    // for a Vec3 one. A position matches no case here and stays zero.
    v.V = {1, 1};
    v.V3 = {1, 1, 1};
  }
  if (part == "rotation" && k == Kind::Quat) v.Q = {0, 0, 0, 1};
  return v;
}

}  // namespace mutate_fields

// Returns the current value together with a descriptor of the matching kind, which depends on the
// node's space: a rotation is a Quat in 3D and a Float32 in 2D. A part that is not enabled,
// position or rotation is taken as scale.
std::pair<schema::Value, std::shared_ptr<schema::FieldDescriptor>> Document::poseValue(const FieldTarget& t) const {
  namespace mf = mutate_fields;
  if (t.Part == "enabled") return {schema::Value{.Kind = Kind::Bool, .I = Scene->Enabled(t.Node) ? 1 : 0}, mf::plain(Kind::Bool)};
  const scene::Pose p = Scene->Pose(t.Node);
  if (p.Space == scene::Space::ThreeD) {
    if (t.Part == "position") return {schema::Value{.Kind = Kind::Vec3, .V3 = p.T3.Position}, mf::plain(Kind::Vec3)};
    if (t.Part == "rotation") return {schema::Value{.Kind = Kind::Quat, .Q = p.T3.Rotation}, mf::plain(Kind::Quat)};
    return {schema::Value{.Kind = Kind::Vec3, .V3 = p.T3.Scale}, mf::plain(Kind::Vec3)};
  }
  if (t.Part == "position") return {schema::Value{.Kind = Kind::Vec2, .V = p.T2.Position}, mf::plain(Kind::Vec2)};
  if (t.Part == "rotation") return {schema::Value{.Kind = Kind::Float32, .F = double(p.T2.Rotation)}, mf::plain(Kind::Float32)};
  return {schema::Value{.Kind = Kind::Vec2, .V = p.T2.Scale}, mf::plain(Kind::Vec2)};
}

// Expects v in the kind poseValue gives for the same part and node, since the member to read is
// chosen by the space alone.
void Document::writePose(const FieldTarget& t, const schema::Value& v) {
  if (t.Part == "enabled") {
    Scene->SetEnabled(t.Node, v.I != 0);
    return;
  }
  // The whole pose is read, one part changed and the whole written back, so the other two parts
  // keep their values.
  scene::Pose p = Scene->Pose(t.Node);
  const bool three = p.Space == scene::Space::ThreeD;
  if (t.Part == "position") {
    if (three) p.T3.Position = v.V3; else p.T2.Position = v.V;
  } else if (t.Part == "rotation") {
    if (three) p.T3.Rotation = v.Q; else p.T2.Rotation = float(v.F);
  } else {
    if (three) p.T3.Scale = v.V3; else p.T2.Scale = v.V;
  }
  Scene->SetPose(t.Node, p);
}

errs::Result<Step> Document::setPose(bool reset, const Op& op, const FieldTarget& t, const vt::Value& given) {
  // This test comes before the part is looked at, so the root refuses "enabled" here as well.
  if (t.Node == Scene->Root()) return std::unexpected(errs::New("editor.props", "the root node has no transform"));
  auto [cur, f] = poseValue(t);
  schema::Value nv;
  if (reset) {
    nv = mutate_fields::identity(t.Part, f->Kind);
  } else {
    // A whole part is read from the given value alone. A single lane also needs the current value
    // to be put into.
    auto r = t.Lane.empty() ? read(*f, given) : SetLane(t.Lane, cur, given);
    if (!r) return std::unexpected(r.error());
    nv = std::move(*r);
  }
  // The check runs before the write, so a refused value leaves the pose as it was.
  if (auto ok = check(*f, t.Path, nv); !ok) return std::unexpected(ok.error());
  writePose(t, nv);
  Step st;
  // Undo and redo are both plain sets of values already worked out, even when the operation was a
  // reset.
  st.inv = SetValue(idRef(t.Node), t.Path, sceneio::WriteValue(*reg_, *f, cur));
  st.redo = SetValue(idRef(t.Node), t.Path, sceneio::WriteValue(*reg_, *f, nv));
  st.change = change(op.Kind, t.Node);
  st.change.Path = t.Path;
  st.change.Before = Text(*f, cur);
  st.change.After = Text(*f, nv);
  return st;
}

errs::Result<Step> Document::set(bool reset, const Op& op, const vt::Value& given) {
  auto t = Target(op.Node, op.Path);
  if (!t) return std::unexpected(t.error());
  if (!t->Part.empty()) return setPose(reset, op, *t, given);
  const schema::TypeDescriptor& type = *t->Type;
  const schema::FieldDescriptor& f = *t->Field;
  // The old value is fetched before the write. It is the base for changing one element or lane,
  // and later the content of the inverse.
  auto cur = Scene->GetProperty(t->Node, type.ID, f.ID);
  if (!cur)
    return std::unexpected(errs::New("scene.no_component", "node has no " + type.FullName, F("node", nodeName(t->Node))));
  schema::Value nv;
  if (reset) {
    nv = mutate_fields::defaultOf(type, f);
  } else {
    auto r = next(f, t->Lane, t->Index, op.Path, *cur, given);
    if (!r) return std::unexpected(r.error());
    nv = std::move(*r);
  }
  // Validation must pass before SetProperty, because a failing operation returns no step that
  // could undo it.
  if (auto ok = validate(f, t->Path, op.Live, nv); !ok) return std::unexpected(ok.error());
  if (auto ok = Scene->SetProperty(t->Node, type.ID, f.ID, nv); !ok) return std::unexpected(ok.error());
  Step st;
  const std::string ref = idRef(t->Node);
  st.inv = SetValue(ref, t->Path, sceneio::WriteValue(*reg_, f, *cur));
  // The live flag goes into both the inverse and the redo, so they run in the same mode as the
  // operation itself.
  st.inv.Live = op.Live;
  st.redo = SetValue(ref, t->Path, sceneio::WriteValue(*reg_, f, nv));
  st.redo.Live = op.Live;
  st.change = change(op.Kind, t->Node);
  st.change.Path = t->Path;
  st.change.Before = mutate::FormatValue(st.inv.Value);
  st.change.After = mutate::FormatValue(st.redo.Value);
  st.change.Type = type.ID;
  st.change.Field = f.ID;
  return st;
}

}  // namespace vorn::scene::mutate
