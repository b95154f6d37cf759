/*
 * Builds a Windows resource object in memory, byte by byte and in little-endian order. Syso maps
 * the architecture to its COFF numbers and gathers the icons, their group, the version tree and
 * the manifest as typed resources. winSection lays these out as a resource directory and reports
 * which fields hold addresses, and winCoff wraps the result with headers, relocations and one
 * symbol. All offsets are computed before the bytes are written, so a change in one record's size
 * must be repeated in the layout sums.
 */
#include "vorn/app/export/winres/winres.hpp"

#include <algorithm>
#include <map>

#include "vorn/core/strs/strs.hpp"

namespace vorn::app::exporter::winres {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;

// The tests pin the length of this text and the golden object's bytes, so an edit here has to be
// carried over to both.
const std::string_view Manifest =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
    "  <application xmlns=\"urn:schemas-microsoft-com:asm.v3\">\n"
    "    <windowsSettings>\n"
    "      <dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>\n"
    "      <dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2</dpiAwareness>\n"
    "    </windowsSettings>\n"
    "  </application>\n"
    "  <compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\">\n"
    "    <application>\n"
    "      <supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>\n"
    "    </application>\n"
    "  </compatibility>\n"
    "</assembly>\n";

namespace {

void winLE(std::vector<uint8_t>& b, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// Overwrites bytes that already exist; the buffer must reach at least at + n.
void winPut(std::vector<uint8_t>& b, size_t at, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void winPad(std::vector<uint8_t>& b, size_t from, size_t to) {
  while ((b.size() - from) % to) b.push_back(0);
}

// One node of the version tree: a six-byte header (length, value length, type), the UTF-16 key,
// the value, then the children, with padding to four bytes between them.
struct vnode {
  std::string key;
  std::vector<uint8_t> value;
  bool text = false;
  std::vector<vnode> kids;

  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> b;
    winLE(b, 0, 2);
    // Text lengths count UTF-16 units with the terminator, binary lengths count bytes: "1.4" takes
    // 8 bytes and is recorded as 4.
    winLE(b, text ? value.size() / 2 : value.size(), 2);
    winLE(b, text ? 1 : 0, 2);
    auto k = utf16z(key);
    b.insert(b.end(), k.begin(), k.end());
    winPad(b, 0, 4);
    b.insert(b.end(), value.begin(), value.end());
    for (const auto& c : kids) {
      // Padding goes in before a child, so it counts towards the parent's length and not the
      // previous sibling's. Each child starts on a multiple of four, which keeps its own
      // alignment, counted from its own start, valid in the whole tree.
      winPad(b, 0, 4);
      auto cb = c.bytes();
      b.insert(b.end(), cb.begin(), cb.end());
    }
    // The length covers the children, so it is known only now and replaces the zero written first.
    winPut(b, 0, b.size(), 2);
    return b;
  }
};

std::vector<uint8_t> winFixed(const Version& v) {
  std::vector<uint8_t> b;
  const uint32_t hi = uint32_t(v.Major) << 16 | v.Minor, lo = uint32_t(v.Patch) << 16 | v.Build;
  for (uint32_t x : {0xFEEF04BDu, 0x00010000u, hi, lo, hi, lo, 0x3Fu, 0u, 0x00040004u, 1u, 0u, 0u, 0u}) winLE(b, x, 4);
  return b;
}

struct winResource {
  uint16_t type, id;
  std::vector<uint8_t> data;
};

// The section and the offsets of its data addresses.
std::pair<std::vector<uint8_t>, std::vector<uint32_t>> winSection(std::vector<winResource> rs) {
  // Directory entries must ascend by identifier; this order also matches the iteration of the maps
  // keyed by type.
  std::stable_sort(rs.begin(), rs.end(),
                   [](const winResource& a, const winResource& b) { return a.type != b.type ? a.type < b.type : a.id < b.id; });
  std::map<uint16_t, int> perType;
  for (const auto& r : rs) ++perType[r.type];
  // A directory is a 16-byte header plus 8 bytes per entry. With only version and manifest, the
  // root ends at 32, the type directories sit at 32 and 56, the language directories at 80 and
  // 104, the data entries at 128 and 144, and the data starts at 160.
  size_t at = 16 + 8 * perType.size();
  std::map<uint16_t, size_t> typeDir;
  for (const auto& [t, n] : perType) {
    typeDir[t] = at;
    at += 16 + 8 * size_t(n);
  }
  std::vector<size_t> langDir(rs.size()), dataEntry(rs.size()), dataAt(rs.size());
  for (size_t i = 0; i < rs.size(); ++i, at += 24) langDir[i] = at;
  for (size_t i = 0; i < rs.size(); ++i, at += 16) dataEntry[i] = at;
  for (size_t i = 0; i < rs.size(); ++i) {
    at = (at + 7) / 8 * 8;
    dataAt[i] = at;
    at += rs[i].data.size();
  }
  // Zero-filled at full size, so the writes below stay in range and unset fields read as zero.
  std::vector<uint8_t> s((at + 7) / 8 * 8, 0);
  // Offset 14 holds the count of numeric entries; the count of named ones before it stays zero.
  auto dir = [&](size_t off, size_t n) { winPut(s, off + 14, n, 2); };
  dir(0, perType.size());
  size_t e = 16;
  for (const auto& [t, n] : perType) {
    winPut(s, e, t, 4);
    // The high bit marks an offset to another directory; the language entry below leaves it clear
    // because it leads to a data entry.
    winPut(s, e + 4, typeDir[t] | 0x80000000u, 4);
    e += 8;
    dir(typeDir[t], size_t(n));
  }
  std::map<uint16_t, size_t> next;
  std::vector<uint32_t> relocs;
  for (size_t i = 0; i < rs.size(); ++i) {
    const size_t d = typeDir[rs[i].type] + 16 + 8 * next[rs[i].type]++;
    winPut(s, d, rs[i].id, 4);
    winPut(s, d + 4, langDir[i] | 0x80000000u, 4);
    dir(langDir[i], 1);
    winPut(s, langDir[i] + 16, 1033, 4);
    winPut(s, langDir[i] + 20, dataEntry[i], 4);
    // Only an offset within the section; the relocation recorded below makes the linker turn it
    // into an image-relative address.
    winPut(s, dataEntry[i], dataAt[i], 4);
    winPut(s, dataEntry[i] + 4, rs[i].data.size(), 4);
    std::copy(rs[i].data.begin(), rs[i].data.end(), s.begin() + long(dataAt[i]));
    relocs.push_back(uint32_t(dataEntry[i]));
  }
  return {std::move(s), std::move(relocs)};
}

std::vector<uint8_t> winCoff(uint16_t machine, uint16_t relocType, bool is32, const std::vector<uint8_t>& sec,
                             const std::vector<uint32_t>& relocs) {
  const size_t L = sec.size(), R = relocs.size();
  std::vector<uint8_t> b;
  winLE(b, machine, 2);
  winLE(b, 1, 2);
  winLE(b, 0, 4);
  // The symbol table follows the 20-byte file header, the 40-byte section header, the data and 10
  // bytes per relocation.
  winLE(b, 60 + L + 10 * R, 4);
  winLE(b, 1, 4);
  winLE(b, 0, 2);
  winLE(b, is32 ? 0x0100 : 0, 2);
  // The explicit length keeps the NULs that fill the eight-byte name field.
  for (char c : std::string_view(".rsrc\0\0\0", 8)) b.push_back(uint8_t(c));
  winLE(b, 0, 4);
  winLE(b, 0, 4);
  winLE(b, L, 4);
  winLE(b, 60, 4);
  winLE(b, 60 + L, 4);
  winLE(b, 0, 4);
  winLE(b, R, 2);
  winLE(b, 0, 2);
  winLE(b, 0x40000040, 4);
  b.insert(b.end(), sec.begin(), sec.end());
  for (uint32_t r : relocs) {
    winLE(b, r, 4);
    // Symbol 0 is the section symbol, the only one in the table.
    winLE(b, 0, 4);
    winLE(b, relocType, 2);
  }
  for (char c : std::string_view(".rsrc\0\0\0", 8)) b.push_back(uint8_t(c));
  winLE(b, 0, 4);
  winLE(b, 1, 2);
  winLE(b, 0, 2);
  b.push_back(3);
  b.push_back(0);
  // An empty string table: its size field counts itself.
  winLE(b, 4, 4);
  return b;
}

}  // namespace

std::string Version::String() const {
  return std::to_string(Major) + "." + std::to_string(Minor) + "." + std::to_string(Patch) + "." + std::to_string(Build);
}

// Never fails: each part yields its leading digits, or 0 without any. "1.2.3-beta.4" splits into
// 1, 2, "3-beta" and 4, giving 1.2.3.4.
Version ParseVersion(std::string_view text) {
  std::string_view t = strs::TrimSpace(text);
  if (t.starts_with('v')) t.remove_prefix(1);
  // At most four parts: the fourth keeps any further dots.
  std::string_view parts[4];
  int count = 0;
  while (count < 3) {
    const auto dot = t.find('.');
    if (dot == std::string_view::npos) break;
    parts[count++] = t.substr(0, dot);
    t = t.substr(dot + 1);
  }
  parts[count++] = t;
  uint16_t n[4] = {0, 0, 0, 0};
  for (int i = 0; i < count; ++i) {
    uint32_t v = 0;
    for (char c : parts[i]) {
      if (c < '0' || c > '9') break;
      // Clamping after every digit keeps the product within 32 bits: 70000 ends as 65535.
      v = std::min<uint32_t>(65535, v * 10 + uint32_t(c - '0'));
    }
    n[i] = uint16_t(v);
  }
  return Version{n[0], n[1], n[2], n[3]};
}

std::vector<uint8_t> utf16z(std::string_view s) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < s.size();) {
    const auto r = strs::DecodeRune(s.substr(i));
    i += size_t(r.size);
    uint32_t c = r.r;
    if (c >= 0x10000) {
      // Code points past the BMP become a surrogate pair: U+1F600 leaves 0xF600, giving 0xD83D and
      // 0xDE00.
      c -= 0x10000;
      winLE(out, 0xD800 + (c >> 10), 2);
      winLE(out, 0xDC00 + (c & 0x3FF), 2);
    } else {
      winLE(out, c, 2);
    }
  }
  winLE(out, 0, 2);
  return out;
}

