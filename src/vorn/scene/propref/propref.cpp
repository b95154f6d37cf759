/*
 * Turns textual property paths into Refs and moves values through them. Resolver::resolve decides
 * whether a last letter is a lane, and at() hands the rest to the transform, script or component
 * lookup, which fills in the storage and shape. Read and Write check shape and lane, then use
 * readFull and writeFull, which handle the whole value for each kind of storage. Integers and
 * discrete values have their own calls, so they need not pass through float. Bound getters and
 * descriptor reads share the scratch value tmp_, so its content lasts just until the next such
 * read.
 */
#include "vorn/scene/propref/propref.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "vorn/core/strs/strs.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::scene::propref {

namespace errs = core::errs;
namespace mathx = core::mathx;

// The table is indexed by the numeric value of ScriptKind, so its order must follow the enum.
// Value 23 is past the end and gives "kind23".
std::string ScriptKindName(ScriptKind k) {
  static constexpr std::array<std::string_view, 23> names = {
      "void",        "bool",        "int",     "float",   "string",       "Vec2",   "Vec3",   "Color",
      "Quat",        "Rect",        "Transform2D", "Transform3D", "NodeRef", "AssetRef", "ComponentRef", "enum",
      "struct",      "slice",       "Coroutine", "Connection", "ScriptRef", "Curve",  "Handle"};
  const size_t i = size_t(k);
  return i < names.size() ? std::string(names[i]) : "kind" + std::to_string(i);
}

namespace {

// Discrete falls into the default and counts as 1, so callers that must refuse it test for it
// separately.
int lanesOfShape(Shape s) {
  switch (s) {
    case Shape::Vec2:
      return 2;
    case Shape::Vec3:
      return 3;
    case Shape::Vec4:
    case Shape::Quat:
      return 4;
    default:
      return 1;
  }
}

// The shape of a schema kind; Discrete for the kinds that have no lanes, only when
// discrete values are allowed; false when the kind cannot be addressed.
bool shapeOfSchemaKind(schema::Kind k, bool discrete, Shape& out) {
  // Both integer widths share one shape, as do both float widths. The exact width survives in the
  // reference's kind_, which the reads and writes switch on.
  switch (k) {
    case schema::Kind::Float32:
    case schema::Kind::Float64:
      out = Shape::Float;
      return true;
    case schema::Kind::Int32:
    case schema::Kind::Int64:
      out = Shape::Int;
      return true;
    case schema::Kind::Vec2:
      out = Shape::Vec2;
      return true;
    case schema::Kind::Vec3:
      out = Shape::Vec3;
      return true;
    case schema::Kind::Color:
    case schema::Kind::Rect:
    case schema::Kind::Vec4:
      out = Shape::Vec4;
      return true;
    case schema::Kind::Quat:
      out = Shape::Quat;
      return true;
    case schema::Kind::Bool:
    case schema::Kind::Enum:
    case schema::Kind::AssetRef:
      out = Shape::Discrete;
      return discrete;
    default:
      return false;
  }
}

// The bytes a field of this kind occupies when read as lanes.
size_t bytesOfKind(schema::Kind k) {
  // Gives 0 for kinds that have no lane layout. The raw copies in readFull and writeFull treat 0
  // as a refusal, and record() uses the size to check that the field is large enough.
  switch (k) {
    case schema::Kind::Int32:
    case schema::Kind::Float32:
      return 4;
    case schema::Kind::Int64:
    case schema::Kind::Float64:
    case schema::Kind::Vec2:
      return 8;
    case schema::Kind::Vec3:
      return 12;
    case schema::Kind::Color:
    case schema::Kind::Rect:
    case schema::Kind::Vec4:
    case schema::Kind::Quat:
      return 16;
    default:
      return 0;
  }
}

// Accepts exactly one lower-case letter, so "y" and "g" both give lane 1, while "Y" or "xy" is no
// lane. On failure lane keeps its old value.
bool laneOfLetter(std::string_view s, int& lane) {
  if (s.size() != 1) return false;
  switch (s[0]) {
    case 'x':
    case 'r':
      lane = 0;
      return true;
    case 'y':
    case 'g':
      lane = 1;
      return true;
    case 'z':
    case 'b':
      lane = 2;
      return true;
    case 'w':
    case 'a':
      lane = 3;
      return true;
    default:
      return false;
  }
}

// Halves away from zero, saturating.
int64_t roundLaneHalfAway(float v) { return core::strs::SatCast<int64_t>(std::round(double(v))); }

uint32_t vmLowHalf(uint64_t w) { return uint32_t(w); }
uint32_t vmHighHalf(uint64_t w) { return uint32_t(w >> 32); }
// The first lane goes to bits 0 to 31 and the second to bits 32 to 63: 1.0 and 2.0 pack to
// 0x400000003F800000.
uint64_t vmPackHalves(float lo, float hi) {
  return uint64_t(std::bit_cast<uint32_t>(lo)) | uint64_t(std::bit_cast<uint32_t>(hi)) << 32;
}

// Gives coded errors the same "code: message" form as the reasons written out in this file.
std::string pathReasonOf(const errs::Error& e) {
  if (e.Code().empty()) return e.Text();
  return std::string(e.Code()) + ": " + std::string(e.Msg());
}

}  // namespace

