// The preview service: the editor's one owner of asset previews. Each asset has at most one
// entry, keyed by its cache key (key.hpp); when the key changes the entry is replaced and a
// background job makes the picture again, first from the thumbnail store (store.hpp), so
// thumbnails survive restarts. Results come back on the main thread and are applied only to
// the very entry they were started for, with its key unchanged. What the service needs of the
// pipeline, the renderer and the documents comes in through Deps. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#include "vorn/core/mathx/vec.hpp"
#include "vorn/editor/core/preview/card.hpp"
#include "vorn/editor/core/preview/key.hpp"
#include "vorn/editor/core/preview/preview.hpp"
#include "vorn/editor/core/preview/store.hpp"

namespace vorn::asset {
class Resolver;
}
namespace vorn::asset::pipeline {
struct AssetInfo;
}
namespace vorn::engine {
class World;
}
namespace vorn::engine::phase {
enum class Phase : uint8_t;
}
namespace vorn::render {
class Renderer;
}
namespace vorn::render::rt {
class Pool;
}
namespace vorn::scene {
class Types;
}
namespace vorn::editor::core::shape {
class Registry;
}
namespace vorn::engine::problems {
class Service;
}
namespace vorn::render::texture {
struct Data;
}
namespace vorn::editor::core::tasks {
class Queue;
class Task;
}  // namespace vorn::editor::core::tasks

namespace vorn::vfs {
class File;
}
namespace vorn::editor::core::preview {

struct Deps {
  tasks::Queue* Tasks = nullptr;  // without it nothing is started
  std::string CacheRoot{};        // the project's ".vorn/cache"
  bool GPU = false;               // GPU previews can be made and textures uploaded
  std::function<uint64_t()> Revision{};  // the pipeline's index revision
  std::function<uint64_t()> Epoch{};     // the document epoch (DocumentEpoch of the open documents)
  // The key's reads; its Entry function is the pipeline's lookup, its Handler and GPU are the service's.
  KeyInputs Key{};
  // Builds an image thumbnail from the asset's artifact, on a worker; empty: BuildImage
  // over Artifact and the key's Entry.
  std::function<errs::Result<Pixels>(const asset::Entry&)> Build{};
  // Reads an artifact by its store path, on a worker.
  std::function<errs::Result<Bytes>(std::string_view path)> Artifact{};
  // Opens an artifact by its store path, on a worker, for reads that look at its size
  // before they take its bytes (the per-channel waveforms); absent: no per-channel peaks.
  std::function<errs::Result<std::unique_ptr<vfs::File>>(std::string_view path)> OpenArtifact{};
  // The engine's file reader: the label font comes from it.
  Font::Reader ReadFile{};
  // The project folder: card jobs read text sources beneath it, and only there.
  std::string ProjectRoot{};
  // Uploads straight-alpha pixels as an sRGB texture; uploads a built-in texture whole;
  // destroys a texture.
  std::function<errs::Result<uint64_t>(const Pixels&)> Upload{};
  std::function<errs::Result<uint64_t>(const render::texture::Data&)> UploadBuiltin{};
  std::function<void(uint64_t)> Destroy{};
  // Reads the 128 by 128 pixels at the origin of a texture a Render handler drew, as 8-bit
  // RGBA, first row on top.
  std::function<errs::Status(uint64_t texture, std::span<uint8_t> dst)> ReadPixels{};
  engine::problems::Service* Problems = nullptr;  // receives the preview problems
  std::function<AssetID()> Cover{};                // the asset whose preview is the project preview
  // Whether an editor can open a project source file (the document handlers do not answer
  // with the read-only fallback); empty: source files are not tracked.
  std::function<bool(std::string_view path)> SourceEditable{};
  // Offscreen scene and prefab previews, made only with GPU, all of these and a task
  // queue (else scenes and prefabs get cards): the renderer they draw with (its device
  // gives the pooled targets and the read-back), the component types and asset resolver
  // the scenes load with, the bounds shapes the camera fit measures with, and the
  // engine's phase runner for a preview world in the editor's scope.
  render::Renderer* Renderer = nullptr;
  std::shared_ptr<scene::Types> Types{};
  asset::Resolver* Resolver = nullptr;
  std::function<const shape::Registry*()> Shapes{};
  std::function<void(engine::World&, engine::phase::Phase)> RunPhase{};
  // The clear colour of scene previews (prefabs are drawn on transparent black).
  vorn::core::mathx::Color Background{};
  // The project's reference view size; empty or a height of 0: 1280 × 720.
  std::function<vorn::core::mathx::Vec2()> Reference{};
  // The texture role of a texture or sprite region source ("color", "normal", ...), asked
  // on a worker; empty when unknown.
  std::function<std::string(const AssetID&)> Role{};
  // The authored sub-frames of a texture source (its meta's sub-assets), in order.
  std::function<std::vector<AssetID>(const AssetID&)> SubFrames{};
};

// The ".peaks" file of a waveform strip: exactly one little-endian float a column; written
// through a temporary renamed over it, its folder made when missing.
errs::Result<std::vector<float>> ReadPeaks(const std::string& path, int64_t cols);
errs::Status WritePeaks(const std::string& path, std::span<const float> values);
// The bytes of an audio artifact for per-channel peaks, at most 16 MiB, checked against
// its record's size and hash; the file is closed on every way out.
errs::Result<Bytes> ReadWaveArtifact(vfs::File& f, const asset::Artifact& a);

// The answer of FrameIDs while the preview or its motion is still being worked out.
inline constexpr std::string_view kPreparing = "thumbnail is being prepared";

class Service final : public services::ThumbSource, public Thumbnails {
 public:
  enum State : uint8_t { Pending = 0, Ready = 1, Failed = 2 };

