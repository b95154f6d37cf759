// The particles module: bounded, deterministic CPU particle effects on 2D nodes. The
// ParticleSystem2D component describes an effect; a Pool simulates the live particles of
// one emitter; an emitter follows its component's value, resolves its assets and decides
// when to restart; the per-world Service (published as "particles.service" in play
// worlds) runs one emitter per component, and extraction draws the particles as sprites
// into the frame runner's 2D views. A Preview runs one emitter outside any world for the
// editor. Everything runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn/asset/ref.hpp"
#include "vorn/core/curve/curve.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/mathx/mat.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/core/rewind/rewind.hpp"
#include "vorn/core/rng/rng.hpp"
#include "vorn/engine/module/module.hpp"
#include "vorn/engine/module/signals.hpp"
#include "vorn/engine/service_value.hpp"
#include "vorn/render/sprite/sprite.hpp"
#include "vorn/scene/node_handle.hpp"

namespace vorn::schema {
template <class T>
class FieldList;
}
namespace vorn::scene {
class Scene;
class Types;
struct Event;
}  // namespace vorn::scene
namespace vorn::scene::frame {
class Runner;
}
namespace vorn::engine {
class World;
}
namespace vorn::engine::problems {
class Service;
struct Diagnostic;
}  // namespace vorn::engine::problems
namespace vorn::engine::settings {
class Store;
}
namespace vorn::render::material {
class Material;
}
namespace vorn::render::view {
struct View;
}
namespace vorn::asset {
class Resolver;
}

namespace vorn::modules::particles {

namespace mathx = vorn::core::mathx;
using mathx::Color;
using mathx::Mat3;
using mathx::Vec2;

// ---- the component ------------------------------------------------------------------------

enum class Shape : uint8_t { Point = 0, Circle = 1, Rect = 2, Edge = 3, SpriteMask = 4 };
enum class Space : uint8_t { Local = 0, World = 1 };
enum class TimeDomain : uint8_t { Game = 0, Unscaled = 1 };
enum class SortMode : uint8_t { Age = 0, YoungestFirst = 1, Distance = 2 };
enum class ReducedMotionMode : uint8_t { Keep = 0, Reduce = 1, Hide = 2 };

// One key of a colour gradient ("particles.ColorKey").
struct ColorKey {
  float Time;
  mathx::Color Color;
  static void vorn_fields(schema::FieldList<ColorKey>& f);
};

// The emitter component ("particles.ParticleSystem2D"); ranges are (min, max) vectors.
struct ParticleSystem2D {
  float Prewarm;
  Vec2 EdgeA;
  Vec2 EdgeB;
  asset::TextureRef Mask;
  float MaskThreshold;
  std::vector<asset::TextureRef> Frames;
  float FrameFPS;
  bool FrameLoop;
  particles::SortMode SortMode;
  ReducedMotionMode ReducedMotion;
  float ReducedRate;
  float Drag;
  float NoiseStrength;
  float NoiseFrequency;
  bool KillYEnabled;
  float KillY;
  bool PlaneEnabled;
  Vec2 PlaneNormal;
  float PlaneDistance;
  std::vector<ColorKey> ColorOverLife;
  core::curve::Curve VelocityOverLife;
  bool PlayOnStart;
  bool Loop;
  float Duration;
  particles::TimeDomain TimeDomain;
  int64_t Seed;
  int32_t MaxParticles;
  float Rate;
  std::vector<Vec2> Bursts;
  particles::Shape Shape;
  Vec2 Offset;
  Vec2 RectSize;
  float Radius;
  Vec2 Lifetime;
  Vec2 Speed;
  Vec2 Size;
  Vec2 Rotation;
  float Direction;
  float Spread;
  mathx::Color Color;
  Vec2 Gravity;
  core::curve::Curve SizeOverLife;
  core::curve::Curve AlphaOverLife;
  float RotationSpeed;
  particles::Space Space;
  asset::TextureRef Sprite;
  asset::MaterialRef Material;
  int32_t Layer;
  int32_t Order;
  static void vorn_fields(schema::FieldList<ParticleSystem2D>& f);
};

ParticleSystem2D DefaultParticleSystem2D();
// The first rule the value breaks, as a plain message; none when it is valid.
core::errs::Status Validate(const ParticleSystem2D& p);
// The file keys of every field that breaks its rule.
std::vector<std::string> InvalidFields(const ParticleSystem2D& p);
// The flipbook frame for a particle of this age; -1 without frames.
int64_t FrameIndex(const ParticleSystem2D& p, float age);
Color GradientAt(const std::vector<ColorKey>& keys, float t);
void cloneParticleSystem(ParticleSystem2D& dst, const ParticleSystem2D& src);
// All 49 fields equal; references by asset id only, NaN never equal.
bool same(const ParticleSystem2D& a, const ParticleSystem2D& b);

bool interval(Vec2 r);
bool finiteVec(Vec2 v);
bool finiteColor(Color c);
bool finiteCurve(const core::curve::Curve& c);

// ---- the pool -----------------------------------------------------------------------------

struct Particle {
  Vec2 Position;
  Vec2 Velocity;
  float Age;
  float Lifetime;
  float Size;
  float Rotation;
  mathx::Color Color;
  float Basis[4];
  uint64_t ID;
  float startSize;
  mathx::Color startColor;
  uint32_t noiseID;
};

// A particle's drawn quad: its centre, tint and two axes.
struct Quad {
  Vec2 Centre;
  mathx::Color Tint;
  Vec2 AxisX, AxisY;
};
Quad Surface(const Particle& p, particles::Space space, const Mat3& pose);

inline constexpr int32_t kMaxPoolCapacity = 65536;
inline constexpr uint64_t kStepBirthBudget = 65536;

class Pool {
 public:
  core::errs::Status Configure(int64_t capacity);
  void Reset(uint64_t seed);
  void Reseed(uint64_t seed) { source.SetState(seed); }
  void Play();
  void Stop(bool clear);
  void Clear();
  bool Emitting() const { return emitting; }
  bool Playing() const { return emitting || draining || !items.empty(); }
  bool Draining() const { return draining; }
  const std::vector<Particle>& Particles() const { return items; }
  int64_t Capacity() const { return cap; }
  void SetMask(std::shared_ptr<const std::vector<Vec2>> m) { mask = std::move(m); }
  bool Reduced() const { return reduced; }
  void SetReduced(const ParticleSystem2D& cfg, bool on);
  bool Step(const ParticleSystem2D& cfg, double dt, const Mat3& pose);
  void Burst(const ParticleSystem2D& cfg, int64_t count, const Mat3& pose);
  void Prewarm(const ParticleSystem2D& cfg, const Mat3& pose);
  uint64_t RandomState() const { return source.State(); }
  double Clock() const { return clock; }