// ---- Ref ------------------------------------------------------------------------------------

int Ref::LaneCount() const { return lane_ >= 0 ? 1 : lanesOfShape(shape_); }

// A single float can drive one lane or a one-lane value, Int included. Any other shape must match
// exactly and needs the whole value: lane 1 of a Vec3 takes Float but not Vec3, and the whole Vec3
// takes Vec3 but not Float.
bool Ref::Fits(propref::Shape s) const {
  if (s == Shape::Discrete || shape_ == Shape::Discrete) return false;
  if (s != Shape::Float) return lane_ < 0 && shape_ == s;
  return !(lane_ < 0 && lanesOfShape(shape_) > 1);
}

// Does not check the lane against the shape. Read and Write refuse a lane that the value does not
// have.
Ref Ref::WithLane(int lane) const {
  Ref r = *this;
  r.lane_ = int8_t(lane);
  return r;
}

// The node is not compared, so a table of references for several nodes must be keyed by node as
// well. The dynamic key counts only for bound references; for the others it is taken as empty.
bool Ref::sameStorage(const Ref& o) const {
  return own_ == o.own_ && typ_ == o.typ_ && off_ == o.off_ && part_ == o.part_ &&
         field_.Instance == o.field_.Instance && field_.Field == o.field_.Field &&
         (bound() ? std::string_view(dynamic_.Key) : std::string_view()) ==
             (o.bound() ? std::string_view(o.dynamic_.Key) : std::string_view());
}

bool Ref::Same(const Ref& o) const { return sameStorage(o) && lane_ == o.lane_; }

// Lane -1 stands for the whole value and so meets each lane of the same storage. Lanes 0 and 1 do
// not meet, nor do whole values in different storage.
bool Ref::Overlaps(const Ref& o) const {
  return sameStorage(o) && (lane_ < 0 || o.lane_ < 0 || lane_ == o.lane_);
}

// Mixes in the same parts that sameStorage compares, so references to the same storage hash alike.
// Keep the two in step when adding a field. Leaving the lane out lets a whole value and one of its
// lanes be found under one hash.
uint64_t Ref::Hash() const {
  uint64_t h = 0xcbf29ce484222325ull;
  auto word = [&](uint64_t w) {
    // Feeds the low byte first by shifting, so the result does not depend on the byte order of the
    // machine.
    for (int i = 0; i < 8; i++) {
      h ^= (w >> (8 * i)) & 0xFF;
      h *= 0x100000001b3ull;
    }
  };
  // The owner sits in the low byte and the part in the next one: a transform's scale gives 1 + 256
  // * 2 = 513.
  word(uint64_t(own_) + 256 * uint64_t(part_));
  word(typ_);
  word(off_);
  word(field_.Instance);
  for (char c : field_.Field) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  if (bound()) {
    // The key is mixed in by code point, whereas the field name above goes byte by byte. For ASCII
    // text the two come to the same.
    std::string_view k = dynamic_.Key;
    while (!k.empty()) {
      const core::strs::Rune r = core::strs::DecodeRune(k);
      h ^= uint64_t(r.r);
      h *= 0x100000001b3ull;
      k.remove_prefix(size_t(r.size));
    }
  }
  return h;
}

// Unlike Hash, this also covers kind, shape, space, slot and lane, so it tells apart two lanes of
// one value. The descriptor pointer fd_ is left out, as an address can differ from run to run.
void Ref::HashTo(core::rewind::Hasher& h) const {
  h.U64(uint64_t(own_));
  h.U64(typ_);
  h.U64(off_);
  h.U64(uint64_t(kind_));
  h.U64(uint64_t(part_));
  h.Bool(three_);
  h.U64(uint64_t(shape_));
  h.I64(lane_);
  h.U32(field_.Instance);
  h.String(field_.Field);
  h.Int(field_.Slot);
  h.String(bound() ? std::string_view(dynamic_.Key) : std::string_view());
}

