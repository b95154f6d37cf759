// The small records of the editor hub that panels and services exchange: notices and their
// levels, queued modal questions, navigation targets and problem rows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/ids/ids.hpp"

namespace vorn::editor::core::context {

enum Level : uint8_t { LevelInfo = 0, LevelWarning = 1, LevelError = 2 };

struct Notice {
  context::Level Level = LevelInfo;
  std::string Text;  // as shown, already translated
  double Time = 0;   // seconds of the platform clock
};

// A modal question the shell shows.
struct Question {
  std::string Title{};
  std::string Message{};
  std::vector<std::string> Buttons{};
  std::vector<std::string> Fields{};
  std::vector<std::string> Values{};
  std::vector<std::vector<std::string>> Choices{};
  std::function<bool(const std::vector<std::string>&)> DestructiveWhen{};
  std::string DestructiveLabel{};
  std::function<void(int)> Then{};
  std::function<void(const std::vector<std::string>&)> Submit{};
};

enum Target : uint8_t {
  TargetFile = 0,
  TargetDocs = 1,
  TargetProblems = 2,
  TargetSettings = 3,
  TargetReveal = 4,
  TargetEvents = 5,
  TargetAsset = 6,
};

// A place in the editor to go to.
struct Location {
  std::string Path{};
  int64_t Line = 0;
  int64_t Col = 0;
  int64_t Offset = -1;
  vorn::core::ids::NodeID Node{};
  std::string Symbol{};
  context::Target Target = TargetFile;
  std::string Ref{};
  std::string Query{};
  uint64_t Frame = 0;

  // The location belongs to the script editor.
  bool IsScript() const;
};

// One row of the merged problem lists.
struct ScriptProblem {
  std::string Category{};
  std::string Package{};
  std::string Path{};
  int64_t Line = 0;
  int64_t Col = 0;
  vorn::core::ids::NodeID Node{};
  std::string Code{};
  bool Error = false;
  bool Block = false;
  std::string Message{};
  std::string Help{};

  context::Location Location() const;
  bool Script() const { return Category.empty() || Category == "script"; }
};

// The drag payload of kind "asset": an asset of the project.
struct AssetPayload {
  vorn::core::ids::AssetID ID{};
  std::string Kind{};  // the artifact kind, such as "script" or "prefab"
  std::string Name{};
};

// The drag payload of kind "nodes": nodes of one open scene document.
struct NodesPayload {
  uint32_t Doc = 0;
  std::vector<vorn::core::ids::NodeID> Nodes{};
};

// The three-character prefix the script editor gives to locations in the native sources
// of host functions.
inline constexpr std::string_view kNativeSourcePrefix = "nt:";

}  // namespace vorn::editor::core::context
