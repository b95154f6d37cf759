// Input actions: games read named actions, not keys. A binding text ties an action to
// physical controls; the project's "input" section declares actions, contexts and the
// start stack; the input module merges the action sets other modules provide and gives
// every play world a Service that evaluates each action for each player every frame and
// hands one edge per action to each fixed step. The service records and replays action
// results, takes part in rewind and the state hash, and hosts player rebinding, whose
// results live in the player's settings. Everything runs on the main thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorn/contracts/inputactions/inputactions.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/core/rewind/rewind.hpp"
#include "vorn/engine/module/module.hpp"
#include "vorn/engine/module/provision.hpp"
#include "vorn/engine/service_value.hpp"

namespace vorn::format::vntext {
struct Node;
}
namespace vorn::platform::input {
class State;
}
namespace vorn::engine {
class World;
}
namespace vorn::engine::recorder {
class Recorder;
}
namespace vorn::engine::settings {
class Store;
using Key = uint32_t;
}
namespace vorn::engine::module {
template <class T>
struct SectionDesc;
class Registry;
}
namespace vorn::script::bind {
class Module;
}

namespace vorn::modules::input {

using core::mathx::Vec2;

// ---- controls and bindings --------------------------------------------------------------

enum Device : uint8_t {
  DeviceNone = 0,
  DeviceKey = 1,
  DeviceMouseButton = 2,
  DeviceMouseAxis = 3,
  DevicePadButton = 4,
  DevicePadAxis = 5,
  DevicePadStick = 6,
};

// One physical control; the zero value is no control.
struct Control {
  input::Device Device = DeviceNone;
  uint16_t Code = 0;

  // "Key.", "Mouse." or "Pad." and the name; empty for no control or an unknown device.
  std::string String() const;
  // "Mouse " and the name for mouse controls, the bare name otherwise.
  std::string Label() const;
  // The bare name; empty outside the device's table.
  std::string name() const;
  bool IsZero() const { return Device == DeviceNone; }
  bool Pad() const { return Device == DevicePadButton || Device == DevicePadAxis || Device == DevicePadStick; }
  bool Analog() const { return Device == DevicePadAxis || Device == DevicePadStick; }
  friend bool operator==(const Control&, const Control&) = default;
};

// One control of the grammar ("Key.Space", "Pad.LT", "Mouse.X1"); false: no control.
std::pair<Control, bool> ParseControl(std::string_view text);

// The scancode of a key name, or 0.
uint16_t keyCode(std::string_view name);

enum Shape : uint8_t { ShapeOne = 0, ShapeTwo = 1, ShapeFour = 2 };

// The action kinds.
enum Kind : uint8_t { KindButton = 0, KindAxis1 = 1, KindAxis2 = 2, KindPointer = 3, KindPointerDelta = 4 };
std::string_view String(Kind k);

// The interaction triggers.
enum Trigger : uint8_t {
  TriggerPress = 0,
  TriggerRelease = 1,
  TriggerHold = 2,
  TriggerTap = 3,
  TriggerDoubleTap = 4,
  TriggerToggle = 5,
};
std::string_view String(Trigger t);

// One, two (negative, positive) or four (up, down, left, right) controls with an
// optional modifier and options. text and glyph always describe the other fields:
// whoever changes a field calls Refresh.
struct Binding {
  input::Shape Shape = ShapeOne;
  std::array<Control, 4> Parts{};
  Control Mod{};
  float Scale = 0;  // 0 means 1
  bool Invert = false;
  float Deadzone = 0;  // 0 or less: the action's or the section's

  const std::string& String() const { return text; }
  const std::string& Glyph() const { return glyph; }
  int count() const { return Shape == ShapeTwo ? 2 : Shape == ShapeFour ? 4 : 1; }
  // Some part in use is a pad control (the modifier is not looked at).
  bool Pad() const;
  // The modifier or some part in use is exactly that control.
  bool Uses(input::Device d, uint16_t code) const;
  // Whether the shape suits the action kind.
  bool Fits(Kind k) const;
  // Rebuilds the canonical text and the label.
  void Refresh();