// The space decides the shape: rotation is one float in 2D and a quaternion in 3D, position and
// scale are Vec2 or Vec3. The space is kept in three_, so that readFull and writeFull can refuse
// the reference once the node has changed space.
Ref TransformRef(Scene& s, NodeHandle h, Part p) {
  Ref r;
  r.own_ = Owner::Transform;
  r.part_ = p;
  r.three_ = s.Space(h) == scene::Space::ThreeD;
  r.lane_ = -1;
  if (p == Part::Rotation) {
    r.shape_ = r.three_ ? Shape::Quat : Shape::Float;
  } else {
    r.shape_ = r.three_ ? Shape::Vec3 : Shape::Vec2;
  }
  return r;
}

// ---- resolution -----------------------------------------------------------------------------

Resolver::Resolver(Scene* s, std::function<ScriptFields*()> fields)
    : scene_(s), reg_(s ? s->Registry() : nullptr), fields_(std::move(fields)) {
  // Without a registry the short names stay empty and componentType finds nothing, but transform
  // and script paths do not depend on it.
  if (!reg_) return;
  // Builds the short-name index once. A name for which ComponentNamed gives no single type is
  // stored as 0, which componentType takes as not found instead of picking one of them. Types
  // registered later are missing from this index and must be named in a way that ByName finds.
  reg_->Each([&](const schema::TypeDescriptor& d) {
    if (d.Kind != schema::TypeKind::Component) return;
    const std::string shortName(schema::ShortName(d.FullName));
    if (short_.contains(shortName)) return;
    const schema::TypeDescriptor* one = reg_->ComponentNamed(shortName);
    short_[shortName] = one ? one->ID : 0;
  });
}

// The name is tried as given first, then as a short name, so a registered name wins over a short
// one.
std::shared_ptr<const schema::TypeDescriptor> Resolver::componentType(std::string_view owner) const {
  if (!reg_) return nullptr;
  const schema::TypeDescriptor* d = reg_->ByName(owner);
  if (!d) {
    auto it = short_.find(std::string(owner));
    if (it != short_.end() && it->second != 0) d = reg_->ByID(it->second);
  }
  // Components are native: their descriptors live as long as the registry.
  if (!d || d->Kind != schema::TypeKind::Component) return nullptr;
  return schema::TypeRef(std::shared_ptr<void>(), d);
}

errs::Result<Ref> Resolver::Resolve(NodeHandle h, std::string_view path) { return resolve(h, path, false); }
errs::Result<Ref> Resolver::ResolveAny(NodeHandle h, std::string_view path) { return resolve(h, path, true); }

// Tries up to three readings. "transform.position.x" splits into "transform.position" and lane 0,
// which succeeds at once. With "script/game.demo.Spin.x" the prefix is a script, so field x of
// game.demo.Spin is tried first, and lane 0 of field Spin on game.demo only if that fails.
errs::Result<Ref> Resolver::resolve(NodeHandle h, std::string_view path, bool discrete) {
  const size_t d = path.rfind('.');
  int lane = -1;
  // The d > 0 test keeps a path such as ".x" from being split into an empty prefix and a lane.
  const bool laneAfter = d != std::string_view::npos && d > 0 && laneOfLetter(path.substr(d + 1), lane);
  const std::string_view prefix = laneAfter ? path.substr(0, d) : std::string_view();
  // A prefix that names a component type is followed by a field, which may have a
  // one-letter name.
  if (laneAfter && prefix != "transform" && !prefix.starts_with("script/") && !componentType(prefix)) {
    atResult r = at(h, prefix, lane, discrete);
    if (r.reason.empty()) return r.ref;
  }
  atResult whole = at(h, path, -1, discrete);
  if (whole.reason.empty()) return whole.ref;
  // Reached when the whole path did not resolve. It gives a path whose prefix looked like an owner
  // its chance as a field with a lane.
  if (laneAfter) {
    atResult r = at(h, prefix, lane, discrete);
    if (r.reason.empty()) return r.ref;
  }
  // The reason comes from reading the whole path, even if a lane reading failed too, so the
  // message fits the path as it was written.
  return std::unexpected(errs::Error(std::make_shared<PathError>(std::string(path), whole.reason)));
}

