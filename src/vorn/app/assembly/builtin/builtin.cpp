/*
 * Describes the built-in modules as catalogue entries and derives from them the list of
 * identifiers a game runtime carries. An entry pairs an ID and its requirements with a constructor
 * function, so building the catalogue creates no module; modules appear when a caller has the
 * catalogue run those functions. RuntimeIDs reads the same entries, so a module added to Default
 * also joins the runtime list. Nothing is kept between calls: each call builds the entries afresh.
 */
#include "vorn/app/assembly/builtin/builtin.hpp"

#include <memory>
#include <string>
#include <vector>

#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/module.hpp"
#include "vorn/modules/accessibility/accessibility.hpp"
#include "vorn/modules/animation/animation.hpp"
#include "vorn/modules/art/art.hpp"
#include "vorn/modules/audio/audio.hpp"
#include "vorn/modules/camera/camera.hpp"
#include "vorn/modules/dataasset/dataasset.hpp"
#include "vorn/modules/debug/debug.hpp"
#include "vorn/modules/display/display.hpp"
#include "vorn/modules/gameplay/gameplay.hpp"
#include "vorn/modules/input/input.hpp"
#include "vorn/modules/particles/particles.hpp"
#include "vorn/modules/physics/physics.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/modules/render3d/render3d.hpp"
#include "vorn/modules/scripting/scripting.hpp"
#include "vorn/modules/savegame/savegame.hpp"
#include "vorn/modules/settings/settings.hpp"
#include "vorn/modules/spawn/spawn.hpp"
#include "vorn/modules/tween/tween.hpp"
#if !defined(VORN_NO_UPDATER)
#include "vorn/modules/update/update.hpp"
#endif

