// The thumbnail cards of the two animation asset kinds: a clip shows its sprite frames (or a
// miniature of its tracks) and plays them while hovered; a controller shows its states and
// the brackets of its transitions. Registered through the extension registry, so their
// callbacks are guarded like a module's.
#pragma once

#include "vorn/core/errs/errs.hpp"
#include "vorn/editor/core/preview/preview.hpp"

namespace vorn::editor::ext {

class Registry;

// The "anim" handler (clip card and motion, version "clip.v1") and the "animctrl" handler
// (controller card, version "graph.v1").
core::preview::Handler ClipThumbnail();
core::preview::Handler ControllerThumbnail();
// Registers both; the first refusal stops before the second.
vorn::core::errs::Status RegisterThumbnails(Registry& r);

}  // namespace vorn::editor::ext