Resolver::atResult Resolver::at(NodeHandle h, std::string_view text, int lane, bool discrete) {
  // The last dot separates the field, because owners may contain dots:
  // "script/game.demo.Spin.Speed" gives the owner "script/game.demo.Spin" and the field "Speed".
  // An empty owner or an empty field is refused here.
  const size_t d = text.rfind('.');
  if (d == std::string_view::npos || d == 0 || d == text.size() - 1) return {"needs Owner.Field", {}};
  const std::string_view owner = text.substr(0, d), field = text.substr(d + 1);
  atResult r;
  if (owner == "transform") {
    Part p;
    if (field == "position" || field == "Position") {
      p = Part::Position;
    } else if (field == "rotation" || field == "Rotation") {
      p = Part::Rotation;
    } else if (field == "scale" || field == "Scale") {
      p = Part::Scale;
    } else {
      return {"schema.bad_field: transform has position, rotation and scale", {}};
    }
    r.ref = TransformRef(*scene_, h, p);
  } else if (owner.starts_with("script/")) {
    // Skips the seven characters of "script/".
    r = script(h, owner.substr(7), field);
  } else {
    r = component(h, owner, field, discrete);
  }
  if (!r.reason.empty()) return r;
  // The lane can be judged only now that the shape is known. Lane 3 of a Vec3 fails, and so does
  // any lane of a quaternion, whose four numbers make a rotation only together. Lane 0 of a
  // one-lane value is accepted.
  if (lane >= 0) {
    const Shape s = r.ref.shape_;
    if (lane >= lanesOfShape(s) || s == Shape::Quat || s == Shape::Discrete) return {"the value has no such lane", {}};
  }
  r.ref.lane_ = int8_t(lane);
  return r;
}

// Looks for the field in three steps: the name as given, the name with a lower-case first letter,
// then a property bound for this node. A descriptor field therefore hides a bound property of the
// same name.
Resolver::atResult Resolver::component(NodeHandle h, std::string_view owner, std::string_view field, bool discrete) {
  const std::shared_ptr<const schema::TypeDescriptor> d = componentType(owner);
  if (!d) return {"schema.unknown_type: unknown or ambiguous component " + std::string(owner), {}};
  const schema::FieldDescriptor* fd = d->Field(field);
  if (!fd) {
    // The key with its first letter lowered: "Zoom" finds "zoom".
    const core::strs::Rune first = core::strs::DecodeRune(field);
    std::string lowered;
    core::strs::AppendRune(lowered, core::strs::ToLower(first.r));
    lowered.append(field.substr(size_t(first.size)));
    if (lowered != field) fd = d->Field(lowered);
  }
  atResult r;
  r.ref.own_ = Owner::Component;
  r.ref.typ_ = d->ID;
  if (!fd) {
    // Binding uses the name as written, not the lowered form tried above.
    auto b = scene_->Types()->BindProperty(*scene_, h, d->ID, field);
    if (!b) return {pathReasonOf(b.error()), {}};
    // A binding can succeed and still carry no Access, which means that there is no such property
    // to reach.
    if (!b->Access) return {"schema.bad_field: " + d->FullName + " has no field " + std::string(field), {}};
    Shape s;
    if (!shapeOfSchemaKind(b->Kind, discrete, s))
      return {"schema.bad_field: property " + std::string(field) + " cannot be animated", {}};
    // Kind and shape are taken before the move on to dynamic_ hands the binding over. Refresh
    // later relies on them to judge a new binding.
    r.ref.kind_ = b->Kind;
    r.ref.shape_ = s;
    r.ref.dynamic_ = std::move(*b);
    r.ref.bound_ = true;
    return r;
  }
  // Read-only fields are refused while resolving, so a path to one gives no reference even for
  // reading.
  if (fd->Flags.Has(schema::FlagReadOnly)) return {"schema.bad_field: " + d->FullName + "." + fd->Name + " is read-only", {}};
  Shape s;
  if (!shapeOfSchemaKind(fd->Kind, discrete, s))
    return {"schema.bad_field: " + d->FullName + "." + fd->Name + " has kind " + std::string(schema::String(fd->Kind)) +
                ", which cannot be tweened",
            {}};
  // Checked after the field itself, so a wrong name is reported as such even on a node that lacks
  // the component. Bound properties skip this test and leave it to BindProperty.
  if (!scene_->GetByType(h, d->ID)) return {"scene.no_component: the node has no " + d->FullName, {}};
  // Offset and kind are copied next to the descriptor pointer, which lets record() notice when
  // they no longer agree.
  r.ref.off_ = fd->Offset;
  r.ref.kind_ = fd->Kind;
  r.ref.shape_ = s;
  r.ref.fd_ = fd;
  return r;
}

