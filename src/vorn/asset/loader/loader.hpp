// The runtime loader: the object through which a running game, the editor's worlds and
// the exporter reach imported assets by identifier. It works from its own copy of the
// asset index and an artifact file system, reads an artifact only on the first request,
// and keeps what it read and decoded in caches keyed by asset identifier.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vorn/asset/builtin.hpp"
#include "vorn/asset/index.hpp"
#include "vorn/asset/resolver.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::asset::loader {

// One loader per engine; main thread only. Lookups report absence and failure alike as
// not found; a failure is logged once on the channel "asset" and the asset is not tried
// again while it stays marked.
class Loader final : public Resolver, public DataSource, public Decoder, public DecodedCache {
 public:
  // An absent logger is replaced by one without sinks.
  explicit Loader(std::shared_ptr<core::log::Logger> logger);
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  // Installs a private copy of the index and the artifact file system and takes a
  // generation step. Both are needed ("asset.not_mounted"); a failure changes nothing.
  core::errs::Status Mount(const Index* index, std::shared_ptr<vfs::FS> files);

  // Resolver
  uint32_t Generation() const override { return gen; }
  Blob Prefab(const core::ids::AssetID& id) override { return blob(id, "prefab"); }
  Blob Scene(const core::ids::AssetID& id) override { return blob(id, "scene"); }
  std::function<void()> Subscribe(std::function<void(const Reloaded&)> fn) override;

  // DataSource
  Blob Data(const core::ids::AssetID& id) override { return blob(id, "data"); }
  Blob Table(const core::ids::AssetID& id) override { return blob(id, "table"); }

  // Decoder and its cache
  DecodeResult Decoded(const core::ids::AssetID& id, std::string_view key,
                       const std::function<DecodeResult()>& make) override;
  std::optional<DecodeResult> Cached(const core::ids::AssetID& id, std::string_view key) const override;

 private:
  struct subscriber {
    uint64_t id;
    std::function<void(const Reloaded&)> fn;
  };
  struct decodedKey {
    core::ids::AssetID id;
    std::string key;
  };
  struct decodedKeyView {
    core::ids::AssetID id;
    std::string_view key;
  };
  // Orders keys and probes alike, so a lookup needs no string of its own.
  struct decodedLess {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      if (a.id != b.id) return a.id < b.id;
      return std::string_view(a.key) < std::string_view(b.key);
    }
  };
  // Shared with the unsubscribe functions, which may outlive the loader.
  struct subscribers {
    std::vector<subscriber> list;
    uint64_t nextID = 0;
  };

  // The entry of a built-in asset or of an index entry whose source is not missing.
  std::shared_ptr<const Entry> entry(const core::ids::AssetID& id) const;
  // The cached or freshly read artifact of the asset's own kind.
  Blob blob(const core::ids::AssetID& id, std::string_view kind);
  // Marks the asset failed and logs the failure once.
  void fail(const core::ids::AssetID& id, std::string_view msg, const core::errs::Error& err = {});
  // Everything resolved before may be stale: raises the generation and forgets what
  // was decoded.
  void step();

  core::log::ChannelLogger log;
  std::unique_ptr<Index> index;
  std::shared_ptr<vfs::FS> files;
  std::unordered_map<core::ids::AssetID, Blob> blobs;
  std::unordered_set<core::ids::AssetID> failed;
  std::map<decodedKey, DecodeResult, decodedLess> decoded;
  std::shared_ptr<subscribers> subs;
  uint32_t gen = 1;
};

std::unique_ptr<Loader> New(std::shared_ptr<core::log::Logger> logger);

}  // namespace vorn::asset::loader
