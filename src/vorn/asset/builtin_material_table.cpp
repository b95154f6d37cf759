/*
 * Pairs each built-in material with its shader, whose low word is 0x80 higher; Unlit must stay
 * first because "Default" resolves to the first row.
 */
#include "vorn/asset/builtin_material.hpp"

namespace vorn::asset {

std::span<const BuiltinMaterialRow> BuiltinMaterialTable() {
  static constexpr BuiltinMaterialRow kRows[] = {
      {"Unlit", 0xc00, 0xc80},    {"Additive", 0xc01, 0xc81},  {"Flash", 0xc02, 0xc82},
      {"Dissolve", 0xc03, 0xc83}, {"Outline", 0xc04, 0xc84},   {"PixelSnap", 0xc05, 0xc85},
      {"Lit", 0xc06, 0xc86},      {"LitMesh2D", 0xc07, 0xc87}, {"PostTint", 0xc08, 0xc88},
  };
  return kRows;
}

}  // namespace vorn::asset
