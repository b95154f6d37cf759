// The one door through which editor panels read and change node properties of one scene
// document. Every write is normalised against the field's description, compared with
// each node's current value, and each real difference becomes an undoable command in one
// transaction of the document's history: a change of many nodes is one undo entry and a
// change that changes nothing leaves none. Reads offer the common value of several nodes
// and whether they differ. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/scene/transform.hpp"
#include "vorn/schema/value.hpp"

namespace vorn::scene {
class Scene;
}
namespace vorn::editor::core::history {
class History;
class Transaction;
}  // namespace vorn::editor::core::history

namespace vorn::editor::core::props {

class EulerCache;
using vorn::core::ids::NodeID;
using Tx = history::Transaction*;  // the caller's open transaction, or null

struct Transform3DEdit {
  NodeID Node;
  scene::Transform3D Before, After;
};

struct Common2D {
  scene::Transform2D T{};
  std::array<bool, 5> Mixed{};  // position x, y, rotation, scale x, y
};
struct Common3D {
  scene::Transform3D T{};
  vorn::core::mathx::Vec3 Euler{};  // radians
  std::array<bool, 9> Mixed{};      // position x, y, z, angles x, y, z, scale x, y, z
};

// Whether a field takes the value, and the value as the field stores it.
vorn::core::errs::Result<schema::Value> Normalize(const schema::FieldDescriptor& f, const schema::Value& v);
// Whether a field holds the value already: exact equality (schema::EqualMode::Exact).
inline bool Equal(const schema::Value& a, const schema::Value& b) {
  return schema::Equal(a, b, schema::EqualMode::Exact);
}

class Access {
 public:
  Access(scene::Scene* s, history::History* h) : s_(s), h_(h) {}

  scene::Scene* Scene() const { return s_; }
  history::History* History() const { return h_; }

  vorn::core::errs::Result<std::pair<const schema::TypeDescriptor*, const schema::FieldDescriptor*>> Descriptor(
      schema::TypeID type, schema::FieldID field) const;
  vorn::core::errs::Result<schema::Value> Get(NodeID node, schema::TypeID type, schema::FieldID field) const;
  // The first node's value and whether any later node differs.
  vorn::core::errs::Result<std::pair<schema::Value, bool>> Common(std::span<const NodeID> nodes, schema::TypeID type,
                                                                  schema::FieldID field) const;
  vorn::core::errs::Status Validate(schema::TypeID type, schema::FieldID field, const schema::Value& v) const;
  vorn::core::errs::Result<schema::Value> Normalize(schema::TypeID type, schema::FieldID field,
                                                    const schema::Value& v) const;

  vorn::core::errs::Status Set(Tx tx, std::span<const NodeID> nodes, schema::TypeID type, schema::FieldID field,
                               const schema::Value& v);
  vorn::core::errs::Status Rename(Tx tx, NodeID node, std::string_view name);
  vorn::core::errs::Status SetEnabled(Tx tx, std::span<const NodeID> nodes, bool on);
  vorn::core::errs::Status SetLayers(Tx tx, std::span<const NodeID> nodes, uint64_t mask);
  vorn::core::errs::Status SetSpace(Tx tx, std::span<const NodeID> nodes, scene::Space space);
  vorn::core::errs::Status EditTransform(Tx tx, std::span<const NodeID> nodes,
                                         const std::function<void(scene::Transform2D&)>& edit);
  vorn::core::errs::Status EditTransform3D(Tx tx, std::span<const NodeID> nodes,
                                           const std::function<void(scene::Transform3D&)>& edit);
  vorn::core::errs::Status ApplyTransforms3D(Tx tx, std::string_view label, std::span<const Transform3DEdit> edits);
  vorn::core::errs::Status SetTransform3DComponent(Tx tx, std::span<const NodeID> nodes, EulerCache* cache,
                                                   int component, float value);

  Common2D CommonTransform(std::span<const NodeID> nodes) const;
  // CommonTransform as drawn: a node's presentation transform (the pose of an animation
  // being previewed or recorded) stands in for its own.
  Common2D ShownTransform(std::span<const NodeID> nodes) const;
  Common3D CommonTransform3D(std::span<const NodeID> nodes) const;
  // Whether the node's space may not be switched, and why.
  std::pair<bool, std::string> SpaceLock(NodeID node) const;
  bool Fits(std::span<const NodeID> nodes, schema::TypeID type) const;

 private:
  vorn::core::errs::Status within(Tx tx, std::string label, const std::function<vorn::core::errs::Status(Tx)>& body);
  Common2D common2D(std::span<const NodeID> nodes, bool shown) const;

  scene::Scene* s_;
  history::History* h_;
};

}  // namespace vorn::editor::core::props