  explicit Service(Deps d);
  ~Service() override;
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Once a frame, before the task queue ticks; keeps the project preview fresh.
  void Begin();
  std::pair<services::TextureRegion, bool> ByID(AssetID id) override;
  Thumbnails* Previews() override { return this; }
  std::pair<services::TextureRegion, bool> Get(const asset::pipeline::AssetInfo& info);
  void Prefetch(const asset::pipeline::AssetInfo& info);
  // True when the asset has no image preview to show (the caller draws its icon).
  bool Missing(const asset::pipeline::AssetInfo& info) const;
  bool Busy() const;
  // The first lines of a code asset's source, once read in the background; empty otherwise.
  std::span<const std::string> Lines(const asset::pipeline::AssetInfo& info);
  // Why the asset's preview failed or what its card reports; empty when nothing.
  const std::string& Reason(const AssetID& id) const;
  // The asset's finished preview as an image, with its cache key; kPreparing while its job
  // runs, the entry's reason when it has one.
  struct Picture {
    img::Image Image;
    std::string Key;
    errs::Error Err;
  };
  Picture Content(const AssetID& id);
  // The texture role recorded with the asset's image preview; empty when unknown.
  const std::string& Role(const AssetID& id) const;
  void Forget(const AssetID& id);
  // Mono waveform peaks of an audio asset, one value a column (the largest absolute sample
  // over all channels), computed in the background and kept in "thumbs" beside the
  // thumbnails: the values and whether nothing more will come. CachedPeaks never starts work.
  std::pair<std::span<const float>, bool> Peaks(const AssetID& id, int64_t cols);
  std::span<const float> CachedPeaks(const AssetID& id, int64_t cols);
  // Per-channel peaks (column 0 channel 0, column 0 channel 1, ...) of a two- or one-channel
  // clip over its whole length or a window of frames [start, end), from a peak pyramid kept
  // in memory; the last window of each entry is remembered.
  std::pair<std::span<const float>, bool> StereoPeaks(const AssetID& id, int64_t cols);
  std::pair<std::span<const float>, bool> StereoPeaksWindow(const AssetID& id, int64_t start, int64_t end, int64_t cols);
  std::pair<std::span<const float>, bool> MonoPeaksWindow(const AssetID& id, int64_t start, int64_t end, int64_t cols);

  // The frame to show while the asset is hovered, t seconds into the hover: a texture's
  // sub-frames at 8 a second, or the frames its kind's Motion handler names; false when
  // nothing animates (yet). The motion is worked out once per entry, on the first hover of
  // a ready entry.
  std::pair<AssetID, bool> HoverFrame(const AssetID& id, double t);
  // Every frame of the asset, or why there is none (kPreparing while being worked out).
  errs::Result<std::vector<AssetID>> FrameIDs(const AssetID& id);

