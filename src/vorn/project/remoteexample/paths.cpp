// The paths a stranger's manifest and archive may name: safe (they stay inside the
// project), portable (printable ASCII, no reserved names or characters) and of an allowed
// kind of file.
#include <algorithm>
#include <array>

#include "vorn/core/strs/strs.hpp"
#include "vorn/project/remoteexample/internal.hpp"

namespace vorn::project::remoteexample::internal {

namespace {

// Lexical cleaning of a slash-separated path: one "/" between elements, no "." elements,
// ".." taking away the element before it where there is one.
std::string lexicalClean(std::string_view p) {
  if (p.empty()) return ".";
  const bool rooted = p.front() == '/';
  std::vector<std::string_view> out;
  size_t dotdots = 0;  // leading ".." kept in a relative path
  // The bound includes p.size(), so a trailing slash yields one last empty element, which is
  // skipped like the others.
  for (size_t at = 0; at <= p.size();) {
    size_t slash = p.find('/', at);
    if (slash == std::string_view::npos) slash = p.size();
    const std::string_view e = p.substr(at, slash - at);
    at = slash + 1;
    if (e.empty() || e == ".") continue;
    if (e == "..") {
      // Only a real element may be popped, not a kept "..": "a/../../b" drops a, keeps the second
      // ".." and gives "../b". A rooted path ignores ".." at its top, so "/../a" gives "/a".
      if (out.size() > dotdots) {
        out.pop_back();
      } else if (!rooted) {
        out.push_back(e);
        ++dotdots;
      }
      continue;
    }
    out.push_back(e);
  }
  std::string s = rooted ? "/" : "";
  for (size_t i = 0; i < out.size(); ++i) {
    if (i) s += '/';
    s += out[i];
  }
  return s.empty() ? "." : s;
}

// Compares the part before the first dot, in lower case, because Windows may treat such names as
// devices whatever the extension: "NUL.tar.gz" and "com1" are reserved, "com10" is too long to
// match.
bool reservedDevice(std::string_view element) {
  const std::string l = vorn::core::strs::LowerASCII(element.substr(0, element.find('.')));
  if (l == "con" || l == "prn" || l == "aux" || l == "nul" || l == "clock$") return true;
  return l.size() == 4 && (l.starts_with("com") || l.starts_with("lpt")) && l[3] >= '0' && l[3] <= '9';
}

// Matches whole elements, ignoring case: ".env" and ".env.local" are refused, ".environment" and
// ".gitignore" are not.
bool forbiddenName(std::string_view element) {
  const std::string l = vorn::core::strs::LowerASCII(element);
  return l == ".git" || l == ".hg" || l == ".svn" || l == ".vorn" || l == "node_modules" || l == ".env" ||
         l.starts_with(".env.");
}

// Entries need the leading dot and lower case, since allowedFile looks up a lowered suffix that
// starts at the dot.
constexpr std::array<std::string_view, 39> kAllowedExtensions = {
    ".aseprite", ".ase",       ".atlas",   ".csv",     ".cube",    ".flac",       ".frag",   ".glsl",
    ".jpeg",     ".jpg",       ".json",    ".lut",     ".md",      ".meta",       ".mp3",    ".ogg",
    ".otf",      ".png",       ".ttf",     ".txt",     ".vert",    ".vnanim",     ".vnanimator",
    ".vnart",    ".vnmat",     ".vnmixer", ".vnpreset", ".vnprefab", ".vnproj",   ".vnproject",
    ".vns",      ".vnscene",   ".vnshader", ".vnshaderinc", ".vntext", ".vntry", ".vorn",  ".wav",
    ".webp"};

}  // namespace

errs::Status cleanPath(std::string_view p) {
  // A path that cleaning would change is refused, not repaired: "a//b", "a/./b" and "a/b/" fail
  // here, while "../a" is already clean and is left to the element loop. The explicit length 9
  // keeps the NUL and the characters after it in the set.
  if (p.empty() || p.size() > 240 || lexicalClean(p) != p || p.front() == '/' ||
      p.find_first_of(std::string_view("\\:\0<>\"|?*", 9)) != std::string_view::npos)
    return std::unexpected(errs::Plain("unsafe package path " + core::strs::Quote(p)));
  for (unsigned char c : p)
    if (c < 32 || c > 126) return std::unexpected(errs::Plain("non-portable package path " + core::strs::Quote(p)));
  for (size_t at = 0; at <= p.size();) {
    size_t slash = p.find('/', at);
    if (slash == std::string_view::npos) slash = p.size();
    const std::string_view e = p.substr(at, slash - at);
    at = slash + 1;
    // Windows drops trailing dots and spaces, so "a." and "a" could name one file there.
    if (e == "." || e == ".." || e.empty() || e.back() == '.' || e.back() == ' ' || e.front() == ' ')
      return std::unexpected(errs::Plain("unsafe path component " + core::strs::Quote(e)));
    if (reservedDevice(e)) return std::unexpected(errs::Plain("reserved path component " + core::strs::Quote(e)));
    if (forbiddenName(e))
      return std::unexpected(errs::Plain("forbidden package directory/file " + core::strs::Quote(e)));
  }
  return {};
}

// Judges the last element by its last extension, ignoring case: "art/Hero.PNG" passes,
// "run.png.sh" fails on ".sh", and "LICENSE" needs no extension.
bool allowedFile(std::string_view p) {
  const size_t slash = p.rfind('/');
  const std::string last = vorn::core::strs::LowerASCII(slash == std::string_view::npos ? p : p.substr(slash + 1));
  if (const size_t dot = last.rfind('.'); dot != std::string::npos) {
    const std::string_view ext = std::string_view(last).substr(dot);
    if (std::find(kAllowedExtensions.begin(), kAllowedExtensions.end(), ext) != kAllowedExtensions.end()) return true;
  }
  return last == "license" || last == "notice" || last == "copying";
}

// cleanPath runs first, so the later message can carry the path unquoted, as printable ASCII.
errs::Status validateResourcePath(std::string_view p) {
  if (auto ok = cleanPath(p); !ok) return ok;
  if (!allowedFile(p) || p == ReceiptName)
    return std::unexpected(errs::Plain("not an allowed project resource: " + std::string(p)));
  return {};
}

}  // namespace vorn::project::remoteexample::internal
