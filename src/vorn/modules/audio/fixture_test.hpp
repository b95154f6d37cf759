// A play world for the audio module's tests: the core, scripting and audio modules built
// into a manifest, a headless engine whose audio output the module opened, a settings
// store, a scene over an asset resolver that serves audio artifacts and audio event
// records from maps, and frames that advance the headless output by the frame time so
// the module's pump mixes a known amount of sound each frame.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vorn/asset/artifacts.hpp"
#include "vorn/asset/resolver.hpp"
#include "vorn/audio/codec/fixtures_test.hpp"
#include "vorn/core/clock/clock.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/base/frame.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/modules/audio/audio.hpp"
#include "vorn/platform/headless/audio.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/bind/registry.hpp"

namespace vorn::modules::audio::audiotest {

namespace mod = vorn::engine::module;
namespace testfix = vorn::audio::testfix;

// Audio artifacts and event records by identity.
struct Assets final : asset::Resolver, asset::AudioSource, asset::DataSource {
  std::map<AssetID, std::shared_ptr<const vfs::Bytes>> audio;
  std::map<AssetID, std::shared_ptr<const vfs::Bytes>> data;
  int audioLookups = 0;

  uint32_t Generation() const override { return 1; }
  bool Mesh(const AssetID&, render::mesh::Mesh&) override { return false; }
  asset::Blob Prefab(const AssetID&) override { return nullptr; }
  asset::Blob Scene(const AssetID&) override { return nullptr; }
  std::function<void()> Subscribe(std::function<void(const asset::Reloaded&)>) override { return [] {}; }
  bool Texture(const AssetID&, render::texture::Region&) override { return false; }
  asset::Blob Audio(const AssetID& id) override {
    ++audioLookups;
    auto it = audio.find(id);
    return it == audio.end() ? nullptr : it->second;
  }
  asset::Blob Data(const AssetID& id) override {
    auto it = data.find(id);
    return it == data.end() ? nullptr : it->second;
  }
  asset::Blob Table(const AssetID&) override { return nullptr; }

  // A sine of n frames at the rate as a WAV artifact with the given layout settings.
  AssetID Sine(uint64_t n, int64_t frames, int rate, asset::AudioArtifact a = {}, float amp = 0.5f) {
    std::vector<float> s(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i) s[size_t(i)] = amp * float(std::sin(double(i) * 0.07));
    const auto wav = testfix::Wav16(s, 1, rate);
    a.Format = asset::AudioWAV;
    a.Rate = rate;
    a.Channels = 1;
    a.Frames = frames;
    if (a.Bus.empty()) a.Bus = "sfx";
    a.Data = wav;
    const AssetID id{7, n};
    audio[id] = std::make_shared<const vfs::Bytes>(asset::EncodeAudio(a));
    return id;
  }
};

// The scripting module, and the freeze of the binding table the script runtime needs;
// in a source file, as only the test executable links the scripting module.
std::shared_ptr<mod::Module> scriptingModule();
// The 2D render module, whose camera and sprites show the documentation scenes; in a
// source file for the same reason.
std::shared_ptr<mod::Module> renderModule();
core::errs::Status freezeScripts(script::bind::Registry& b, schema::Registry& s);
// Compiles the package (by default "game") from one source, links a runtime with it into the world
// under "script.runtime" and instantiates the scene's scripts; faults are appended to
// faults. The runtime is closed by the returned function.
std::function<void()> runScripts(engine::World* w, scene::Scene* s, script::bind::Registry& b,
                                 std::shared_ptr<core::log::Logger> log, const std::string& src,
                                 std::vector<std::string>* faults, const std::string& pkg = "game");
// Gives the node a script component with one enabled attachment of the type.
void attachScript(scene::Scene& s, NodeHandle n, const std::string& type);

struct World {
  std::shared_ptr<scene::Types> types;
  std::shared_ptr<script::bind::Registry> bindings = std::make_shared<script::bind::Registry>();
  std::shared_ptr<Module> audio = std::make_shared<Module>();
  std::shared_ptr<mod::Manifest> manifest;
  std::shared_ptr<engine::settings::Store> settings;
  std::shared_ptr<std::vector<std::string>> logs = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<core::log::Logger> logger = std::make_shared<core::log::Logger>(
      std::vector<std::shared_ptr<core::log::Sink>>{std::make_shared<core::log::FuncSink>(
          [l = logs](const core::log::Record& r) { core::log::FormatLine(l->emplace_back(), r); })});
  std::unique_ptr<engine::Engine> eng;
  engine::World* world = nullptr;
  Assets assets;
  std::unique_ptr<scene::Scene> s;
  std::function<void()> detach;
  std::vector<float> heard;  // every sample the output received