  uint64_t Cycle = 0;
  uint64_t Requested = 0;
  uint64_t Spawned = 0;
  uint64_t Dropped = 0;

 private:
  struct pass;
  double factor(const ParticleSystem2D& cfg) const;
  uint64_t quota(const ParticleSystem2D& cfg, uint64_t n);
  void startKeys(pass& p, double at);
  void segment(pass& p, double from, double to, double a);
  void rate(pass& p, double span, double b0);
  void emit(pass& p, uint64_t n, double b, double c);
  void skip(pass& p, double x);
  Particle newborn(const ParticleSystem2D& cfg, const Mat3& pose);
  void pushDeath(double t);
  double popDeath();

  std::vector<Particle> items;
  std::vector<double> deaths;
  int64_t cap = 0;
  core::rng::Source source{0};
  std::shared_ptr<const std::vector<Vec2>> mask;
  bool reduced = false;
  double budgetCarry = 0;
  double clock = 0;
  double carry = 0;
  bool emitting = false;
  bool draining = false;
  bool atStart = false;
  uint64_t nextID = 0;
};

uint64_t StableSeed(uint64_t session, core::ids::NodeID node, uint64_t activation);
// The noise lattice of advance: a value in [-1, 1).
float noiseAt(uint32_t channel, double s);

// ---- the emitter --------------------------------------------------------------------------

struct sortParticle {
  int32_t index;
  float key;
  uint64_t id;
};
int compareParticles(const sortParticle& a, const sortParticle& b);

struct Stats;

inline uint64_t nodeKey(scene::NodeHandle h) { return uint64_t(h.Gen) << 32 | h.Index; }
inline scene::NodeHandle nodeOfKey(uint64_t k) { return scene::NodeHandle{uint32_t(k), uint32_t(k >> 32)}; }

struct emitter {
  Pool pool;
  ParticleSystem2D cfg{};
  ParticleSystem2D attempt{};
  std::shared_ptr<const std::vector<Vec2>> mask;
  std::vector<sortParticle> order;
  uint64_t seen = 0;
  uint64_t uid = 0;  // the service's serial for this emitter; never reused
  uint32_t generation = 0;
  bool tried = false;
  bool dirty = false;
  bool valid = false;
  core::errs::Error err{};
  bool failed = false;  // err holds an error

