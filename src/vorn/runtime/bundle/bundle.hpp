// The two text documents of an exported game's data bundle: the data manifest
// "manifest.vntext", which tells the player which game it runs with which project-wide
// settings, module sections and assets, and the export record "export.vntext", which
// describes the export that produced the output folder. The exporter fills the inputs and
// writes the texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorn/asset/index.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/format/vntext/model.hpp"

namespace vorn::runtime::bundle {

struct GameWindow {
  int64_t Width = 0;
  int64_t Height = 0;
  std::string Title;
};

// What the player needs of the project.
struct GameData {
  std::string Name;
  std::string Module;
  std::string Version;
  core::ids::AssetID MainScene{};
  GameWindow Window;
  // The project's defaults block; null when absent. Written under the head "defaults"
  // whatever its own head is; the node itself is not changed.
  std::shared_ptr<const format::vntext::Node> Defaults;
  // The module sections to embed, written unchanged in order.
  std::vector<format::vntext::Node> Sections;
};

struct DataManifest {
  std::string Engine;   // the engine version text
  std::string Profile;  // "development" or "release"
  std::string Target;   // "web", or operating system and architecture joined by "/"
  GameData Game;
  asset::Index Index;  // the assets in the bundle
};

// The bundle's data of one artifact kind.
struct Size {
  std::string Kind;
  int64_t Count = 0;
  int64_t Bytes = 0;
  // The kind, the count and the bytes in decimal, separated by single spaces.
  std::string String() const;
};

// A library built into or shipped with the player.
struct Lib {
  std::string Name;
  std::string Link;     // how it is linked: "static", "script"
  std::string File;     // a file shipped beside the player; may be empty
  std::string License;  // its licence text inside the output folder; may be empty
};

struct ExportRecord {
  std::string Engine;
  std::string Game;
  std::string GameVersion;
  std::string Module;
  std::string Target;
  std::string Profile;
  std::string Binary;
  int64_t BinarySize = 0;
  int64_t BinaryGzip = 0;  // 0 when no gzip copy was made
  core::ids::AssetID StartScene{};
  std::vector<std::string> Modules;
  std::vector<Lib> Libs;
  std::vector<Size> Sizes;
  int64_t DataSize = 0;
  int64_t Artifacts = 0;
  std::string Hash;
  int64_t BuildMillis = 0;
  std::string Time;  // a date-time with offset
};

// The text of the data manifest; fails only when the asset index's own text does not
// parse back.
core::errs::Result<std::string> EncodeData(const DataManifest& m);
// The text of the export record.
std::string EncodeExport(const ExportRecord& r);

}  // namespace vorn::runtime::bundle
