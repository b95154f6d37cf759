// A scene or prefab file opened for editing by named operations: the scene graph made
// from the file (or the live scene it wraps), what the operations need from outside, the
// addressing of nodes and fields, value reading and checks, and the fourteen scene
// operations behind Apply and DryRun.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/scene/fwd.hpp"
#include "vorn/scene/mutate/op.hpp"
#include "vorn/scene/node_handle.hpp"
#include "vorn/scene/transform.hpp"
#include "vorn/schema/fwd.hpp"
#include "vorn/schema/value.hpp"

namespace vorn::asset {
class Resolver;
}
namespace vorn::scene::sceneio {
class Library;
}

namespace vorn::scene::mutate {

// What scene edits need from outside; every member may be absent.
struct Env {
  std::shared_ptr<scene::Types> Types{};
  asset::Resolver* Resolver = nullptr;
  sceneio::Library* Library = nullptr;  // made and owned by the document when absent
  std::function<bool(core::ids::AssetID)> Assets{};
  std::function<std::optional<core::ids::AssetID>(std::string_view)> Lookup{};
  std::function<void(const schema::TypeDescriptor&, Scene&, NodeHandle)> OnAdd{};
  std::function<void(const schema::TypeDescriptor&, Scene&, NodeHandle)> OnRemove{};
};

// Where a field path leads.
struct FieldTarget {
  NodeHandle Node;
  const schema::TypeDescriptor* Type = nullptr;
  const schema::FieldDescriptor* Field = nullptr;
  std::string Part;  // "enabled", "position", "rotation", "scale"; empty for component fields
  std::string Path;
  std::string Lane;
  int64_t Index = -1;
};

// A value read from the document and what describes it.
struct ReadResult {
  std::shared_ptr<const schema::FieldDescriptor> Field;
  schema::Value Value;
};

// One open choice of a "one of" requirement.
struct Choice {
  const schema::TypeDescriptor* Of = nullptr;
  std::vector<const schema::TypeDescriptor*> Alts;
  int Pick = 0;
};

class Document final : public Doer {
 public:
  // A document over a scene of its own, read from file text.
  static core::errs::Result<std::unique_ptr<Document>> Load(std::string_view bytes, std::string name, Env env);
  // A document over the caller's scene.
  static std::unique_ptr<Document> Wrap(Scene& s, std::string name, bool prefab, Env env);
  // A document without a scene: only value reading, checks and formatting work.
  // The registry must outlive the document (env.Types keeps a type table's alive).
  static std::unique_ptr<Document> Values(const schema::Registry& reg, Env env);
  ~Document() override;

  std::string Name;
  bool Prefab = false;
  scene::Scene* Scene = nullptr;
  std::vector<Problem> Problems;

  std::string Bytes();
  core::errs::Result<mutate::Result> Apply(std::string_view label, std::span<const Op> ops);
  core::errs::Result<mutate::Result> DryRun(std::string_view label, std::span<const Op> ops);

  core::errs::Result<NodeHandle> Node(std::string_view address) const;
  core::errs::Result<core::ids::AssetID> AssetID(std::string_view ref) const;
  core::errs::Result<ReadResult> Read(std::string_view address, std::string_view path);
  std::string Text(const schema::FieldDescriptor& f, const schema::Value& v) const;
  core::errs::Result<const schema::TypeDescriptor*> Component(std::string_view name) const;
  core::errs::Result<FieldTarget> Target(std::string_view address, std::string_view path);
  // The literal of a value for a field kind (int32 range checked).
  core::errs::Result<schema::Value> TypedLiteral(schema::Kind kind, std::string_view literal);

  // Value services shared with the data, material and texture documents.
  core::errs::Result<schema::Value> read(const schema::FieldDescriptor& f, const format::vntext::Value& v) const;
  core::errs::Status validate(const schema::FieldDescriptor& f, std::string_view path, bool live,
                              const schema::Value& v) const;
  core::errs::Status check(const schema::FieldDescriptor& f, std::string_view path, const schema::Value& v) const;
  core::errs::Result<schema::Value> next(const schema::FieldDescriptor& f, std::string_view lane, int64_t index,
                                         std::string_view path, const schema::Value& cur,
                                         const format::vntext::Value& given) const;
  core::errs::Status values(const schema::TypeDescriptor& t, const format::vntext::Node* block,
                            const std::function<core::errs::Status(const schema::FieldDescriptor&,
                                                                   const schema::Value&)>& fn) const;
  const schema::Registry& Registry() const { return *reg_; }
  Env& Environment() { return env_; }
  sceneio::Library* library();

  // Doer.
  core::errs::Result<Step> Do(mutate::Result& r, const Op& op) override;
  void Damage(core::errs::Error why) override { damaged_ = std::move(why); }
  core::errs::Error Damaged() const override { return damaged_; }

