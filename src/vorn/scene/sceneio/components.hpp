// The two component types that exist for scene and prefab files: engine.Unknown keeps the
// component objects of types this build does not know, so that saving loses nothing;
// engine.PrefabInstance ties a node to the prefab it came from and carries what is needed
// to write the instance back with its overrides. Neither describes a field to the
// registry: generic field access, hashing and editing see nothing of their content.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/scene/fwd.hpp"
#include "vorn/scene/prefab/tree.hpp"

namespace vorn::schema {
template <class T>
class FieldList;
}  // namespace vorn::schema

namespace vorn::scene::sceneio {

// A component object of an unregistered type, as read.
struct UnknownComponent {
  std::string TypeName;
  int64_t Version = 1;
  format::vntext::FieldList Fields;
  format::vntext::NodeList Blocks;
};

struct Unknown {
  // In the order their objects stood in the file; absent and empty differ.
  std::optional<std::vector<UnknownComponent>> Components;

  static void vorn_fields(schema::FieldList<Unknown>& f);
};

// Scene node id to prefab key, filled once when an instance is loaded.
using KeyMap = std::unordered_map<core::ids::NodeID, prefab::Key>;

struct PrefabInstance {
  core::ids::AssetID Prefab;
  bool Owner;    // the root of an instance read from an instance block
  bool Nested;   // marked in its document with instanceOf
  bool Missing;  // a placeholder for an instance that could not be loaded
  // The owner's prefab key of every scene node made from the prefab. Shared and never
  // changed: a new map replaces it.
  std::shared_ptr<const KeyMap> Keys;
  // Overrides that found no target, written back with the instance.
  std::shared_ptr<const prefab::Overrides> Orphans;
  // Child objects of the block that were not understood, written back. Shared and never
  // changed.
  std::shared_ptr<const format::vntext::NodeList> Extra;
  // The block as it was read.
  std::shared_ptr<const format::vntext::Node> Block;

  static void vorn_fields(schema::FieldList<PrefabInstance>& f);
};

// The registry's identities of the holder types and of engine.Script: FNV-1a 64 of the
// full name.
constexpr schema::TypeID typeIDOf(std::string_view name) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (char c : name) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}
inline constexpr schema::TypeID UnknownTypeID = typeIDOf("engine.Unknown");
inline constexpr schema::TypeID PrefabInstanceTypeID = typeIDOf("engine.PrefabInstance");
inline constexpr schema::TypeID ScriptTypeID = typeIDOf("engine.Script");

// Registers engine.Unknown, then engine.PrefabInstance (RegisterPrefab), in the table.
core::errs::Status RegisterUnknown(Types& types);
// Registers engine.PrefabInstance, hidden, shown as "Prefab Instance".
core::errs::Status RegisterPrefab(Types& types);

// The deep copies the registrations use.
void cloneUnknown(Unknown& dst, const Unknown& src);
void clonePrefab(PrefabInstance& dst, const PrefabInstance& src);
format::vntext::FieldList cloneFields(const format::vntext::FieldList& fs);
format::vntext::NodeList cloneNodes(const format::vntext::NodeList& ns);

}  // namespace vorn::scene::sceneio
