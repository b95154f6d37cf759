/*
 * Loads icon atlases and hands out texture regions by icon id, size and display scale. Load reads
 * the JSON description and the PNG headers and places the icons, but decodes no pixels. The first
 * Region call that picks an atlas makes ready decode and upload it and fill in the texture. An
 * atlas that fails is marked and skipped from then on, and an unknown icon is reported once.
 */
#include "vorn/render/icons/icons.hpp"

#include <algorithm>
#include <optional>
#include <span>

#include <nlohmann/json.hpp>

#include "vorn/render/texture/uploader.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::render::icons {

namespace errs = core::errs;

// Any size but 24 is looked up among the 16-pixel icons. The result points into the map, and null
// means the id is not there.
const texture::Region* Atlas::find(std::string_view id, int size) const {
  const auto& m = size == 24 ? regions24 : regions16;
  auto it = m.find(id);
  return it == m.end() ? nullptr : &it->second;
}

Atlas* Set::pick(float scale) {
  // The smallest atlas at least as sharp as the display, else the sharpest; one that cannot
  // be uploaded gives way to the next.
  Atlas* best = nullptr;
  // Relies on the ascending order Load leaves. With scales 1, 2 and 3, a display of 1.5 gets 2 and
  // a display of 4 gets 3.
  for (const auto& a : atlases_) {
    if (a->failed_) continue;
    best = a.get();
    if (a->Scale >= scale) break;
  }
  if (best == nullptr || ready(*best)) return best;
  // ready has just marked this atlas failed, so the next round skips it. Each round removes one
  // candidate, and the recursion ends with null when none is left.
  return pick(scale);
}

bool Set::ready(Atlas& a) {
  if (a.ready_) return true;
  if (a.failed_) return false;
  auto fail = [&](errs::Error e) {
    // The mark is permanent: the bytes are released as well, so there is no second attempt and the
    // error is reported once.
    a.failed_ = true;
    a.png_ = {};
    if (OnError) OnError(e);
    return false;
  };
  auto img = texture::DecodePNG(a.png_, gpu::FormatSRGBA8);
  if (!img) return fail(img.error().With(errs::F("file", a.file_)));
  auto tex = up_->Upload(*img, {.Mips = false, .Label = "icons@" + core::strs::FormatFloat(a.Scale)});
  if (!tex) return fail(tex.error());
  // Load placed the regions with an empty texture; they can be drawn only after this.
  for (auto* m : {&a.regions16, &a.regions24})
    for (auto& [id, r] : *m) r.Texture = *tex;
  a.png_ = {};
  a.ready_ = true;
  return true;
}

// Forces every atlas to be decoded and uploaded. Those that fail stay in the returned list.
const std::vector<std::unique_ptr<Atlas>>& Set::Atlases() {
  for (const auto& a : atlases_) ready(*a);
  return atlases_;
}

void Set::miss(std::string_view id) {
  if (!missing_) missing_ = std::make_unique<core::strs::StringSet>();
  // The set remembers reported ids, so an icon asked for in every frame calls OnMissing once.
  if (!missing_->emplace(id).second) return;
  if (OnMissing) OnMissing(id);
}

std::pair<texture::Region, bool> Set::Region(std::string_view id, int size, float scale) {
  if (const Atlas* a = pick(scale)) {
    // Sizes up to 20 prefer the 16-pixel icon and larger ones the 24-pixel icon; if that size is
    // absent, the other one is used.
    const int want = size > 20 ? 24 : 16;
    if (const texture::Region* r = a->find(id, want)) return {*r, true};
    if (const texture::Region* r = a->find(id, want == 24 ? 16 : 24)) return {*r, true};
  }
  miss(id);
  return {texture::Region{}, false};
}

// Looks only at 16-pixel entries of the lowest-scale atlas and causes no decoding.
bool Set::Has(std::string_view id) const {
  if (atlases_.empty()) return false;
  return atlases_.front()->find(id, 16) != nullptr;
}

namespace {

struct iconDesc {
  std::string id;
  int64_t size, x, y, w, h;
};
struct iconAtlasDesc {
  double scale;
  std::string file;
  std::vector<iconDesc> icons;
};

// A missing or null value reads as 0 and a fraction is cut off, so 12.7 becomes 12. Any other
// non-number throws, which Load turns into its metadata error.
int64_t iconInt(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return 0;
  if (it->is_number_float()) return int64_t(it->get<double>());
  return it->get<int64_t>();
}

const nlohmann::json& iconList(const nlohmann::json& o, const char* key) {
  // Static, so the returned reference stays valid when the key is absent.
  static const nlohmann::json empty = nlohmann::json::array();
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return empty;
  if (!it->is_array()) throw std::runtime_error(std::string("\"") + key + "\" is not a list");
  return *it;
}

// The width and height a PNG file's header gives, without decoding it; none when the
// bytes do not start with a PNG signature and an IHDR chunk of a sane size.
std::optional<std::pair<int64_t, int64_t>> iconPNGSize(std::span<const uint8_t> b) {
  static constexpr uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // The 24 bytes are the signature (8), the chunk length (4), the chunk type (4), then width and
  // height.
  if (b.size() < 24 || !std::equal(std::begin(sig), std::end(sig), b.begin()) ||
      std::string_view(reinterpret_cast<const char*>(b.data()) + 12, 4) != "IHDR")
    return std::nullopt;
  // PNG integers are big-endian: 00 00 01 00 is 256. Going through unsigned 32 bits keeps a set
  // top bit from turning negative.
  auto be32 = [&](size_t at) {
    return int64_t(uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]));
  };
  const int64_t w = be32(16), h = be32(20);
  if (w < 1 || h < 1 || w > 16384 || h > 16384) return std::nullopt;
  return std::pair{w, h};
}

