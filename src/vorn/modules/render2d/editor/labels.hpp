// The labels the image editor shows for the texture import settings, by setting name. A
// setting without a label gets no row in the image editor's import settings.
#pragma once

#include <string_view>

#include "vorn/i18n/i18n.hpp"

namespace vorn::modules::render2d::editor {

// The label of a texture import setting; null for a setting that gets no row.
const i18n::Text* SettingLabel(std::string_view name);

}  // namespace vorn::modules::render2d::editor