  std::string text;
  std::string glyph;
};

// Parses the binding grammar into b; on failure b's contents are unspecified.
core::errs::Status ParseBinding(std::string_view text, Binding* b);

// ---- the project section --------------------------------------------------------------

struct Interaction {
  input::Trigger Trigger = TriggerPress;
  float Time = 0;  // seconds; 0 means the trigger's default
};

struct Action {
  std::string Name{};
  input::Kind Kind = KindButton;
  std::vector<Binding> Bindings{};
  input::Interaction Interaction{};
  float Buffer = 0;
  float Deadzone = 0;
  float Sensitivity = 0;
  float Smoothing = 0;
};

struct Context {
  std::string Name{};
  int64_t Priority = 0;
  bool Consume = false;
  bool Release = false;
  std::vector<std::string> Actions{};
};

struct Config {
  int64_t Players = 1;
  float Deadzone = 0.2f;
  std::vector<std::string> Stack{};
  std::vector<Action> Actions{};
  std::vector<Context> Contexts{};
  bool Migrated = false;

  // The first rule the configuration breaks.
  core::errs::Status Validate() const;
};

// The built-in configuration of a project without an input block.
Config Default();
core::errs::Status Decode(const format::vntext::Node& n, Config* c);
void Encode(const Config& c, format::vntext::Node& n);
// Converts a version 1 block in place; nothing for version 2 and above.
core::errs::Status Migrate(format::vntext::Node& n, int64_t from, int64_t to);
engine::module::SectionDesc<Config> Section();

// Whether a text is a name of the section: letters, digits and "_", no leading digit.
bool identifier(std::string_view s);

// ---- the service ------------------------------------------------------------------------

// The settings keys of the player's input settings; Store is null without settings.
struct UserKeys {
  engine::settings::Store* Store = nullptr;
  engine::settings::Key Sensitivity = 0;
  engine::settings::Key InvertX = 0;
  engine::settings::Key InvertY = 0;
  engine::settings::Key Deadzone = 0;
  std::unordered_map<std::string, engine::settings::Key> Bind{};
};

// The times of one frame.
struct Clock {
  double Real = 0;
  double Dt = 0;
  double Game = 0;
  uint64_t Next = 0;  // the fixed tick that runs next
};

struct Info {
  std::string Name;
  input::Kind Kind = KindButton;
  bool Active = false;
  bool Down = false;
  Vec2 Value{};
  std::string Context;
  std::string Blocked;
  std::string Why;
  std::string Glyph;
};

struct ContextInfo {
  std::string Name;
  int64_t Priority = 0;
  bool Consume = false;
};

struct RecordMeta {
  std::string Project;
  uint64_t Seed = 0;
  double FixedHz = 0;
  friend bool operator==(const RecordMeta&, const RecordMeta&) = default;
};

struct frameSample {
  uint32_t frame = 0;
  uint32_t slot = 0;
  bool down = false, pressed = false, released = false;
  Vec2 v{};
};

// A recording in progress or decoded.
struct Recording {
  RecordMeta meta;
  uint64_t start = 0;
  uint32_t frames = 0;
  int64_t players = 0;
  std::vector<std::string> actions;
  std::vector<frameSample> samples;
  std::vector<frameSample> last;

  std::string Encode() const;
};

// Reads a "vninput 1" file.
core::errs::Result<Recording> DecodeRecording(std::string_view bytes);

namespace detail {
// The state of one slot (one player's state of one action).
struct state {
  Vec2 value{}, fValue{}, injVal{};
  bool down = false, pressed = false, released = false;
  bool fDown = false, fPressed = false, fReleased = false;
  bool consumed = false, fConsumed = false;
  bool active = false, release = false, rawPrev = false, latch = false, bufLive = false, inj = false;
  std::array<uint8_t, 2> pend{};
  uint8_t npend = 0;
  int8_t blockedBy = 0, via = 0, why = 0;
  uint64_t visit = 0;
  double heldFor = 0;
  double pressAt = -std::numeric_limits<double>::infinity();
  double bufAt = 0;
};

struct injection {
  uint64_t tick = 0;
  int player = 0;
  int action = 0;
  Vec2 value{};
};

// Control ownership while one player is evaluated: context numbers, 0 free.
struct mask {
  std::array<int8_t, 512> keys{};
  std::array<int8_t, 8> mouse{};
  std::array<int8_t, 3> maxis{};
  std::array<int8_t, 4 * 15> pbtn{};
  std::array<int8_t, 4 * 6> paxis{};
};

struct rebind {
  bool on = false;
  int action = 0;
  int slot = 0;
  std::string conflict;
};

struct replay {
  std::vector<frameSample> samples;
  size_t next = 0;
  uint64_t start = 0;
};

struct look {
  float sens = 1;
  bool invX = false, invY = false;
};

// One read of a control or a binding: the value and the flags as bits (1 down, 2 went
// down, 4 went up). The flags fill a whole word, so a read returned in registers is never
// reassembled from a byte stored beside padding (a store-forwarding stall per read).
struct reading {
  Vec2 v{};
  uint32_t f = 0;
  bool down() const { return f & 1; }
  bool went() const { return f & 2; }
  bool up() const { return f & 4; }
  void setDown(bool on) { f = (f & ~1u) | (on ? 1u : 0u); }
};
}  // namespace detail

class Service final : public contracts::inputactions::Reader, public core::rewind::Keyframer {
 public:
  using vorn_contracts = engine::Contracts<contracts::inputactions::Reader, core::rewind::Keyframer>;
  Service(UserKeys keys, Config cfg);
  ~Service() override;
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  void SetRecorder(engine::recorder::Recorder* r) { events = r; }
  const input::Config& Config() const { return cfg; }
  int Players() const { return players; }
  bool Has(std::string_view action) const override;

