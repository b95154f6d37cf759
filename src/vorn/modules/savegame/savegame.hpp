// Save games: a running game writes what is marked persistent into a named slot and
// loads it back. The Module lives as long as the engine and keeps what carries across
// scene loads (global values, play time, autosave interval, the last result, sections no
// module owns); one Service per play world ("save.service") queues requests, serves them
// in its step at the end of the frame, captures the world into a document and applies a
// loaded one. Encoding and writing a slot run as a job on a worker; everything else runs
// on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorn/contracts/persistence/persistence.hpp"
#include "vorn/contracts/scriptevents/scriptevents.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/core/rewind/rewind.hpp"
#include "vorn/engine/module/module.hpp"
#include "vorn/engine/service_value.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/save/doc.hpp"
#include "vorn/save/typed.hpp"
#include "vorn/scene/node_handle.hpp"
#include "vorn/schema/field.hpp"
#include "vorn/schema/fwd.hpp"

namespace vorn::engine {
class Engine;
class World;
}  // namespace vorn::engine
namespace vorn::engine::module {
struct OwnedSection;
}
namespace vorn::scene {
class Scene;
}
namespace vorn::save {
class Store;
}
namespace vorn::script::bind {
class Module;
}

namespace vorn::modules::savegame {

using H = scene::NodeHandle;
using EventID = contracts::scriptevents::EventID;
inline constexpr EventID NoEvent = 0xFFFF;

// Marks a node whose transform and enabled flag save games keep.
struct Persist {
  bool NoTransform = false;
  bool NoEnabled = false;
  static void vorn_fields(schema::FieldList<Persist>& f);
};

struct Events {
  EventID Save = NoEvent;
  EventID Load = NoEvent;
};

// The outcome of a completed save or load.
struct Result {
  std::string Slot;
  bool Load = false;
  core::errs::Error Err;
};

enum class reqKind : uint8_t { save = 0, load = 1 };
struct request {
  reqKind kind = reqKind::save;
  std::string slot;
  friend bool operator==(const request&, const request&) = default;
};

// The slot writes in flight, shared with the write jobs. Every save gets a ticket when it
// is sent; writes run one at a time, and a write whose ticket is no longer its slot's
// newest (a later save was sent, or the slot was deleted) leaves the file alone, so a
// stale save never replaces a newer one and a deleted slot does not come back.
class slotGate {
 public:
  // A new ticket, the newest of the slot. Main thread; never waits for a write.
  uint64_t Issue(std::string_view slot);
  // Writes the bytes when the ticket is still the slot's newest; false when it was left
  // out. Worker thread.
  core::errs::Result<bool> Write(save::Store& st, std::string_view slot, uint64_t ticket, std::span<const uint8_t> bytes);
  // Deletes the slot; waits for a write of it in progress.
  core::errs::Status Delete(save::Store& st, std::string_view slot);

 private:
  std::mutex writeMu_;  // held for each write and delete, taken before mu_
  std::mutex mu_;
  std::map<std::string, uint64_t, std::less<>> newest_;  // slot → newest ticket; deletes remove
  uint64_t next_ = 0;
};

class Service;

class Module final : public engine::module::Module {
 public:
  // Out of line: the sections' type is only declared here.
  Module();
  ~Module() override;

  engine::module::Info Info() const override;
  core::errs::Status Register(engine::module::Registry& r) override;
  core::errs::Status Init(engine::module::InitContext& ctx) override;
  core::errs::Status AttachWorld(const engine::module::AttachContext& ctx) override;
  void DetachWorld(const engine::module::AttachContext& ctx) override;
  std::string PackagePath() const override { return "vorn/modules/savegame"; }

  std::pair<Result, uint64_t> Last() const { return {last, rev}; }
  double Playtime() const { return playtime; }
  // The first global value of the name; false when there is none.
  std::pair<format::vntext::Value, bool> Global(std::string_view name) const;
  void SetGlobal(std::string_view name, format::vntext::Value v);

  // Records a completed save or load and logs it.
  void finish(std::string_view slot, bool load, core::errs::Error err);
  // Sends the job that encodes and writes the document.
  void encode(std::shared_ptr<save::Store> store, std::string slot, save::Doc doc);
  // Deletes a slot now; a write of it still in flight leaves it deleted.
  core::errs::Status deleteSlot(save::Store& store, std::string_view slot);
  // The slot store of the engine's main world, or null.
  std::shared_ptr<save::Store> store() const;

