// The project's favourites: assets, scene nodes and editor commands the user starred.
// The list is written to ".vorn/user/favorites.vntext" on every change and read back at
// start-up; panels ask how to show an entry (Describe) and how to open it (Open).
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/editor/core/services/favorites.hpp"

namespace vorn::editor::core::context {
class Pipeline;
}
namespace vorn::editor::core::document {
class Manager;
}
namespace vorn::editor::core::selection {
class Service;
}
namespace vorn::editor::core::command {
class Registry;
}
namespace vorn::editor::core::services {
class Navigation;
}

namespace vorn::editor::core::favorites {

namespace errs = vorn::core::errs;

enum class Kind : uint8_t { Asset = 0, Node = 1, Command = 2 };

// One favourite: the shell's contract record.
using Item = services::Favorite;
// The same target: kinds equal and the asset, the scene path and node, or the command.
bool Same(const Item& a, const Item& b);

std::string Encode(const std::vector<Item>& items);
// The kept entries of a favourites file; invalid entries are dropped without an error.
errs::Result<std::vector<Item>> Decode(std::string_view data);

class Store final : public services::Favorites {
 public:
  // The store of a project root, filled from its file when that reads; an empty root
  // keeps the list in memory only.
  static Store Load(std::string_view root);

  const errs::Error& Err() const { return err_; }
  const std::vector<Item>& Items() const { return items_; }
  uint64_t Revision() const { return rev_; }
  bool Has(const Item& it) const;
  // Adds the item (true) or removes the first that is the same (false); saves either way.
  std::pair<bool, errs::Status> ToggleItem(const Item& it);
  errs::Status Remove(const Item& it);

  bool Holds(const Item& f) const override { return Has(f); }
  errs::Status Toggle(const Item& f) override { return ToggleItem(f).second; }

 private:
  errs::Status save();
  // Each target at most once (checked after every change in checked builds).
  const char* valid() const;

  std::string root_;
  std::vector<Item> items_;
  uint64_t rev_ = 0;
  errs::Error err_;
};

struct Env {
  context::Pipeline* Pipeline = nullptr;
  document::Manager* Docs = nullptr;
  selection::Service* Selection = nullptr;
  command::Registry* Commands = nullptr;
  services::Navigation* Nav = nullptr;
  std::function<void()> ShowHierarchy{};
};

struct Description {
  std::string Title, Detail, Icon;
  bool Exists = false;
};
Description Describe(const Env& env, const Item& it);
errs::Status Open(const Env& env, const Item& it);

}  // namespace vorn::editor::core::favorites
