// The project's favourites as the shell's commands use them: whether an item is held and
// adding or removing it. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"

namespace vorn::editor::core::services {

struct Favorite {
  uint8_t Kind = 0;  // 0 asset, 1 node, 2 command
  std::string Scene{};  // kind 1: the scene document's path
  vorn::core::ids::NodeID Node{};
  std::string Label{};
  vorn::core::ids::AssetID Asset{};
  std::string Command{};
};

class Favorites {
 public:
  virtual ~Favorites() = default;
  // Whether the store holds an item that is the same as this one.
  virtual bool Holds(const Favorite& f) const = 0;
  // Adds the item, or removes the one that is the same.
  virtual vorn::core::errs::Status Toggle(const Favorite& f) = 0;
};

}  // namespace vorn::editor::core::services
