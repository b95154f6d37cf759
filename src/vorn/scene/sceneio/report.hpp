// What a scene or prefab load reports besides its result: the recoverable problems met,
// the component types the registry did not know, the references that found nothing and
// the prefab instances that could not be loaded; and the three load flags.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/ids/ids.hpp"
#include "vorn/format/vntext/diag.hpp"

namespace vorn::scene::sceneio {

struct LoadOptions {
  // Recoverable problems (malformed ids under KeepIDs, unknown spaces and component
  // types, values that cannot be read or set, references that resolve nowhere) fail.
  bool Strict = false;
  // Nodes keep the identities written in the document; otherwise each gets a new one
  // (references between the document's nodes follow them).
  bool KeepIDs = false;
  // Component types with checked literals are checked as presets before they are read.
  bool CheckLiterals = false;
};

// One recoverable problem: the load's path, the 1-based place in the text (zero when it
// has none) and the message.
struct Diag {
  std::string Path;
  format::vntext::Pos Pos;
  std::string Msg;
};

// An asset reference the resolver cannot supply (Asset set, Type its asset kind), or a
// node reference that resolves nowhere (Target set, Type the component or script type).
struct Unresolved {
  core::ids::NodeID Node{};
  core::ids::AssetID Asset{};
  core::ids::NodeID Target{};
  std::string Type;
  std::string Field;
};

// A prefab instance whose prefab could not be loaded; its placeholder node and why.
struct MissingPrefab {
  core::ids::NodeID Node{};
  core::ids::AssetID Prefab{};
  std::string Reason;
};

struct Report {
  std::vector<Diag> Warnings;
  std::vector<std::string> Unknown;  // labels of unknown component objects, once per object
  std::vector<format::vntext::Pos> UnknownAt;  // where each of Unknown stands, in the same order
  std::vector<sceneio::Unresolved> Unresolved;
  std::vector<MissingPrefab> Missing;

  void unknown(std::string label, format::vntext::Pos pos) {
    Unknown.push_back(std::move(label));
    UnknownAt.push_back(pos);
  }
  void warn(std::string_view path, format::vntext::Pos pos, std::string msg) {
    Warnings.push_back({std::string(path), pos, std::move(msg)});
  }
};

}  // namespace vorn::scene::sceneio
