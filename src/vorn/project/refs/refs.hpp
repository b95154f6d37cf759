// Reference search: which documents refer to an asset and where inside them, which
// referenced assets no longer exist (with a likely replacement), and which node
// references of a scene or prefab name no node of that document. Nothing here writes
// files; every operation reads the project, the source and the files it names.
//
// Which documents refer to an asset is decided by the dependency lists the importers
// keep in the asset index; where the references stand is found by parsing the document.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/asset/index.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/format/vntext/model.hpp"

namespace vorn::project {
struct Project;
}

namespace vorn::project::refs {

using core::ids::AssetID;
using core::ids::NodeID;

// One known asset as the asset pipeline lists it.
struct AssetInfo {
  AssetID ID{};
  std::string Path;      // project-relative source path
  std::string Name;
  std::string Kind;      // the artifact kind of its index entry; empty when it has none
  std::string Importer;  // the importer's id
  std::string Error;     // the last import error
};

// The graveyard's record of a deleted asset.
struct Grave {
  AssetID ID{};
  std::string Path;  // the deleted source's project-relative path
  std::string Kind;
  std::string When;  // the time of deletion, in the pipeline's own form
};

// What reference search needs of the asset database; the asset pipeline implements it.
// Each operation is a view of that moment: a search made of several is not atomic.
class Source {
 public:
  virtual ~Source() = default;
  // The absolute file path of a project-relative path.
  virtual std::string Abs(std::string_view rel) const = 0;
  // Every known asset, sorted by Path in ascending byte order.
  virtual std::vector<AssetInfo> Assets() const = 0;
  // The asset's index entry with its dependency list.
  virtual std::optional<asset::Entry> Entry(const AssetID& id) const = 0;
  // The latest graveyard record of a deleted asset; never for a live asset.
  virtual std::optional<refs::Grave> Grave(const AssetID& id) const = 0;
  // The asset at a project-relative path ("path#name" for a sub-asset).
  virtual std::optional<AssetID> Lookup(std::string_view path) const = 0;
  // The project-relative path of an asset ("path#name" for a sub-asset).
  virtual std::optional<std::string> PathOf(const AssetID& id) const = 0;
};

// Where in one document a reference stands.
struct Place {
  NodeID Node{};       // the nearest enclosing node block; zero outside any
  std::string Path;    // node names from the document's root down to that node, "/"-joined
  std::string Owner;   // component type, script or overridden property; may be empty
  std::string Field;   // field path of the value: texture, frames[2], material.albedo
  // Path, Owner and Field, leaving out the empty ones, joined with " · ".
  std::string String() const;
};

// One document that refers to an asset.
struct Ref {
  AssetID Asset{};   // the referring asset; zero for the project file
  std::string Path;  // the referring file, project-relative
  std::string Kind;  // the referring asset's artifact kind; empty for the project file
  bool Project = false;  // the reference is the project file's mainScene
};

// One referring document with its places, or the error met reading or parsing it.
struct Hit {
  refs::Ref Ref;
  std::vector<refs::Place> Places;
  core::errs::Error Err;
};

// A referenced asset that does not exist.
struct Missing {
  AssetID ID{};
  refs::Grave Grave;
  bool Buried = false;  // a graveyard record was found
  std::vector<refs::Ref> Refs;
  AssetID Suggest{};  // a likely replacement; zero when none
  std::string Path;   // the replacement's path
  // The graveyard path when buried and known, else the 32-digit identifier.
  std::string Label() const;
};

// A node reference that names no node of its document.
struct MissingNode {
  std::string Scene;  // the document's path
  NodeID Node{};
  std::string Path;
  std::string Owner;
  std::string Field;
  NodeID Target{};  // the id the reference names
};

// The exact text by which a document refers to an asset: asset("<32 digits>").
std::string Token(const AssetID& id);

// Every document that refers to the asset, sorted with Sort. project and source may be
// null; without a source only the project file is considered.
std::vector<Ref> Referrers(const Project* project, const Source* source, const AssetID& id);
// Stable: the project file's reference first, then by Path in ascending byte order.
void Sort(std::vector<Ref>& refs);

// The places of every asset reference to the id in one document, or its parse error.
core::errs::Result<std::vector<Place>> Places(std::string_view bytes, std::string_view name, const AssetID& id);
// The places of one referring document; read and parse errors go into the hit.
Hit FileHit(const Source* source, const Ref& ref, const AssetID& id);
// One hit per referrer, in the order of Referrers.
std::vector<Hit> Find(const Project* project, const Source* source, const AssetID& id);
// The places in a parsed document of every value of that kind whose text is text.
std::vector<Place> textPlaces(const format::vntext::Node& root, format::vntext::ValueKind kind, std::string_view text);

// Whether the id resolves: zero, a built-in asset, a path the source knows, or an index
// entry without a graveyard record.
bool Known(const Source& source, const AssetID& id);
// Every referenced asset that is not known, sorted by Label.
std::vector<Missing> MissingAssets(const Project* project, const Source& source);

// The node references of one parsed document that name no node block of it.
std::vector<MissingNode> MissingNodesIn(const format::vntext::Node& root, std::string_view path);
// The same for one file; unreadable or unparsable files give nothing.
std::vector<MissingNode> FileMissingNodes(const Source& source, std::string_view path);
// The same for every scene and prefab of the project, in the order of Assets.
std::vector<MissingNode> MissingNodes(const Source& source);

}  // namespace vorn::project::refs
