/*
 * Translates file lists and images between the program's paths and bytes and the clipboard's MIME
 * types. Reading goes from the exact form to the loose one: Files tries the URI list types and
 * then plain text naming existing files, and ReadImage tries image types until one decodes.
 * Writing builds a list of items with the preferred one first, and putItems hands over as many as
 * the writer can take. FileURI and FileURIPath do the conversion beneath both directions, and no
 * state is kept between calls.
 */
#include "vorn/platform/clip/clip.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "vorn/core/strs/strs.hpp"

namespace vorn::platform::clip {

namespace clip_detail {

constexpr std::string_view kURIList = "text/uri-list";
constexpr std::string_view kGnome = "x-special/gnome-copied-files";
constexpr std::string_view kTextUTF8 = "text/plain;charset=utf-8";
constexpr std::string_view kText = "text/plain";
// Together with kMaxTextPaths this bounds the disk checks one paste can cause: at most 65 lines
// reach stat before Files gives up.
constexpr size_t kMaxTextBytes = 65536;
constexpr size_t kMaxTextPaths = 64;

// Unlike std::isspace, this does not depend on the locale and is defined for negative char values.
constexpr bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view trimQuotes(std::string_view s) {
  while (!s.empty() && (s.front() == '"' || s.front() == '\'')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '"' || s.back() == '\'')) s.remove_suffix(1);
  return s;
}

// The views point into the caller's text, which must outlive them. A final newline yields an extra
// empty line: "a\n" gives "a" and "".
std::vector<std::string_view> splitLines(std::string_view s) {
  std::vector<std::string_view> out;
  for (;;) {
    const size_t nl = s.find('\n');
    out.push_back(s.substr(0, nl));
    if (nl == std::string_view::npos) break;
    s.remove_prefix(nl + 1);
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string joinLF(const std::vector<std::string>& paths) {
  std::string out;
  for (size_t i = 0; i < paths.size(); i++) {
    if (i) out += '\n';
    out += paths[i];
  }
  return out;
}

Bytes toBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The order counts: a writer that takes a single item gets the first, so the URI list leads. No
// paths give no items, which putItems refuses.
std::vector<ClipItem> fileItems(const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  const std::string text = joinLF(paths);
  return {{std::string(kURIList), toBytes(URIList(paths))},
          {std::string(kGnome), toBytes(GnomeFiles(paths))},
          {std::string(kTextUTF8), toBytes(text)},
          {std::string(kText), toBytes(text)}};
}

// A MultiWriter takes every item; any other writer only the first, with the paths as its
// text.
bool putItems(Writer* w, const std::vector<ClipItem>& items, const std::string& text) {
  if (!w || items.empty()) return false;
  if (auto* m = dynamic_cast<MultiWriter*>(w)) return m->SetItems(items);
  return w->SetData(items[0].Mime, items[0].Data, text);
}

// A reader that cannot be probed counts as offering the type, so callers go on to ask for the data
// and must cope with getting none.
bool offered(Reader* r, std::string_view mime) {
  auto* p = dynamic_cast<Prober*>(r);
  return !p || p->Has(mime);
}

// One line of plain text as an existing absolute path, cleaned.
std::optional<std::string> textPath(std::string_view line) {
  std::string path;
  if (auto p = FileURIPath(line)) {
    path = *p;
  } else {
    path = std::string(line);
  }
  if (path.empty() || path[0] != '/') return std::nullopt;
  // Cleaned before the stat, so the path checked is the very one returned.
  path = core::strs::Clean(path);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return path;
}

}  // namespace clip_detail

bool Has(Reader* r, std::string_view mime) {
  if (!r) return false;
  if (auto* p = dynamic_cast<Prober*>(r)) return p->Has(mime);
  // Without a Prober the only way to know is to fetch the data, and empty data counts as absent.
  auto d = r->Data(mime);
  return d && !d->empty();
}

bool HasFiles(Reader* r) { return Has(r, clip_detail::kURIList) || Has(r, clip_detail::kGnome); }

std::optional<Image> ReadImage(Reader* r) {
  if (!r) return std::nullopt;
  for (std::string_view mime : {"image/png", "image/bmp", "image/x-bmp"}) {
    if (!clip_detail::offered(r, mime)) continue;
    auto d = r->Data(mime);
    // A type that is missing, empty or undecodable passes the turn to the next, so a broken PNG
    // does not hide a usable BMP.
    if (!d || d->empty()) continue;
    if (auto img = DecodeImage(*d)) return std::move(*img);
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> Files(Reader* r) {
  namespace d = clip_detail;
  if (!r) return std::nullopt;
  for (std::string_view mime : {d::kURIList, d::kGnome}) {
    if (!d::offered(r, mime)) continue;
    auto data = r->Data(mime);
    if (!data) continue;
    std::vector<std::string> paths = ParseURIList(*data);
    // A list without a single local file, such as one of web addresses, falls through to the next
    // form.
    if (!paths.empty()) return paths;
  }
  const std::string text = r->Text();
  // t and the lines cut from it are views into text, which therefore has to live until the loop
  // ends.
  const std::string_view t = d::trimSpace(text);
  if (t.empty() || t.size() > d::kMaxTextBytes) return std::nullopt;
  std::vector<std::string> paths;
  for (std::string_view line : d::splitLines(t)) {
    line = d::trimQuotes(d::trimSpace(line));
    if (line.empty()) continue;
    auto p = d::textPath(line);
    // All or nothing: one line that is not an existing absolute path makes the whole text count as
    // ordinary text. The count is tested before adding, so 64 paths pass and a 65th rejects them
    // all.
    if (!p || paths.size() == d::kMaxTextPaths) return std::nullopt;
    paths.push_back(std::move(*p));
  }
  if (paths.empty()) return std::nullopt;
  return paths;
}

// Reads both list types: the "copy" heading written by GnomeFiles has no colon, so FileURIPath
// turns it down like any line that is not a file URI. Trimming also removes the "\r" that URIList
// puts before each "\n".
std::vector<std::string> ParseURIList(std::span<const uint8_t> data) {
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  std::vector<std::string> out;
  for (std::string_view line : clip_detail::splitLines(text)) {
    line = clip_detail::trimSpace(line);
    if (line.empty() || line[0] == '#') continue;
    if (auto p = FileURIPath(line)) out.push_back(std::move(*p));
  }
  return out;
}

std::string FileURI(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  if (path.empty() || path[0] != '/') out += '/';
  // unsigned char keeps bytes above 127 from giving a negative index into kHex. Such bytes are
  // escaped one by one: 0xC3 becomes "%C3".
  for (unsigned char c : path) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::strchr("-_.~$&+,/:;=@", c) != nullptr;
    // strchr also matches the terminating zero of its string, so without the second test a zero
    // byte would be copied unescaped.
    if (keep && c != 0) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> FileURIPath(std::string_view uri) {
  const size_t colon = uri.find(':');
  if (colon == std::string_view::npos || colon != 4) return std::nullopt;
  std::string scheme(uri.substr(0, 4));
  // Setting bit 0x20 lowers an ASCII letter: 'F' (0x46) becomes 'f' (0x66).
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](char c) { return char(c | 0x20); });
  if (scheme != "file") return std::nullopt;
  std::string_view rest = uri.substr(5);
  // The query and fragment are cut before decoding, so an escaped "%3F" or "%23" stays part of the
  // file name.
  const size_t end = rest.find_first_of("?#");
  rest = rest.substr(0, end);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    // A path on another host would name the wrong file here, so only an empty host or "localhost"
    // is accepted.
    if (!authority.empty() && authority != "localhost") return std::nullopt;
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  } else if (!rest.starts_with("/")) {
    return std::nullopt;  // an opaque URI has no path
  }
  if (rest.empty()) return std::nullopt;
  std::string path;
  path.reserve(rest.size());
  for (size_t i = 0; i < rest.size(); i++) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    // Both digits must be present: "/%4" has size 3 and i + 2 is 3, so it is refused, while "/%41"
    // has size 4 and gives 4 * 16 + 1 = 65, "A".
    if (i + 2 >= rest.size()) return std::nullopt;
    const int hi = clip_detail::hexValue(rest[i + 1]), lo = clip_detail::hexValue(rest[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    path += char(hi * 16 + lo);
    i += 2;
  }
  return path;
}

std::string URIList(const std::vector<std::string>& paths) {
  std::string out;
  for (const std::string& p : paths) out += FileURI(p) + "\r\n";
  return out;
}

// The breaks stand between lines, so unlike URIList the text has none at its end.
std::string GnomeFiles(const std::vector<std::string>& paths) {
  std::string out = "copy";
  for (const std::string& p : paths) out += "\n" + FileURI(p);
  return out;
}

bool SetFiles(Writer* w, const std::vector<std::string>& paths) {
  return clip_detail::putItems(w, clip_detail::fileItems(paths), clip_detail::joinLF(paths));
}

bool SetImagePNG(Writer* w, std::span<const uint8_t> png, const std::vector<std::string>& paths) {
  if (png.empty()) return false;
  // The image goes first, so a single-item writer gets the picture with the paths as its text;
  // without paths the image is the sole item.
  std::vector<ClipItem> items = {{"image/png", Bytes(png.begin(), png.end())}};
  for (ClipItem& it : clip_detail::fileItems(paths)) items.push_back(std::move(it));
  return clip_detail::putItems(w, items, clip_detail::joinLF(paths));
}

}  // namespace vorn::platform::clip
