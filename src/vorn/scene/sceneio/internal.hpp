// The reader's and writer's state and the steps the package's files share. Not for use
// outside the package.
//
// Rules of the package:
// 1. Errors stop a load at once and are returned; warnings go to the load's Report.
// 2. Writers never fail: what has no typed form is written back as it was read.
// 3. Document trees and prefab trees can be deep (a live scene has no depth limit); every
//    walk over them uses an explicit stack. Recursion happens only across prefab
//    instance levels, which expansion bounds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/scene/flatmap.hpp"
#include "vorn/scene/node_handle.hpp"
#include "vorn/scene/prefab/tree.hpp"
#include "vorn/scene/sceneio/components.hpp"
#include "vorn/scene/sceneio/library.hpp"
#include "vorn/scene/sceneio/report.hpp"
#include "vorn/scene/transform.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::asset {
class Resolver;
}

namespace vorn::scene::scriptcomp {
struct ScriptComponent;
}

namespace vorn::scene::sceneio {

namespace vntext = format::vntext;
using core::ids::AssetID;
using core::ids::NodeID;

// The prefab expansions of one load build at most this many nodes together.
inline constexpr int64_t kMaxLoadExpansion = 1000000;

// What value conversion reads of its surroundings: the registry, and the resolver and
// report through which asset references are checked (both may be absent).
// The asset references a load has found missing, by asset, kind and field: a scene that
// names one missing texture from a hundred thousand sprites reports it (and asks the
// resolver) once, not once a node; its records carry no node to tell them apart.
struct missingAsset {
  core::ids::AssetID asset;
  std::string kind, field;
};
struct missingAssetKey {
  core::ids::AssetID asset;
  std::string_view kind, field;
};
struct missingAssetHash {
  using is_transparent = void;
  size_t operator()(const missingAssetKey& k) const noexcept {
    const size_t a = size_t(k.asset.Hi ^ (k.asset.Lo * 0x9E3779B97F4A7C15ull));
    return a ^ (std::hash<std::string_view>{}(k.kind) * 31) ^ std::hash<std::string_view>{}(k.field);
  }
  size_t operator()(const missingAsset& m) const noexcept { return (*this)(missingAssetKey{m.asset, m.kind, m.field}); }
};
struct missingAssetEq {
  using is_transparent = void;
  static missingAssetKey key(const missingAsset& m) { return {m.asset, m.kind, m.field}; }
  static missingAssetKey key(const missingAssetKey& k) { return k; }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const noexcept {
    const missingAssetKey x = key(a), y = key(b);
    return x.asset == y.asset && x.kind == y.kind && x.field == y.field;
  }
};
using missingAssets = std::unordered_set<missingAsset, missingAssetHash, missingAssetEq>;

struct readCtx {
  const schema::Registry* reg = nullptr;
  asset::Resolver* res = nullptr;
  Report* report = nullptr;
  missingAssets* missing = nullptr;  // the load's; none for a value read on its own
};

// A field value holding node references, set once every node of the document exists.
struct deferredRef {
  NodeHandle node;
  schema::TypeID typeID = 0;
  schema::FieldID field = 0;
  std::string script;  // the script type for a script property, else empty
  schema::Value value;
  std::string name;   // the component type as written, or the script type
  std::string fname;  // the field's name
};

// Keys of the document's identities: the zero identity is never one.
struct docIDTraits {
  static size_t hash(const NodeID& id) {
    uint64_t x = id.Hi ^ (id.Lo * 0x9E3779B97F4A7C15ull);
    return size_t(x ^ (x >> 29));
  }
  static bool empty(const NodeID& id) { return id.IsZero(); }
  static NodeID none() { return {}; }
};

// One load. Without a scene it reads documents into prefab trees only.
struct loader {
  Scene* scene = nullptr;
  const schema::Registry* reg = nullptr;
  asset::Resolver* res = nullptr;
  Library* lib = nullptr;     // in use: the caller's, or own
  Library* given = nullptr;   // the caller's, possibly none
  std::unique_ptr<Library> own;
  LoadOptions opts;
  Report* report = nullptr;
  std::string path;
  flatMap<NodeID, NodeHandle, docIDTraits> docNodes;  // the document's identities; never the zero one
  // A whole document read into a new scene: a node that got the identity its object gave
  // is found through the scene's own identity index, so docNodes keeps only the others
  // and a big scene's load does not hold a second index of every identity. docSlots marks
  // the node slots made for this document's objects.
  bool sharedIDs = false;
  std::vector<bool> docSlots;
  // The last identity read ahead of the parser from the text (the next node's label and
  // what it parsed to), so the node's own reading need not parse it again.
  std::string aheadLabel;
  NodeID aheadID{};
  // The stack of the nodes being read, shared by nested reads: each keeps to its part
  // above the length it found, so a load does not make one per node.
  struct frame {
    const vntext::Node* obj;
    NodeHandle h;
    size_t next;
  };
  std::vector<frame> frames;

