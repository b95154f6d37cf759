// A play world for the animation tests: the engine's core module, scripting, 2D
// rendering (for SpriteRenderer) and animation built into a manifest; a headless engine;
// a scene on an asset resolver that serves clip and controller artifacts made by the
// real importers from document texts, with the loader's decoded-value cache; scripts
// compiled from source. Frames go through the engine's frame loop. The parts that reach
// the script front end, the runtime and the other modules live in fixture_test.cpp.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vorn/asset/importers/animclip/animclip.hpp"
#include "vorn/asset/importers/animctrl/animctrl.hpp"
#include "vorn/asset/resolver.hpp"
#include "vorn/core/clock/clock.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/core/rng/rng.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/animation/animation.hpp"
#include "vorn/modules/animation/service.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/vm/value.hpp"

namespace vorn::script::runtime {
class Runtime;
struct FaultReport;
}  // namespace vorn::script::runtime

namespace vorn::modules::animation::animtest {

namespace sc = vorn::script;
namespace rt = vorn::script::runtime;
namespace mod = vorn::engine::module;
using H = scene::NodeHandle;

// Clip and controller artifacts by id, imported from their texts; a decoded-value cache
// emptied whenever the generation moves, as the loader's is.
struct Assets final : asset::Resolver, asset::AnimSource, asset::CtrlSource, asset::Decoder {
  std::map<AssetID, asset::Blob> clips, ctrls;
  std::map<std::pair<AssetID, std::string>, asset::DecodeResult> decoded;
  uint32_t gen = 1;
  int decodes = 0;

  uint32_t Generation() const override { return gen; }
  bool Mesh(const AssetID&, render::mesh::Mesh&) override { return false; }
  asset::Blob Prefab(const AssetID&) override { return nullptr; }
  asset::Blob Scene(const AssetID&) override { return nullptr; }
  std::function<void()> Subscribe(std::function<void(const asset::Reloaded&)>) override { return [] {}; }
  bool Texture(const AssetID&, render::texture::Region&) override { return false; }
  asset::Blob Anim(const AssetID& id) override {
    auto it = clips.find(id);
    return it == clips.end() ? nullptr : it->second;
  }
  asset::Blob Controller(const AssetID& id) override {
    auto it = ctrls.find(id);
    return it == ctrls.end() ? nullptr : it->second;
  }
  asset::DecodeResult Decoded(const AssetID& id, std::string_view key,
                              const std::function<asset::DecodeResult()>& make) override {
    auto k = std::make_pair(id, std::string(key));
    if (auto it = decoded.find(k); it != decoded.end()) return it->second;
    ++decodes;
    return decoded[k] = make();
  }
  // A reload: the cache is emptied and the generation moves.
  void Bump() {
    decoded.clear();
    ++gen;
  }

  void ImportClip(AssetID id, const std::string& text) {
    asset::importers::animclip::Importer imp;
    clips[id] = artifact(imp, id, text);
  }
  void ImportCtrl(AssetID id, const std::string& text) {
    asset::importers::animctrl::Importer imp;
    ctrls[id] = artifact(imp, id, text);
  }

 private:
  static asset::Blob artifact(asset::pipeline::Importer& imp, AssetID id, const std::string& text) {
    asset::pipeline::ImportContext c;
    c.ID = id;
    c.Path = "anim/x";
    c.Source.assign(text.begin(), text.end());
    auto r = imp.Import(c);
    EXPECT_TRUE(r) << r.error().Text();
    if (!r) return nullptr;
    return std::make_shared<const vfs::Bytes>((*r)->Artifacts.at(0).Data);
  }
};

// An asset reference as the text formats write it.
inline std::string AssetText(const AssetID& id) { return "asset(\"" + id.String() + "\")"; }

struct Lines {
  std::vector<std::string> all;
  int count(std::string_view needle) const {
    int n = 0;
    for (const auto& l : all) n += l.find(needle) != std::string::npos;
    return n;
  }
};

struct World {
  std::shared_ptr<scene::Types> types;
  std::shared_ptr<sc::bind::Registry> bindings = std::make_shared<sc::bind::Registry>();
  std::shared_ptr<Module> animation = New();
  std::shared_ptr<mod::Manifest> manifest;
  std::shared_ptr<Lines> logs = std::make_shared<Lines>();
  std::shared_ptr<core::log::Logger> logger = std::make_shared<core::log::Logger>(
      std::vector<std::shared_ptr<core::log::Sink>>{std::make_shared<core::log::FuncSink>(
          [l = logs](const core::log::Record& r) { core::log::FormatLine(l->all.emplace_back(), r); })});
  Assets assets;
  std::unique_ptr<engine::Engine> eng;
  engine::World* world = nullptr;
  std::unique_ptr<scene::Scene> s;
  std::shared_ptr<rt::Runtime> r;
  core::rng::Source random{42};
  std::function<void()> detach;
  std::vector<rt::FaultReport> faults;
  uint64_t ids = 0;

  // A fresh empty scene, or the scene of a document read strictly. With characters the
  // world also has physics and the gameplay module, whose controllers receive root motion.
  void Open(std::string_view sceneText = {}, bool characters = false);
  // Made and destroyed in the fixture's source, where the fault report's type is complete.
  World();
  ~World();

  void Link(const std::string& src, const std::string& pkg = "game");
  void Start();
  // Identities come from a counter, so two worlds built alike hash alike.
  H Node(const std::string& name, std::vector<std::string> scripts = {}, H parent = {}) {
    const H n = s->CreateWithID(parent.Gen ? parent : s->Root(), name, core::ids::NodeID{0x77, ++ids});
    if (!scripts.empty()) {
      auto* c = scene::Add<scene::scriptcomp::ScriptComponent>(*s, n);
      if (!c->Attachments) c->Attachments.emplace();
      for (auto& t : scripts) c->Attachments->push_back({t, true, {}, std::nullopt});
    }
    return n;
  }
  void Frame(double dt = 1.0 / 32) {
    eng->TickWorld(world, 1, dt);
    s->Flush();
    s->UpdateTransforms();
  }
  Service* svc() const { return Of(world); }
  std::optional<sc::vm::Value> Field(H n, std::string_view script, std::string_view field);
  core::rewind::Digest Hash();
};

}  // namespace vorn::modules::animation::animtest