  bool PushContext(std::string_view name);
  void PopContext();
  bool SetContext(std::string_view name);
  void SetContexts(const std::vector<std::string>& names);
  std::vector<std::string> Contexts() const;
  std::vector<ContextInfo> Stack() const;

  void Frame(const platform::input::State* in, Clock c);
  void Tick();
  void EndTick() { fixed = false; }

  bool PressedP(int p, std::string_view action) const;
  bool ReleasedP(int p, std::string_view action) const;
  bool HeldP(int p, std::string_view action) const;
  float AxisP(int p, std::string_view action) const;
  Vec2 Axis2P(int p, std::string_view action) const;
  bool BufferedP(int p, std::string_view action, float window) const;
  void ConsumeP(int p, std::string_view action);
  bool Pressed(std::string_view a) const override { return PressedP(0, a); }
  bool Released(std::string_view a) const { return ReleasedP(0, a); }
  bool Held(std::string_view a) const { return HeldP(0, a); }
  float Axis(std::string_view a) const { return AxisP(0, a); }
  Vec2 Axis2(std::string_view a) const { return Axis2P(0, a); }
  bool Buffered(std::string_view a, float window) const { return BufferedP(0, a, window); }
  void Consume(std::string_view a) { ConsumeP(0, a); }
  Vec2 Pointer() const;
  Vec2 PointerDelta() const;
  std::string GlyphP(int p, std::string_view action) const;
  std::string Glyph(std::string_view a) const { return GlyphP(0, a); }
  int ActiveDevice(int p) const { return p >= 0 && p < players ? device[size_t(p)] : -1; }
  bool DeviceChanged() const { return changed; }
  void OnDeviceChanged(std::function<void(int player, int device)> fn) { listeners.push_back(std::move(fn)); }
  void Each(int p, const std::function<void(const Info&)>& fn) const;

  core::errs::Status InjectP(int p, uint64_t tick, std::string_view action, float x, float y);
  core::errs::Status Inject(uint64_t tick, std::string_view action, float x) { return InjectP(0, tick, action, x, 0); }
  core::errs::Status InjectVec(uint64_t tick, std::string_view action, float x, float y) {
    return InjectP(0, tick, action, x, y);
  }
  void Assign(int p, int dev);

  // Rewind and the state hash.
  std::shared_ptr<core::rewind::Key> Capture(std::shared_ptr<core::rewind::Key> prev) override;
  void Restore(const core::rewind::Key& key) override;
  void Hash(core::rewind::Hasher& h) override;

  // Recording and replay.
  void Record(RecordMeta meta);
  bool Recording() const { return rec != nullptr; }
  std::string StopRecording();
  core::errs::Result<RecordMeta> Replay(std::string_view bytes);
  bool Replaying() const { return play != nullptr; }
  void StopReplay() { play.reset(); }

  // Player bindings and rebinding.
  bool BeginRebind(std::string_view action, int slot);
  bool Rebinding() const { return rb.on; }
  const std::string& RebindConflict() const { return rb.conflict; }
  void CancelRebind() { rb.on = false; }
  void ResetBinding(std::string_view action);
  void ResetBindings();
  core::errs::Status SaveBindings();
  void Close();
  const UserKeys& Keys() const { return keys; }

  // The index of an action, or -1.
  int actionIndex(std::string_view name) const;

