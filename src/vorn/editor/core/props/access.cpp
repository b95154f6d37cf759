/*
 * Turns edits of scene nodes into history commands and reads values back for one node or a group.
 * A component field's value goes through Descriptor, then Normalize, then an exact comparison with
 * what the node holds, and only a difference reaches the transaction's Exec. The writers of names,
 * flags, layers, spaces and transforms need no schema step but also compare old with new before
 * Exec. They share within, which joins the caller's transaction or runs one of its own. The scene
 * and history pointers are borrowed, so both must outlive the Access.
 */
#include "vorn/editor/core/props/access.hpp"

#include <cmath>
#include <limits>

#include "vorn/editor/core/history/commands/commands.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/editor/core/props/labels.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/mutate/op.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::editor::core::props {

namespace errs = vorn::core::errs;
namespace cmds = history::commands;
namespace mathx = vorn::core::mathx;
using schema::Kind;
using schema::Value;

// ---- values ----------------------------------------------------------------------------

namespace {

// Enum counts as a number, so its value may go into an int or float field and a number into an
// enum field. Bool does not: an Int32 of 1 is refused by a Bool field.
bool numericKind(Kind k) {
  return k == Kind::Int32 || k == Kind::Int64 || k == Kind::Float32 || k == Kind::Float64 || k == Kind::Enum;
}
bool floatKind(Kind k) { return k == Kind::Float32 || k == Kind::Float64; }

errs::Error badValue(const schema::FieldDescriptor& f, std::string msg) {
  return errs::New("schema.bad_value", std::move(msg), errs::F("field", f.Name));
}

// A limit applies only when its flag is set. NaN fails both comparisons and comes out unchanged,
// so the numeric branches of Normalize have to test for it themselves.
double clampTo(const schema::FieldDescriptor& f, double x) {
  if (f.HasMin && x < f.Min) x = f.Min;
  if (f.HasMax && x > f.Max) x = f.Max;
  return x;
}

}  // namespace

// The field's kind picks the rule, not the value's. Numbers are converted, other kinds must match
// exactly, and the result carries the field's own kind because Equal treats an Int32 1 and an
// Int64 1 as different. Read-only is tested first, so such a field refuses even a value it could
// hold.
errs::Result<Value> Normalize(const schema::FieldDescriptor& f, const Value& v) {
  if (f.Flags.Has(schema::FlagReadOnly))
    return std::unexpected(errs::New("scene.read_only", "field is read-only", errs::F("field", f.Name)));
  const Kind want = f.Kind;
  auto mismatch = [&] {
    return std::unexpected(errs::New("schema.bad_value", "value kind does not match the field", errs::F("field", f.Name),
                                     errs::F("got", std::string(schema::String(v.Kind))),
                                     errs::F("want", std::string(schema::String(want)))));
  };
  switch (want) {
    case Kind::Bool:
      if (v.Kind != Kind::Bool) return mismatch();
      return v;
    case Kind::Int32:
    case Kind::Int64: {
      if (!numericKind(v.Kind)) return mismatch();
      // Limited first, rounded second: with a maximum of 5, 7.5 becomes 5.0 and then 5.
      double x = clampTo(f, floatKind(v.Kind) ? v.F : double(v.I));
      x = std::round(x);  // half away from zero
      // As a double the upper constant below is 2^63, one past the largest int64_t. The test must
      // therefore be >=, since casting 2^63 itself would be undefined.
      int64_t n;
      // Out of the 64-bit range (and NaN) saturates rather than being undefined.
      if (std::isnan(x)) n = 0;
      else if (x >= 9223372036854775807.0) n = std::numeric_limits<int64_t>::max();
      else if (x <= -9223372036854775808.0) n = std::numeric_limits<int64_t>::min();
      else n = int64_t(x);
      // A second saturation for the narrow kind: 1e12 fits 64 bits and ends here as 2147483647
      // instead of wrapping.
      if (want == Kind::Int32) n = std::clamp<int64_t>(n, INT32_MIN, INT32_MAX);
      return Value{.Kind = want, .I = n};
    }
    case Kind::Float32:
    case Kind::Float64: {
      if (!numericKind(v.Kind)) return mismatch();
      double x = floatKind(v.Kind) ? v.F : double(v.I);
      // Must come before the limits: clampTo would turn infinity into Max and let it pass as an
      // ordinary number.
      if (!std::isfinite(x)) return std::unexpected(badValue(f, "value is not a finite number"));
      x = clampTo(f, x);
      // Going through float gives the precision the field keeps, so 0.1 becomes about 0.100000001.
      // Otherwise the exact comparison in Set would see a difference each time the same number is
      // entered.
      if (want == Kind::Float32) x = double(float(x));
      return Value{.Kind = want, .F = x};
    }
    case Kind::Enum: {
      if (!numericKind(v.Kind)) return mismatch();
      // A fraction is cut off here, not rounded: 2.7 selects member 2, while an integer field
      // would store 3.
      int64_t n = floatKind(v.Kind) ? v.AsInt() : v.I;
      // A field that lists no members accepts any number, such as 9.
      if (!f.Enum.empty()) {
        bool member = false;
        for (const schema::EnumValue& e : f.Enum) member = member || e.Value == n;
        if (!member) return std::unexpected(badValue(f, "value is not a member of the enum"));
      }
      return Value{.Kind = Kind::Enum, .I = n};
    }
    // Kinds without a conversion, such as strings and vectors, pass through untouched when the
    // kind matches.
    default:
      if (v.Kind != want) return mismatch();
      return v;
  }
}

