// Forward declarations of the settings store, for headers that only name its types (a
// store pointer, a key, a description passed along) and need none of its members.
// Include store.hpp or desc.hpp where a definition is used.
#pragma once

#include <cstdint>
#include <functional>

#include "vorn/core/errs/errs.hpp"

namespace vorn::format::vntext {
struct Node;
}

namespace vorn::engine::settings {

// A setting's handle: its 1-based position in registration order; 0 is none.
using Key = uint32_t;

// Rewrites an owner's stored block from an older settings version to the current one.
using MigrateFn = std::function<core::errs::Status(format::vntext::Node& block, int64_t from, int64_t to)>;

struct Desc;
struct OwnerVersion;
class Store;
class Tx;

}  // namespace vorn::engine::settings
