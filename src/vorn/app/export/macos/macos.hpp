// The macOS application bundle of an export: the bundle identifier, the property list
// "Info.plist", the type file "PkgInfo" and the icon set "icon.icns".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/app/export/icon/icon.hpp"
#include "vorn/core/errs/errs.hpp"

namespace vorn::app::exporter::macos {

// The reverse-domain prefix of every exported game's bundle identifier.
inline constexpr std::string_view BundlePrefix = "dev.vorn";

struct DocumentType {
  std::string Name;
  std::vector<std::string> Extensions;
  std::string Role;  // empty: "Editor"
};

struct BundleInfo {
  std::string Name, Executable, Identifier, ShortVersion, Version, MinimumSystem, Category, Copyright;
  std::vector<DocumentType> DocumentTypes;
  std::vector<std::string> URLSchemes;
};

std::string BundleID(std::string_view name);
// Text escaped for XML character data; what is no XML character becomes U+FFFD.
std::string esc(std::string_view s);
std::string Plist(std::string_view iconFile, const BundleInfo& info);
core::errs::Result<std::vector<uint8_t>> ICNS(const icon::Image& img);
// Writes the property list, the type file and, with an image, the icon set.
core::errs::Status Fill(const std::string& bundle, const icon::Image* img, const BundleInfo& info);

}  // namespace vorn::app::exporter::macos