namespace vorn::app::assembly::builtin {

// Pushes the entries in load order and hands the finished vector to the Catalog. There are 21
// entries with the updater compiled in and 20 when VORN_NO_UPDATER is defined. A new module
// belongs below the entries it requires; the order test in builtin_test.cpp fails otherwise.
Catalog Default() {
  std::vector<Entry> e;
  // The catalogue's order is fixed; every requirement names an earlier entry, so the
  // module system keeps this order when it sorts by requirements. The modules not built
  // yet join at their places as they arrive:
  //   engine; data; input; render2d; render3d; script; physics; debug; display; audio;
  //   accessibility; settings (input); tween (script); animation (script);
  //   camera (script); gameplay (physics, script); spawn; save (script, spawn); update;
  //   art; particles (render2d).
  e.push_back(Entry{.ID = "engine",
                    .Requires = {},
                    .New = [](const Options&) -> std::shared_ptr<engine::module::Module> {
                      // The lambda captures nothing and makes a new object on each call, so copies
                      // of this entry can build modules for several engines without those engines
                      // sharing one Core.
                      return std::make_shared<engine::base::Core>();
                    },
                    .Editor = {}});
  e.push_back(Entry{.ID = "data",
                    .Requires = {},
                    .New = [](const Options&) -> std::shared_ptr<engine::module::Module> {
                      return std::make_shared<modules::dataasset::Module>();
                    },
                    .Editor = {}});
  e.push_back(Entry{.ID = "input",
                    .Requires = {},
                    .New = [](const Options&) -> std::shared_ptr<engine::module::Module> {
                      return std::make_shared<modules::input::Module>();
                    },
                    .Editor = {}});
  e.push_back(Entry{.ID = "render2d",
                    .Requires = {},
                    .New = [](const Options&) -> std::shared_ptr<engine::module::Module> {
                      // This module comes from its own New function where others use make_shared
                      // here. The return type written on the lambda turns either form into a
                      // pointer to the module base class.
                      return modules::render2d::New();
                    },
                    .Editor = {}});
  e.push_back(Entry{.ID = "render3d",
                    .Requires = {},
                    .New = [](const Options&) -> std::shared_ptr<engine::module::Module> {
                      return std::make_shared<modules::render3d::Module>();
                    },
                    .Editor = {}});
  // The one entry whose constructor reads Options; the others leave the parameter unnamed. A
  // caller that needs a given seed or the testing flag must therefore pass it when the modules are
  // built, since it is copied into the module's own options there.
  e.push_back(Entry{.ID = "script",
                    .Requires = {},
                    .New = [](const Options& o) -> std::shared_ptr<engine::module::Module> {
                      return std::make_shared<modules::scripting::Module>(
                          modules::scripting::stdlib::Options{.Seed = o.Seed, .Testing = o.Testing});
                    },
                    .Editor = {}});
  e.push_back(Entry{.ID = "physics",
                    .Requires = {},
                    .New = [](const Options&) -> std::shared_ptr<engine::module::Module> {
                      return modules::physics::New();
                    },
                    .Editor = {}});
  e.push_back(Entry{.ID = "debug",
                    .Requires = {},
                    .New = [](const Options&) -> std::shared_ptr<engine::module::Module> {
                      return std::make_shared<modules::debug::Module>();
                    },
                    .Editor = {}});
  e.push_back(Entry{.ID = "display",
                    .Requires = {},
                    .New = [](const Options&) -> std::shared_ptr<engine::module::Module> {
                      return modules::display::New();
                    },
                    .Editor = {}});
  e.push_back(Entry{.ID = "audio",
                    .Requires = {},
                    .New = [](const Options&) -> std::shared_ptr<engine::module::Module> {
                      return std::make_shared<modules::audio::Module>();
                    },
                    .Editor = {}});
  e.push_back(Entry{.ID = "accessibility",
                    .Requires = {},
                    .New = [](const Options&) -> std::shared_ptr<engine::module::Module> {
                      return std::make_shared<modules::accessibility::Module>();
                    },
                    .Editor = {}});
  // Requires input, which stands nine places higher, so the pair stays in order even if entries
  // between them move.
  e.push_back(Entry{.ID = "settings",
                    .Requires = {"input"},
                    .New = [](const Options&) -> std::shared_ptr<engine::module::Module> {
                      return std::make_shared<modules::settings::Module>();
                    },
                    .Editor = {}});
  // The first of five entries that require script: tween, animation, camera, gameplay and save.
  // Script has to stay above this one.
  e.push_back(Entry{.ID = "tween",
                    .Requires = {"script"},
                    .New = [](const Options&) -> std::shared_ptr<engine::module::Module> {
                      return std::make_shared<modules::tween::Module>();
                    },
                    .Editor = {}});
  e.push_back(Entry{.ID = "animation",
                    .Requires = {"script"},
                    .New = [](const Options&) -> std::shared_ptr<engine::module::Module> {
                      return modules::animation::New();
                    },
                    .Editor = {}});
  e.push_back(Entry{.ID = "camera",
                    .Requires = {"script"},
                    .New = [](const Options&) -> std::shared_ptr<engine::module::Module> {
                      return modules::camera::New();
                    },
                    .Editor = {}});
  // Needs two modules, and both must be above it: script is the sixth entry and physics the
  // seventh.
  e.push_back(Entry{.ID = "gameplay",
                    .Requires = {"physics", "script"},
                    .New = [](const Options&) -> std::shared_ptr<engine::module::Module> {
                      return modules::gameplay::New();
                    },
                    .Editor = {}});
  e.push_back(Entry{.ID = "spawn",
                    .Requires = {},
                    .New = [](const Options&) -> std::shared_ptr<engine::module::Module> {
                      return std::make_shared<modules::spawn::Module>();
                    },
                    .Editor = {}});
  // Spawn is directly above because save requires it. Swapping the two would leave save naming a
  // later entry, and the sorted load order would then differ from the order written here.
  e.push_back(Entry{.ID = "save",
                    .Requires = {"script", "spawn"},
                    .New = [](const Options&) -> std::shared_ptr<engine::module::Module> {
                      return std::make_shared<modules::savegame::Module>();
                    },
                    .Editor = {}});
#if !defined(VORN_NO_UPDATER)
  // A web game is updated by its server: the web player is built without the updater,
  // and RuntimeIDs leaves it out of a web game's module list.
  e.push_back(Entry{.ID = "update",
                    .Requires = {},
                    .New = [](const Options&) -> std::shared_ptr<engine::module::Module> {
                      return modules::update::New();
                    },
                    .Editor = {}});
#endif
  // Follows update in a build with the updater and save in one without it. Nothing requires
  // update, so leaving that entry out breaks no requirement.
  e.push_back(Entry{.ID = "art",
                    .Requires = {},
                    .New = [](const Options&) -> std::shared_ptr<engine::module::Module> {
                      return std::make_shared<modules::art::Module>();
                    },
                    .Editor = {}});
  e.push_back(Entry{.ID = "particles",
                    .Requires = {"render2d"},
                    .New = [](const Options&) -> std::shared_ptr<engine::module::Module> {
                      return modules::particles::New();
                    },
                    .Editor = {}});
  // The vector is moved, so the strings and constructor functions pass to the catalogue without
  // being copied again.
  return Catalog(std::move(e));
}

// Takes the identifiers from Default, so the order is that of the catalogue and no second list has
// to be kept in step. With web false the result is exactly what this program was compiled with,
// which means no "update" when VORN_NO_UPDATER is defined.
std::vector<std::string> RuntimeIDs(bool web) {
  auto ids = Default().IDs();
  // Erasing by value does nothing when the identifier is absent, so both kinds of build give the
  // same web list: 21 identifiers lose one and become 20, while 20 stay 20.
  if (web) std::erase(ids, std::string("update"));
  return ids;
}

}  // namespace vorn::app::assembly::builtin
