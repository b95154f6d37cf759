// A module's save-game section: what the save-game system asks each module to write into
// a save and read back from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/contracts/nodes.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/script/abi/abi.hpp"
#include "vorn/script/vm/value.hpp"

namespace vorn::engine {
class World;
}
namespace vorn::format::vntext {
struct Node;
}
namespace vorn::save {
class Reader;
class Writer;
}  // namespace vorn::save

namespace vorn::contracts::persistence {

class Section {
 public:
  virtual ~Section() = default;
  // Reads the section back into the world; the reader may be absent (nothing was saved).
  virtual core::errs::Status Load(engine::World& world, save::Reader* r) = 0;
  // Updates a section saved at an older version in place.
  virtual core::errs::Status Migrate(format::vntext::Node& saved, int64_t from, int64_t to) = 0;
  virtual core::errs::Status Save(engine::World& world, save::Writer& w) = 0;
  // The section's current version.
  virtual int64_t Version() const = 0;
};

// One persistent script field of a node, as a save holds it.
struct ScriptValue {
  std::string Script;  // the script type's full name
  std::string Field;
  script::abi::Kind Kind = script::abi::Kind::Void;
  script::vm::Value Value;
  std::string Text;  // a string field's text
};

// The persistent fields of a world's scripts, for saves.
class Scripts {
 public:
  virtual ~Scripts() = default;
  // Creates the scripts of nodes still waiting for them, so a save sees every one.
  virtual void Prepare() = 0;
  // Appends the node's persistent script fields to out and returns it.
  virtual std::vector<ScriptValue>& Persisted(NodeHandle node, std::vector<ScriptValue>& out) = 0;
  // Stores one saved field back; false when no script field of that name and kind is
  // persistent any more.
  virtual bool RestoreField(NodeHandle node, const ScriptValue& v) = 0;
};

// What other modules and the editor's play controls ask of a play world's save games,
// found as the world service "save.service".
class Service {
 public:
  virtual ~Service() = default;
  // Queues a save of the slot; served at the end of the frame.
  virtual core::errs::Status Save(std::string_view slot) = 0;
  // Queues a load of a slot that holds a save.
  virtual core::errs::Status Load(std::string_view slot) = 0;
  // Save to the slot "checkpoint".
  virtual core::errs::Status Checkpoint() = 0;
  // Saves to "autosave" every given number of real seconds; 0 or less turns it off.
  virtual void SetAutosave(double seconds) = 0;
};

// Serves queued save and load requests at once, for hosts that hold the world still.
class Flusher {
 public:
  virtual ~Flusher() = default;
  virtual void Flush() = 0;
};

// What save games need of the game host, found as the world service "save.host".
class Host {
 public:
  virtual ~Host() = default;
  // Switches the game to the scene asset a save names.
  virtual core::errs::Status LoadScene(core::ids::AssetID id) = 0;
  // The scene asset the running game stands for.
  virtual core::ids::AssetID SceneID() const = 0;
};

// What save games need of the spawning module, found as the world service
// "spawn.service": persistent identities of spawned prefab copies and the re-creation of
// saved copies.
class Spawner {
 public:
  // Called for each spawned copy in use that has an identity.
  class Visitor {
   public:
    virtual void Visit(NodeHandle root, core::ids::AssetID prefab, core::ids::NodeID id) = 0;

   protected:
    ~Visitor() = default;
  };
  virtual ~Spawner() = default;
  // The live node holding the identity; false when none is alive.
  virtual std::pair<NodeHandle, bool> ByPersistentID(core::ids::NodeID id) const = 0;
  // The number of the highest spawn-made identity known.
  virtual uint64_t Counter() const = 0;
  // Visits the copies in use that have an identity, in the order the identities were given.
  virtual void EachSpawned(Visitor& v) const = 0;
  // The identity of a copy's root; false for any other node.
  virtual std::pair<core::ids::NodeID, bool> PersistentID(NodeHandle node) const = 0;
  // Raises the counter to n; never lowers it.
  virtual void SetCounter(uint64_t n) = 0;
  // Re-creates a copy under exactly the identity (taken from any node that held it).
  virtual core::errs::Result<NodeHandle> SpawnAs(core::ids::AssetID prefab, NodeHandle parent, core::mathx::Vec2 pos,
                                                 float rotation, core::ids::NodeID id) = 0;
};

}  // namespace vorn::contracts::persistence
