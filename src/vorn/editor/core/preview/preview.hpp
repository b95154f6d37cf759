// The thumbnail and preview handlers of the asset preview service, as module editor parts
// register them: one handler per artifact kind, and for the kind "preset" one handler per
// component type a preset is made for. The service that renders cards and caches them
// belongs to the asset previews; what it is handed lives here so the extension registry
// reaches it through the hub's thumbnail source (ThumbSource::Previews). MemoryService
// keeps the handlers with the service's registration rules and renders nothing, until the
// service exists (and for tests). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/asset/index.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/format/image/image.hpp"

namespace vorn::editor::core::preview {

namespace errs = vorn::core::errs;
using vorn::core::ids::AssetID;

// What a Render handler answers when it has nothing to draw for the asset: the asset then
// gets a card. Recognised through wrapping by its code.
errs::Error ErrNoVisualizer();
bool IsNoVisualizer(const errs::Error& e);

// A rendered thumbnail: a GPU texture and how to release it.
struct Surface {
  uint64_t Texture = 0;
  std::function<void()> Close{};
};

// The frames of a hover preview: the asset shown from each time on, looping over Length.
struct Motion {
  std::vector<AssetID> IDs{};
  std::vector<float> Times{};
  float Length = 0;
};

struct Reads;

// One card to draw: the asset, its source bytes when the handler reads them, and the
// 128 by 128 image filled with the card background. Its methods read through the
// service's reads (none: they fail or draw nothing).
struct Card {
  asset::Entry Entry{};
  std::optional<std::string> Source{};
  format::image::Image Image{};
  const preview::Reads* Kit = nullptr;

  // The bytes of the entry's primary artifact (its first artifact of its own kind).
  errs::Result<std::vector<uint8_t>> Artifact() const;
  // Draws another asset's picture (an image, or a waveform for audio) fitted into the
  // rectangle; answers the asset's source path, and what failed.
  std::pair<std::string, errs::Error> Blit(AssetID id, format::image::Rect r);
  // Draws text on the card in the title colour (accent) or the line colour.
  void Label(int x, int y, std::string_view text, bool accent);
};

// What a card function answers: whether the drawn image is used, and what failed.
struct Built {
  bool Handled = false;
  errs::Error Err{};
};

struct Handler {
  std::string Component{};  // empty for a plain thumbnail handler
  bool ReadSource = false;
  std::function<Built(Card&)> Build{};
  std::function<errs::Result<preview::Motion>(Card&)> Motion{};
  std::string Version{};  // part of the thumbnail cache key
  std::function<errs::Result<Surface>(const asset::Entry&, int size)> Render{};
};

class Thumbnails {
 public:
  virtual ~Thumbnails() = default;
  // A kind and a version are required, and a render or build function; one handler per
  // kind, or with a component (kind "preset" only) one per component.
  virtual errs::Status Register(std::string_view kind, Handler h) = 0;
  // Without a component: the kind's handler (for "preset" every preset handler); with one
  // and the kind "preset": that component's handler; otherwise nothing.
  virtual void UnregisterComponent(std::string_view kind, std::string_view component) = 0;
};

class MemoryService final : public services::ThumbSource, public Thumbnails {
 public:
  std::pair<services::TextureRegion, bool> ByID(AssetID) override { return {{}, false}; }
  Thumbnails* Previews() override { return this; }

  errs::Status Register(std::string_view kind, Handler h) override;
  void UnregisterComponent(std::string_view kind, std::string_view component) override;

  // The handler of a kind, or of a preset component; null when none is registered.
  const Handler* For(std::string_view kind) const;
  const Handler* Preset(std::string_view component) const;
  size_t Count() const { return byKind_.size() - (presets_.empty() ? 0 : 1) + presets_.size(); }

 private:
  // Folds the preset previews into the one handler of the kind "preset" (or removes it).
  void publishPresets();
  std::map<std::string, Handler, std::less<>> byKind_;
  std::map<std::string, Handler, std::less<>> presets_;
};

}  // namespace vorn::editor::core::preview
