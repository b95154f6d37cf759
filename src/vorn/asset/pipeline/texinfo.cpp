// Texture facts for authoring, read from a source's PNG header and its .meta document
// (or from unsaved working copies of them), without importing anything.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "vorn/asset/pipeline/internal.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/asset/pipeline/source.hpp"
#include "vorn/format/image/png.hpp"
#include "vorn/vfs/file.hpp"

namespace vorn::asset::pipeline {

namespace texinfo_detail {

// A PNG's signature and header chunk: all that its size needs.
constexpr size_t kPNGHeadBytes = 33;

// The image size from the start of a PNG; none for anything else, a cut header or a
// size no decode takes.
std::optional<std::pair<int64_t, int64_t>> pngSize(std::string_view head) {
  namespace img = vorn::format::image;
  auto h = img::ReadPNGHeader(std::span(reinterpret_cast<const uint8_t*>(head.data()), head.size()));
  if (!h) return std::nullopt;
  return std::pair<int64_t, int64_t>{h->Width, h->Height};
}

// The first n bytes of rel below the project root (fewer when the file is shorter).
std::optional<std::string> headOf(const std::string& root, const std::string& rel, size_t n) {
  auto r = srcdetail::Root::Open(root);
  if (!r) return std::nullopt;
  auto fd = r->OpenFile(rel, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (!fd || !vfs::RequireRegular(fd->Get(), rel)) return std::nullopt;
  std::string out(n, '\0');
  size_t got = 0;
  while (got < n) {
    const ssize_t k = ::read(fd->Get(), out.data() + got, n - got);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return std::nullopt;
    if (k == 0) break;
    got += size_t(k);
  }
  out.resize(got);
  return out;
}

}  // namespace texinfo_detail

namespace tid = texinfo_detail;

std::optional<asset::TextureSourceInfo> Pipeline::TextureSourceInfo(const AssetID& id, const Overlay& overlay) const {
  std::shared_lock l(mu_);
  std::string path;
  if (auto it = byID_.find(id); it != byID_.end()) {
    path = it->second->path;
  } else if (auto sub = subs_.find(id); sub != subs_.end()) {
    path = sub->second->path;
  } else if (overlay) {
    // A frame that only unsaved metadata holds: it must belong to exactly one texture.
    for (const auto& [sid, r] : byID_) {
      if (!r->importer || r->importer->ID() != "texture") continue;
      auto bytes = overlay(r->path + ".meta");
      if (!bytes) continue;
      auto m = ParseSourceMeta(*bytes, r->path + ".meta");
      if (!m || m->ID != sid || !m->Frame(id)) continue;
      if (!path.empty()) return std::nullopt;
      path = r->path;
    }
  }
  if (path.empty()) return std::nullopt;

  std::string head;
  if (auto img = overlay ? overlay(path) : std::nullopt) {
    head = img->substr(0, tid::kPNGHeadBytes);
  } else {
    auto bytes = tid::headOf(root_, path, tid::kPNGHeadBytes);
    if (!bytes) return std::nullopt;
    head = std::move(*bytes);
  }
  auto size = tid::pngSize(head);
  if (!size) return std::nullopt;

  std::optional<std::string> meta = overlay ? overlay(path + ".meta") : std::nullopt;
  if (!meta) {
    auto bytes = pipedetail::ReadConfined(root_, path + ".meta", pipedetail::kMetaReadLimit);
    if (!bytes) return std::nullopt;
    meta = std::move(*bytes);
  }
  auto m = ParseSourceMeta(*meta, path + ".meta");
  if (!m) return std::nullopt;
  return asset::TextureSource(*m, path, size->first, size->second, id);
}

}  // namespace vorn::asset::pipeline
