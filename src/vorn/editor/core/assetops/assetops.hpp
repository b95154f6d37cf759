// The editor's operations on project source files: existence and naming rules, folders,
// creation, moves and renames (a moved script gets its package line brought up to date),
// deletion and duplication; the asset file undo log with the scene file prompts; atomic
// creation of several sources; script files with their qualified names and attachment;
// the exchange of asset files with the system clipboard and the startup scene.
//
// Rules:
// 1. Main thread only. Each pipeline call takes the pipeline's own lock; nothing here
//    holds a lock across calls.
// 2. Paths are project-relative, "/"-separated and clean; new files are created only under
//    "assets/", "scenes/", "scripts/" or "prefabs/".
// 3. Every pipeline call that returns an import batch is followed by the editor's
//    ApplyBatch with it, also when the call failed, before the error is looked at.
// 4. The plain functions record nothing for undo; the Ops log records what the user can
//    undo and calls them to undo and redo.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/errs/partial.hpp"
#include "vorn/core/ids/ids.hpp"

namespace vorn::editor::core::context {
class Editor;
}
namespace vorn::editor::core::document {
class SceneDocument;
}
namespace vorn::format::image {
class Image;
}

namespace vorn::editor::core::assetops {

namespace errs = vorn::core::errs;
using vorn::core::ids::AssetID;
using vorn::core::ids::NodeID;
using context::Editor;
using asset::pipeline::SourceEdit;

// ---- naming and primitives ----

// Whether the file or folder at the path can be examined; any failure counts as absent.
bool Exists(Editor& ed, std::string_view path);
// The last element of the path without its extension.
std::string Stem(std::string_view path);
// Not empty, not beginning with ".", no "/" and no "\".
bool ValidName(std::string_view name);
// folder/base.ext, else folder/base 2.ext, folder/base 3.ext ...: the first that is free.
std::string UniqueFile(Editor& ed, std::string_view folder, std::string_view base, std::string_view ext);
// folder/prefix<sep>1.ext, folder/prefix<sep>2.ext ...: the first that is free.
std::string NextNumbered(Editor& ed, std::string_view folder, std::string_view prefix, std::string_view sep,
                         std::string_view ext);
// Creates the folder and its missing parents inside the source roots.
errs::Status EnsureDir(Editor& ed, std::string_view folder);
// Writes a new source file and imports it. A non-zero identity means the file was
// created, even when an error (a failed or retried import) comes with it.
errs::WithPartial<AssetID> CreateFile(Editor& ed, std::string_view path, std::string_view bytes);
// Moves or renames one asset file; a script that changes package is retargeted.
errs::Status MoveFile(Editor& ed, const AssetID& id, std::string_view from, std::string_view to);
// Deletes the assets one by one; the first error ends it, earlier deletions stay done.
errs::Status Delete(Editor& ed, std::span<const AssetID> ids);
// Deletes every asset in a folder, then the folder and its subfolders. Refuses a source
// root and a folder that holds anything but asset sources, their .meta files and
// folders, before any asset is deleted.
errs::Status DeleteDir(Editor& ed, std::string_view folder);
// Copies an asset beside itself under a new identity.
errs::WithPartial<AssetID> Duplicate(Editor& ed, const AssetID& id);

namespace detail {
// Moves or renames a folder with everything in it, retargeting the scripts it holds.
errs::Status moveDir(Editor& ed, std::string_view from, std::string_view to);
// The import batch of the pipeline handed to the editor.
void apply(Editor& ed, const std::optional<asset::pipeline::Batch>& b);
// The message of an error for notices: a coded error's message, else its text.
std::string message(const errs::Error& e);
}  // namespace detail

// ---- the asset file undo log ----

// One recorded operation in its forward direction: an atomic creation (createdSources
// not empty), a file creation (Created), a folder move (Dir) or a file move.
struct FileOp {
  bool Dir = false;
  AssetID ID{};
  std::string From{};
  std::string To{};
  bool Created = false;
  std::string Source{};
  std::string Meta{};

  // The files of an atomic creation (path and contents only) and the identities of its
  // sources by path; filled only by Ops::CreateSources.
  std::vector<SourceEdit> createdSources{};
  std::map<std::string, AssetID> createdAssets{};

  errs::Status checkCreatedSources(Editor& ed, bool forward) const;
  errs::Status applyCreatedSources(Editor& ed, bool forward) const;
};

class Ops {
 public:
  static constexpr size_t kLimit = 64;

