#include "vorn/render/icons/icons.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "vorn/render/texture/uploader.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::render::icons {

namespace errs = core::errs;

const texture::Region* Atlas::find(std::string_view id, int size) const {
  const auto& m = size == 24 ? regions24 : regions16;
  auto it = m.find(id);
  return it == m.end() ? nullptr : &it->second;
}

const Atlas* Set::pick(float scale) const {
  if (atlases_.empty()) return nullptr;
  for (const auto& a : atlases_)
    if (a->Scale >= scale) return a.get();
  return atlases_.back().get();
}

void Set::miss(std::string_view id) {
  if (!missing_) missing_ = std::make_unique<core::strs::StringSet>();
  if (!missing_->emplace(id).second) return;
  if (OnMissing) OnMissing(id);
}

std::pair<texture::Region, bool> Set::Region(std::string_view id, int size, float scale) {
  if (const Atlas* a = pick(scale)) {
    const int want = size > 20 ? 24 : 16;
    if (const texture::Region* r = a->find(id, want)) return {*r, true};
    if (const texture::Region* r = a->find(id, want == 24 ? 16 : 24)) return {*r, true};
  }
  miss(id);
  return {texture::Region{}, false};
}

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

int64_t iconInt(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return 0;
  if (it->is_number_float()) return int64_t(it->get<double>());
  return it->get<int64_t>();
}

const nlohmann::json& iconList(const nlohmann::json& o, const char* key) {
  static const nlohmann::json empty = nlohmann::json::array();
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return empty;
  if (!it->is_array()) throw std::runtime_error(std::string("\"") + key + "\" is not a list");
  return *it;
}

// Atlas files are named relative to the description's folder and stay in it.
bool iconPlainName(std::string_view f) {
  return !f.empty() && f.find('/') == std::string_view::npos && f.find('\\') == std::string_view::npos &&
         f.find(':') == std::string_view::npos && f != "." && f != "..";
}

}  // namespace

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
  for (const auto& d : descs) {
    if (!iconPlainName(d.file))
      return std::unexpected(
          errs::New("vfs.io", "icon atlas file is not a plain file name", errs::F("file", d.file)));
    auto f = files.Open(base + "/" + d.file);
    if (!f) return std::unexpected(f.error());
    auto img = texture::DecodePNG(**f, gpu::FormatSRGBA8);
    (void)(*f)->Close();
    if (!img) return std::unexpected(img.error());
    for (const auto& i : d.icons) {
      if (i.x < 0 || i.y < 0 || i.w < 0 || i.h < 0 || i.w > 65535 || i.h > 65535 || i.x + i.w > img->Width ||
          i.y + i.h > img->Height)
        return std::unexpected(
            errs::New("vfs.io", "icon lies outside its atlas", errs::F("file", d.file), errs::F("id", i.id)));
    }
    auto tex = up.Upload(*img, {.Mips = false, .Label = "icons@" + core::strs::FormatFloat(d.scale)});
    if (!tex) return std::unexpected(tex.error());
    const texture::Region whole = texture::Whole(*tex, img->Width, img->Height);
    auto a = std::make_unique<Atlas>();
    a->Scale = float(d.scale);
    for (const auto& i : d.icons) {
      auto& regions = i.size == 24 ? a->regions24 : a->regions16;
      if (i.size != 16 && i.size != 24) continue;
      regions.insert_or_assign(i.id, whole.Sub(i.x, i.y, i.w, i.h));
    }
    set->atlases_.push_back(std::move(a));
  }
  if (set->atlases_.empty())
    return std::unexpected(errs::New("vfs.not_found", "icon atlas is empty", errs::F("dir", base)));
  std::stable_sort(set->atlases_.begin(), set->atlases_.end(),
                   [](const auto& a, const auto& b) { return a->Scale < b->Scale; });
  return set;
}

}  // namespace vorn::render::icons