// ---- lookups ---------------------------------------------------------------------------

errs::Result<std::pair<const schema::TypeDescriptor*, const schema::FieldDescriptor*>> Access::Descriptor(
    schema::TypeID type, schema::FieldID field) const {
  // A scene without a registry gives the same error as an unregistered type. On success both
  // pointers are non-null, and callers dereference them without a check.
  const schema::TypeDescriptor* t = s_->Registry() ? s_->Registry()->ByID(type) : nullptr;
  if (t == nullptr) return std::unexpected(errs::New("schema.unknown_type", "component type is not registered"));
  const schema::FieldDescriptor* f = t->FieldByID(field);
  if (f == nullptr) return std::unexpected(errs::New("schema.bad_field", "unknown field", errs::F("type", t->FullName)));
  return std::pair{t, f};
}

namespace {
errs::Result<scene::NodeHandle> lookup(scene::Scene* s, NodeID id) { return cmds::FindNode(s, id); }
}  // namespace

// The node is resolved before the field is looked at, so a missing node is the error reported even
// when the field is unknown too.
errs::Result<Value> Access::Get(NodeID node, schema::TypeID type, schema::FieldID field) const {
  auto h = lookup(s_, node);
  if (!h) return std::unexpected(h.error());
  return s_->GetProperty(*h, type, field);
}

errs::Result<std::pair<Value, bool>> Access::Common(std::span<const NodeID> nodes, schema::TypeID type,
                                                    schema::FieldID field) const {
  // No nodes at all returns this as it stands: a value of kind Invalid, not mixed.
  std::pair<Value, bool> out{};
  for (size_t i = 0; i < nodes.size(); i++) {
    auto v = Get(nodes[i], type, field);
    if (!v) return std::unexpected(v.error());
    if (i == 0) {
      out.first = std::move(*v);
    } else if (!Equal(out.first, *v)) {
      out.second = true;
      // One difference settles the answer, so later nodes are not read and a missing one among
      // them raises no error. With 3, 7, 3 the third node is never visited.
      break;
    }
  }
  return out;
}

errs::Result<Value> Access::Normalize(schema::TypeID type, schema::FieldID field, const Value& v) const {
  auto d = Descriptor(type, field);
  if (!d) return std::unexpected(d.error());
  // The qualifier is needed: inside the class the plain name finds the member functions, not the
  // free one.
  return props::Normalize(*d->second, v);
}

// Accepts whatever Normalize can convert, so a value that would be clamped or rounded still counts
// as valid.
errs::Status Access::Validate(schema::TypeID type, schema::FieldID field, const Value& v) const {
  auto r = Normalize(type, field, v);
  if (!r) return std::unexpected(r.error());
  return {};
}