  // Performs the operations forward in order and records those performed as one group.
  errs::Status Apply(Editor& ed, std::vector<FileOp> ops);
  // Collects every operation recorded while fn runs into one group; a failure rolls
  // them back and records nothing. Nested transactions join the outermost.
  errs::Status Transaction(Editor& ed, const std::function<errs::Status()>& fn);
  errs::Status Undo(Editor& ed) { return step(ed, false); }
  errs::Status Redo(Editor& ed) { return step(ed, true); }
  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  // CreateFile of the primitives, recorded.
  errs::WithPartial<AssetID> CreateFile(Editor& ed, std::string_view path, std::string_view bytes);
  // Creates every new source with its explicit .meta or none, as one undo step; the
  // identities of the sources in request order.
  errs::Result<std::vector<AssetID>> CreateSources(Editor& ed, const std::vector<SourceEdit>& edits);

  size_t UndoCount() const { return undo_.size(); }
  size_t RedoCount() const { return redo_.size(); }

 private:
  using group = std::vector<FileOp>;
  void record(FileOp op);
  void push(group g);
  errs::Status step(Editor& ed, bool forward);
  // What is broken in the two lists, or empty: together they hold at most kLimit groups
  // (a push drops the oldest and clears redo; a step moves one group) and none is empty.
  std::string_view validate() const;

  std::vector<group> undo_;
  std::vector<group> redo_;
  std::optional<group> open_;
};

// Asks for a new path and saves the scene there.
void PromptSaveAs(Editor& ed, document::SceneDocument* doc);
// Asks for a new name and renames the scene file (recorded in the log as a move).
void PromptRenameScene(Editor& ed, Ops* log, document::SceneDocument* doc);

// ---- script files ----

// PlayerController -> player_controller.
std::string FileStem(std::string_view typeName);
// Creates folder/<stem>.vns declaring the script type; not recorded for undo.
errs::Result<std::string> CreateScript(Editor& ed, std::string_view folder, std::string_view typeName);
// The qualified prefix of the types a script file declares (game.enemies for a file in
// scripts/enemies of the module game).
std::string ScriptPrefix(Editor& ed, std::string_view path);
// The folder where the script of a qualified type name belongs.
std::string ScriptDir(Editor& ed, std::string_view qualified);
// The qualified names of the compiled script types the file declares.
std::vector<std::string> ScriptTypesIn(Editor& ed, const AssetID& id);
// Attaches the type to every listed node of the active document that lacks it, as one
// history step.
errs::Status AttachScript(Editor& ed, std::span<const NodeID> nodes, std::string_view qualified);
// Attaches the file's script type, asking when it declares several.
void AttachScriptAsset(Editor& ed, std::span<const NodeID> nodes, const AssetID& id);

// ---- clipboard exchange and the startup scene ----

// The image encoded as PNG and created at the path (not recorded for undo).
errs::WithPartial<AssetID> CreatePNG(Editor& ed, std::string_view path, const format::image::Image& img);
// The project path of an absolute path inside the project.
std::pair<std::string, bool> RelIn(const asset::pipeline::Pipeline* pipe, std::string_view abs);
std::vector<std::string> AbsPaths(Editor& ed, std::span<const AssetID> ids);
// Puts the assets on the clipboard; the absolute paths that were put there.
std::vector<std::string> CopyAssets(Editor& ed, std::span<const AssetID> ids);
bool CanPaste(Editor& ed);
// The file list on the clipboard; none when it holds no files.
std::optional<std::vector<std::string>> ClipboardFiles(Editor& ed);
// The image on the clipboard ("image/png", then the bitmap types); none without one.
std::optional<format::image::Image> ClipboardImage(Editor& ed);
// Puts a file list on the clipboard; false when there is no clipboard or it refused.
bool SetClipboardFiles(Editor& ed, const std::vector<std::string>& paths);
// Copies outside files into the folder through the pipeline and imports what an importer
// claims (pictures converted to PNG; folders and unclaimed files skipped): the new
// identities and the import batch.
std::tuple<std::vector<AssetID>, std::optional<asset::pipeline::Batch>, errs::Error> ImportOutside(
    Editor& ed, std::span<const std::string> paths, std::string_view folder);
// Equal as sets with repetition, after cleaning each path.
bool SamePaths(std::span<const std::string> a, std::span<const std::string> b);
void SetStartup(Editor& ed, const AssetID& scene, std::string_view path);

}  // namespace vorn::editor::core::assetops
