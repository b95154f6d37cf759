// The settings module's test fixture: a played world with the input and settings modules
// and a probe module whose settings stand for the display and gameplay settings, the
// store started and saving into a counter.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/modules/input/input.hpp"
#include "vorn/modules/settings/settings.hpp"
#include "vorn/modules/spawn/fixture_test.hpp"

namespace vorn::modules::settings::testing {

// A display setting that must be confirmed, as the window settings are, and two gameplay
// switches, one of them refusing to be applied.
class confirmModule final : public engine::module::Module {
 public:
  engine::module::Info Info() const override { return {.ID = "probe", .Version = "1"}; }
  core::errs::Status Register(engine::module::Registry& r) override {
    r.Setting(est::Desc{.ID = "probe.mode",
                        .Kind = schema::Kind::Int64,
                        .Category = "Display",
                        .Flags = est::FlagUser | est::FlagConfirm});
    r.Setting(est::Desc{.ID = "probe.flag",
                        .Kind = schema::Kind::Bool,
                        .Title = "Flag",
                        .Category = "Gameplay",
                        .Order = 20,
                        .Flags = est::FlagUser});
    r.Setting(est::Desc{.ID = "probe.stuck",
                        .Kind = schema::Kind::Bool,
                        .Title = "Stuck",
                        .Category = "Gameplay",
                        .Order = 10,
                        .Flags = est::FlagUser,
                        .Apply = [](const schema::Value& v) -> core::errs::Status {
                          if (v.I != 0) return std::unexpected(core::errs::New("probe", "the probe is stuck"));
                          return {};
                        }});
    return {};
  }
};

struct settingsGame {
  spawn::testing::World w;
  std::shared_ptr<Module> mod = std::make_shared<Module>();
  std::shared_ptr<est::Store> store;
  int writes = 0;

  void open(const char* game) {
    ASSERT_NO_FATAL_FAILURE(
        w.Open(true, {std::make_shared<input::Module>(), mod, std::make_shared<confirmModule>()}));
    auto ns = w.manifest->NewSettings();
    store = ns.Store;
    ASSERT_TRUE(store);
    store->SetPersist([this](std::span<const uint8_t>) -> core::errs::Status {
      writes++;
      return {};
    });
    store->Freeze();
    store->Start();
    engine::module::InitContext ictx;
    ictx.Settings = store.get();
    ASSERT_TRUE(mod->Init(ictx));
    w.detach();
    auto att = w.manifest->Attach({.World = w.world, .Scene = w.s.get(), .Play = true});
    ASSERT_TRUE(att) << att.error().Text();
    w.detach = *att;
    ASSERT_NO_FATAL_FAILURE(w.Run(game, {"Hero"}));
  }
  scene::NodeHandle hero() { return w.s->Find(w.s->Root(), "Hero"); }
  script::vm::Value field(std::string_view f) { return *w.Field(hero(), "game.Hero", f); }
};


}  // namespace vorn::modules::settings::testing