// ---- writes ----------------------------------------------------------------------------

errs::Status Access::within(Tx tx, std::string label, const std::function<errs::Status(Tx)>& body) {
  // With a caller's transaction the label goes unused, and a failure leaves the steps already
  // executed in place. Whether to abort or keep them is the caller's decision.
  if (tx != nullptr) return body(tx);
  std::shared_ptr<history::Transaction> own = h_->Begin(std::move(label));
  // The body gets a raw pointer that is good only for this call; own keeps the transaction alive.
  // Abort puts back what the body had changed before it failed.
  if (auto s = body(own.get()); !s) {
    own->Abort();
    return s;
  }
  // Also reached when the body found nothing to change; an empty transaction adds no entry to the
  // history.
  own->Commit();
  return {};
}

// Field and value are checked once for the whole group before a transaction opens. A bad value is
// therefore reported without touching the history, and ahead of any missing node.
errs::Status Access::Set(Tx tx, std::span<const NodeID> nodes, schema::TypeID type, schema::FieldID field,
                         const Value& v) {
  auto d = Descriptor(type, field);
  if (!d) return std::unexpected(d.error());
  auto norm = props::Normalize(*d->second, v);
  if (!norm) return std::unexpected(norm.error());
  const schema::FieldDescriptor& f = *d->second;
  const std::string name = f.Hints.DisplayName.empty() ? f.Name : f.Hints.DisplayName;
  std::string label = i18n::Tr("editor.history.set", "Set {name}", {i18n::Arg{.name = "name", .s = name}});
  return within(tx, std::move(label), [&](Tx t) -> errs::Status {
    for (NodeID n : nodes) {
      auto cur = Get(n, type, field);
      if (!cur) return std::unexpected(cur.error());
      // Compared in normalised form: entering 7.5 where the maximum is 5 changes nothing on a node
      // that holds 5. A node listed twice is skipped the second time, because Exec has already
      // applied the first change.
      if (Equal(*cur, *norm)) continue;
      if (auto s = t->Exec(cmds::SetField(*s_, n, *d->first, f, name, *norm)); !s) return s;
    }
    return {};
  });
}

errs::Status Access::Rename(Tx tx, NodeID node, std::string_view name) {
  auto h = lookup(s_, node);
  if (!h) return std::unexpected(h.error());
  // An empty name is ignored, not an error, but only after the lookup, so a missing node still
  // fails.
  if (name.empty() || name == s_->Name(*h)) return {};
  std::string label = i18n::Tr("editor.history.rename", "Rename");
  // The label is copied, not moved, because the body reads it again through its reference capture.
  return within(tx, label, [&](Tx t) -> errs::Status {
    scene::mutate::Op op = scene::mutate::Rename(cmds::Ref(node), std::string(name));
    return t->Exec(std::make_unique<cmds::Mutation>(label, cmds::EnvFor(*s_), scene::mutate::Tx{label, {op}}));
  });
}

errs::Status Access::SetEnabled(Tx tx, std::span<const NodeID> nodes, bool on) {
  std::string label = i18n::Tr("editor.history.toggle_enabled", "Toggle Enabled");
  return within(tx, label, [&](Tx t) -> errs::Status {
    for (NodeID n : nodes) {
      auto h = lookup(s_, n);
      if (!h) return std::unexpected(h.error());
      if (s_->Enabled(*h) == on) continue;
      scene::mutate::Op op;
      // The flag travels as text in a generic "set" operation, so the path and the two words must
      // stay as the mutation layer expects them.
      op.Kind = "set";
      op.Node = cmds::Ref(n);
      op.Path = "enabled";
      op.Text = on ? "true" : "false";
      if (auto s = t->Exec(std::make_unique<cmds::Mutation>(label, cmds::EnvFor(*s_), scene::mutate::Tx{label, {op}})); !s)
        return s;
    }
    return {};
  });
}

