// The per-project editor state: what the editor restores when a project opens again (the
// open scene documents with their views, hierarchy rows and selection, the active
// document, the workspace, the scene tool and snapping, the window size, the code editor's
// options, collapsed inspector cards, watch expressions, the play-difference mode and the
// coding-agent choices). It is one vntext document, ".vorn/user/editor.vntext" under the
// project root, written atomically. Loading never fails hard: every error path returns the
// defaults with an informative error. Plain data, main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/errs/partial.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/vec.hpp"

namespace vorn::editor::core::state {

namespace errs = vorn::core::errs;
using NodeID = vorn::core::ids::NodeID;

// The 2D view camera of a document.
struct Camera {
  vorn::core::mathx::Vec2 Position{};
  float Zoom = 64;
  float Rotation = 0;
  friend bool operator==(const Camera&, const Camera&) = default;
};

// The 3D orbit camera of a document.
struct Orbit {
  vorn::core::mathx::Vec3 Target{};
  float Distance = 0, Yaw = 0, Pitch = 0, FOV = 0;
  bool Ortho = false;
  friend bool operator==(const Orbit&, const Orbit&) = default;
};

// One open scene document.
struct Doc {
  std::string Path{};
  state::Camera Camera{};
  int64_t Mode = 0;  // 1 two-dimensional, 2 three-dimensional, else the scene's default
  state::Orbit Orbit{};
  std::vector<NodeID> Expanded{};
  std::vector<NodeID> Selection{};
  friend bool operator==(const Doc&, const Doc&) = default;
};

struct Editor {
  std::vector<Doc> Docs{};
  std::string Active{};
  std::string Workspace{};
  std::string PlayDiff = "if-changes";
  bool PlayDiffAll = false;
  int64_t Tool = 0;
  bool Grid = true;
  bool Snap = false;
  float SnapMove = 0.5f;
  float SnapRotate = 15;
  float SnapScale = 0.1f;
  int64_t WindowW = 0, WindowH = 0;
  std::vector<std::string> Collapsed{};
  std::vector<std::string> Watches{};
  // The open script tabs in tab order, and the one in front when the editor closed (empty
  // when none was).
  std::vector<std::string> Scripts{};
  std::string ActiveScript{};
  bool Autosave = true;
  bool InlayHints = true;
  bool Minimap = true;
  bool RainbowBrackets = true;
  bool HighlightBlock = true;
  std::string AgentCommand{};
  std::string AgentProvider{};
  std::string AgentCodexCommand{};
  std::string AgentClaudeModel{};
  std::string AgentCodexModel{};
  std::string AgentCodexEffort{};
  friend bool operator==(const Editor&, const Editor&) = default;
};

// The record of a result: always a usable record, and an error that is informative only.
struct Loaded {
  Editor State;
  errs::Error Err;
};

Editor Default();
std::string Encode(const Editor& e);
// name: the file name used in parse-error positions.
Loaded Decode(std::string_view data, std::string_view name);
// root: the project root folder. A missing file gives the defaults and no error.
Loaded Load(std::string_view root);
// Writes ".vorn/user/editor.vntext" atomically, making the folder when it is missing.
errs::Status Save(std::string_view root, const Editor& e);
// The state file's path under a project root.
std::string FilePath(std::string_view root);
// The add-component palette's record, ".vorn/user/palette.vntext": its bytes, or the file
// system's error (a missing file included); the write is atomic and makes the folder.
errs::Result<std::string> LoadPalette(std::string_view root);
errs::Status SavePalette(std::string_view root, std::string_view bytes);
// The Event Monitor's export: the bytes written atomically to ".vorn/user/events.log"
// under the project root (the folder is made when missing), replacing an earlier export;
// the file's path and the write's error.
errs::WithPartial<std::string> WriteEvents(std::string_view root, std::string_view bytes);
// Ascending by the 128-bit id: high word first, then low (their hex text order).
void SortNodes(std::span<NodeID> ids);

}  // namespace vorn::editor::core::state
