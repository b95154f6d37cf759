// The save-game document: one vntext document with head "save" holding a summary, the
// per-node blocks of the saved scene and of trees spawned at run time, the nodes that no
// longer exist, global values and one section per module. This package fixes the
// envelope; the save-game module fills the blocks and sections.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/format/vntext/model.hpp"

namespace vorn::save {

using Time = std::chrono::sys_seconds;
// The zero time, 0001-01-01T00:00:00Z: the date of a save made at an unknown time.
inline constexpr Time ZeroTime{std::chrono::seconds(-62135596800)};

// The summary shown in save lists.
struct Meta {
  std::string Name;
  std::string Game;
  std::string Engine;
  core::ids::AssetID Scene{};
  Time Date = ZeroTime;
  double Playtime = 0;
  int64_t Objects = 0;
  uint64_t Counter = 0;
};

// One module's part of a save.
struct Section {
  std::string ID;
  int64_t Version = 0;
  std::optional<format::vntext::Node> Node;
};

struct Doc {
  save::Meta Meta;
  std::vector<format::vntext::Node> Nodes;    // head "node"
  std::vector<format::vntext::Node> Spawned;  // head "spawned"
  std::vector<core::ids::NodeID> Destroyed;
  std::vector<format::vntext::Field> Global;
  std::vector<save::Section> Sections;

  // The first section with that id, or null.
  const save::Section* Section(std::string_view id) const;
  save::Section* Section(std::string_view id);
};

// The document text. Never fails.
std::string Encode(const Doc& d);
// The document of the bytes; path labels messages and errors. Fails with
// "sceneio.parse" (not a document, not a save, no meta block, a malformed scene or
// destroyed id) or "sceneio.version" (written by a newer engine).
core::errs::Result<Doc> Decode(std::string_view bytes, std::string_view path);

// RFC 3339 in UTC with whole seconds, ending in "Z".
std::string FormatTime(Time t);
// RFC 3339 with any offset; the fraction of a second is dropped. None when malformed.
std::optional<Time> ParseTime(std::string_view s);

}  // namespace vorn::save
