// The animation module's editor part: the Project Settings page of the project's
// animation events, with the built-in events named and the table's first problem shown.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vorn/core/errs/errs.hpp"

namespace vorn::engine::module {
class EditorHook;
class SectionValue;
}
namespace vorn::editor::ext {
class Registry;
}
namespace vorn::editor::core::context {
class Editor;
}
namespace vorn::modules::animation {
struct EventDesc;
struct Settings;
}

namespace vorn::modules::animation::editor {

std::shared_ptr<const engine::module::EditorHook> Hook();
core::errs::Status RunHook(vorn::editor::ext::Registry& r);

// The page: draws the draft and says whether it changed it.
bool Draw(vorn::editor::core::context::Editor& ed, engine::module::SectionValue& v);
// "Event" and the first number from 1 that no event is named with.
std::string NextName(const std::vector<EventDesc>& events);
// The table's first problem, translated; empty when there is none.
std::string ValidationMessage(const Settings& s);

}  // namespace vorn::modules::animation::editor