  // The node the document's identity became, or the zero handle.
  NodeHandle docNode(const NodeID& id) const;
  // Records the node made for the document's identity (the later of two wins).
  void rememberDoc(const NodeID& id, NodeHandle h);
  std::vector<deferredRef> deferred;
  // Every node made, in order, when the caller wants them (a fragment load); a whole
  // document's load keeps only the count, not a list as long as the scene.
  std::vector<NodeHandle> created;
  bool keepCreated = true;
  int64_t made = 0;
  // A prefab instance waits for the first node its expansion makes: the one numbered
  // watchAt, kept in watched.
  int64_t watchAt = -1;
  NodeHandle watched{};
  void noteMade(NodeHandle h) {
    if (made == watchAt) watched = h;
    made++;
    if (keepCreated) created.push_back(h);
  }
  int64_t expansionBudget = kMaxLoadExpansion;
  mutable missingAssets missing;

  readCtx ctx() const { return {reg, res, report, &missing}; }
};

// One write.
struct writer {
  const schema::Registry* reg = nullptr;
  Library* lib = nullptr;
  std::unique_ptr<Library> own;
  NodeHandle flatRoot{};
  bool flatten = false;
};

// ---- values (value.cpp) ---------------------------------------------------------------------

// An integer as it is, a float truncated toward zero, any other kind 0: how versions and
// layer masks are read.
int64_t integerOf(const vntext::Value& v);

core::errs::Result<schema::Value> convert(const readCtx& c, const schema::FieldDescriptor& f,
                                          const vntext::Value& v);
// The descriptor of a list's elements: the element kind with the list's nested type,
// enumeration (found through the element's native type for registered enumerations),
// asset kind and name.
schema::FieldDescriptor elemField(const schema::Registry& reg, const schema::FieldDescriptor& f);
// Whether the value holds a non-zero node reference, at any depth.
bool hasNodes(const schema::Value& v);
// The n numbers of a list of exactly n elements (elements that are no number count as
// 0): 1; another shape: 0; a number beyond single precision: -1.
int vecOf(const vntext::Value& v, size_t n, float* out);
// A list of single-precision floats.
vntext::Value floatList(std::initializer_list<float> xs);
// The writer's value step.
vntext::Value value(const writer& w, const schema::FieldDescriptor& f, const schema::Value& v);
// A field description made on the spot: a name and a kind only.
schema::FieldDescriptor pseudo(std::string_view name, schema::Kind k);

// ---- reading documents into scenes (reader.cpp) -----------------------------------------------

// Parses, checks the head and version, migrates an older document.
core::errs::Result<vntext::Node> parseDocument(std::string_view bytes, std::string_view path, Report& r);
// A parsed document root checked (its head and version) and migrated as parseDocument does.
core::errs::Result<vntext::Node> acceptDocument(vntext::Node root, std::string_view path, Report& r);
core::errs::Status loadNode(loader& l, const vntext::Node& obj, NodeHandle parent);
core::errs::Status loadComponent(loader& l, NodeHandle h, const vntext::Node& obj);
void storeUnknown(loader& l, NodeHandle h, const vntext::Node& obj);
// A transform block's values; a field present but not readable (wrong shape, or a number
// that is not finite in single precision) keeps its default and is added to unread.
Transform2D readTransform(const vntext::Node& obj, std::vector<const vntext::Field*>* unread = nullptr);
Transform3D readTransform3D(const vntext::Node& obj, std::vector<const vntext::Field*>* unread = nullptr);
void warnUnreadTransform(loader& l, const std::vector<const vntext::Field*>& unread);
core::errs::Status resolveDeferred(loader& l);
// A new load over scene (or none), with the caller's library or a new one.
void setupLoader(loader& l, Scene* scene, const schema::Registry* reg, asset::Resolver* res, Library* lib,
                 LoadOptions opts, Report* report, std::string_view path);

// ---- script attachments (scripts.cpp) -------------------------------------------------------

core::errs::Status loadScripts(loader& l, NodeHandle h, const vntext::Node& obj);
core::errs::Result<schema::Value> scriptValue(const schema::FieldDescriptor& f, const vntext::Value& v);
vntext::Node scripts(const writer& w, const scriptcomp::ScriptComponent& sc);

// ---- writing scenes (writer.cpp) --------------------------------------------------------------

// The node and its subtree; none for a dead node.
std::optional<vntext::Node> node(const writer& w, Scene& s, NodeHandle h);
vntext::Node component(const writer& w, const schema::TypeDescriptor& d, const void* data);
vntext::Node saveTransform(const Transform2D& t);
vntext::Node saveTransform3D(const Transform3D& t);
// The document root of a written document.
vntext::Node docRoot(std::string_view head);
// A writer over the registry with the caller's library or a new one over res.
void setupWriter(writer& w, const schema::Registry* reg, asset::Resolver* res, Library* lib);

// ---- documents as prefab trees (model.cpp) ------------------------------------------------------

core::errs::Result<prefab::Node> readModel(loader& l, const vntext::Node& obj);
NodeID localOf(const vntext::Node& obj);
core::errs::Result<prefab::Comp> modelComp(loader& l, const vntext::Node& obj);
prefab::Comp modelScript(loader& l, const vntext::Node& obj);
using IDChooser = std::function<NodeID(const prefab::Node&)>;
vntext::Node modelNode(const writer& w, const prefab::Node& n, const IDChooser& id,
                       const std::unordered_set<prefab::Key>* inlineSet);
std::optional<vntext::Node> modelComp(const writer& w, const prefab::Comp& c);
vntext::Node modelScript(const writer& w, const prefab::Comp& c);
std::optional<vntext::Node> compBlock(const writer& w, const prefab::Comp& c);
Transform2D transform2DOf(const prefab::Comp* c);
Transform3D transform3DOf(const prefab::Comp* c);
NodeID localID(const prefab::Node& n);
NodeID keyID(const prefab::Node& n);

// Payloads the document side attaches to prefab records and instances.
struct rawObject final : prefab::Payload {
  explicit rawObject(vntext::Node n) : Node(std::move(n)) {}
  vntext::Node Node;
};
struct rawFields final : prefab::Payload {
  explicit rawFields(vntext::FieldList f) : Fields(std::move(f)) {}
  vntext::FieldList Fields;
};
struct rawObjects final : prefab::Payload {
  explicit rawObjects(vntext::NodeList n) : Nodes(std::move(n)) {}
  vntext::NodeList Nodes;
};

// ---- instance blocks (block.cpp) ------------------------------------------------------------

// Reads a block; fails with "bad prefab reference" when its prefab is no asset id. The
// entries are read into *partial even then, when it is given.
core::errs::Result<prefab::Instance> readInstance(loader& l, const vntext::Node& block,
                                                  prefab::Instance* partial = nullptr);
bool instanceEntry(loader& l, prefab::Instance& in, const vntext::Node& entry);
vntext::Node instanceBlock(const writer& w, NodeID root, const prefab::Instance& in);
schema::FieldDescriptor fieldOf(const writer& w, std::string_view owner, std::string_view field, schema::Kind stored);

// ---- instances in scenes (instances.cpp) -----------------------------------------------------

core::errs::Status loadInstance(loader& l, const vntext::Node& block, NodeHandle parent);
std::optional<vntext::Node> instance(const writer& w, Scene& s, NodeHandle h, const PrefabInstance& pi);
std::optional<prefab::Instance> computeInstance(const writer& w, Scene& s, NodeHandle h, const PrefabInstance& pi);
PrefabInstance* addInstance(Scene& s, NodeHandle h, AssetID prefab, bool owner, bool nested, bool missing);

// ---- presets (preset.cpp) ------------------------------------------------------------------

core::errs::Status presetFields(const schema::Registry& reg, const schema::TypeDescriptor& d,
                                const vntext::FieldList& fields);

// ---- the one-object prefab document (encode.cpp) ----------------------------------------------

std::string wrapDoc(std::optional<vntext::Node> obj);

}  // namespace vorn::scene::sceneio
