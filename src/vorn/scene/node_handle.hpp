// The handle of a node inside one scene, kept apart from the scene itself so that code
// that only carries handles (script values, binding contexts) needs no scene.
#pragma once

#include "vorn/core/handle/handle.hpp"

namespace vorn::scene {

struct nodeData;

// Index (slot number) and generation; generation 0 names no node.
using NodeHandle = core::handle::Handle<nodeData>;

}  // namespace vorn::scene