// Atlas files are named relative to the description's folder and stay in it.
bool iconPlainName(std::string_view f) {
  return !f.empty() && f.find('/') == std::string_view::npos && f.find('\\') == std::string_view::npos &&
         f.find(':') == std::string_view::npos && f != "." && f != "..";
}

}  // namespace

// The set keeps a pointer to the uploader, which has to outlive it. Any error discards the whole
// set, including atlases already read.
errs::Result<std::unique_ptr<Set>> Load(vfs::FS& files, texture::Uploader& up, std::string_view dir) {
  const std::string base(dir);
  auto bytes = files.ReadFile(base + "/icons.json");
  if (!bytes) return std::unexpected(bytes.error());
  std::vector<iconAtlasDesc> descs;
  try {
    const auto j = nlohmann::json::parse(bytes->begin(), bytes->end());
    if (!j.is_object()) throw std::runtime_error("the description is not an object");
    for (const auto& a : iconList(j, "atlases")) {
      if (!a.is_object()) throw std::runtime_error("an atlas is not an object");
      iconAtlasDesc d{double(iconInt(a, "scale")), a.value("file", std::string()), {}};
      for (const auto& i : iconList(a, "icons")) {
        if (!i.is_object()) throw std::runtime_error("an icon is not an object");
        d.icons.push_back({i.value("id", std::string()), iconInt(i, "size"), iconInt(i, "x"), iconInt(i, "y"),
                           iconInt(i, "w"), iconInt(i, "h")});
      }
      descs.push_back(std::move(d));
    }
  } catch (const std::exception& e) {
    return std::unexpected(errs::Wrap("vfs.io", "icon metadata is not valid json", errs::Plain(e.what())));
  }
  auto set = std::make_unique<Set>();
  set->up_ = &up;
  for (const auto& d : descs) {
    if (!iconPlainName(d.file))
      return std::unexpected(
          errs::New("vfs.io", "icon atlas file is not a plain file name", errs::F("file", d.file)));
    auto png = files.ReadFile(base + "/" + d.file);
    if (!png) return std::unexpected(png.error());
    // The atlas is decoded when first drawn from; its size, from the file's header, is
    // enough to check the icons and place them now.
    auto size = iconPNGSize(*png);
    if (!size) return std::unexpected(errs::Wrap("vfs.io", "png decode failed", errs::Plain("not a PNG file"),
                                                 errs::F("file", d.file)));
    const auto [width, height] = *size;
    for (const auto& i : d.icons) {
      // An icon may touch the edge: in an atlas 256 wide, x 240 with width 16 passes and x 241
      // does not.
      if (i.x < 0 || i.y < 0 || i.w < 0 || i.h < 0 || i.w > 65535 || i.h > 65535 || i.x + i.w > width ||
          i.y + i.h > height)
        return std::unexpected(
            errs::New("vfs.io", "icon lies outside its atlas", errs::F("file", d.file), errs::F("id", i.id)));
    }
    const texture::Region whole = texture::Whole(gpu::Texture{}, width, height);
    auto a = std::make_unique<Atlas>();
    a->Scale = float(d.scale);
    a->file_ = d.file;
    a->png_ = std::move(*png);
    for (const auto& i : d.icons) {
      auto& regions = i.size == 24 ? a->regions24 : a->regions16;
      // Other sizes are ignored, though they had to pass the bounds check above. A repeated id
      // keeps its last entry.
      if (i.size != 16 && i.size != 24) continue;
      regions.insert_or_assign(i.id, whole.Sub(i.x, i.y, i.w, i.h));
    }
    set->atlases_.push_back(std::move(a));
  }
  if (set->atlases_.empty())
    return std::unexpected(errs::New("vfs.not_found", "icon atlas is empty", errs::F("dir", base)));
  // pick needs ascending scales and Has reads the front one; atlases of equal scale keep the
  // description's order.
  std::stable_sort(set->atlases_.begin(), set->atlases_.end(),
                   [](const auto& a, const auto& b) { return a->Scale < b->Scale; });
  return set;
}

}  // namespace vorn::render::icons
