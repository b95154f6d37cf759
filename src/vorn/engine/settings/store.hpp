// The layered settings store: every registered setting of one running engine. This is
// the registration half that the module system drives while an engine is assembled:
// owner versions, descriptors with their checks, and the freeze that closes both.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/settings/desc.hpp"

namespace vorn::format::vntext {
struct Node;
}

namespace vorn::engine::settings {

// A setting's handle: its 1-based position in registration order; 0 is none.
using Key = uint32_t;

// Rewrites an owner's stored block from an older settings version to the current one.
using MigrateFn = std::function<core::errs::Status(format::vntext::Node& block, int64_t from, int64_t to)>;

// An owner's settings format version, as the module manifest hands it over.
struct OwnerVersion {
  std::string Owner;
  int64_t Version = 0;
  MigrateFn Migrate;
};

class Store {
 public:
  Store() = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Checks and adds a setting; on refusal nothing is added.
  core::errs::Result<settings::Key> Register(Desc d);
  // Sets an owner's version and migration, adding an owner seen for the first time.
  core::errs::Status OwnerVersion(std::string owner, int64_t version, MigrateFn migrate);
  // Closes registration.
  void Freeze() { frozen = true; }
  bool Frozen() const { return frozen; }

  // The key of a path, 0 when none.
  settings::Key Key(std::string_view path) const;
  int64_t Len() const { return int64_t(list.size()); }
  // The stored descriptor of a key; null for 0 or a key above Len.
  const settings::Desc* Desc(settings::Key k) const;
  // The effective value; the zero value for a bad key.
  const schema::Value& Value(settings::Key k) const;
  // Owner names in the order they first appeared.
  const std::vector<std::string>& Owners() const { return order; }
  // An owner's settings version (1 until set) and migration; version 0 for an unknown
  // owner.
  int64_t VersionOf(std::string_view owner) const;
  const MigrateFn* MigrationOf(std::string_view owner) const;

 private:
  struct entry {
    settings::Desc d;
    schema::Value eff;
  };
  struct owner {
    int64_t version = 1;
    MigrateFn migrate;
  };

  owner& ownerRecord(const std::string& name);

  // Entries live behind pointers so references from Desc stay valid while the list grows.
  std::vector<std::unique_ptr<entry>> list;
  core::strs::StringMap<settings::Key> byID;
  core::strs::StringMap<owner> owners;
  std::vector<std::string> order;
  bool frozen = false;
  settings::Key preset = 0;
};

}  // namespace vorn::engine::settings
