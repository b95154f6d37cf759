// Debug vectors in the scene and game views: one overlay drawer hands every enabled
// vector layer of the editor a prepared sink whenever a view draws its overlays, and
// commands switch the feature, choose the vector scale and fixed-length arrows. The
// switches and the scale live in the editor's overlay state.
#pragma once

#include <memory>

#include "vorn/core/errs/errs.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/shape/shape.hpp"

namespace vorn::editor::core::vectors {

// The six vector scales the commands offer.
inline constexpr float kScales[] = {0.02f, 0.05f, 0.1f, 0.25f, 0.5f, 1.0f};

// The overlay drawer over a sink that it refills for every view.
shape::Overlay Overlay(context::Editor& ed, std::shared_ptr<context::VectorSink> sink);
// Adds the drawer to the bounds registry (owner "editor.vectors", game views too) and
// registers the commands; the first refused command's error is returned.
vorn::core::errs::Status Register(context::Editor& ed, shape::Registry& shapes);

}  // namespace vorn::editor::core::vectors
