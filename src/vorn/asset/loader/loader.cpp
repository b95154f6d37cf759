#include "vorn/asset/loader/loader.hpp"

#include <algorithm>

namespace vorn::asset::loader {

namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;
namespace vlog = vorn::core::log;
using errs::F;

Loader::Loader(std::shared_ptr<vlog::Logger> logger)
    : log(logger ? std::move(logger) : vlog::Nop(), "asset"), subs(std::make_shared<subscribers>()) {}

std::unique_ptr<Loader> New(std::shared_ptr<vlog::Logger> logger) { return std::make_unique<Loader>(std::move(logger)); }

errs::Status Loader::Mount(const Index* idx, std::shared_ptr<vfs::FS> fs) {
  if (!idx || !fs)
    return std::unexpected(
        errs::New("asset.not_mounted", "loader needs both an index and an artifact file system"));
  index = std::make_unique<Index>(idx->Clone());
  files = std::move(fs);
  step();
  return {};
}

void Loader::step() {
  ++gen;
  decoded.clear();
}

std::shared_ptr<const Entry> Loader::entry(const ids::AssetID& id) const {
  for (const auto& b : Builtins()) {
    if (b.ID == id) {
      auto e = std::make_shared<Entry>();
      e->ID = b.ID;
      e->Name = b.Name;
      e->Kind = b.Kind;
      return e;
    }
  }
  if (!index) return nullptr;
  auto e = index->Lookup(id);
  if (!e || e->Missing) return nullptr;
  return e;
}

void Loader::fail(const ids::AssetID& id, std::string_view msg, const errs::Error& err) {
  failed.insert(id);
  if (err) {
    log.Error(msg, F("asset", id.String()), F("err", err.Text()));
  } else {
    log.Error(msg, F("asset", id.String()));
  }
}

Blob Loader::blob(const ids::AssetID& id, std::string_view kind) {
  auto e = entry(id);
  if (!e || e->Kind != kind) return nullptr;
  if (auto it = blobs.find(id); it != blobs.end()) return it->second;
  if (failed.contains(id)) return nullptr;
  const Artifact* a = e->Artifact(kind);
  if (!a) {
    fail(id, "artifact is missing");
    return nullptr;
  }
  // Only index entries carry artifacts, and an index comes with its file system.
  auto data = files->ReadFile(a->Path);
  if (!data) {
    fail(id, "cannot read the artifact", data.error());
    return nullptr;
  }
  Blob b = std::make_shared<const vfs::Bytes>(std::move(*data));
  blobs.emplace(id, b);
  return b;
}

std::function<void()> Loader::Subscribe(std::function<void(const Reloaded&)> fn) {
  uint64_t sid = ++subs->nextID;
  subs->list.push_back(subscriber{sid, std::move(fn)});
  return [weak = std::weak_ptr<subscribers>(subs), sid] {
    auto s = weak.lock();
    if (!s) return;
    auto it = std::find_if(s->list.begin(), s->list.end(), [&](const subscriber& x) { return x.id == sid; });
    if (it != s->list.end()) s->list.erase(it);
  };
}

DecodeResult Loader::Decoded(const ids::AssetID& id, std::string_view key, const std::function<DecodeResult()>& make) {
  if (auto it = decoded.find(decodedKeyView{id, key}); it != decoded.end()) return it->second;
  DecodeResult r = make();
  // make may have decoded other assets meanwhile; the map's nodes stay put, and an
  // entry it made for this very key wins, as the first one stored.
  auto [it, added] = decoded.try_emplace(decodedKey{id, std::string(key)}, std::move(r));
  return it->second;
}

std::optional<DecodeResult> Loader::Cached(const ids::AssetID& id, std::string_view key) const {
  auto it = decoded.find(decodedKeyView{id, key});
  if (it == decoded.end()) return std::nullopt;
  return it->second;
}

}  // namespace vorn::asset::loader