  struct configured {
    bool restart;
    core::errs::Status err;
  };
  configured configure(const ParticleSystem2D& c, asset::Resolver* res);
  void start(uint64_t seed, bool reduced, bool play, const Mat3& pose);
  void play(const Mat3& pose);
  void sortFor(const render::view::View& v, const Mat3& pose);
  // Draws the particles into every 2D view of the runner that shares a layer.
  void extract(scene::frame::Runner& r, asset::Resolver* res, uint64_t layers, render::sprite::SubmissionStats* profile,
               Stats& st, const Mat3& pose);
};

struct resourcesResult {
  std::shared_ptr<const std::vector<Vec2>> mask;
  core::errs::Status err;
};
resourcesResult resources(const ParticleSystem2D& c, asset::Resolver* res);
bool hasFrame(asset::TextureRef& ref, asset::Resolver* res);
core::errs::Status CheckResources(const ParticleSystem2D& c, asset::Resolver* res);
uint8_t thresholdByte(float t);

// The draw material of an emitter: the material (null for the renderer's default) and
// whether the emitter may draw at all.
struct drawChoice {
  render::material::Material* material;
  bool usable;
};
drawChoice drawMaterial(const ParticleSystem2D& c, asset::Resolver* res);

// ---- the world service --------------------------------------------------------------------

struct Stats {
  int64_t Emitters, Alive, Capacity, Submitted, VisibleEmitters, CulledEmitters, BornThisFrame, DroppedThisFrame,
      SimulateNS, ExtractNS, SortNS, InstanceUploads, UploadBytes, Draws, Requested, Spawned, Dropped;
};

inline constexpr int64_t kWorldSlots = 262144;

class Module;

class Service final : public core::rewind::Keyframer {
 public:
  using vorn_contracts = engine::Contracts<core::rewind::Keyframer>;

  Service(engine::World* w, scene::Scene* s, Module* m);
  ~Service() override;
  void close();

  void SetEnabled(bool on);
  bool Enabled() const { return enabled; }
  void SetReduced(bool on) { reduced = on; }
  void Play(scene::NodeHandle n);
  void Restart(scene::NodeHandle n);
  void Clear(scene::NodeHandle n);
  void Stop(scene::NodeHandle n, bool clear);
  void Burst(scene::NodeHandle n, int64_t count);
  int64_t Count(scene::NodeHandle n) const;
  uint64_t Emitted(scene::NodeHandle n) const;
  bool Playing(scene::NodeHandle n) const;
  bool Emitting(scene::NodeHandle n) const;
  particles::Stats Stats() const;
  void ProbeCounters(std::unordered_map<std::string, uint64_t>& out) const;
  scene::Scene* Scene() const { return scene; }
  int64_t Allocated() const { return allocated; }
  uint64_t Issues() const { return issues; }
  std::vector<engine::problems::Diagnostic> diagnostics() const;
  // The node's emitter pool as the service holds it, or null; for tools and tests.
  const Pool* poolOf(scene::NodeHandle n) const;

  std::shared_ptr<core::rewind::Key> Capture(std::shared_ptr<core::rewind::Key> prev) override;
  void Hash(core::rewind::Hasher&) override {}
  void Restore(const core::rewind::Key&) override { reset(); }

  // One simulation pass with the frame's game and unscaled steps.
  void step(double dt, double unscaled);
  void refreshSession(core::rng::Source* r);
  // The frame pass of extraction, and the same for other callers without statistics.
  void extract(scene::frame::Runner& r);
  void AppendToView(scene::frame::Runner& r);
  void prepareMaterials(scene::frame::Runner* r);
  void subscribeSettings(engine::settings::Store* store);