// Replaces the whole mask, with no merging of single bits. The command receives the old mask as
// well as the new one.
errs::Status Access::SetLayers(Tx tx, std::span<const NodeID> nodes, uint64_t mask) {
  return within(tx, i18n::Tr("editor.history.set_layers", "Set Layers"), [&](Tx t) -> errs::Status {
    for (NodeID n : nodes) {
      auto h = lookup(s_, n);
      if (!h) return std::unexpected(h.error());
      const uint64_t cur = s_->Layers(*h);
      if (cur == mask) continue;
      if (auto s = t->Exec(std::make_unique<cmds::SetLayers>(n, cur, mask)); !s) return s;
    }
    return {};
  });
}

// Nodes already in the wanted space are passed over. An error from the command ends the loop, and
// within then decides what happens to the nodes switched before it.
errs::Status Access::SetSpace(Tx tx, std::span<const NodeID> nodes, scene::Space space) {
  return within(tx, i18n::Tr("editor.history.change_space", "Change Space"), [&](Tx t) -> errs::Status {
    for (NodeID n : nodes) {
      auto h = lookup(s_, n);
      if (!h) return std::unexpected(h.error());
      if (s_->Space(*h) == space) continue;
      if (auto s = t->Exec(std::make_unique<cmds::SetSpace>(n, space)); !s) return s;
    }
    return {};
  });
}

namespace {
// Number by number; a NaN on either side counts as a difference.
bool differ(float a, float b) { return !(a == b); }
// Exact, with no tolerance, though 0.0 and -0.0 count as equal.
bool differ2(const scene::Transform2D& a, const scene::Transform2D& b) {
  return differ(a.Position.X, b.Position.X) || differ(a.Position.Y, b.Position.Y) || differ(a.Rotation, b.Rotation) ||
         differ(a.Scale.X, b.Scale.X) || differ(a.Scale.Y, b.Scale.Y);
}
// The rotation is compared as four raw numbers, so a quaternion and its negation count as
// different although they turn a node the same way.
bool differ3(const scene::Transform3D& a, const scene::Transform3D& b) {
  return differ(a.Position.X, b.Position.X) || differ(a.Position.Y, b.Position.Y) ||
         differ(a.Position.Z, b.Position.Z) || differ(a.Rotation.X, b.Rotation.X) ||
         differ(a.Rotation.Y, b.Rotation.Y) || differ(a.Rotation.Z, b.Rotation.Z) ||
         differ(a.Rotation.W, b.Rotation.W) || differ(a.Scale.X, b.Scale.X) || differ(a.Scale.Y, b.Scale.Y) ||
         differ(a.Scale.Z, b.Scale.Z);
}
}  // namespace

// Runs edit once per 2D node on a copy of that node's own transform, so an edit may be relative,
// such as adding to the position. 3D nodes in the group are skipped without an error.
errs::Status Access::EditTransform(Tx tx, std::span<const NodeID> nodes,
                                   const std::function<void(scene::Transform2D&)>& edit) {
  return within(tx, i18n::Tr("editor.history.transform", "Transform"), [&](Tx t) -> errs::Status {
    for (NodeID n : nodes) {
      auto h = lookup(s_, n);
      if (!h) return std::unexpected(h.error());
      if (s_->Space(*h) == scene::Space::ThreeD) continue;
      const scene::Transform2D before = s_->Local(*h);
      scene::Transform2D after = before;
      edit(after);
      if (!differ2(before, after)) continue;
      if (auto s = t->Exec(std::make_unique<cmds::SetTransform>(n, before, after)); !s) return s;
    }
    return {};
  });
}

// The counterpart for 3D nodes; here the nodes of the other space are the ones skipped.
errs::Status Access::EditTransform3D(Tx tx, std::span<const NodeID> nodes,
                                     const std::function<void(scene::Transform3D&)>& edit) {
  return within(tx, i18n::Tr("editor.history.transform", "Transform"), [&](Tx t) -> errs::Status {
    for (NodeID n : nodes) {
      auto h = lookup(s_, n);
      if (!h) return std::unexpected(h.error());
      if (s_->Space(*h) != scene::Space::ThreeD) continue;
      const scene::Transform3D before = s_->Local3D(*h);
      scene::Transform3D after = before;
      edit(after);
      if (!differ3(before, after)) continue;
      if (auto s = t->Exec(std::make_unique<cmds::SetTransform3D>(n, before, after)); !s) return s;
    }
    return {};
  });
}

