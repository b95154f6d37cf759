// What the playground's sandboxed engines are assembled from: its module catalogue (the
// built-in modules a documentation example can use), the limits of its script machine,
// an in-memory save store, the try link (compiled script modules as one line of text
// inside a documentation page) and the mounting of a page's try resources (prefab texts
// and one "VNTB" try bundle) into the runtime asset loader under the scheme "try".
#pragma once

#include <map>
#include <memory>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/app/assembly/assembly.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/platform/platform.hpp"
#include "vorn/script/vm/machine.hpp"

namespace vorn::engine {
class Engine;
}
namespace vorn::asset::loader {
class Loader;
}
namespace vorn::script::bytecode {
struct Module;
}

namespace vorn::app::assembly::playground {

// A new catalogue of the fifteen playground modules, built as the built-in catalogue
// builds them; no entry carries an editor part.
Catalog Catalog();

// The machine options of every playground script runtime: 2,000,000 instructions a call
// and a 64 MiB heap, the machine's defaults otherwise.
script::vm::Options SandboxVM();

// The player's file store kept in memory: paths are cleaned before they become keys, the
// store owns copies of what is written and hands out copies. Safe for any thread.
class MemUser final : public platform::UserFS {
 public:
  platform::Result<std::vector<platform::UserEntry>> List(const std::string& dir) override;
  platform::Result<platform::Bytes> ReadFile(const std::string& path) override;
  platform::Status Remove(const std::string& path) override;
  platform::Result<platform::UserEntry> Stat(const std::string& path) override;
  platform::Status WriteFile(const std::string& path, std::span<const uint8_t> data) override;

 private:
  mutable std::shared_mutex mu_;
  std::map<std::string, platform::Bytes> files_;
};

// Sets a save-slot store over a new, empty memory store (folder "saves") as the engine's
// service "save.store": the game's slots live only as long as the game.
void UseMemorySaves(engine::Engine& e);

using CompiledModules = std::vector<std::shared_ptr<const script::bytecode::Module>>;

// The try link: every module encoded, in base64 with padding, joined by ",".
std::string EncodeTry(std::span<const std::shared_ptr<const script::bytecode::Module>> mods);
// The modules of a try link in link order; the first part that fails gives its error.
core::errs::Result<CompiledModules> DecodeTry(std::string_view link);

// Prefab texts by asset identifier (32 hexadecimal digits).
using PrefabTexts = std::map<std::string, std::string>;

// Replaces the loader's try assets by those of the prefab texts and the bundle (at most
// one); a refusal leaves the loader unchanged.
core::errs::Status MountTry(asset::loader::Loader* loader, const PrefabTexts& prefabs,
                            std::span<const std::vector<uint8_t>> bundles);

}  // namespace vorn::app::assembly::playground
