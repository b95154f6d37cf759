// What the play controller's tests share: a headless engine whose game systems move a
// keyframed "mover" by the play input and the world's random source, a script host that
// attaches the mover (and optionally a service that cannot be keyframed) to each play
// world, a hub with a document manager over the fixture scene, and a pipeline that knows
// that scene.
#pragma once

#include "vorn/editor/core/services/crashes_test.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vorn/contracts/persistence/persistence.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/rewind/rewind.hpp"
#include "vorn/core/rng/rng.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/document/project_fixture_test.hpp"
#include "vorn/editor/core/play/play.hpp"
#include "vorn/engine/context.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/fakes_test.hpp"
#include "vorn/engine/registry.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/platform/input/input.hpp"

namespace play_fixture {

namespace play = vorn::editor::core::play;
namespace ctxns = vorn::editor::core::context;
namespace document = vorn::editor::core::document;
namespace engine = vorn::engine;
namespace errs = vorn::core::errs;
namespace rewind = vorn::core::rewind;
namespace in = vorn::platform::input;

// The state the game systems change: keyframed, hashed, restored.
struct Mover final : rewind::Keyframer {
  struct key final : rewind::Key {
    double pos = 0, sum = 0;
    int64_t steps = 0, updates = 0;
    int64_t Size() const override { return 64; }
  };
  double pos = 0, sum = 0;
  int64_t steps = 0, updates = 0;
  int64_t captures = 0, reused = 0;

  std::shared_ptr<rewind::Key> Capture(std::shared_ptr<rewind::Key> prev) override {
    ++captures;
    std::shared_ptr<key> k = std::dynamic_pointer_cast<key>(prev);
    if (k) ++reused;
    else k = std::make_shared<key>();
    k->pos = pos;
    k->sum = sum;
    k->steps = steps;
    k->updates = updates;
    return k;
  }
  void Hash(rewind::Hasher& h) override {
    h.F64(pos);
    h.F64(sum);
    h.I64(steps);
    h.I64(updates);
  }
  void Restore(const rewind::Key& k) override {
    const auto& s = static_cast<const key&>(k);
    pos = s.pos;
    sum = s.sum;
    steps = s.steps;
    updates = s.updates;
  }
};

// A world service without keyframes: it turns them off.
struct Plain {
  int n = 0;
};

// What the game systems do besides moving, set by a test.
struct Hooks {
  int64_t panicAtUpdate = -1;   // throws a panic in that update
  bool stdException = false;    // the fault is a standard exception instead
  int64_t loadAtUpdate = -1;    // asks the save host for a scene from inside the tick
  int64_t pauseAtUpdate = -1;   // pauses its own clock in that update
  int64_t resumeAtUpdate = -1;  // resumes it
  errs::Status loaded;
};
inline Hooks& hooks() {
  static Hooks h;
  return h;
}

inline Mover* moverOf(engine::World* w) {
  static const engine::ServiceKey key = engine::KeyOf("mover");
  return w != nullptr ? w->Get<Mover>(key) : nullptr;
}

// The fixed step moves by the A key and a random draw; the update adds the pointer.
class moverModule final : public engine::Module {
 public:
  engine::ModuleInfo Info() const override { return {.ID = "mover", .Version = "1"}; }
  errs::Status Register(engine::Registry& reg) override {
    struct fixedSys final : engine::System {
      void Run(engine::Context& c) override {
        Mover* m = moverOf(c.World);
        if (m == nullptr) return;
        const in::State* input = c.Input();
        m->pos += (input->KeyDown(in::Scancode{4}) ? 1.0 : 0.0) + c.Random->Float64();
        ++m->steps;
      }
    };
    struct updateSys final : engine::System {
      void Run(engine::Context& c) override {
        Mover* m = moverOf(c.World);
        if (m == nullptr) return;
        ++m->updates;
        m->sum += c.Input()->MousePos().X + c.Dt;
        Hooks& h = hooks();
        if (m->updates == h.panicAtUpdate) {
          if (h.stdException) throw std::runtime_error("bad state");
          throw errs::Panic("boom");
        }
        if (m->updates == h.pauseAtUpdate) c.World->Time->SetPaused(true);
        if (m->updates == h.resumeAtUpdate) c.World->Time->SetPaused(false);
        if (m->updates == h.loadAtUpdate)
          if (auto host = engine::ServiceOf<vorn::contracts::persistence::Host>(c.World, "save.host"))
            h.loaded = host->LoadScene({});
      }
    };
    if (auto st = reg.Systems()->Register({.ID = "mover.fixed", .Phase = engine::Phase::PrePhysics, .Scope = 1,
                                           .System = std::make_shared<fixedSys>()});
        !st)
      return st;
    return reg.Systems()->Register(
        {.ID = "mover.update", .Phase = engine::Phase::Update, .Scope = 1, .System = std::make_shared<updateSys>()});
  }
};

// Attaches a mover (and, when asked, a plain service) to every play world.
class fakeScripts final : public vorn::editor::core::services::ScriptHost {
 public:
  int64_t errors = 0;
  bool plain = false;
  errs::Error fail;
  int attached = 0, detached = 0;

