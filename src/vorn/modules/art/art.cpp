/*
 * Reads, checks and writes the project's art section. Register hands the section's functions to
 * the module registry: decodeArt fills an Art from a parsed node, validateArt checks the limits
 * that decodeArt leaves open, and encodeArt turns the record back into fields. Colour text becomes
 * RGBA in ParseHex, and PaletteOf finds the loaded section under the ID that Register gives it.
 * Colours are opaque after reading, since alpha is neither taken over nor written.
 */
#include "vorn/modules/art/art.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/module/declare.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/format/vntext/model.hpp"

namespace vorn::modules::art {

namespace errs = vorn::core::errs;
namespace vntext = vorn::format::vntext;
namespace module = vorn::engine::module;

errs::Result<RGBA> ParseHex(std::string_view text) {
  std::string_view t = text;
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  // Removes a single '#', so "##abc" still has one left and is refused below.
  if (t.starts_with('#')) t.remove_prefix(1);
  std::string digits(t);
  // Doubles each digit: "abc" becomes "aabbcc", which gives 170, 187, 204.
  if (digits.size() == 3) digits = {t[0], t[0], t[1], t[1], t[2], t[2]};
  uint32_t v = 0;
  const char* end = digits.data() + digits.size();
  auto [p, ec] = std::from_chars(digits.data(), end, v, 16);
  // from_chars stops at the first character that is no hex digit, so p must have reached the end:
  // "0x1234" has six characters but stops at the x. The length is tested first, so digits[0]
  // exists when it is read.
  if (digits.size() == 6 && ec == std::errc() && p == end && std::isxdigit(static_cast<unsigned char>(digits[0])))
    return RGBA{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 255};
  return std::unexpected(
      errs::New("project.bad_file", "art: " + core::strs::Quote(text) + " is not a color like #d0312d"));
}

// The fraction is dropped before the integer division: at 16 pixels per unit, 40.5 becomes 40 and
// gives 2. A size of -5 divides to 0 and is raised to 1.
int32_t Art::Scale(float size) const {
  if (PixelsPerUnit <= 0) return 1;
  const int64_t whole = int64_t(std::trunc(size));
  return int32_t(std::max<int64_t>(whole / PixelsPerUnit, 1));
}

// Appends to the palette, so it expects a fresh Art. A palette that is not a list is skipped; a
// bad item ends the read with the colours before it already added.
errs::Status decodeArt(const vntext::Node& n, Art* a) {
  for (const vntext::Field& f : n.Fields) {
    if (f.Name == "palette") {
      if (f.Value.Kind() != vntext::KindList) continue;
      for (const vntext::Value& item : f.Value.List()) {
        if (item.Kind() == vntext::KindColor) {
          // Red sits in the top byte and alpha in the lowest, which is replaced by 255: 0x11223380
          // becomes 0x11, 0x22, 0x33, 255.
          const uint32_t c = item.Color();
          a->Palette.push_back(RGBA{uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), 255});
          continue;
        }
        // An item that is neither a colour nor a string is passed on as empty text, which ParseHex
        // refuses, so a number in the list is an error.
        auto c = ParseHex(item.Kind() == vntext::KindString ? item.Str() : std::string_view());
        if (!c) return std::unexpected(c.error());
        a->Palette.push_back(*c);
      }
    } else if (f.Name == "pixelsPerUnit") {
      // A float loses its fraction, 12.9 giving 12; a value that is no number counts as not set.
      if (f.Value.Kind() == vntext::KindInt)
        a->PixelsPerUnit = int32_t(f.Value.Int());
      else if (f.Value.Kind() == vntext::KindFloat)
        a->PixelsPerUnit = int32_t(std::trunc(f.Value.Float()));
      else
        a->PixelsPerUnit = 0;
    }
  }
  return {};
}

// Values equal to the defaults are left out, so an empty Art adds no fields.
void encodeArt(Art* a, vntext::Node& n) {
  if (!a->Palette.empty()) {
    vntext::ValueList items;
    // Padding to two digits keeps the text at the six digits ParseHex needs: a channel of 5 is
    // written as 05.
    for (const RGBA& c : a->Palette) items.push_back(vntext::String(fmt::format("#{:02x}{:02x}{:02x}", c.R, c.G, c.B)));
    n.Fields.push_back(vntext::Field{"palette", vntext::List(std::move(items)), {}});
  }
  if (a->PixelsPerUnit != 0) n.Fields.push_back(vntext::Field{"pixelsPerUnit", vntext::Int(a->PixelsPerUnit), {}});
}

errs::Status validateArt(Art* a) {
  if (a->PixelsPerUnit < 0)
    return std::unexpected(errs::New("project.bad_file", "art: pixelsPerUnit must not be negative"));
  // 64 colours pass and 65 fail. The message spells the number out, so it has to change together
  // with kMaxPalette.
  if (a->Palette.size() > kMaxPalette)
    return std::unexpected(errs::New("project.bad_file", "art: a palette has at most 64 colors"));
  return {};
}

// Returns a copy, so the caller can keep it after the sections are gone.
std::vector<RGBA> PaletteOf(const module::Sections* sections) {
  if (sections == nullptr) return {};
  const auto v = sections->Get("art");
  const auto a = v ? module::SectionAs<Art>(*v) : nullptr;
  return a != nullptr ? a->Palette : std::vector<RGBA>{};
}

module::Info Module::Info() const {
  return module::Info{.ID = "art",
                      .Version = std::string(engine::Version),
                      .Requires = {},
                      .Builtin = true,
                      .NonDeterministic = "",
                      .DisplayName = "Art",
                      .DocsOrder = 116,
                      .DocsIcon = "file.texture",
                      .DocsGroup = "",
                      .Codes = {}};
}

errs::Status Module::Register(module::Registry& r) {
  module::ProjectSection<Art>(r, module::SectionDesc<Art>{
                                     .ID = "art",
                                     .Former = {},
                                     .Title = "Art",
                                     .Order = 110,
                                     .Version = 0,
                                     .Default = [] { return Art{}; },
                                     .Decode = decodeArt,
                                     .Encode = encodeArt,
                                     .Validate = validateArt,
                                     .Migrate = {},
                                     .Names = {},
                                 });
  return {};
}

}  // namespace vorn::modules::art