// Trusts the caller's Before instead of reading the scene, and does no node lookup of its own. An
// edit is dropped when its own Before and After agree, whatever the node holds now.
errs::Status Access::ApplyTransforms3D(Tx tx, std::string_view label, std::span<const Transform3DEdit> edits) {
  return within(tx, std::string(label), [&](Tx t) -> errs::Status {
    for (const Transform3DEdit& e : edits) {
      if (!differ3(e.Before, e.After)) continue;
      if (auto s = t->Exec(std::make_unique<cmds::SetTransform3D>(e.Node, e.Before, e.After)); !s) return s;
    }
    return {};
  });
}

// Components 0 to 2 are position, 3 to 5 the angles about x, y and z, and 6 to 8 scale, the same
// order as Common3D::Mixed. Angles are in the cache's unit, degrees, unlike the radians of
// Common3D::Euler.
errs::Status Access::SetTransform3DComponent(Tx tx, std::span<const NodeID> nodes, EulerCache* cache, int component,
                                             float value) {
  EulerCache scratch;
  if (cache == nullptr) cache = &scratch;
  return within(tx, i18n::Tr("editor.history.transform", "Transform"), [&](Tx t) -> errs::Status {
    for (NodeID n : nodes) {
      auto h = lookup(s_, n);
      if (!h) return std::unexpected(h.error());
      if (s_->Space(*h) != scene::Space::ThreeD) continue;
      const scene::Transform3D before = s_->Local3D(*h);
      scene::Transform3D after = before;
      switch (component) {
        case 0: after.Position.X = value; break;
        case 1: after.Position.Y = value; break;
        case 2: after.Position.Z = value; break;
        case 3: case 4: case 5: {
          mathx::Vec3 e = cache->Get(n, before.Rotation);
          float& angle = component == 3 ? e.X : component == 4 ? e.Y : e.Z;
          // Compares the angle as typed, not the quaternion, whose rounding could make a repeated
          // 90 look like a change. The continue leaves the switch and goes on to the next node.
          if (angle == value) continue;
          angle = value;
          // Stores the three angles for later reads and yields the quaternion to write.
          after.Rotation = cache->Set(n, e);
          break;
        }
        case 6: after.Scale.X = value; break;
        case 7: after.Scale.Y = value; break;
        case 8: after.Scale.Z = value; break;
        default: continue;
      }
      if (!differ3(before, after)) continue;
      if (auto s = t->Exec(std::make_unique<cmds::SetTransform3D>(n, before, after)); !s) return s;
    }
    return {};
  });
}

// ---- multi-node reads ------------------------------------------------------------------

Common2D Access::CommonTransform(std::span<const NodeID> nodes) const { return common2D(nodes, false); }

Common2D Access::ShownTransform(std::span<const NodeID> nodes) const { return common2D(nodes, true); }

// Missing nodes are skipped rather than reported, so the first live node supplies the values and
// the later ones can only raise Mixed flags.
Common2D Access::common2D(std::span<const NodeID> nodes, bool shown) const {
  Common2D out;
  // The result when no node is live: all zeros, scale included.
  out.T = scene::Transform2D{{0, 0}, 0, {0, 0}};
  bool first = true;
  for (NodeID n : nodes) {
    scene::NodeHandle h = s_->Handle(n);
    if (h.IsZero() || !s_->IsAlive(h)) continue;
    scene::Transform2D t = s_->Local(h);
    if (shown)
      if (const auto p = s_->PresentationLocal(h); p.Has) t = p.Local;
    if (first) {
      out.T = t;
      first = false;
      continue;
    }
    const float a[5] = {out.T.Position.X, out.T.Position.Y, out.T.Rotation, out.T.Scale.X, out.T.Scale.Y};
    const float b[5] = {t.Position.X, t.Position.Y, t.Rotation, t.Scale.X, t.Scale.Y};
    // A flag once raised stays raised. Rotations 0.5 and 0 raise only index 2, and the shown value
    // remains the first node's 0.5.
    for (int i = 0; i < 5; i++) out.Mixed[size_t(i)] = out.Mixed[size_t(i)] || differ(a[i], b[i]);
  }
  return out;
}

