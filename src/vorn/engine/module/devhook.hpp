// The bases of the development and editor hooks a module declares. The layer that runs a
// kind of hook derives its form from the base and finds it with a cast: development
// hooks become asset importers in the application host, editor hooks are run by the
// editor's extension registry.
#pragma once

#include <memory>
#include <string>

namespace vorn::engine::module {

class DevHook {
 public:
  virtual ~DevHook() = default;
};
class EditorHook {
 public:
  virtual ~EditorHook() = default;
};
// A hook with the module that declared it.
template <class H>
struct Hook {
  std::string Owner;
  std::shared_ptr<const H> Fn;
};

}  // namespace vorn::engine::module