std::vector<uint8_t> groupIcon(const std::vector<Icon>& icons) {
  std::vector<uint8_t> b;
  winLE(b, 0, 2);
  winLE(b, 1, 2);
  winLE(b, icons.size(), 2);
  for (size_t i = 0; i < icons.size(); ++i) {
    // The size field is one byte, where 0 stands for 256.
    const uint8_t side = icons[i].Size < 256 ? uint8_t(icons[i].Size) : 0;
    b.push_back(side);
    b.push_back(side);
    b.push_back(0);
    b.push_back(0);
    winLE(b, 1, 2);
    winLE(b, 32, 2);
    winLE(b, icons[i].PNG.size(), 4);
    // Must equal the identifier Syso gives the same icon, its index plus one.
    winLE(b, i + 1, 2);
  }
  return b;
}

std::vector<uint8_t> versionInfo(const Info& info) {
  // The free text shows in the strings, while the fixed block keeps the numbers: "1.2.3-rc.4"
  // beside 1.2.3.4.
  const std::string ver = info.VersionText.empty() ? info.Version.String() : info.VersionText;
  // The key spells the same language and code page as the translation pair below, and the two must
  // agree.
  vnode table{.key = "040904B0", .text = true};
  const std::pair<const char*, const std::string*> strings[] = {
      {"CompanyName", &info.CompanyName},   {"FileDescription", &info.FileDescription},
      {"FileVersion", &ver},                {"InternalName", &info.InternalName},
      {"LegalCopyright", &info.LegalCopyright}, {"OriginalFilename", &info.OriginalFilename},
      {"ProductName", &info.ProductName},   {"ProductVersion", &ver}};
  for (const auto& [k, v] : strings)
    if (!v->empty()) table.kids.push_back(vnode{.key = k, .value = utf16z(*v), .text = true});
  std::vector<uint8_t> translation;
  winLE(translation, 0x0409, 2);
  winLE(translation, 0x04B0, 2);
  vnode root{.key = "VS_VERSION_INFO",
             .value = winFixed(info.Version),
             .text = false,
             .kids = {vnode{.key = "StringFileInfo", .text = true, .kids = {table}},
                      vnode{.key = "VarFileInfo",
                            .text = true,
                            .kids = {vnode{.key = "Translation", .value = translation, .text = false}}}}};
  return root.bytes();
}

errs::Result<std::vector<uint8_t>> Syso(std::string_view arch, const std::vector<Icon>& icons, bool manifest,
                                        const Info& info) {
  uint16_t machine = 0, reloc = 0;
  bool is32 = false;
  if (arch == "386") {
    // The relocation type is each machine's 32-bit image-relative one.
    machine = 0x014C, reloc = 7, is32 = true;
  } else if (arch == "amd64") {
    machine = 0x8664, reloc = 3;
  } else if (arch == "arm64") {
    machine = 0xAA64, reloc = 2;
  } else {
    return std::unexpected(errs::Plain("winres: unsupported architecture " + std::string(arch)));
  }
  std::vector<winResource> rs;
  for (size_t i = 0; i < icons.size(); ++i) rs.push_back({3, uint16_t(i + 1), icons[i].PNG});
  if (!icons.empty()) rs.push_back({14, 1, groupIcon(icons)});
  rs.push_back({16, 1, versionInfo(info)});
  if (manifest) rs.push_back({24, 1, std::vector<uint8_t>(Manifest.begin(), Manifest.end())});
  auto [sec, relocs] = winSection(std::move(rs));
  return winCoff(machine, reloc, is32, sec, relocs);
}

}  // namespace vorn::app::exporter::winres