  errs::Result<std::function<void()>> Attach(vorn::editor::core::services::WorldRef world, void*) override {
    if (fail) return std::unexpected(fail);
    auto* w = static_cast<engine::World*>(world);
    w->SetService("mover", engine::ServiceValue::Of<rewind::Keyframer>(std::make_shared<Mover>()));
    if (plain) w->SetService("plain", std::make_shared<Plain>());
    ++attached;
    return [this, w] {
      w->RemoveService("mover");
      w->RemoveService("plain");
      ++detached;
    };
  }
  int64_t Errors() override { return errors; }
  std::pair<std::vector<ctxns::ScriptProblem>, uint64_t> Problems() override { return {}; }
  uint64_t ProblemRevision() override { return 0; }
  std::pair<vorn::editor::core::services::ScriptStats, bool> Stats() override { return {}; }
  std::pair<uint64_t, bool> Status() override { return {}; }
  Watched Watch(vorn::editor::core::services::WorldRef, uint64_t, std::string_view, std::string_view, int64_t) override {
    return {};
  }
};

// The fixture scene at "scenes/main.vnscene" as an asset.
class fakePipeline final : public ctxns::Pipeline {
 public:
  vorn::core::ids::AssetID scene{0x51, 0x1};
  std::pair<vorn::core::ids::AssetID, bool> Lookup(std::string_view path) override {
    if (path == "scenes/main.vnscene") return {scene, true};
    return {{}, false};
  }
  std::pair<std::string, bool> PathOf(vorn::core::ids::AssetID id) override {
    if (id == scene) return {"scenes/main.vnscene", true};
    return {{}, false};
  }
  std::pair<EntryInfo, bool> Entry(vorn::core::ids::AssetID) override { return {}; }
  uint64_t Revision() override { return 0; }
  std::pair<vorn::asset::SourceMeta, bool> MetaOf(vorn::core::ids::AssetID) override { return {}; }
};

class PlayTest : public docs_fixture::Project {
 protected:
  void SetUp() override {
    Project::SetUp();
    hooks() = Hooks{};
    put("scenes/main.vnscene", std::string(edit_fixture::kScene));
    auto b = engine::NewBuilder(engine::testing::Headless());
    b->Use(std::make_shared<moverModule>());
    auto e = b->Build();
    ASSERT_TRUE(e) << e.error().Text();
    eng_ = std::move(*e);
    docs_ = make();
    ed_.Engine = eng_.get();
    ed_.Docs = docs_.get();
    ed_.Types = edit_fixture::Types();
    ed_.Scripts = &scripts_;
    ed_.Pipeline = &pipe_;
    ed_.Crashes = &crashSink_;
    auto d = docs_->Open("scenes/main.vnscene");
    ASSERT_TRUE(d) << d.error().Text();
    doc_ = *d;
    pc_ = std::make_unique<play::Controller>(ed_);
  }
  void TearDown() override {
    pc_.reset();
    docs_.reset();
    eng_.reset();
    Project::TearDown();
  }
  void start() {
    auto st = pc_->Start(doc_);
    ASSERT_TRUE(st) << st.error().Text();
  }
  // The input of frame i of a scripted run: the A key held in some frames, the pointer
  // moving; inside the game view when captured.
  void feed(int64_t i) {
    in::State& e = *eng_->Input();
    e.BeginFrame();
    if (i % 7 < 3) e.ApplyKeyDown(in::Scancode{4}, in::Keycode{'a'}, in::Mods{0}, false);
    else e.ApplyKeyUp(in::Scancode{4}, in::Keycode{'a'}, in::Mods{0});
    e.ApplyMouseMove({float(10 + i % 13), 20}, {1, 0});
  }
  // The notices' texts, in order.
  std::vector<std::string> notices() const {
    std::vector<std::string> out;
    for (const auto& n : ed_.Notices()) out.push_back(n.Text);
    return out;
  }
  std::string lastNotice() const { return ed_.Notices().empty() ? std::string() : ed_.Notices().back().Text; }
  Mover* mover() { return moverOf(pc_->PlayWorld()); }

  std::unique_ptr<engine::Engine> eng_;
  std::unique_ptr<document::Manager> docs_;
  ctxns::Editor ed_;
  fakeScripts scripts_;
  fakePipeline pipe_;
  document::SceneDocument* doc_ = nullptr;
  std::unique_ptr<play::Controller> pc_;
  std::vector<std::string> crashes_;
  vorn::editor::core::services::CrashList crashSink_{crashes_};
};

}  // namespace play_fixture