Resolver::atResult Resolver::script(NodeHandle h, std::string_view name, std::string_view field) {
  // The host is asked for on each use and not kept, so a host that appears or goes away later is
  // noticed.
  ScriptFields* src = source();
  if (!src) return {"engine.module: scripts are not running in this world", {}};
  atResult r;
  if (!src->ResolveField(h, name, field, r.ref.field_))
    return {"schema.bad_field: the node has no script " + std::string(name) + " with field " + std::string(field), {}};
  // Color and Rect both become four lanes. Bool, enum and asset fields end in the default, so
  // scripts have no discrete references even through ResolveAny.
  switch (r.ref.field_.Kind) {
    case ScriptKind::Int:
      r.ref.shape_ = Shape::Int;
      break;
    case ScriptKind::Float:
      r.ref.shape_ = Shape::Float;
      break;
    case ScriptKind::Vec2:
      r.ref.shape_ = Shape::Vec2;
      break;
    case ScriptKind::Vec3:
      r.ref.shape_ = Shape::Vec3;
      break;
    case ScriptKind::Color:
    case ScriptKind::Rect:
      r.ref.shape_ = Shape::Vec4;
      break;
    case ScriptKind::Quat:
      r.ref.shape_ = Shape::Quat;
      break;
    default:
      return {"schema.bad_field: " + std::string(name) + "." + std::string(field) + " has type " +
                  ScriptKindName(r.ref.field_.Kind) + ", which cannot be tweened",
              {}};
  }
  r.ref.own_ = Owner::Script;
  return r;
}

// ---- values ---------------------------------------------------------------------------------

// The component record a field reference addresses, when the reference still matches
// its descriptor (so an offset never reaches past the field it was made for).
void* Resolver::record(const Ref& r, NodeHandle h) const {
  // References without a descriptor, such as those to transforms, stop here. The component is
  // looked up anew on each call, so no pointer to it outlives a removal or a move in storage.
  if (!r.fd_ || r.fd_->Offset != r.off_ || r.fd_->Kind != r.kind_ || r.fd_->Size < bytesOfKind(r.kind_)) return nullptr;
  return scene_->GetByType(h, r.typ_);
}

