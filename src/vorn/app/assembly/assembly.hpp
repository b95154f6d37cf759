// Module catalogues: the ordered lists of module entries from which a game's engine is
// assembled. A catalogue checks itself, builds its modules with a run's options in its
// own order, wraps the modules that carry an editor part so that registering them also
// records the part, and loads them, with a caller's extra modules after them, into a
// module manifest.
//
// A catalogue is a value: every operation leaves it unchanged; With and Without return
// new lists. A constructor builds a new module on every call.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/engine/module/devhook.hpp"

namespace vorn::engine::module {
class Module;
class Manifest;
}  // namespace vorn::engine::module
namespace vorn::scene {
class Types;
}
namespace vorn::script::bind {
class Registry;
}

namespace vorn::app::assembly {

// What a run hands the constructors.
struct Options {
  uint64_t Seed = 0;     // seeds modules with seeded behaviour (the script random library)
  bool Testing = false;  // the modules are built for script tests
};

using ModuleList = std::vector<std::shared_ptr<engine::module::Module>>;

struct Entry {
  std::string ID;                     // must equal the built module's identifier
  std::vector<std::string> Requires;  // must be the module's own requirements, as a set
  std::function<std::shared_ptr<engine::module::Module>(const Options&)> New;
  // The module's editor part; when set, the built module is wrapped so that registering
  // it records the part as an editor hook. The catalogue never looks inside it.
  std::shared_ptr<const engine::module::EditorHook> Editor;
};

// The modules a build made, and every problem met, joined (absent when none).
struct Built {
  ModuleList Modules;
  core::errs::Error Err;
};

class Catalog {
 public:
  Catalog() = default;
  explicit Catalog(std::vector<Entry> entries) : entries_(std::move(entries)) {}

  const std::vector<Entry>& Entries() const { return entries_; }
  bool Empty() const { return entries_.empty(); }
  size_t Size() const { return entries_.size(); }

  std::vector<std::string> IDs() const;
  // A copy in which every entry of that identifier carries the editor part.
  Catalog With(std::string_view id, std::shared_ptr<const engine::module::EditorHook> editor) const;
  // A copy without the entries of those identifiers, the others in their order.
  // Requirements are not checked here.
  Catalog Without(std::span<const std::string_view> ids) const;
  Catalog Without(std::initializer_list<std::string_view> ids) const {
    return Without(std::span<const std::string_view>(ids.begin(), ids.size()));
  }
  // Empty identifiers, missing constructors and repeated identifiers, every one found,
  // joined in entry order ("engine.module").
  core::errs::Status Validate() const;
  // Validates, then calls every constructor in order (all of them, even after a
  // failure): a module of another identifier is left out, requirements that differ from
  // the module's own are reported and the module kept.
  Built Modules(const Options& opt) const;
  // Builds the modules and loads them, the extra modules after them, into a manifest
  // through the module system; a build error is returned and nothing is loaded.
  core::errs::Result<std::shared_ptr<engine::module::Manifest>> Load(std::shared_ptr<scene::Types> types,
                                                                     std::shared_ptr<script::bind::Registry> bindings,
                                                                     const Options& opt,
                                                                     ModuleList extra = {}) const;

 private:
  std::vector<Entry> entries_;
};

}  // namespace vorn::app::assembly