  // What is broken in the service's tables (name indexes, per-player states, the context
  // stack and its priority order, queued injections); empty when they are consistent.
  std::string Validate() const;

 private:
  friend struct serviceInternals;

  void build();
  void sortStack();
  void markRelease(int ctx);
  void padChanges();
  void deviceActivity();
  void claim(int bit, int dev);
  void evalPlayer(int p);
  void evalAction(int p, int a, int ctxNum, const detail::mask& m, uint8_t devs);
  void post();
  void capture();
  void applyReplay();
  detail::reading readControl(const Control& c, bool kbm, uint8_t pads) const;
  detail::reading applyBinding(const Binding& b, const Action& a, bool kbm, uint8_t pads) const;
  void take(detail::mask& m, const Action& a, int ctxNum, uint8_t pads) const;
  int8_t owner(const detail::mask& m, const Control& c, uint8_t pads) const;
  int8_t blocked(const detail::mask& m, const Binding& b, uint8_t pads) const;
  const detail::state* slotOf(int p, std::string_view action) const;
  detail::state* slotOf(int p, std::string_view action);
  void resetStates();
  void settingChanged(engine::settings::Key k);
  void userBindings(Action& a);
  void pollRebind();
  std::string conflictWith(int action, const Control& c) const;
  void setBinding(int action, int slot, const Binding& b);

  input::Config base;
  input::Config cfg;
  std::unordered_map<std::string, int> acts;
  std::unordered_map<std::string, int> ctxs;
  std::vector<std::vector<int>> ctxActs;
  int players = 1;
  std::vector<detail::state> states;
  std::vector<int> stack;
  std::vector<int> order;
  std::array<uint8_t, 4> devs{};
  std::array<int8_t, 4> device{-1, -1, -1, -1};
  std::array<bool, 4> padsOn{};
  bool changed = false;
  uint64_t frame = 0;
  bool fixed = false;
  detail::mask msk{};
  const platform::input::State* in = nullptr;
  input::Clock clock{};
  std::vector<detail::injection> inj;
  std::unique_ptr<input::Recording> rec;
  std::unique_ptr<detail::replay> play;
  detail::rebind rb;
  UserKeys keys;
  detail::look lk;
  std::function<void()> unsub;
  engine::recorder::Recorder* events = nullptr;
  std::array<std::pair<std::string, std::string>, 4> detail{};
  std::vector<std::function<void(int, int)>> listeners;
};

// The first control that went down this frame (Escape excepted), or a pad axis of the
// mask pushed beyond 0.6.
std::pair<Control, bool> FirstPressed(const platform::input::State* in, uint8_t pads);

// ---- the module -----------------------------------------------------------------------

// File access of the module (the engine's virtual file system serves it).
class Files {
 public:
  virtual ~Files() = default;
  virtual core::errs::Result<std::vector<uint8_t>> ReadFile(std::string_view path) = 0;
  virtual core::errs::Status WriteFile(std::string_view path, std::span<const uint8_t> data) = 0;
};

class Module final : public engine::module::Module {
 public:
  engine::module::Info Info() const override;
  core::errs::Status Register(engine::module::Registry& r) override;
  core::errs::Status Init(engine::module::InitContext& ctx) override;
  core::errs::Status AttachWorld(const engine::module::AttachContext& ctx) override;
  void DetachWorld(const engine::module::AttachContext& ctx) override;
  std::string PackagePath() const override { return "vorn/modules/input"; }

  const input::Config& Config() const { return cfg; }
  void SetFiles(std::shared_ptr<input::Files> f) { files = std::move(f); }

  core::errs::Status registerSettings(engine::module::InitContext& ctx);
  void migrateUserFile();

 private:
  input::Config cfg = Default();
  std::shared_ptr<input::Files> files;
  UserKeys keys;
};

// Merges the provided action sets into the configuration and validates it.
core::errs::Status merge(Config& c, const std::vector<engine::module::Provision>& provided);
core::errs::Status mergeSet(Config& c, const contracts::inputactions::Set& s);

// The world's input service, or null.
Service* Of(const engine::World* w);

// The module's documentation pages and message catalogues, built in.
std::span<const std::pair<std::string_view, std::string_view>> embedded();
void registerDocs(engine::module::Registry& r);

// Installs the script library "vorn/input".
void installScript(script::bind::Module& m);

}  // namespace vorn::modules::input
