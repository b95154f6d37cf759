// Palette texts.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "vorn/core/strs/strs.hpp"
#include "vorn/format/pixelart/json_error.hpp"
#include "vorn/format/pixelart/fail.hpp"
#include "vorn/format/pixelart/pixelart.hpp"
#include "vorn/format/svg/svg.hpp"

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;

namespace vorn::format::pixelart {

namespace detail {

// Works on whole code points from both ends, so a multi-byte space is removed entire and other
// characters are not split. The result is a view into s and is valid only as long as the text
// behind it. Text made only of white space is used up by the first loop.
std::string_view trimSpace(std::string_view s) {
  while (!s.empty()) {
    strs::Rune r = strs::DecodeRune(s);
    if (!strs::IsSpace(r.r)) break;
    s.remove_prefix(size_t(r.size));
  }
  while (!s.empty()) {
    strs::Rune r = strs::DecodeLastRune(s);
    if (!strs::IsSpace(r.r)) break;
    s.remove_suffix(size_t(r.size));
  }
  return s;
}

}  // namespace detail

namespace {

using detail::fail;

using entry = std::pair<std::string, std::string>;

bool isSeparator(char32_t r) { return r == ',' || r == ';' || strs::IsSpace(r); }

// Splits "k=v k:v" into entries; a later key replaces an earlier one in its place.
errs::Result<std::vector<entry>> splitEntries(std::string_view t) {
  std::vector<entry> out;
  // Searches linearly and overwrites in place, so "y=red y=lime" leaves one entry, y with lime.
  // Only the surviving value reaches the colour parser, so a bad value that is replaced later
  // causes no error.
  auto put = [&](std::string k, std::string v) {
    for (auto& e : out) {
      if (e.first == k) {
        e.second = std::move(v);
        return;
      }
    }
    out.emplace_back(std::move(k), std::move(v));
  };
  while (!t.empty()) {
    size_t n = 0;
    while (n < t.size()) {
      strs::Rune r = strs::DecodeRune(t.substr(n));
      if (isSeparator(r.r)) break;
      n += size_t(r.size);
    }
    std::string_view item = t.substr(0, n);
    t.remove_prefix(n);
    // Swallows the whole run of separators, so "\n\n;;" between two entries yields no empty items.
    // An empty item can then arise only when the text itself starts with a separator, such as
    // ",a=red".
    while (!t.empty()) {
      strs::Rune r = strs::DecodeRune(t);
      if (!isSeparator(r.r)) break;
      t.remove_prefix(size_t(r.size));
    }
    if (item.empty()) continue;
    // The first "=" wins over any ":", which lets a colon be a key: ":=red" splits into ":" and
    // "red". Only an item without "=" is cut at its first colon.
    size_t cut = item.find('=');
    if (cut == std::string_view::npos) cut = item.find(':');
    if (cut == std::string_view::npos)
      return std::unexpected(
          fail(fmt::format("palette: {} is not char=color", strs::Quote(item))));
    put(std::string(item.substr(0, cut)), std::string(item.substr(cut + 1)));
  }
  return out;
}

errs::Result<std::vector<entry>> jsonEntries(std::string_view t) {
  nlohmann::json j;
  // The library reports bad JSON by throwing. The exception is caught here, so callers see an
  // ordinary error result with the JSON error attached as its cause.
  try {
    j = nlohmann::json::parse(t);
  } catch (const nlohmann::json::exception& e) {
    errs::Error cause = jsonError(e);
    return std::unexpected(errs::Plain("palette: " + cause.Text(), cause));
  }
  auto bad = [](std::string text) {
    errs::Error cause = errs::Plain(std::move(text));
    return std::unexpected(errs::Plain("palette: " + cause.Text(), cause));
  };
  if (!j.is_object()) return bad("json: a palette is an object from key to colour text");
  std::vector<entry> out;
  for (const auto& [k, v] : j.items()) {
    if (!v.is_string())
      return bad(fmt::format("json: the colour of key {} is not a string", strs::Quote(k)));
    out.emplace_back(k, v.get<std::string>());
  }
  return out;
}

}  // namespace

// The first visible character picks the form, so "{" cannot be the first key of the plain form:
// "{=red" is read as JSON and fails. Both forms give the same key and value pairs, and the checks
// below apply to either. Blank text is an empty palette, not an error.
errs::Result<Palette> ParsePalette(std::string_view text) {
  std::string_view t = detail::trimSpace(text);
  Palette pal;
  if (t.empty()) return pal;
  auto entries = strs::HasPrefix(t, "{") ? jsonEntries(t) : splitEntries(t);
  if (!entries) return std::unexpected(entries.error());
  for (const auto& [k, v] : *entries) {
    strs::Rune r = strs::DecodeRune(k);
    // A key is one character when its first code point spans the whole string. "é" passes with two
    // bytes, while "ab" fails because its first character covers only one of two.
    if (k.empty() || size_t(r.size) != k.size() || strs::IsSpace(r.r))
      return std::unexpected(
          fail(fmt::format("palette: key {} must be one visible character", strs::Quote(k))));
    // Matters for JSON values, which may carry outer spaces; values of the plain form have already
    // been split at white space.
    std::string_view value = detail::trimSpace(v);
    // An empty value, as in "d=", means transparent. These cases are settled before the SVG colour
    // reader is asked.
    if (value.empty() || value == "transparent" || value == "none") {
      pal[r.r] = image::RGBA{};
      continue;
    }
    auto c = svg::ParseColor(value);
    if (!c)
      return std::unexpected(
          errs::Plain(fmt::format("palette: {}: {}", k, c.error().Text()), c.error()));
    pal[r.r] = *c;
  }
  return pal;
}

// The map is ordered by code point, so the order in which keys were added has no influence.
std::string Keys(const Palette& p) {
  std::string out;
  for (const auto& [k, v] : p) strs::AppendRune(out, k);
  return out;
}

}  // namespace vorn::format::pixelart