  // engine: a headless engine (else the module stays inert).
  void Open(bool engine = true) {
    auto t = engine::base::NewTypes();
    ASSERT_TRUE(t) << t.error().Text();
    types = *t;
    auto m = mod::Load(types, bindings,
                       {std::make_shared<engine::base::Core>(), scriptingModule(), renderModule(), audio});
    ASSERT_TRUE(m) << m.error().Text();
    manifest = *m;
    ASSERT_TRUE(types->Schema()->Freeze());
    auto frozen = freezeScripts(*bindings, *types->Schema());
    ASSERT_TRUE(frozen) << frozen.error().Text();
    auto st = manifest->NewSettings();
    ASSERT_FALSE(st.Err) << st.Err.Text();
    settings = st.Store;
    if (engine) {
      engine::Builder b({.Headless = true, .HeadlessFrameTime = 1.0 / 32, .Workers = 1});
      b.WithLogger(logger).Use(manifest->Engine());
      ASSERT_TRUE(engine::base::RegisterFrameRunner(*b.Registry()));
      auto e = b.Build();
      ASSERT_TRUE(e) << e.error().Text();
      eng = std::move(*e);
      world = eng->MainWorld();
    }
    mod::InitContext ctx;
    ctx.Engine = eng.get();
    ctx.Log = logger;
    ctx.Settings = settings.get();
    auto ok = manifest->Init(ctx);
    ASSERT_TRUE(ok) << ok.error().Text();
    settings->Start();
    if (auto* h = headless()) h->SetSink([this](std::span<const float> x) { heard.insert(heard.end(), x.begin(), x.end()); });
    if (engine) {
      s = scene::New(types, &assets);
      auto att = manifest->Attach({.World = world, .Scene = s.get(), .Log = logger, .Play = true});
      ASSERT_TRUE(att) << att.error().Text();
      detach = *att;
    }
  }
  std::function<void()> closeScripts;
  std::vector<std::string> faults;
  // Links the scripts and starts them on the scene's nodes.
  void Scripts(const std::string& src, const std::string& pkg = "game") {
    s->Flush();
    s->UpdateTransforms();
    closeScripts = runScripts(world, s.get(), *bindings, logger, src, &faults, pkg);
    ASSERT_TRUE(closeScripts);
  }
  ~World() {
    if (closeScripts) closeScripts();
    if (detach) detach();
    if (manifest) manifest->Shutdown();
  }

  platform::headless::Audio* headless() const {
    return dynamic_cast<platform::headless::Audio*>(audio->Output().get());
  }
  Service* service() const { return Service::Of(world); }
  mix::Mixer* mixer() const { return audio->Mixer(); }

  // One frame: the output consumes a frame's worth of sound, then the world ticks (the
  // module pumps and handles events, the service updates).
  void Frame(double dt = 1.0 / 32) {
    if (auto* h = headless()) h->advance();
    // The game loop's scope with the engine loop's bit, as the engine's own frame runs it.
    eng->TickWorld(world, 1 | 4, dt);
    s->Flush();
    s->UpdateTransforms();
  }

  int count(std::string_view needle) const {
    int n = 0;
    for (const auto& l : *logs) n += l.find(needle) != std::string::npos;
    return n;
  }

  // The largest absolute sample heard since index from.
  float peak(size_t from = 0) const {
    float p = 0;
    for (size_t i = from; i < heard.size(); ++i) p = std::max(p, std::fabs(heard[i]));
    return p;
  }
};

}  // namespace vorn::modules::audio::audiotest
