#include <elf.h>

#include <algorithm>
#include <cstring>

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

std::string desktopEntry(std::string_view name, std::string_view binary, std::string_view icon) {
  // The entry's location (%k) is the shell's first argument, never part of its script,
  // so no name or folder can break out of the quoting. The script is one double-quoted
  // argument of the entry's Exec quoting ('"', '$' escaped by a backslash), whose
  // backslashes the string escaping of the file doubles: the shell receives
  //   cd "$(dirname "$1")" && exec ./<binary>
  std::string e = "[Desktop Entry]\nType=Application\nName=" + desktopValue(name) + "\n";
  // A desktop reads an icon by absolute path or by theme name only, never relative to
  // the entry, and the entry has no field code for its own folder there.
  if (!icon.empty()) e += "Icon=" + desktopValue(icon) + "\n";
  return e + "Exec=sh -c \"cd \\\\\"\\\\$(dirname \\\\\"\\\\$1\\\\\")\\\\\" && exec ./" + std::string(binary) +
         "\" sh %k\nTerminal=false\nCategories=Game;\n";
}

// ---- what a player's machine needs ------------------------------------------------------

namespace {

// The Debian package of a shared library the player links, by its soname.
std::string_view packageOf(std::string_view soname) {
  static constexpr std::pair<std::string_view, std::string_view> known[] = {
      {"libc.so.6", "libc6"},          {"libm.so.6", "libc6"},           {"libstdc++.so.6", "libstdc++6"},
      {"libgcc_s.so.1", "libgcc-s1"},  {"libfmt.so.9", "libfmt9"},       {"libcrypto.so.3", "libssl3"},
      {"libssl.so.3", "libssl3"},      {"libutf8proc.so.2", "libutf8proc2"}, {"libz.so.1", "zlib1g"},
      {"libre2.so.9", "libre2-9"},     {"libspng.so.0", "libspng0"},     {"libstb.so.0", "libstb0"},
      {"libSDL2-2.0.so.0", "libsdl2-2.0-0"}, {"libexpat.so.1", "libexpat1"}, {"libpng16.so.16", "libpng16-16"},
  };
  for (const auto& [so, pkg] : known)
    if (so == soname) return pkg;
  return {};
}

// Whether the dotted version a ("2.34") is older than b ("2.35").
bool versionBelow(std::string_view a, std::string_view b) {
  while (!a.empty() || !b.empty()) {
    auto take = [](std::string_view& s) {
      int n = 0;
      size_t i = 0;
      for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) n = n * 10 + (s[i] - '0');
      s.remove_prefix(std::min(s.size(), i + 1));
      return n;
    };
    const int x = take(a), y = take(b);
    if (x != y) return x < y;
  }
  return false;
}

}  // namespace

