/*
 * Builds the contents of a macOS application bundle on disk. Fill drives the work: it makes the
 * folders, encodes the optional image with ICNS, then writes the property list from Plist and the
 * type file. The icon comes before the list, because the name handed to Plist decides whether the
 * list mentions an icon. BundleID stands apart and derives the identifier that a caller can put
 * into BundleInfo.
 */
#include "vorn/app/export/macos/macos.hpp"

#include <map>

#include "vorn/core/strs/strs.hpp"
#include "vorn/project/project.hpp"

namespace vorn::app::exporter::macos {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;

// Each rune is lowered first, then kept or replaced by one dot, and neighbouring replacements are
// not merged: "a  b" gives "a..b". Outer dots are trimmed, so "My Game!" ends as
// "dev.vorn.my.game".
std::string BundleID(std::string_view name) {
  std::string id;
  for (size_t i = 0; i < name.size();) {
    const auto r = strs::DecodeRune(name.substr(i));
    i += size_t(r.size);
    const char32_t c = strs::ToLower(r.r);
    const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    id += keep ? char(c) : '.';
  }
  // Untrimmed, a replaced character at either end would leave a doubled or trailing dot in the
  // identifier. For ".n.code" first is 1 and the last index is 6, so the length is 6 and "n.code"
  // remains.
  const auto first = id.find_first_not_of('.');
  // The npos test must come before substr, which throws when it starts past the end.
  id = first == std::string::npos ? std::string() : id.substr(first, id.find_last_not_of('.') - first + 1);
  if (id.empty()) id = "game";
  return std::string(BundlePrefix) + "." + id;
}

std::string esc(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const auto r = strs::DecodeRune(s.substr(i));
    i += size_t(r.size);
    char32_t c = r.r;
    switch (c) {
      // Here continue resumes the for loop, past the AppendRune call, so a replaced character is
      // not appended a second time.
      case '&': out += "&amp;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      case '"': out += "&#34;"; continue;
      case '\'': out += "&#39;"; continue;
      case '\t': out += "&#x9;"; continue;
      case '\n': out += "&#xA;"; continue;
      case '\r': out += "&#xD;"; continue;
      default: break;
    }
    const bool xmlChar = (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    strs::AppendRune(out, xmlChar ? c : U'\uFFFD');
  }
  return out;
}

std::string Plist(std::string_view iconFile, const BundleInfo& info) {
  std::string p =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n";
  // Skipping empty values is what makes a BundleInfo field optional. Only the value is escaped, so
  // a key must be plain text already.
  auto entry = [&](std::string_view key, std::string_view value, std::string_view indent = "\t") {
    if (value.empty()) return;
    p += std::string(indent) + "<key>" + std::string(key) + "</key>\n" + std::string(indent) + "<string>" + esc(value) +
         "</string>\n";
  };
  entry("CFBundleName", info.Name);
  entry("CFBundleDisplayName", info.Name);
  entry("CFBundleExecutable", info.Executable);
  entry("CFBundleIdentifier", info.Identifier);
  // With Version empty and ShortVersion "1.2" both version keys read 1.2; with both empty neither
  // key is written.
  entry("CFBundleVersion", info.Version.empty() ? info.ShortVersion : info.Version);
  entry("CFBundleShortVersionString", info.ShortVersion);
  entry("CFBundlePackageType", "APPL");
  entry("CFBundleInfoDictionaryVersion", "6.0");
  entry("CFBundleIconFile", iconFile);
  entry("LSMinimumSystemVersion", info.MinimumSystem);
  entry("LSApplicationCategoryType", info.Category);
  entry("NSHumanReadableCopyright", info.Copyright);
  if (!info.URLSchemes.empty()) {
    p += "\t<key>CFBundleURLTypes</key>\n\t<array><dict>\n";
    entry("CFBundleURLName", info.Identifier + ".examples");
    p += "\t\t<key>CFBundleURLSchemes</key>\n\t\t<array>\n";
    for (const auto& s : info.URLSchemes) p += "\t\t\t<string>" + esc(s) + "</string>\n";
    p += "\t\t</array>\n\t</dict></array>\n";
  }
  if (!info.DocumentTypes.empty()) {
    p += "\t<key>CFBundleDocumentTypes</key>\n\t<array>\n";
    for (const auto& d : info.DocumentTypes) {
      p += "\t\t<dict>\n";
      p += "\t\t\t<key>CFBundleTypeName</key>\n\t\t\t<string>" + esc(d.Name) + "</string>\n";
      p += "\t\t\t<key>CFBundleTypeRole</key>\n\t\t\t<string>" + esc(d.Role.empty() ? "Editor" : d.Role) + "</string>\n";
      p += "\t\t\t<key>CFBundleTypeExtensions</key>\n\t\t\t<array>\n";
      for (const auto& e : d.Extensions) p += "\t\t\t\t<string>" + esc(e) + "</string>\n";
      p += "\t\t\t</array>\n\t\t</dict>\n";
    }
    p += "\t</array>\n";
  }
  p += "\t<key>NSHighResolutionCapable</key>\n\t<true/>\n</dict>\n</plist>\n";
  return p;
}

namespace {

void macBE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

}  // namespace

errs::Result<std::vector<uint8_t>> ICNS(const icon::Image& img) {
  // Some types share a pixel size, such as icp5 and ic11 at 32, so these eleven entries need only
  // seven encodings, cached by size.
  static constexpr std::pair<const char*, int> entries[] = {
      {"icp4", 16}, {"icp5", 32}, {"icp6", 64},  {"ic07", 128}, {"ic08", 256}, {"ic09", 512},
      {"ic10", 1024}, {"ic11", 32}, {"ic12", 64}, {"ic13", 256}, {"ic14", 512}};
  std::map<int, std::vector<uint8_t>> encoded;
  std::vector<uint8_t> chunks;
  for (const auto& [type, size] : entries) {
    auto it = encoded.find(size);
    if (it == encoded.end()) {
      auto png = icon::PNG(icon::Sized(img, size));
      if (!png) return std::unexpected(png.error());
      it = encoded.emplace(size, std::move(*png)).first;
    }
    chunks.insert(chunks.end(), type, type + 4);
    // The length counts the 8 bytes of type and length too: a PNG of 100 bytes is stored with 108.
    macBE32(chunks, uint32_t(8 + it->second.size()));
    chunks.insert(chunks.end(), it->second.begin(), it->second.end());
  }
  std::vector<uint8_t> out{'i', 'c', 'n', 's'};
  // The outer header has to wait until the chunks are complete, because it holds their total size
  // plus its own 8 bytes.
  macBE32(out, uint32_t(8 + chunks.size()));
  out.insert(out.end(), chunks.begin(), chunks.end());
  return out;
}

errs::Status Fill(const std::string& bundle, const icon::Image* img, const BundleInfo& info) {
  const std::string contents = strs::Join({bundle, "Contents"});
  if (auto ok = project::MakeDirs(strs::Join({contents, "Resources"})); !ok)
    return std::unexpected(errs::Wrap("vfs.io", "cannot create the app bundle", ok.error()));
  std::string iconFile;
  if (img) {
    auto icns = ICNS(*img);
    if (!icns) return std::unexpected(icns.error());
    const std::string_view bytes(reinterpret_cast<const char*>(icns->data()), icns->size());
    if (auto ok = project::WriteFile(strs::Join({contents, "Resources", "icon.icns"}), bytes); !ok)
      return std::unexpected(errs::Wrap("vfs.io", "cannot write the app icon", ok.error()));
    // Set only after the icon is written; with no image it stays empty, and Plist then leaves out
    // CFBundleIconFile.
    iconFile = "icon";
  }
  if (auto ok = project::WriteFile(strs::Join({contents, "Info.plist"}), Plist(iconFile, info)); !ok)
    return std::unexpected(errs::Wrap("vfs.io", "cannot write Info.plist", ok.error()));
  if (auto ok = project::WriteFile(strs::Join({contents, "PkgInfo"}), "APPL????"); !ok)
    return std::unexpected(errs::Wrap("vfs.io", "cannot write PkgInfo", ok.error()));
  return {};
}

}  // namespace vorn::app::exporter::macos
