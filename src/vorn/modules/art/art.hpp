// The project's art section "art": the shared palette for pixel art and the number of art
// pixels per world unit, read by the editor and the agent command kit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/engine/module/module.hpp"

namespace vorn::format::vntext {
struct Node;
}
namespace vorn::engine::module {
class Sections;
}

namespace vorn::modules::art {

// A palette colour, not premultiplied.
struct RGBA {
  uint8_t R = 0, G = 0, B = 0, A = 0;
  friend bool operator==(const RGBA&, const RGBA&) = default;
};

inline constexpr size_t kMaxPalette = 64;

struct Art {
  std::vector<RGBA> Palette;
  int32_t PixelsPerUnit = 0;  // 0: not set
  // How many art pixels of this project fit the given size: size / PixelsPerUnit, at
  // least 1; 1 when PixelsPerUnit is not set.
  int32_t Scale(float size) const;
};

// "#d0312d", "d0312d" or "abc" (each digit doubled) as an opaque colour.
core::errs::Result<RGBA> ParseHex(std::string_view text);
// The palette of the loaded "art" section; empty without sections or that section.
std::vector<RGBA> PaletteOf(const engine::module::Sections* sections);

core::errs::Status decodeArt(const format::vntext::Node& n, Art* a);
void encodeArt(Art* a, format::vntext::Node& n);
core::errs::Status validateArt(Art* a);

class Module final : public engine::module::Module {
 public:
  engine::module::Info Info() const override;
  core::errs::Status Register(engine::module::Registry& r) override;
};

}  // namespace vorn::modules::art
