#include "vorn/app/export/job.hpp"
#include "vorn/app/export/macos/macos.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::app::exporter {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;

// A value of a desktop entry's string key: the escapes of the format, so a name can
// never end its line or start another key.
std::string desktopValue(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out;
}

std::string desktopEntry(std::string_view name, std::string_view binary) {
  // The entry's location (%k) is the shell's first argument, never part of its script,
  // so no name or folder can break out of the quoting. The script is one double-quoted
  // argument of the entry's Exec quoting ('"', '$' escaped by a backslash), whose
  // backslashes the string escaping of the file doubles: the shell receives
  //   cd "$(dirname "$1")" && exec ./<binary>
  return "[Desktop Entry]\nType=Application\nName=" + desktopValue(name) +
         "\nExec=sh -c \"cd \\\\\"\\\\$(dirname \\\\\"\\\\$1\\\\\")\\\\\" && exec ./" + std::string(binary) +
         "\" sh %k\nTerminal=false\nCategories=Game;\n";
}

errs::Status job::package() {
  if (target.System == "linux") return packageLinux();
  if (target.System == "darwin") return packageMac();
  if (target.Web()) return packWeb();
  return {};
}

errs::Status job::packageLinux() {
  if (iconImage) {
    auto png = icon::PNG(icon::Sized(*iconImage, 256));
    if (!png) return std::unexpected(png.error());
    const std::string_view bytes(reinterpret_cast<const char*>(png->data()), png->size());
    if (auto ok = project::WriteFile(strs::Join({out, "icon.png"}), bytes); !ok)
      return std::unexpected(errs::Wrap("vfs.io", "cannot write the icon", ok.error()));
  }
  if (auto ok = project::WriteFile(strs::Join({out, lay.BinaryName + ".desktop"}), desktopEntry(project.Name, lay.BinaryName),
                                   0755);
      !ok)
    return std::unexpected(errs::Wrap("vfs.io", "cannot write the .desktop file", ok.error()));
  return {};
}

errs::Status job::packageMac() {
  macos::BundleInfo info{.Name = project.Name,
                         .Executable = lay.BinaryName,
                         .Identifier = macos::BundleID(project.Module),
                         .ShortVersion = project.GameVersion.empty() ? "0.0.0" : project.GameVersion,
                         .MinimumSystem = "11.0",
                         .Category = "public.app-category.games"};
  return macos::Fill(lay.BundleDir, iconImage ? &*iconImage : nullptr, info);
}

}  // namespace vorn::app::exporter
