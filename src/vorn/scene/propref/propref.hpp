// Property references: a textual path ("transform.position.x", "SpriteRenderer.Tint.a",
// "script/game.demo.Spin.Speed") bound to one value of one node, read and written as up
// to four float lanes, as an integer or as a discrete value. Animation, tweens, the claim
// table and root motion address what they drive through these. No events, no undo.
//
// Rules:
// 1. A Ref is a plain value; it stays usable while the node keeps its component, script
//    and space. A transform reference made for one space reads and writes false after
//    the node changed space; a bound-property reference is re-bound by Refresh.
// 2. Value operations never fail loudly: a missing component, a stale node, a changed
//    space, an absent script source, a lane or kind the reference cannot carry, or a
//    refused setter gives false and leaves the value as it was.
// 3. A Resolver is not re-entrant: its getters share one scratch value.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/rewind/rewind.hpp"
#include "vorn/scene/fwd.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/value.hpp"

namespace vorn::scene::propref {

// Who owns the addressed value.
enum class Owner : uint8_t {
  Component = 0,  // a component field or a bound property of a component
  Transform = 1,  // the node's local transform
  Script = 2,     // a script field
};

enum class Part : uint8_t {
  Position = 0,
  Rotation = 1,
  Scale = 2,
};

// How the value is carried.
enum class Shape : uint8_t {
  Float = 0,     // 1 lane
  Int = 1,       // 1 lane
  Vec2 = 2,      // 2 lanes
  Vec3 = 3,      // 3 lanes
  Vec4 = 4,      // 4 lanes: colours, rectangles, four-vectors
  Quat = 5,      // 4 lanes, never one alone
  Discrete = 6,  // bool, enum, asset reference: no lanes
};

// The script value kinds a script field may report (the host interface's numbering).
enum class ScriptKind : uint8_t {
  Void = 0, Bool = 1, Int = 2, Float = 3, String = 4, Vec2 = 5, Vec3 = 6, Color = 7, Quat = 8, Rect = 9,
  Transform2D = 10, Transform3D = 11, NodeRef = 12, AssetRef = 13, ComponentRef = 14, Enum = 15, Struct = 16,
  Slice = 17, Coroutine = 18, Connection = 19, ScriptRef = 20, Curve = 21, Handle = 22,
};
// "void" … "Handle"; "kind" and the number past them.
std::string ScriptKindName(ScriptKind k);

// A script machine value: two 64-bit words. A float is its bits in the low half of A, an
// int the whole of A, a Vec2 x and y in the halves of A, a Vec3 z in the low half of B,
// four-lane values their last two lanes in B.
struct VMValue {
  uint64_t A;
  uint64_t B;
};

// A script field as the script host resolves it.
struct FieldRef {
  NodeHandle Node;
  uint32_t Instance;  // the script instance
  std::string Script;
  std::string Field;
  ScriptKind Kind;
  int64_t Slot;
  std::shared_ptr<const void> Layout;  // the script host's own
};

// What property references need of the world's script host (its "script.fields"
// service); the scripting module implements it.
class ScriptFields {
 public:
  virtual ~ScriptFields() = default;
  // The field, when the node runs a script of that name that has it.
  virtual bool ResolveField(NodeHandle h, std::string_view script, std::string_view field, FieldRef& out) = 0;
  virtual bool LoadField(const FieldRef& f, VMValue& out) = 0;
  virtual bool StoreField(const FieldRef& f, VMValue v) = 0;
};

// A resolution failure: the whole path and why.
class PathError final : public core::errs::Node {
 public:
  PathError(std::string path, std::string reason) : Path(std::move(path)), Reason(std::move(reason)) {}
  std::string Text() const override { return Path + ": " + Reason; }
  std::string Path;
  std::string Reason;
};

// Four float lanes: x, y, z, w (or r, g, b, a).
struct Lanes {
  float V[4];
};

class Ref {
 public:
  propref::Owner Owner() const { return own_; }
  propref::Shape Shape() const { return shape_; }
  schema::TypeID Type() const { return typ_; }
  schema::Kind Kind() const { return kind_; }
  propref::Part Part() const { return part_; }
  bool Three() const { return three_; }
  // 0 to 3 for one lane, -1 for the whole value.
  int Lane() const { return lane_; }
  // The lanes read and written: 1 for one lane, else the whole value's.
  int LaneCount() const;
  // Whether a value of shape s can drive this reference.
  bool Fits(propref::Shape s) const;
  Ref WithLane(int lane) const;
  // Same storage and lane.
  bool Same(const Ref& o) const;
  // Same storage and overlapping lanes.
  bool Overlaps(const Ref& o) const;
  // The reference reaches a bound property: the only kind that Refresh has to check.
  bool Bound() const { return bound_; }
  // 64-bit FNV-1a identity of the storage, lane excluded.
  uint64_t Hash() const;
  void HashTo(core::rewind::Hasher& h) const;

