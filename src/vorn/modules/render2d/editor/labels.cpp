/*
 * Looks up the text shown for a texture import setting by its name, in one constant table that
 * pairs the name with a message key and an English text. Plain code with one lookup function, and
 * the names are compared exactly.
 */
#include "vorn/modules/render2d/editor/labels.hpp"

#include <map>
#include <string>

namespace vorn::modules::render2d::editor {

namespace labels_detail {

// Filled at start-up and never changed, so lookups need no lock.
const std::map<std::string, i18n::Text, std::less<>> kSettingLabels = {
    {"role", {"editor.image.role", "Source role"}},
    {"colorspace", {"editor.image.colorspace", "RGB color space"}},
    {"filter", {"editor.image.filter", "Texture filter"}},
    {"atlas", {"editor.image.atlas_group", "Atlas group"}},
    {"padding", {"editor.image.padding", "Atlas padding"}},
    {"extrude", {"editor.image.extrude", "Extrude atlas edges"}},
    {"trim", {"editor.image.trim", "Trim transparent bounds"}},
    {"mips", {"editor.image.mips", "Mipmaps"}},
    {"normal_y", {"editor.image.normal_y", "Normal green channel / Y"}},
    {"generate_normal", {"editor.image.generate_normal", "Generate normal at import"}},
    {"height_strength", {"editor.image.height_strength", "Height strength"}},
    {"height_channel", {"editor.image.height_channel", "Height source channel"}},
    {"mask_channel", {"editor.image.mask_channel", "Mask source channel"}},
    {"auto_normal", {"editor.image.auto_normal", "Discover matching normal"}},
    {"auto_emission", {"editor.image.auto_emission", "Discover matching emission"}},
};

}  // namespace labels_detail

const i18n::Text* SettingLabel(std::string_view name) {
  // The map's transparent comparison takes the string_view as it is, so no temporary string is
  // made.
  auto it = labels_detail::kSettingLabels.find(name);
  // The pointer leads into the static map, so callers may keep it without owning it;
  // "premultiply", for example, has no entry and gives null.
  return it == labels_detail::kSettingLabels.end() ? nullptr : &it->second;
}

}  // namespace vorn::modules::render2d::editor
