// The component types the particle editor's tests build scenes with: the core, the 2D
// renderer and the particles module.
#pragma once

#include <memory>

namespace vorn::scene {
class Types;
}

namespace vorn::modules::particles::editor {

// Null (with a test failure) when the modules do not build; defined in gizmos_test.cpp.
std::shared_ptr<scene::Types> particleEditorTypes();

}  // namespace vorn::modules::particles::editor
