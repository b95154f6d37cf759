// The small text routines every step of the documentation shares: Unicode lowering and
// trimming, line splitting and lexical slash paths.
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/docs/internal.hpp"

namespace vorn::engine::docs {

namespace strs = vorn::core::strs;

// Adds to out without clearing it; s must not be a view into out, whose buffer may move as it
// grows. ASCII letters take a short path, 'A' (65) plus 32 giving 'a' (97).
void appendLower(std::string& out, std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += (c >= 'A' && c <= 'Z') ? char(c + 32) : char(c);
      ++i;
      continue;
    }
    strs::Rune r = strs::DecodeRune(s.substr(i));
    if (r.r == strs::kRuneError && r.size == 1) {
      out += s[i];  // an invalid byte stays as it is
    } else {
      // The lowered character may take a different number of bytes, so out can end up longer or
      // shorter than s.
      strs::AppendRune(out, strs::ToLower(r.r));
    }
    i += r.size;
  }
}

std::string lowerText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  appendLower(out, s);
  return out;
}

// Returns a view into s, valid as long as its text is. An invalid byte counts as content and stops
// the trimming at that end.
std::string_view trimText(std::string_view s) {
  // An ASCII byte is its own character: only a byte above 0x7F needs decoding.
  size_t b = 0;
  while (b < s.size()) {
    if (const auto c = static_cast<unsigned char>(s[b]); c < 0x80) {
      if (!strs::IsSpace(char32_t(c))) break;
      ++b;
      continue;
    }
    strs::Rune r = strs::DecodeRune(s.substr(b));
    if (!strs::IsSpace(r.r) || (r.r == strs::kRuneError && r.size == 1)) break;
    b += r.size;
  }
  size_t e = s.size();
  while (e > b) {
    if (const auto c = static_cast<unsigned char>(s[e - 1]); c < 0x80) {
      if (!strs::IsSpace(char32_t(c))) break;
      --e;
      continue;
    }
    // Decodes backwards within what the first loop left, so the two ends cannot cross.
    strs::Rune r = strs::DecodeLastRune(s.substr(b, e - b));
    if (!strs::IsSpace(r.r) || (r.r == strs::kRuneError && r.size == 1)) break;
    e -= r.size;
  }
  return s.substr(b, e - b);
}

// A value outside the listed kinds ranks last, with 10.
int kindRank(Kind k) {
  switch (k) {
    case Kind::Function: return 0;
    case Kind::Type: return 1;
    case Kind::Method: return 2;
    case Kind::Field: return 3;
    case Kind::Const: return 4;
    case Kind::Enum: return 5;
    case Kind::Signal: return 6;
    case Kind::Module: return 7;
    case Kind::Page: return 8;
    case Kind::Code: return 9;
  }
  return 10;
}

// Gives one more line than there are line feeds: "a\n" yields "a" and an empty line, and empty
// text yields one empty line. The views point into s.
std::vector<std::string_view> splitLines(std::string_view s) {
  std::vector<std::string_view> out;
  size_t at = 0;
  for (;;) {
    size_t nl = s.find('\n', at);
    if (nl == std::string_view::npos) {
      out.push_back(s.substr(at));
      return out;
    }
    out.push_back(s.substr(at, nl - at));
    at = nl + 1;
  }
}

// Joins the half-open range from to to, clipped to the lines there are, without a trailing line
// feed.
std::string joinLines(const std::vector<std::string_view>& lines, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to && i < lines.size(); ++i) {
    if (i > from) out += '\n';
    out += lines[i];
  }
  return out;
}

std::string normalizeNewlines(std::string_view s) {
  // Copied in runs between the carriage returns that stand before a line feed.
  std::string out;
  out.reserve(s.size());
  for (size_t at = 0;;) {
    const size_t cr = s.find("\r\n", at);
    if (cr == std::string_view::npos) {
      out.append(s.substr(at));
      return out;
    }
    out.append(s.substr(at, cr - at));
    // Skips just the carriage return; the line feed opens the next run, so "a\r\nb" is copied as
    // "a" and "\nb".
    at = cr + 1;
  }
}

std::string cleanPath(std::string_view p) { return strs::Clean(p); }

}  // namespace vorn::engine::docs