// Fetches the whole value and ignores the lane, which Read and Write handle. Lanes that the
// component, transform and bound branches do not fill are zero.
bool Resolver::readFull(const Ref& r, NodeHandle h, Lanes& out) {
  out = Lanes{};
  if (r.bound()) {
    // The scratch value is shared with the other getters, so leftovers from an earlier read are
    // cleared first.
    tmp_.Reset();
    if (!r.dynamic_.Get(*scene_, h, tmp_)) return false;
    switch (tmp_.Kind) {
      case schema::Kind::Int32:
      case schema::Kind::Int64:
        out.V[0] = float(tmp_.I);
        break;
      case schema::Kind::Float32:
      case schema::Kind::Float64:
        out.V[0] = float(tmp_.F);
        break;
      case schema::Kind::Vec2:
        out = {{tmp_.V.X, tmp_.V.Y, 0, 0}};
        break;
      case schema::Kind::Color:
        out = {{tmp_.C.R, tmp_.C.G, tmp_.C.B, tmp_.C.A}};
        break;
      case schema::Kind::Vec3:
        out = {{tmp_.V3.X, tmp_.V3.Y, tmp_.V3.Z, 0}};
        break;
      // Rect, Vec4 and Quat all arrive in V4.
      default:
        out = {{tmp_.V4.X, tmp_.V4.Y, tmp_.V4.Z, tmp_.V4.W}};
        break;
    }
    return true;
  }
  switch (r.own_) {
    case Owner::Component: {
      const auto* p = static_cast<const uint8_t*>(record(r, h));
      if (!p) return false;
      p += r.off_;
      switch (r.kind_) {
        case schema::Kind::Int32: {
          int32_t v;
          // Copying the bytes avoids reading the record through a pointer of the wrong type. The
          // conversion to float is exact up to 2^24: 16777217 becomes 16777216. ReadInt returns
          // the integer unrounded.
          std::memcpy(&v, p, 4);
          out.V[0] = float(v);
          return true;
        }
        case schema::Kind::Int64: {
          int64_t v;
          std::memcpy(&v, p, 8);
          out.V[0] = float(v);
          return true;
        }
        case schema::Kind::Float64: {
          double v;
          std::memcpy(&v, p, 8);
          out.V[0] = float(v);
          return true;
        }
        default: {
          // Float32 and the vector kinds are stored as consecutive floats, so their bytes are the
          // lanes. A Vec3 copies 12 bytes and leaves the fourth lane at 0.
          const size_t n = bytesOfKind(r.kind_);
          if (n == 0) return false;
          std::memcpy(out.V, p, n);
          return true;
        }
      }
    }
    case Owner::Transform: {
      // A reference made for the other space has the wrong shape for this transform, so it fails
      // instead of mixing the two.
      if ((scene_->Space(h) == scene::Space::ThreeD) != r.three_) return false;
      if (r.three_) {
        const Transform3D t = scene_->Local3D(h);
        if (r.part_ == Part::Position) out = {{t.Position.X, t.Position.Y, t.Position.Z, 0}};
        if (r.part_ == Part::Rotation) out = {{t.Rotation.X, t.Rotation.Y, t.Rotation.Z, t.Rotation.W}};
        if (r.part_ == Part::Scale) out = {{t.Scale.X, t.Scale.Y, t.Scale.Z, 0}};
      } else {
        const Transform2D t = scene_->Local(h);
        if (r.part_ == Part::Position) out = {{t.Position.X, t.Position.Y, 0, 0}};
        if (r.part_ == Part::Rotation) out = {{t.Rotation, 0, 0, 0}};
        if (r.part_ == Part::Scale) out = {{t.Scale.X, t.Scale.Y, 0, 0}};
      }
      return true;
    }
    case Owner::Script: {
      ScriptFields* src = source();
      VMValue v{};
      if (!src || !src->LoadField(r.field_, v)) return false;
      // A float takes the low half of A and an int takes all of it. The other shapes unpack all
      // four halves, so for a Vec2 the last two lanes hold whatever B contains.
      if (r.shape_ == Shape::Float) {
        out.V[0] = std::bit_cast<float>(vmLowHalf(v.A));
      } else if (r.shape_ == Shape::Int) {
        out.V[0] = float(int64_t(v.A));
      } else {
        out = {{std::bit_cast<float>(vmLowHalf(v.A)), std::bit_cast<float>(vmHighHalf(v.A)), std::bit_cast<float>(vmLowHalf(v.B)),
                std::bit_cast<float>(vmHighHalf(v.B))}};
      }
      return true;
    }
  }
  return false;
}

