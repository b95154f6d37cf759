// The script services a play world publishes: adapters through which other modules reach
// the world's scripts. Each holds only its world and finds the runtime under
// "script.runtime" on every call, so it keeps working while the application publishes,
// replaces or removes the runtime; without one every operation gives a fixed answer
// (not found, false, zero, or its input unchanged).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn/contracts/persistence/persistence.hpp"
#include "vorn/contracts/scriptcall/scriptcall.hpp"
#include "vorn/contracts/scriptevents/scriptevents.hpp"
#include "vorn/contracts/scriptfields/scriptfields.hpp"
#include "vorn/contracts/scriptpool/scriptpool.hpp"
#include "vorn/contracts/scriptwait/scriptwait.hpp"
#include "vorn/contracts/signals/signals.hpp"
#include "vorn/engine/service_value.hpp"

namespace vorn::engine {
class World;
}

namespace vorn::modules::scripting {

namespace contracts = vorn::contracts;
using Value = script::vm::Value;

// "script.call"
class caller final : public contracts::scriptcall::Caller {
 public:
  using vorn_contracts = engine::Contracts<contracts::scriptcall::Caller>;
  explicit caller(engine::World* w) : w(w) {}
  std::optional<contracts::scriptcall::Ref> Method(contracts::NodeHandle node, std::string_view name, int params) override;
  bool Call(const contracts::scriptcall::Ref& ref, std::span<const Value> args) override;
  uint64_t Generation() override;
  engine::World* w;
};

// "script.events"
class sink final : public contracts::scriptevents::Sink,
                   public contracts::scriptevents::Listener,
                   public contracts::scriptevents::Broadcaster,
                   public contracts::scriptevents::Strings {
 public:
  using vorn_contracts =
      engine::Contracts<contracts::scriptevents::Sink, contracts::scriptevents::Listener,
                        contracts::scriptevents::Broadcaster, contracts::scriptevents::Strings>;
  explicit sink(engine::World* w) : w(w) {}
  void Emit(contracts::NodeHandle node, contracts::scriptevents::EventID ev, std::span<const Value> args) override;
  void Flush() override;
  bool ListensOn(contracts::NodeHandle node, contracts::scriptevents::EventID ev) override;
  void Broadcast(contracts::scriptevents::EventID ev, std::span<const Value> args) override;
  Value Intern(std::string_view text) override;
  engine::World* w;
};

// "script.fields"
class fields final : public contracts::scriptfields::Fields {
 public:
  using vorn_contracts = engine::Contracts<contracts::scriptfields::Fields>;
  explicit fields(engine::World* w) : w(w) {}
  std::optional<contracts::scriptfields::Ref> ResolveField(contracts::NodeHandle node, std::string_view script,
                                                          std::string_view field) override;
  std::optional<Value> LoadField(contracts::scriptfields::Ref& ref) override;
  bool StoreField(contracts::scriptfields::Ref& ref, Value v) override;
  engine::World* w;
};

// "script.waker"
class waker final : public contracts::scriptwait::Waker {
 public:
  using vorn_contracts = engine::Contracts<contracts::scriptwait::Waker>;
  explicit waker(engine::World* w) : w(w) {}
  void Complete(uint64_t a, uint64_t b) override;
  engine::World* w;
};

// "signal.hub": made new for each attachment; owns the handle liveness probes, which
// need no runtime.
class hub final : public contracts::signals::Hub {
 public:
  using vorn_contracts = engine::Contracts<contracts::signals::Hub>;
  explicit hub(engine::World* w) : w(w) {
    // Script connections are made in the runtime, out of the hub's sight: emitters always
    // ask Wants, which the runtime answers.
    connected_ = 1;
  }
  bool Wants(const contracts::signals::Source& src) override;
  contracts::signals::ArgList& Args(int n) override;
  void Emit(const contracts::signals::Source& src, int signal, contracts::signals::ArgList& args) override;
  bool HandleAlive(uint64_t typ, uint64_t handle) override;
  void Probe(uint64_t typ, contracts::signals::Liveness fn) override;
  Value Connect(const contracts::signals::Source& src, int signal, contracts::signals::Handler h) override;
  Value ConnectScript(contracts::NodeHandle node, std::string_view script, std::string_view signal,
                      contracts::signals::Handler h) override;
  bool Connected(Value conn) override;
  void Disconnect(Value conn) override;
  void End(const contracts::signals::Source& src) override;

  engine::World* w;
  std::unordered_map<uint64_t, contracts::signals::Liveness> probes;
  contracts::signals::ArgList buf;  // what emitters fill between Args and Emit

 private:
  // The runtime stack windows taken by Args and not yet given back by Emit, innermost
  // last: an emission's values are copied there, so a nested emission cannot overwrite
  // values still being delivered.
  struct taken {
    Value* at = nullptr;
    size_t n = 0;
  };
  std::vector<taken> taken_;
};

// "script.persist"
class persist final : public contracts::persistence::Scripts {
 public:
  using vorn_contracts = engine::Contracts<contracts::persistence::Scripts>;
  explicit persist(engine::World* w) : w(w) {}
  void Prepare() override;
  std::vector<contracts::persistence::ScriptValue>& Persisted(
      contracts::NodeHandle node, std::vector<contracts::persistence::ScriptValue>& out) override;
  bool RestoreField(contracts::NodeHandle node, const contracts::persistence::ScriptValue& v) override;
  engine::World* w;
};

// "script.pool"
class lifecycle final : public contracts::scriptpool::Lifecycle {
 public:
  using vorn_contracts = engine::Contracts<contracts::scriptpool::Lifecycle>;
  explicit lifecycle(engine::World* w) : w(w) {}
  bool Park(contracts::NodeHandle node) override;
  void Revive(contracts::NodeHandle node) override;
  engine::World* w;
};

// The seven service identities, in publishing order.
inline constexpr const char* ServiceIDs[] = {"script.events", "script.fields", "script.waker", "signal.hub",
                                             "script.pool",   "script.persist", "script.call"};

// Publishes the seven adapters in the world as views (replacing entries of the same
// identities); RemoveServices takes them away again.
void PublishServices(engine::World& w);
void RemoveServices(engine::World& w);

}  // namespace vorn::modules::scripting
