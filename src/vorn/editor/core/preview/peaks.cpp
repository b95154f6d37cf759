// Mono waveform peaks: the strips the asset browser draws under audio tiles, one value a
// column, cached as little-endian floats in "thumbs" under the cache key and column count.
#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "vorn/asset/artifacts.hpp"
#include "vorn/audio/codec/codec.hpp"
#include "vorn/editor/core/preview/service.hpp"
#include "vorn/editor/core/preview/waveitems.hpp"
#include "vorn/editor/core/tasks/tasks.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/vfs/file.hpp"

namespace vorn::editor::core::preview {

namespace fs = std::filesystem;


// Only the part after the last slash is shown: "sfx/hit.wav" becomes "Waveform hit.wav" with the
// English text, and a name without a slash stays whole.
std::string previewWaveTitle(std::string_view name) {
  const size_t slash = name.find_last_of('/');
  const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  return i18n::Tr("editor.preview.waveform_name", "Waveform {name}", {i18n::Str("name", base)});
}

errs::Result<std::vector<float>> ReadPeaks(const std::string& path, int64_t cols) {
  std::error_code ec;
  // Opening the path would follow a link, so the test has to come first.
  if (fs::is_symlink(path, ec)) return std::unexpected(errs::Plain("refusing a linked waveform file"));
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(errs::Plain("cannot read " + path));
  Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file has no header, so its length is the only check of its shape: 64 columns need exactly
  // 256 bytes. A truncated file fails here, and Peaks then decodes the audio again.
  if (int64_t(b.size()) != 4 * cols) return std::unexpected(errs::New("asset.bad_artifact", "the cached waveform has a wrong size"));
  std::vector<float> out(static_cast<size_t>(cols));
  for (size_t i = 0; i < out.size(); ++i) {
    // Built byte by byte, so the host's byte order does not matter: 00 00 80 3f gives 0x3f800000,
    // which is 1.0.
    const uint32_t v = uint32_t(b[4 * i]) | uint32_t(b[4 * i + 1]) << 8 | uint32_t(b[4 * i + 2]) << 16 | uint32_t(b[4 * i + 3]) << 24;
    out[i] = std::bit_cast<float>(v);
  }
  return out;
}

errs::Status WritePeaks(const std::string& path, std::span<const float> values) {
  Bytes b(4 * values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    const uint32_t v = std::bit_cast<uint32_t>(values[i]);
    // Lowest byte first, the order ReadPeaks puts together again.
    for (int k = 0; k < 4; ++k) b[4 * i + size_t(k)] = uint8_t(v >> (8 * k));
  }
  if (auto ok = vorn::vfs::WriteAtomic(path, std::string_view(reinterpret_cast<const char*>(b.data()), b.size()), 0644); !ok)
    return std::unexpected(errs::Plain("cannot write " + path, ok.error()));
  return {};
}

// The column count is part of the key, since each width has its own strip: 64 columns give the
// cache key followed by "-64". The entry is handed out only on success, and moved only after Key
// has read it.
std::optional<std::string> Service::peakKey(const AssetID& id, int64_t cols, std::optional<asset::Entry>* entry) const {
  if (cols < 1 || !d_.Tasks) return std::nullopt;
  auto e = entryOf(id);
  if (!e || e->Kind != "audio") return std::nullopt;
  auto key = Key(*e);
  if (!key) return std::nullopt;
  if (entry) *entry = std::move(e);
  return *key + "-" + std::to_string(cols);
}

std::span<const float> Service::CachedPeaks(const AssetID& id, int64_t cols) {
  auto f = peaks_.find({id, cols});
  if (f == peaks_.end() || !f->second->Done) return {};
  // The key is computed again on each call, so a strip made before the asset changed is withheld.
  // This path starts no job; the span points into the stored item and lasts until Peaks replaces
  // it.
  auto key = peakKey(id, cols, nullptr);
  if (!key || *key != f->second->Key) return {};
  return f->second->Data;
}

// The flag tells whether the answer is final: empty with true means no strip will come, empty with
// false that a job is running. A failed job also ends as empty with true and is not started again
// until the key changes.
std::pair<std::span<const float>, bool> Service::Peaks(const AssetID& id, int64_t cols) {
  std::optional<asset::Entry> e;
  auto key = peakKey(id, cols, &e);
  if (!key) return {{}, true};
  auto& slot = peaks_[{id, cols}];
  if (slot && slot->Key == *key) return {slot->Data, slot->Done};
  // The old job may still reach its continuation after this; the Gen test there keeps it from
  // filling the new item.
  if (slot && slot->Task) slot->Task->Cancel();
  slot = std::make_unique<PeakItem>();
  slot->Key = *key;
  slot->Gen = ++gen_;
  PeakItem* item = slot.get();
  // The worker writes into this shared vector and not into the item, which may be replaced while
  // the job runs.
  auto out = std::make_shared<std::vector<float>>();
  const std::string file = store_.Dir().empty() ? std::string() : (fs::path(store_.Dir()) / (*key + ".peaks")).string();
  Store store = store_;
  auto artifact = d_.Artifact;
  item->Task = d_.Tasks->Work(
      {.Title = previewWaveTitle(e->Name), .Kind = "preview", .Priority = frame_},
      [out, file, store, artifact, e = *e, cols](tasks::Task&) -> errs::Status {
        if (file.empty()) return std::unexpected(errs::Plain("no asset cache folder"));
        if (auto ok = store.Confined(); !ok) return ok;
        // Any read error counts as a miss and falls through to decoding.
        if (auto cached = ReadPeaks(file, cols)) {
          *out = std::move(*cached);
          return {};
        }
        const asset::Artifact* a = e.Artifact(e.Kind);
        if (!a || !artifact) return std::unexpected(errs::Plain("missing audio artifact"));
        auto bytes = artifact(a->Path);
        if (!bytes) return std::unexpected(bytes.error());
        auto decoded = asset::DecodeAudio(*bytes);
        if (!decoded) return std::unexpected(decoded.error());
        auto opened =
            audio::codec::Open(std::make_shared<audio::codec::BytesFile>(Bytes(decoded->Data.begin(), decoded->Data.end())), "");
        if (!opened) return std::unexpected(opened.error());
        auto peaks = audio::codec::Peaks(**opened, cols);
        (void)(*opened)->Close();
        if (!peaks) return std::unexpected(peaks.error());
        *out = std::move(*peaks);
        return WritePeaks(file, *out);
      });
  std::weak_ptr<bool> alive = alive_;
  item->Task->Then([this, alive, id, cols, gen = item->Gen, out](tasks::Task& t) {
    // Tested before this is touched, as the task can outlive the service.
    if (alive.expired()) return;
    auto f = peaks_.find({id, cols});
    if (f == peaks_.end() || f->second->Gen != gen) return;  // only this very entry
    PeakItem* item = f->second.get();
    item->Task.reset();
    item->Done = true;
    // A failed or cancelled job leaves Data empty but still counts as done.
    if (t.State() == tasks::StateDone) item->Data = std::move(*out);
  });
  return {{}, false};
}

}  // namespace vorn::editor::core::preview
