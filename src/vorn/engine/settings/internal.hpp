// The store's records that its source files share: the owner record with what the
// profile and the project file kept that the store does not know.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "vorn/engine/settings/store.hpp"
#include "vorn/format/vntext/model.hpp"

namespace vorn::engine::settings {

struct Store::owner {
  int64_t version = 1;
  MigrateFn migrate;
  std::vector<format::vntext::Field> userExtra;  // profile fields naming no registered setting
  std::vector<format::vntext::Field> projExtra;  // the same for the project's defaults block
  std::optional<format::vntext::Node> newer;     // a profile block of a newer version, kept as read
};

struct Store::readResult {
  std::vector<std::pair<settings::Key, schema::Value>> values;
  std::vector<format::vntext::Node> unknown;  // blocks of owners that are not registered
};

}  // namespace vorn::engine::settings
