// The editor's reference service: which scenes and prefabs refer to an asset and where,
// which references point at assets or nodes that no longer exist, and the replacement of
// every reference to one asset by another. Scenes and prefabs open as documents are
// searched and rewritten in memory, through their property access and undo history, so
// unsaved changes count and one undo puts a document back; files that are not open are
// searched and rewritten on disk, each with a backup under .vorn/recovery. A property a
// prefab instance only inherits from its prefab is never rewritten in the instance.
//
// A replacement runs in three steps: Begin (UI thread: checks, open documents rewritten,
// the on-disk plan made), Job::Rewrite (may run on a background task: the files of the
// plan only), Finish (UI thread: reimport, the batch handed to the editor, and only then
// the project's startup scene switched, so a replacement that fails anywhere leaves the
// project file as it was). Replace runs the three in a row.
//
// Main thread only, except Job::Rewrite; the service keeps no state between calls.
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/errs/partial.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/project/refactor/edits.hpp"
#include "vorn/project/refs/refs.hpp"
#include "vorn/schema/value.hpp"

namespace vorn::editor::core::context {
class Editor;
}
namespace vorn::editor::core::services {
class Prefabs;
}
namespace vorn::editor::core::document {
class SceneDocument;
}

namespace vorn::editor::core::refs {

namespace errs = vorn::core::errs;
namespace prefs = vorn::project::refs;
namespace refactor = vorn::project::refactor;
using vorn::core::ids::AssetID;
using vorn::core::ids::NodeID;

// One referring document with its places; Open when they were taken from the open
// document rather than from the file on disk.
struct Hit : prefs::Hit {
  bool Open = false;
};

// A node reference naming a node absent from its scene; Open when found in an open
// document.
struct MissingNode : prefs::MissingNode {
  bool Open = false;
};

class Service;

// One prepared replacement of From by To (the zero id clears the references).
class Job {
 public:
  AssetID From{};
  AssetID To{};
  std::vector<std::string> Docs;   // open documents rewritten in memory, project-relative
  std::vector<std::string> Files;  // files to rewrite on disk, project-relative
  std::string Backup;              // the backup folder, project-relative
  bool Project = false;            // the project file refers to From (its startup scene)

  // Rewrites the files of the plan, each backed up first; the paths written are kept
  // even when it stops part-way.
  errs::Status Rewrite();
  const std::vector<std::string>& Changed() const { return changed_; }

 private:
  friend class Service;
  refactor::Replacement plan_;
  std::string root_;
  refactor::PathFunc abs_;
  std::vector<std::string> changed_;
  std::string startup_;  // To's path when the startup scene is to follow the replacement
};

class Service {
 public:
  // prefabs may be null (no prefab instance is then told apart); now names the backup
  // folder and defaults to the local clock.
  explicit Service(context::Editor& ctx, services::Prefabs* prefabs = nullptr,
                   std::function<std::tm()> now = refactor::LocalNow);

  // Every scene, prefab or the project file that refers to the asset, on disk and in
  // open documents with unsaved changes, sorted (the project file first, then by path).
  std::vector<prefs::Ref> Referrers(const AssetID& asset);
  // One hit per referrer, in the order of Referrers; open documents are read in memory.
  std::vector<Hit> Find(const AssetID& asset);

  // Checks the replacement, rewrites the open documents (one undo step each) and plans
  // the rewrite of the files on disk.
  errs::Result<Job> Begin(const AssetID& from, const AssetID& to);
  // Reimports what Rewrite wrote and hands the batch to the editor; on success switches
  // the startup scene when the project file referred to From.
  errs::Status Finish(Job& job);
  // Begin, Rewrite, Finish, stopping at the first error (no job when Begin failed).
  errs::WithPartial<std::optional<Job>> Replace(const AssetID& from, const AssetID& to);

  std::vector<prefs::Missing> MissingAssets();
  std::vector<MissingNode> MissingNodes();
  // Clears every reference to the missing Target in the scene, opening it when it is not
  // open, as one undo step; the document is left unsaved.
  errs::Status ClearNode(const MissingNode& m);

 private:
  context::Editor& ctx_;
  services::Prefabs* prefabs_;
  std::function<std::tm()> now_;
};

// The value walkers, public for their tests.
// Whether a reference leaf of the value (in lists and records, in order) answers true.
bool leafAny(const std::function<bool(const schema::Value&)>& pred, const schema::Value& v);
// The value with its reference leaves substituted; lists and records are copied at the
// first change, so the value given is never modified. The flag says whether one changed.
using Substitute = std::function<std::pair<schema::Value, bool>(const schema::Value&)>;
std::pair<schema::Value, bool> rewrite(const Substitute& sub, const schema::Value& v);
// The substitute that turns asset references to from into references to to.
Substitute swapAsset(const AssetID& from, const AssetID& to);

}  // namespace vorn::editor::core::refs