errs::Result<Linked> linkedLibraries(const std::string& binary) {
  auto bytes = project::ReadFile(binary);
  if (!bytes) return std::unexpected(bytes.error());
  const std::string& f = *bytes;
  const auto bad = [&] { return std::unexpected(errs::New("build.failed", "not a 64-bit ELF program", errs::F("path", binary))); };
  auto at = [&](uint64_t off, uint64_t n) { return off <= f.size() && n <= f.size() - off; };
  Elf64_Ehdr eh;
  if (!at(0, sizeof eh)) return bad();
  std::memcpy(&eh, f.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
      eh.e_shentsize != sizeof(Elf64_Shdr) || !at(eh.e_shoff, uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr)))
    return bad();
  std::vector<Elf64_Shdr> sh(eh.e_shnum);
  std::memcpy(sh.data(), f.data() + eh.e_shoff, sh.size() * sizeof(Elf64_Shdr));
  // A text of the string table that a section links.
  auto str = [&](const Elf64_Shdr& s, uint64_t off) -> std::string_view {
    if (s.sh_link >= sh.size()) return {};
    const Elf64_Shdr& t = sh[s.sh_link];
    if (!at(t.sh_offset, t.sh_size) || off >= t.sh_size) return {};
    const char* p = f.data() + t.sh_offset + off;
    return std::string_view(p, strnlen(p, size_t(t.sh_size - off)));
  };
  Linked out;
  for (const auto& s : sh) {
    if (!at(s.sh_offset, s.sh_size)) return bad();
    if (s.sh_type == SHT_DYNAMIC) {
      for (uint64_t o = 0; o + sizeof(Elf64_Dyn) <= s.sh_size; o += sizeof(Elf64_Dyn)) {
        Elf64_Dyn d;
        std::memcpy(&d, f.data() + s.sh_offset + o, sizeof d);
        if (d.d_tag == DT_NULL) break;
        if (d.d_tag == DT_NEEDED)
          if (auto n = str(s, d.d_un.d_val); !n.empty()) out.Needed.emplace_back(n);
      }
    } else if (s.sh_type == SHT_GNU_verneed) {
      // The symbol versions asked of each library: the highest GLIBC_ one is the oldest
      // C library the program starts with.
      uint64_t o = 0;
      for (uint64_t left = s.sh_info; left > 0 && at(s.sh_offset + o, sizeof(Elf64_Verneed)); --left) {
        Elf64_Verneed vn;
        std::memcpy(&vn, f.data() + s.sh_offset + o, sizeof vn);
        uint64_t a = o + vn.vn_aux;
        for (int k = 0; k < vn.vn_cnt && at(s.sh_offset + a, sizeof(Elf64_Vernaux)); ++k) {
          Elf64_Vernaux va;
          std::memcpy(&va, f.data() + s.sh_offset + a, sizeof va);
          const std::string_view name = str(s, va.vna_name);
          if (name.starts_with("GLIBC_") && versionBelow(out.Glibc, name.substr(6))) out.Glibc = std::string(name.substr(6));
          if (va.vna_next == 0) break;
          a += va.vna_next;
        }
        if (vn.vn_next == 0) break;
        o += vn.vn_next;
      }
    }
  }
  return out;
}

std::string playerNotes(const project::Project& p, std::string_view binary, const errs::Result<Linked>& linked) {
  const std::string version = p.GameVersion.empty() ? "0.0.0" : p.GameVersion;
  std::string n = p.Name + " " + version + "\n\nStart the game with ./" + std::string(binary) + " in this folder, or with " +
                  std::string(binary) + ".desktop.\n\nWhat a player's machine needs\n\n";
  if (!linked) {
    n += "64-bit Linux; the libraries the game links could not be read (" + linked.error().Text() + ").\n";
    return n;
  }
  n += "64-bit Linux with the GNU C library" + (linked->Glibc.empty() ? std::string() : " " + linked->Glibc + " or newer") +
       ",\na display (X11 or Wayland) with OpenGL 3.3 and a sound system (PipeWire, PulseAudio\n"
       "or ALSA); SDL 2 is built into the game. The game loads these shared libraries, each\n"
       "with the Debian package that holds it:\n\n";
  std::vector<std::string> packages;
  for (const auto& so : linked->Needed) {
    const std::string_view pkg = packageOf(so);
    n += "  " + so + (pkg.empty() ? std::string() : " (" + std::string(pkg) + ")") + "\n";
    if (!pkg.empty() && std::find(packages.begin(), packages.end(), pkg) == packages.end()) packages.emplace_back(pkg);
  }
  if (!packages.empty()) {
    n += "\nOn Debian 12 or a system built on it:\n\n  sudo apt-get install";
    for (const auto& pkg : packages) n += " " + pkg;
    n += "\n";
  }
  return n;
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
  // The entry names the icon where the export ends up, not where it is built.
  const std::string icon = iconImage ? strs::Join({dest, "icon.png"}) : std::string();
  if (auto ok = project::WriteFile(strs::Join({out, lay.BinaryName + ".desktop"}),
                                   desktopEntry(project.Name, lay.BinaryName, icon), 0755);
      !ok)
    return std::unexpected(errs::Wrap("vfs.io", "cannot write the .desktop file", ok.error()));
  // The notes a player reads first: how to start the game and what the machine needs
  // beyond the folder, from the libraries the built binary asks for.
  if (auto ok = project::WriteFile(strs::Join({out, "README.txt"}),
                                   playerNotes(project, lay.BinaryName, linkedLibraries(lay.Binary())));
      !ok)
    return std::unexpected(errs::Wrap("vfs.io", "cannot write README.txt", ok.error()));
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
