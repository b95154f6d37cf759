// The Windows resources of an export as a COFF object the linker takes into the
// executable: the icons and their group, the version information and the application
// manifest, in one ".rsrc" section.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"

namespace vorn::app::exporter::winres {

struct Version {
  uint16_t Major = 0, Minor = 0, Patch = 0, Build = 0;
  std::string String() const;
};

struct Icon {
  int Size = 0;
  std::vector<uint8_t> PNG;
};

struct Info {
  std::string ProductName, FileDescription, CompanyName, LegalCopyright, OriginalFilename, InternalName;
  std::string VersionText;
  winres::Version Version;
};

// The application manifest: per-monitor DPI awareness, Windows 10 and later.
extern const std::string_view Manifest;

Version ParseVersion(std::string_view text);
core::errs::Result<std::vector<uint8_t>> Syso(std::string_view arch, const std::vector<Icon>& icons, bool manifest,
                                              const Info& info);

// The parts, for the tests.
std::vector<uint8_t> groupIcon(const std::vector<Icon>& icons);
std::vector<uint8_t> versionInfo(const Info& info);
std::vector<uint8_t> utf16z(std::string_view s);

}  // namespace vorn::app::exporter::winres