Common3D Access::CommonTransform3D(std::span<const NodeID> nodes) const {
  Common3D out;
  // Without a live 3D node the result is the identity transform, unlike the zeros of common2D.
  out.T = scene::Transform3D{{0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}};
  bool first = true;
  for (NodeID n : nodes) {
    scene::NodeHandle h = s_->Handle(n);
    if (h.IsZero() || !s_->IsAlive(h) || s_->Space(h) != scene::Space::ThreeD) continue;
    const scene::Transform3D t = s_->Local3D(h);
    // Rotation is compared by these angles, one flag for each, and not by quaternion component.
    const mathx::Vec3 e = t.Rotation.Euler();
    if (first) {
      out.T = t;
      out.Euler = e;
      first = false;
      continue;
    }
    const float a[9] = {out.T.Position.X, out.T.Position.Y, out.T.Position.Z, out.Euler.X, out.Euler.Y,
                        out.Euler.Z,      out.T.Scale.X,    out.T.Scale.Y,    out.T.Scale.Z};
    const float b[9] = {t.Position.X, t.Position.Y, t.Position.Z, e.X, e.Y, e.Z, t.Scale.X, t.Scale.Y, t.Scale.Z};
    for (int i = 0; i < 9; i++) out.Mixed[size_t(i)] = out.Mixed[size_t(i)] || differ(a[i], b[i]);
  }
  return out;
}

// The checks go from general to specific and the first that applies gives the reason. The later
// ones rely on the earlier: the parent is read only for a live node that is not the root.
std::pair<bool, std::string> Access::SpaceLock(NodeID node) const {
  // The root (also named by the zero identity) is told apart before anything else.
  scene::NodeHandle h = node.IsZero() ? s_->Root() : s_->Handle(node);
  if (h == s_->Root()) return {true, "the scene root has no space of its own"};
  if (h.IsZero() || !s_->IsAlive(h)) return {true, "node is not in the scene"};
  if (s_->ChildCount(h) > 0) return {true, "a node with children keeps its space"};
  // The space a switch would lead to; the parent and the components are tested against it, not
  // against the current one.
  const scene::Space other = s_->Space(h) == scene::Space::ThreeD ? scene::Space::TwoD : scene::Space::ThreeD;
  if (!s_->AllowsSpace(s_->Parent(h), other)) return {true, "a 3D node needs a 3D parent or the scene root"};
  const schema::SpaceKind want = other == scene::Space::ThreeD ? schema::SpaceKind::ThreeD : schema::SpaceKind::TwoD;
  std::string tied;
  s_->ComponentsOf(h, [&](schema::TypeID type) {
    // The callback has no way to stop the walk, so after the first tied component it just returns,
    // which keeps that name in the reason.
    if (!tied.empty()) return;
    const schema::TypeDescriptor* t = s_->Registry()->ByID(type);
    // Any suits both spaces. On a 2D node want is ThreeD, so a TwoD component ties the node.
    if (t != nullptr && t->Space != schema::SpaceKind::Any && t->Space != want) tied = t->FullName;
  });
  if (!tied.empty()) return {true, tied + " is tied to the current space"};
  return {false, ""};
}

// One missing or refusing node makes the whole group unfit, and an empty group fits nothing.
bool Access::Fits(std::span<const NodeID> nodes, schema::TypeID type) const {
  if (nodes.empty()) return false;
  for (NodeID n : nodes) {
    scene::NodeHandle h = s_->Handle(n);
    if (h.IsZero() || !s_->IsAlive(h) || !s_->Accepts(h, type)) return false;
  }
  return true;
}

}  // namespace vorn::editor::core::props