  // The type a name means among components and scripts.
  std::vector<const schema::TypeDescriptor*> resolve(std::string_view name) const;
  format::vntext::Node snapshot(const schema::TypeDescriptor& t, NodeHandle h);
  std::string subtree(NodeHandle h);
  Change change(std::string_view kind, NodeHandle h) const;
  std::string nodeName(NodeHandle h) const;
  std::string idRef(NodeHandle h) const;
  core::errs::Result<scene::Pose> readPose(scene::Pose start, const format::vntext::Node& block) const;
  format::vntext::Node poseBlock(const scene::Pose& p) const;

 private:
  Document() = default;

  core::errs::Result<Step> addNode(mutate::Result& r, const Op& op);
  core::errs::Result<Step> removeNode(const Op& op);
  core::errs::Result<Step> insert(mutate::Result& r, const Op& op);
  struct Replaced {
    NodeHandle New;
    mutate::Step Step;
  };
  core::errs::Result<Replaced> replaceWith(NodeHandle h, std::string_view fragment, std::string_view kind);
  core::errs::Result<Step> move(const Op& op);
  core::errs::Result<Step> rename(const Op& op);
  core::errs::Result<Step> addComp(mutate::Result& r, const Op& op);
  core::errs::Result<Step> removeComp(mutate::Result& r, const Op& op);
  core::errs::Result<Step> addScript(NodeHandle h, const schema::TypeDescriptor& t, const Op& op);
  core::errs::Result<Step> removeScript(NodeHandle h, const schema::TypeDescriptor& t, const Op& op);
  core::errs::Result<Step> set(bool reset, const Op& op, const format::vntext::Value& v);
  core::errs::Result<Step> setPose(bool reset, const Op& op, const FieldTarget& t, const format::vntext::Value& v);
  core::errs::Result<Step> instantiate(mutate::Result& r, const Op& op);
  core::errs::Result<Step> revertPrefab(const Op& op);
  core::errs::Result<Step> unpack(const Op& op);

  core::errs::Status place(NodeHandle h, NodeHandle parent, const Op& op);
  core::errs::Result<NodeHandle> load(NodeHandle parent, std::string_view fragment, std::string_view name);
  core::errs::Result<const schema::TypeDescriptor*> attachable(std::string_view name) const;
  std::pair<schema::Value, std::shared_ptr<schema::FieldDescriptor>> poseValue(const FieldTarget& t) const;
  void writePose(const FieldTarget& t, const schema::Value& v);

  Env env_;
  const schema::Registry* reg_ = nullptr;
  std::unique_ptr<scene::Scene> own_;
  std::unique_ptr<sceneio::Library> ownLib_;
  core::errs::Error damaged_;
};

// Builders of scene operations.
Op AddNode(std::string parent, std::string name);
Op RemoveNode(std::string node);
Op Insert(std::string parent, std::string fragment);
Op Move(std::string node, std::string parent);
Op Rename(std::string node, std::string name);
Op Replace(std::string node, std::string fragment);
Op AddComp(std::string node, std::string comp);
Op RemoveComp(std::string node, std::string comp);
Op Set(std::string node, std::string path, std::string literal);
Op SetValue(std::string node, std::string path, format::vntext::Value v);
Op Reset(std::string node, std::string path);

// Whether file text is prefab text.
bool IsPrefab(std::string_view text);
// The stable address of a node: "Root" or "#" and its id.
std::string IDRef(const Scene& s, NodeHandle h);
// The position of a node among its parent's children, -1 when it is not there.
int64_t ChildIndex(const Scene& s, NodeHandle h);

// Lanes of a typed value.
std::optional<float> Lane(const schema::Value& v, std::string_view lane);
core::errs::Result<schema::Value> SetLane(std::string_view lane, const schema::Value& cur,
                                          const format::vntext::Value& given);

// The local pose of a node under a new parent that keeps its world transform.
core::errs::Result<scene::Pose> PreserveWorld(Scene& s, NodeHandle node, NodeHandle parent);
struct Decomposed2D {
  core::mathx::Vec2 Position;
  float Rotation;
  core::mathx::Vec2 Scale;
};
Decomposed2D Decompose(const core::mathx::Mat3& m);

// Requirements of a component about to be added.
std::vector<Choice> Choices(Scene& s, const schema::TypeDescriptor& t, NodeHandle h);
core::errs::Result<std::vector<const schema::TypeDescriptor*>> RequiredPick(Scene& s, const schema::TypeDescriptor& t,
                                                                           NodeHandle h, std::span<const int> picks);
const schema::TypeDescriptor* Conflict(Scene& s, const schema::TypeDescriptor& t, NodeHandle h);

}  // namespace vorn::scene::mutate