// Mirrors readFull: lane 0 up to the lane count of the shape are used and the rest are ignored.
// The lane of the reference plays no part, so Write has to pass a complete value.
bool Resolver::writeFull(const Ref& r, NodeHandle h, const Lanes& v) {
  if (r.bound()) {
    schema::Value val{.Kind = r.kind_};
    switch (r.kind_) {
      case schema::Kind::Int32:
      case schema::Kind::Int64:
        // Rounds to the nearest integer, so 2.5 becomes 3 and -2.5 becomes -3.
        val.I = roundLaneHalfAway(v.V[0]);
        break;
      case schema::Kind::Float32:
      case schema::Kind::Float64:
        val.F = v.V[0];
        break;
      case schema::Kind::Vec2:
        val.V = {v.V[0], v.V[1]};
        break;
      case schema::Kind::Color:
        val.C = {v.V[0], v.V[1], v.V[2], v.V[3]};
        break;
      case schema::Kind::Vec3:
        val.V3 = {v.V[0], v.V[1], v.V[2]};
        break;
      default:
        // The setter is handed a Vec4 value for Rect and Quat too, in place of the kind kept in
        // the reference.
        val.Kind = schema::Kind::Vec4;
        val.V4 = {v.V[0], v.V[1], v.V[2], v.V[3]};
        break;
    }
    return r.dynamic_.Set(*scene_, h, val);
  }
  switch (r.own_) {
    case Owner::Component: {
      auto* p = static_cast<uint8_t*>(record(r, h));
      if (!p) return false;
      p += r.off_;
      switch (r.kind_) {
        case schema::Kind::Int32: {
          // Rounding comes before the saturating cast, so 3e9 is stored as 2147483647 and does not
          // wrap.
          const int32_t i = core::strs::SatCast<int32_t>(std::round(double(v.V[0])));
          std::memcpy(p, &i, 4);
          return true;
        }
        case schema::Kind::Int64: {
          const int64_t i = roundLaneHalfAway(v.V[0]);
          std::memcpy(p, &i, 8);
          return true;
        }
        case schema::Kind::Float64: {
          const double d = v.V[0];
          std::memcpy(p, &d, 8);
          return true;
        }
        default: {
          const size_t n = bytesOfKind(r.kind_);
          if (n == 0) return false;
          // Writes the bytes straight into the record. WriteInt and WriteDiscrete go through the
          // descriptor's Set instead.
          std::memcpy(p, v.V, n);
          return true;
        }
      }
    }
    case Owner::Transform: {
      if ((scene_->Space(h) == scene::Space::ThreeD) != r.three_) return false;
      if (r.three_) {
        // Reads the current transform, replaces one part and stores it back, which keeps the other
        // two parts. The 2D branch has a setter for each part and needs no such read.
        Transform3D t = scene_->Local3D(h);
        if (r.part_ == Part::Position) t.Position = {v.V[0], v.V[1], v.V[2]};
        if (r.part_ == Part::Rotation) t.Rotation = {v.V[0], v.V[1], v.V[2], v.V[3]};
        if (r.part_ == Part::Scale) t.Scale = {v.V[0], v.V[1], v.V[2]};
        scene_->SetLocal3D(h, t);
      } else {
        if (r.part_ == Part::Position) scene_->SetPosition(h, {v.V[0], v.V[1]});
        if (r.part_ == Part::Rotation) scene_->SetRotation(h, v.V[0]);
        if (r.part_ == Part::Scale) scene_->SetScale(h, {v.V[0], v.V[1]});
      }
      return true;
    }
    case Owner::Script: {
      ScriptFields* src = source();
      if (!src) return false;
      // Starts from zero, so halves that the shape does not use are stored as 0, such as the high
      // half of B for a Vec3.
      VMValue w{};
      switch (r.shape_) {
        case Shape::Float:
          w.A = std::bit_cast<uint32_t>(v.V[0]);
          break;
        case Shape::Int:
          // A negative number keeps its two's complement bits: -1 sets all 64, and the signed cast
          // on reading restores it.
          w.A = uint64_t(roundLaneHalfAway(v.V[0]));
          break;
        case Shape::Vec2:
          w.A = vmPackHalves(v.V[0], v.V[1]);
          break;
        case Shape::Vec3:
          w.A = vmPackHalves(v.V[0], v.V[1]);
          w.B = std::bit_cast<uint32_t>(v.V[2]);
          break;
        default:
          w.A = vmPackHalves(v.V[0], v.V[1]);
          w.B = vmPackHalves(v.V[2], v.V[3]);
          break;
      }
      return src->StoreField(r.field_, w);
    }
  }
  return false;
}

// A single lane is delivered in V[0], wherever it sits in the value: for position (4, 5, 6), lane
// 1 gives V[0] = 5 and zeros after it. On failure the output is all zeros.
bool Resolver::Read(const Ref& r, NodeHandle h, Lanes& out) {
  out = Lanes{};
  if (r.shape_ == Shape::Discrete || r.lane_ >= lanesOfShape(r.shape_)) return false;
  Lanes full;
  if (!readFull(r, h, full)) return false;
  if (r.lane_ >= 0) {
    out.V[0] = full.V[r.lane_];
  } else {
    out = full;
  }
  return true;
}

bool Resolver::Write(const Ref& r, NodeHandle h, const Lanes& v) {
  // A reference copied with a lane its value does not have writes nothing.
  if (r.shape_ == Shape::Discrete || r.lane_ >= lanesOfShape(r.shape_) || (r.lane_ >= 0 && r.shape_ == Shape::Quat))
    return false;
  // A whole-value write needs no read first. The fourth lane of a Vec3 or the last two of a Vec2
  // are ignored.
  if (r.lane_ < 0) return writeFull(r, h, v);
  // One lane is written by reading the whole value, replacing that lane and writing all of it
  // back. With (4, 5, 6), lane 1 and V[0] = 9, the result is (4, 9, 6). If the read fails, nothing
  // is written.
  Lanes full;
  if (!readFull(r, h, full)) return false;
  full.V[r.lane_] = v.V[0];
  return writeFull(r, h, full);
}