 private:
  // A finished emitter, named by its serial rather than its address: an emitter dropped
  // and made again at the same address must not be taken for the finished one.
  struct completion {
    scene::NodeHandle node;
    uint64_t uid;
  };
  void reset();
  emitter* state(scene::NodeHandle n, ParticleSystem2D& c);
  emitter* target(scene::NodeHandle n);
  uint64_t seed(scene::NodeHandle n, const ParticleSystem2D& c);
  void drop(uint64_t key);
  void onEvent(const scene::Event& e);
  void appendTo(scene::frame::Runner& r, render::sprite::SubmissionStats* profile, particles::Stats& st);
  const emitter* find(scene::NodeHandle n) const;

  std::vector<completion> completions;
  int64_t allocated = 0;
  uint64_t issues = 0;
  std::function<void()> unsubscribeProblems;
  bool reduced = false;
  particles::Stats metrics{};
  render::sprite::SubmissionStats usage{};
  uint64_t pendingBirths = 0, pendingDrops = 0;
  engine::World* world;
  scene::Scene* scene;
  Module* module;
  bool enabled = true;
  std::unordered_map<uint64_t, std::unique_ptr<emitter>> systems;
  std::unordered_map<uint64_t, uint64_t> activations;
  uint64_t serial = 0;
  uint64_t uids = 0;
  uint64_t sessionSeed = 0;
  uint64_t typ = 0;  // the component type in the scene's table
  int64_t submitted = 0;
  std::function<void()> unsubscribeScene;
  std::function<void()> unsubscribeSetting;
  std::function<void()> unsubscribeReduced;
};

// The world's service, or null.
Service* Of(const engine::World* w);

// ---- the module ---------------------------------------------------------------------------

class Module final : public engine::module::Module {
 public:
  engine::module::Info Info() const override;
  std::string PackagePath() const override { return "vorn/modules/particles"; }
  core::errs::Status Register(engine::module::Registry& r) override;
  core::errs::Status Init(engine::module::InitContext& ctx) override;
  core::errs::Status AttachWorld(const engine::module::AttachContext& ctx) override;
  void DetachWorld(const engine::module::AttachContext& ctx) override;

  std::shared_ptr<engine::problems::Service> problems;
  engine::module::Signal0 completed{};
  engine::settings::Store* store = nullptr;
};

std::shared_ptr<Module> New();

// The module's embedded files: presets and documentation pages (generated at build time).
std::span<const std::pair<std::string_view, std::string_view>> embedded();

// ---- presets ------------------------------------------------------------------------------

inline constexpr const char* kPresetNames[9] = {"Dust",      "Spark",    "Smoke",           "Rain", "Explosion",
                                                "Fire",      "HitFlash", "MagicProjectile", "Trail"};
core::errs::Result<std::string_view> PresetSource(std::string_view name);
struct ReadResult {
  ParticleSystem2D Value;
  core::errs::Status Err;
};
ReadResult ReadPreset(std::shared_ptr<scene::Types> types, asset::Resolver* res, std::string_view bytes);
void registerPresets(engine::module::Registry& r);

// ---- the editor preview -------------------------------------------------------------------

struct Bounds {
  bool Any;
  float MinX, MinY, MaxX, MaxY;
};

class Preview {
 public:
  explicit Preview(asset::Resolver* res);
  core::errs::Status Configure(uint64_t seed, const ParticleSystem2D& cfg);
  void SetReduced(bool b);
  void Restart();
  void Play();
  void Stop();
  void Clear();
  void Burst(int64_t count);
  void Step(double dt, const Mat3& pose);
  void Extract(scene::frame::Runner& r, const Mat3& pose) { ExtractLayers(r, ~uint64_t(0), pose); }
  void ExtractLayers(scene::frame::Runner& r, uint64_t layers, const Mat3& pose);
  bool Playing() const;
  int64_t Count() const;
  void Close();
  particles::Bounds Bounds(const Mat3& pose) const;
  uint64_t Seed() const { return seed; }

 private:
  std::unique_ptr<emitter> e;
  asset::Resolver* res;
  uint64_t seed = 0;
  bool reduced = false;
  bool closed = false;
  Mat3 pose;
};

}  // namespace vorn::modules::particles