  savegame::Events ev;
  std::vector<engine::module::OwnedSection> sections;
  std::string game;
  engine::Engine* eng = nullptr;
  core::log::ChannelLogger log;
  format::vntext::Node global;
  std::optional<save::Doc> pending;
  std::vector<save::Section> unknown;
  double playtime = 0;
  double autosave = 0;
  uint64_t runWorld = 0;  // the play world the run state belongs to
  Result last;
  uint64_t rev = 0;
  std::shared_ptr<slotGate> gate = std::make_shared<slotGate>();
};

// The keyframer of a service: its queue, timer and data readers, and the module's play
// time, global values and kept sections.
class saveKeys final : public core::rewind::Keyframer {
 public:
  explicit saveKeys(Service* s) : s(s) {}
  std::shared_ptr<core::rewind::Key> Capture(std::shared_ptr<core::rewind::Key> prev) override;
  void Restore(const core::rewind::Key& key) override;
  void Hash(core::rewind::Hasher& h) override;
  Service* s;
};

class Service final : public contracts::persistence::Service,
                      public contracts::persistence::Flusher,
                      public core::rewind::Provider,
                      public save::Refs,
                      public save::Resolver {
 public:
  using vorn_contracts = engine::Contracts<contracts::persistence::Service, contracts::persistence::Flusher,
                                           core::rewind::Provider>;

  Service(Module* m, engine::World* w, scene::Scene* s);
  ~Service() override;
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  core::errs::Status Save(std::string_view slot) override;
  core::errs::Status Load(std::string_view slot) override;
  core::errs::Status Checkpoint() override { return Save("checkpoint"); }
  void SetAutosave(double seconds) override;
  bool Exists(std::string_view slot) const;
  core::errs::Status Delete(std::string_view slot);
  void Step(double dt, double unscaled);
  void Flush() override;

  // The world's state as a document for the slot; OnSave handlers run inside.
  core::errs::Result<save::Doc> Capture(std::string_view slot);
  // Puts a loaded document onto the freshly loaded scene; problems are warnings.
  core::errs::Status Apply(const save::Doc& d);

  std::optional<format::vntext::Value> RefValue(H h) override;
  std::optional<H> ResolveRef(const format::vntext::Value& v) override;
  core::rewind::Keyframer* Keyframer() override { return &keys_; }

  // The data writer of a node while capturing (made on first use); null otherwise.
  save::Writer* writerFor(H node);
  // The data reader of a node after a load, until the next step; absent otherwise.
  save::Reader readerFor(H node);
  bool capturing() const { return capturing_; }
  const std::vector<request>& queue() const { return reqs_; }

  Module* m;
  engine::World* world;
  scene::Scene* scene;

 private:
  friend class saveKeys;
  static uint64_t key(H h) { return (uint64_t(h.Index) << 32) | h.Gen; }

  void write(const std::string& slot);
  void read(const std::string& slot);
  // The spawn service, script persistence and game host of the world, or null.
  contracts::persistence::Spawner* spawner() const;
  contracts::persistence::Scripts* scripts() const;
  contracts::persistence::Host* host() const;
  // Emits an event without arguments to every live listening node, root excluded.
  bool emitAll(EventID ev);

  // Capture.
  std::pair<H, core::ids::NodeID> spawnRoot(H node) const;
  std::string relPath(H root, H node) const;
  void content(H node, bool withPose, format::vntext::Node& out);
  void components(H node, format::vntext::Node& out);
  void scriptBlocks(H node, format::vntext::Node& out);

  // Apply.
  void applyContent(H node, const format::vntext::Node& b);
  void applyComponent(H node, const format::vntext::Node& b);
  void applyScript(H node, const format::vntext::Node& b);
  void loadSections(const save::Doc& d);
  void warn(std::string_view msg, std::initializer_list<core::errs::Field> fields);

  schema::TypeID marker_ = 0;
  bool hasMarker_ = false;
  // Which nodes are the scene file's, without a list of their identities (16 bytes a
  // node): the slots that held one when the service was made, a bit each, and the
  // generation it had there, which is 1 for a slot used the first time and listed (by
  // slot) otherwise. A node is the scene file's while it holds its slot at that
  // generation, which a keyframe restore brings back with the node.
  std::vector<uint64_t> baseBits_;
  std::vector<std::pair<uint32_t, uint32_t>> baseGens_;
  // The identities of the scene file's nodes whose destruction was queued, told by the
  // scene's events: what a save lists as destroyed when they are still gone, and what a
  // node made later with one of them is again. Sorted and without repeats when goneSorted_.
  std::vector<core::ids::NodeID> gone_;
  bool goneSorted_ = true;
  std::function<void()> unsub_;
  // Whether the node holds a slot at the generation a scene file's node had there.
  bool heldBase(H h) const;
  bool inBase(H h);
  void sortGone();
  std::unordered_map<uint64_t, std::unique_ptr<format::vntext::Node>> dataNodes_;
  std::unordered_map<uint64_t, save::Writer> writers_;
  std::unordered_map<uint64_t, std::shared_ptr<const format::vntext::Node>> readers_;  // "data" blocks
  std::vector<request> reqs_;
  double since_ = 0;
  bool applied_ = false;
  bool capturing_ = false;
  std::vector<contracts::persistence::ScriptValue> vals_;
  saveKeys keys_{this};
};

// The world's save-game service, or null.
Service* Of(const engine::World* w);

// A saved path below an instance root that stays inside it: names joined by "/", none
// empty, ".", ".." or leading "/".
bool InsidePath(std::string_view path);

// The functions of "vorn/save".
void installScript(script::bind::Module& m, Module* mod);

std::span<const std::pair<std::string_view, std::string_view>> embedded();

}  // namespace vorn::modules::savegame