// Keeps the full 64 bits, which Read would round to a float. A reference with a lane is refused,
// even lane 0.
bool Resolver::ReadInt(const Ref& r, NodeHandle h, int64_t& out) {
  out = 0;
  if (r.shape_ != Shape::Int || r.lane_ >= 0) return false;
  if (r.bound()) {
    tmp_.Reset();
    const bool ok = r.dynamic_.Get(*scene_, h, tmp_);
    out = tmp_.I;
    return ok;
  }
  // Comes before record(), since a script reference has no descriptor. The integer is the whole of
  // word A.
  if (r.own_ == Owner::Script) {
    ScriptFields* src = source();
    VMValue v{};
    if (!src || !src->LoadField(r.field_, v)) return false;
    out = int64_t(v.A);
    return true;
  }
  const void* p = record(r, h);
  if (!p) return false;
  tmp_.Reset();
  // The descriptor's getter widens either integer width into I, so no switch on the kind is needed
  // here.
  r.fd_->Get(p, tmp_);
  out = tmp_.I;
  return true;
}

bool Resolver::WriteInt(const Ref& r, NodeHandle h, int64_t v) {
  if (r.shape_ != Shape::Int || r.lane_ >= 0) return false;
  // Script references are handled first because their kind_ is never set; they are told apart by
  // owner and shape.
  if (r.own_ == Owner::Script && !r.bound()) {
    ScriptFields* src = source();
    return src && src->StoreField(r.field_, VMValue{uint64_t(v), 0});
  }
  schema::Value val{.Kind = schema::Kind::Int64, .I = v};
  if (r.kind_ == schema::Kind::Int32) {
    // Out of range is refused, not clamped: 3000000000 for an Int32 gives false, whereas Write
    // would store 2147483647.
    if (v < INT32_MIN || v > INT32_MAX) return false;
    val.Kind = schema::Kind::Int32;
  }
  if (r.bound()) return r.dynamic_.Set(*scene_, h, val);
  void* p = record(r, h);
  // Success needs both the component on the node and a Set that accepts the value.
  return p && r.fd_->Set(p, val).has_value();
}

// Fills both outputs and leaves it to the caller to pick by Kind(): i for bool and enum, asset for
// asset references. There is no script or transform branch, because resolution gives neither the
// Discrete shape.
bool Resolver::ReadDiscrete(const Ref& r, NodeHandle h, int64_t& i, core::ids::AssetID& asset) {
  i = 0;
  asset = {};
  if (r.shape_ != Shape::Discrete) return false;
  tmp_.Reset();
  if (r.bound()) {
    if (!r.dynamic_.Get(*scene_, h, tmp_)) return false;
  } else {
    const void* p = record(r, h);
    if (!p) return false;
    r.fd_->Get(p, tmp_);
  }
  i = tmp_.I;
  asset = tmp_.Asset;
  return true;
}

// Just one of i and asset is used, depending on the kind; the other is ignored.
bool Resolver::WriteDiscrete(const Ref& r, NodeHandle h, int64_t i, core::ids::AssetID asset) {
  if (r.shape_ != Shape::Discrete) return false;
  schema::Value val{.Kind = r.kind_};
  switch (r.kind_) {
    case schema::Kind::Bool:
      // Any nonzero number counts as true, so 5 is stored as 1.
      val.I = i != 0 ? 1 : 0;
      break;
    case schema::Kind::Enum:
      val.I = i;
      break;
    case schema::Kind::AssetRef:
      val.Asset = asset;
      break;
    default:
      return false;
  }
  if (r.bound()) return r.dynamic_.Set(*scene_, h, val);
  void* p = record(r, h);
  return p && r.fd_->Set(p, val).has_value();
}

// Needed for bound properties, whose binding can lapse while the node lives on. On failure the
// reference is left as it was, so the caller can try again later.
bool Resolver::Refresh(Ref& r, NodeHandle h) {
  if (!r.bound()) return true;
  if (r.dynamic_.Valid(*scene_, h)) return true;
  auto b = scene_->Types()->BindProperty(*scene_, h, r.typ_, r.dynamic_.Key);
  // The new binding must have the old kind, because kind_ and shape_ were derived from it and are
  // not computed again here.
  if (!b || !b->Access || b->Kind != r.dynamic_.Kind) return false;
  r.dynamic_ = std::move(*b);
  r.bound_ = true;
  return true;
}

}  // namespace vorn::scene::propref