 private:
  friend class Resolver;
  friend Ref TransformRef(Scene& s, NodeHandle h, propref::Part p);
  bool sameStorage(const Ref& o) const;
  bool bound() const { return bound_; }

  // What every read, write and refresh looks at comes first, in one cache line: players
  // keep tens of thousands of references and walk them every step.
  propref::Owner own_ = propref::Owner::Component;
  propref::Part part_ = propref::Part::Position;
  propref::Shape shape_ = propref::Shape::Float;
  schema::Kind kind_{};
  bool three_ = false;
  bool bound_ = false;  // dynamic_ holds a bound property (its Access is set)
  int8_t lane_ = -1;
  schema::TypeID typ_ = 0;
  size_t off_ = 0;
  const schema::FieldDescriptor* fd_ = nullptr;
  BoundProperty dynamic_{};
  FieldRef field_{};
};

// A reference to a part of the node's local transform, for the node's current space.
Ref TransformRef(Scene& s, NodeHandle h, Part p);

class Resolver {
 public:
  // fields gives the world's script host on each use (absent: scripts never resolve).
  Resolver(Scene* s, std::function<ScriptFields*()> fields);

  // Continuous values only.
  core::errs::Result<Ref> Resolve(NodeHandle h, std::string_view path);
  // Also discrete component fields and bound properties (bool, enum, asset reference).
  core::errs::Result<Ref> ResolveAny(NodeHandle h, std::string_view path);

  bool Read(const Ref& r, NodeHandle h, Lanes& out);
  bool Write(const Ref& r, NodeHandle h, const Lanes& v);
  bool ReadInt(const Ref& r, NodeHandle h, int64_t& out);
  bool WriteInt(const Ref& r, NodeHandle h, int64_t v);
  bool ReadDiscrete(const Ref& r, NodeHandle h, int64_t& i, core::ids::AssetID& asset);
  bool WriteDiscrete(const Ref& r, NodeHandle h, int64_t i, core::ids::AssetID asset);
  // Re-binds a bound property that stopped being valid; true for all other references.
  bool Refresh(Ref& r, NodeHandle h);

 private:
  struct atResult {
    std::string reason;  // empty on success
    Ref ref;
  };
  core::errs::Result<Ref> resolve(NodeHandle h, std::string_view path, bool discrete);
  atResult at(NodeHandle h, std::string_view text, int lane, bool discrete);
  atResult component(NodeHandle h, std::string_view owner, std::string_view field, bool discrete);
  atResult script(NodeHandle h, std::string_view name, std::string_view field);
  std::shared_ptr<const schema::TypeDescriptor> componentType(std::string_view owner) const;
  ScriptFields* source() const { return fields_ ? fields_() : nullptr; }
  void* record(const Ref& r, NodeHandle h) const;
  bool readFull(const Ref& r, NodeHandle h, Lanes& out);
  bool writeFull(const Ref& r, NodeHandle h, const Lanes& v);

  Scene* scene_;
  schema::Registry* reg_;
  std::unordered_map<std::string, schema::TypeID> short_;  // 0: names no single component
  std::function<ScriptFields*()> fields_;
  schema::Value tmp_;
};

}  // namespace vorn::scene::propref