  // The project's source files that are not assets: "project.vorn" and the native module
  // sources under "native", as kind "editor.source" with an identifier made from the path.
  // RefreshSources scans again and answers whether the set changed; the others scan once
  // when nothing was scanned yet.
  bool RefreshSources();
  std::vector<asset::pipeline::AssetInfo> SourceFiles();
  std::pair<SourceInfo, bool> SourceFile(AssetID id) override;
  std::pair<AssetID, bool> SourceID(std::string_view path) override;
  // The identifier of a tracked source path.
  static AssetID SourceIDOf(std::string_view path);

  // Shutdown, after the shell cancelled every live task.
  void Close();

  std::optional<std::string> Key(const asset::Entry& e) const;
  uint64_t IssueRevision() const { return issueRev_; }
  // The entry's state, key and reason, for the problems list and tests; none when absent.
  struct Status {
    State St = Pending;
    std::string Key, Reason;
  };
  std::optional<Status> StatusOf(const AssetID& id) const;

  // Registration keeps the handlers' rules; a change of the preset previews, or a removed
  // handler, forgets the previews of that kind so they are made again.
  errs::Status Register(std::string_view kind, Handler h) override;
  void UnregisterComponent(std::string_view kind, std::string_view component) override;

 private:
  struct Item;
  struct sceneJob;
  struct Tracked;
  struct PeakItem;
  struct WaveItem;
  std::pair<std::span<const float>, bool> channelPeaks(const AssetID& id, int64_t cols, int64_t channels);
  std::pair<std::span<const float>, bool> channelPeaksWindow(const AssetID& id, int64_t start, int64_t end, int64_t cols,
                                                             int64_t channels);
  std::optional<std::string> peakKey(const AssetID& id, int64_t cols, std::optional<asset::Entry>* entry) const;
  std::optional<asset::Entry> entryOf(const AssetID& id) const;
  void invalidateKind(std::string_view kind);
  Item* request(const asset::Entry* known, const AssetID& id, std::string_view path, std::string_view name,
                std::string_view kind, std::string_view err, int64_t priority);
  void startImage(Item* it, const asset::Entry& e, int64_t priority);
  void startCard(Item* it, const asset::Entry& e, int64_t priority, bool errorCard);
  void startCustom(Item* it, const asset::Entry& e, int64_t priority, const Handler& h);
  // The very entry a job was started for, its key unchanged; null when it was replaced or
  // forgotten.
  Item* current(const AssetID& id, uint64_t gen, const std::string& key);
  bool scenesOK() const;
  vorn::core::mathx::Vec2 reference() const;
  void startScene(Item* it, const asset::Entry& e, int64_t priority);
  std::function<std::pair<bool, errs::Status>(tasks::Task&)> renderStep(std::shared_ptr<sceneJob> job);
  std::function<std::pair<bool, errs::Status>(tasks::Task&)> readStep(std::shared_ptr<sceneJob> job);
  errs::Status draw(sceneJob& job);
  void release(sceneJob& job);
  void customOutcome(const AssetID& id, uint64_t gen, const std::string& key, const asset::Entry& e, int64_t priority,
                     tasks::Task& t, Pixels px);
  void finish(Item* it, const std::string& key, Pixels px, const tasks::Task& t);
  std::pair<services::TextureRegion, bool> builtin(const AssetID& id);
  void cover(const Item& it);
  void release(Item& it);

  Deps d_;
  Store store_;
  std::shared_ptr<Font> font_;
  std::shared_ptr<Reads> reads_;
  std::function<void()> disconnect_;
  std::string coverKey_;
  std::unique_ptr<std::map<AssetID, Tracked>> sources_;  // absent until scanned
  std::map<std::pair<AssetID, int64_t>, std::unique_ptr<PeakItem>> peaks_;
  std::map<std::pair<AssetID, int64_t>, std::unique_ptr<WaveItem>> stereo_, monoWave_;
  MemoryService handlers_;
  std::unique_ptr<render::rt::Pool> pool_;  // the scene previews' targets, made on the first
  std::unordered_map<AssetID, std::unique_ptr<Item>> items_;
  int64_t frame_ = 0;
  uint64_t draft_ = 0;
  uint64_t issueRev_ = 0;
  uint64_t gen_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vorn::editor::core::preview
