// The game project: its folder, the project file project.vorn read into a Project and
// written back, the standard folder layout, and small file helpers (files are replaced
// through vfs::WriteAtomic, the one routine for it). The project file's top-level blocks that are not core
// blocks (the module sections) are kept as they were read and written back unchanged.
//
// Everything runs on the caller's thread; a Project is used by one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/vfs/file.hpp"

namespace vorn::project {

// The heads of the project file's core blocks, in order. No module section may take one.
inline constexpr std::array<std::string_view, 2> CoreBlocks = {"window", "defaults"};
// The standard source folders of a project, in order.
inline constexpr std::array<std::string_view, 4> StandardDirs = {"assets", "scenes", "scripts", "prefabs"};
// The newest project file version this engine reads and the one it writes.
inline constexpr int64_t FileVersion = 1;

struct WindowSettings {
  int64_t Width = 1280;
  int64_t Height = 720;
  std::string Title;
};

// What EnsureDirs did: the bare names of the folders it created, in order, and the error
// that stopped it (absent on success).
struct EnsureResult {
  std::vector<std::string> Created;
  core::errs::Error Err;
};

struct Project {
  std::string Root;    // absolute path of the project folder
  std::string Name;    // display name of the game
  std::string Module;  // module path: root of the script packages and of native modules
  core::ids::AssetID MainScene{};
  std::string DefaultSpace = "2d";  // "2d" or "3d"
  WindowSettings Window;
  // Every top-level block of the file that is not a core block, in file order. Blocks
  // are held by reference: the block stored is the one given, not a copy.
  std::vector<std::shared_ptr<format::vntext::Node>> Extra;
  // The parsed "defaults" block: the project layer of the settings store; may be null.
  std::shared_ptr<format::vntext::Node> Settings;
  bool Native = false;
  int64_t Version = FileVersion;
  std::string GameVersion;
  std::string Icon;  // path of the icon source, as written in the file

  // Folder getters: Root joined with fixed names; none touches the disk.
  std::string FilePath() const;
  std::string AssetsDir() const;
  std::string ScenesDir() const;
  std::string ScriptsDir() const;
  std::string PrefabsDir() const;
  std::string NativeDir() const;
  std::string CacheDir() const;
  std::string GeneratedDir() const;
  std::string BuildDir() const;

  // The document text. Equal projects give byte-identical text.
  std::string Encode() const;
  // Encode, then WriteAtomic to FilePath. Fails with "vfs.io" "cannot write project.vorn".
  core::errs::Status Save() const;
  // Creates the missing standard folders (mode 0755); a path that exists with any kind
  // of entry counts as present.
  EnsureResult EnsureDirs() const;

  // The first kept block with that head, or null. Core blocks are never found this way.
  std::shared_ptr<format::vntext::Node> Block(std::string_view head) const;
  // ReplaceBlock(block, {block's head}).
  void SetBlock(std::shared_ptr<format::vntext::Node> block);
  // ReplaceBlock(null, heads).
  void RemoveBlock(const std::vector<std::string>& heads);
  // Removes the kept blocks whose head is one of heads and puts block at the place of
  // the first of them, or at the end when none matched. Without a block the matching
  // blocks are only removed. Callers pass a section's identifier followed by its former
  // names, so a section stored under an old name keeps its position.
  void ReplaceBlock(std::shared_ptr<format::vntext::Node> block, const std::vector<std::string>& heads);
};

// Reads the project file of a folder (which may be relative).
core::errs::Result<Project> Load(std::string_view dir);
// The nearest folder at or above start that holds an entry named project.vorn.
core::errs::Result<std::string> Find(std::string_view start);
// The module path a project name suggests: lower-case letters and digits, separators
// turned into single "-"; "game" when nothing is left.
std::string ModuleName(std::string_view name);
// Whether a module path has only the characters a to z, 0 to 9, "_", "/" and "-" (and at
// least one); reserved reports the engine's own module path "vorn" and what lies below it.
bool ValidModuleChars(std::string_view module);
bool ReservedModule(std::string_view module);
// Compare-and-set of the main scene, then Save; a failed save restores the expected id.
core::errs::Status ChangeMainScene(Project& p, core::ids::AssetID expected, core::ids::AssetID next);

// The project packages replace files through vfs::WriteAtomic (see there), under the
// names they have always used.
using vfs::WriteAtomic;
using vfs::WriteAtomicMode;

// ---- small file helpers shared by the project packages ----------------------------------

// The whole file; the file system's error otherwise.
core::errs::Result<std::string> ReadFile(const std::string& path);
using vfs::MakeDirs;
// Writes the file in place (created or truncated) with the given mode; not atomic.
core::errs::Status WriteFile(const std::string& path, std::string_view data, uint32_t mode = 0644);
// Whether the file system reports a status for the path (any kind of entry).
bool Exists(const std::string& path);
// The path made absolute against the current folder and cleaned.
core::errs::Result<std::string> Absolute(std::string_view path);

}  // namespace vorn::project
