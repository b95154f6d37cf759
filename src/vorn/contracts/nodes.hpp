// The scene node handle as contracts carry it: the same type as the scene's own, named
// here so that a contract needs no scene header.
#pragma once

#include "vorn/core/handle/handle.hpp"

namespace vorn::scene {
struct nodeData;
}

namespace vorn::contracts {

using NodeHandle = core::handle::Handle<scene::nodeData>;

}  // namespace vorn::contracts
