// The image viewer's records: the state of one open image document (imageState) with its
// generated-normal candidate job (imageCandidate) and channel pickers, the per-editor
// record with its tick (imagesEditor), and the document panel (imagePanel). Main thread
// only; the candidate's import runs on a background task over private copies.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn/asset/meta.hpp"
#include "vorn/asset/texture_settings.hpp"
#include "vorn/editor/core/jobs/jobs.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/modules/render2d/editor/image.hpp"
#include "vorn/scene/mutate/op.hpp"
#include "vorn/ui/widgets/palette/palette.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::ext {
class Registry;
}
namespace vorn::asset::pipeline {
class Pipeline;
}
namespace vorn::editor::core::document {
class AssetDocument;
class ScriptDocument;
}  // namespace vorn::editor::core::document
namespace vorn::editor::core::code {
class Doc;
}

namespace vorn::modules::render2d::editor {

using AssetDocument = vorn::editor::core::document::AssetDocument;

// The generated-normal candidate of a height source: the newest request runs on a
// background task; the last accepted image stays until a newer one is accepted.
struct imageCandidate {
  vorn::editor::core::jobs::Latest<pixelsRef> job;
  pixelsRef good;
  uint64_t goodRevision = 0;
  errs::Error err{};

  explicit imageCandidate(std::shared_ptr<vorn::editor::core::jobs::Runner> runner);
  void start(uint64_t revision, uint64_t device, vorn::editor::core::jobs::Latest<pixelsRef>::Work w);
  // True when a new candidate was accepted.
  bool poll(uint64_t revision, uint64_t device, bool lost);
  void cancel() { job.Cancel(); }
  void close();
  bool pending() const { return job.Pending(); }
  bool closed() const { return job.Closed(); }
};

// The background work of a normal candidate: the texture importer's preview of the height
// source's bytes with the document's metadata text, unsaved files read from the overlay,
// answered as the normal pixels it produced. Works on its private copies only.
vorn::editor::core::jobs::Latest<pixelsRef>::Work normalCandidateWork(
    asset::pipeline::Pipeline* pipe, std::shared_ptr<const std::map<std::string, std::string, std::less<>>> overlay,
    std::shared_ptr<const std::vector<uint8_t>> src, std::string metaBytes, std::string path);

// The picker of one surface channel field.
struct imageChannelPicker {
  std::unique_ptr<vorn::ui::widgets::palette::Palette> palette;
  std::string elided;  // the button's text as shown, kept while its inputs stay
  uint64_t elidedFor = 0;
  std::vector<vorn::ui::widgets::palette::Item> items;
  std::vector<AssetID> refs;
  AssetID frame{};
  bool drawn = false;  // chooseChannel ran since the last tick
};

// Texts of the side column formatted once and kept until the hash of their inputs (the
// language included) changes, so that a warm frame with every section unfolded allocates
// nothing. Slots are named by imageSlot of a literal, mixed with an index where a list
// needs one.
class imageTexts {
 public:
  template <class F>
  const std::string& get(uint64_t slot, uint64_t inputs, F&& make) {
    inputs = mixInputs(inputs);
    auto [it, fresh] = slots.try_emplace(slot);
    if (fresh || it->second.first != inputs) {
      it->second.first = inputs;
      it->second.second = make();
    }
    return it->second.second;
  }

 private:
  static uint64_t mixInputs(uint64_t inputs);
  std::unordered_map<uint64_t, std::pair<uint64_t, std::string>> slots;
};

// A slot or input hash: FNV-1a over the bytes, then mixed with each further value.
constexpr uint64_t imageSlot(std::string_view name, uint64_t index = 0) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (char ch : name) h = (h ^ uint8_t(ch)) * 0x100000001b3ull;
  return (h ^ index) * 0x100000001b3ull;
}
inline uint64_t imageMix(uint64_t h, uint64_t v) { return (h ^ (v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2))); }
inline uint64_t imageMix(uint64_t h, std::string_view s) { return imageMix(h, imageSlot(s)); }

// The derived rows of one surface channel field, made again only when the metadata, the
// project's textures or the language changed (the authoring environment resolves
// textures through the pipeline, which allocates).
struct imageChannelRows {
  bool valid = false;
  uint64_t stamp = 0;
  std::string error;  // the channel or its environment is unavailable: only this is shown
  std::vector<std::string> rows;
  std::vector<AssetID> ids;
  int current = 0;
  AssetID refID{};
  bool has = false;
  AssetID shown{};
  std::string shownText, openText, ownerText, frameText;
  bool ownerKnown = false, notGenerated = false;
};

struct imageSections {
  bool channels = false, settings = false, details = false, references = false;
};

using imageInspectorMode = uint8_t;

struct imagesEditor;

class imageState {
 public:
  explicit imageState(std::shared_ptr<vorn::editor::core::jobs::Runner> runner);

  void refresh(EditorCtx& ed, AssetDocument& d);
  pixelsRef pixels();
  imageSurface surface(EditorCtx& ed, AssetDocument& d);
  void save(EditorCtx& ed, AssetDocument& d);
  void saveNow(EditorCtx& ed, AssetDocument& d);
  void reload(EditorCtx& ed, AssetDocument& d);
  void mutate(EditorCtx& ed, AssetDocument& d, std::string_view gesture, bool changed, bool started, bool ended,
              std::span<const scene::mutate::Op> ops);
  void close(EditorCtx& ed);
  errs::Status prepare(EditorCtx& ed, AssetDocument& d);
  void poll(EditorCtx& ed, AssetDocument& d);
  // The channel picker button and its palette (rows and their textures; owner: the asset
  // whose channel is edited): the chosen row's texture, whether it is row 0, and whether
  // a row was chosen in this frame.
  std::tuple<AssetID, bool, bool> chooseChannel(vorn::ui::core::Context& c, std::string_view label,
                                                std::span<const std::string> rows, int current, float x, float y,
                                                float w, float h, std::span<const AssetID> refs, AssetID owner);
  // Starts scrolled column i (0 panel side, 1 inspector settings, 2 inspector slicing).
  vorn::ui::widgets::ScrollRegion beginScroll(EditorCtx& ed, int i);

  imageContent content;
  pixelsRef source, imported, generated, generatedFrom;
  pixelRect generatedRect{};
  std::optional<asset::SourceMeta> meta;
  std::string role;
  errs::Error metaError{};
  bool loaded = false;
  uint64_t assetRevision = 0;
  uint64_t metaRevision = UINT64_MAX;
  // The parsed metadata text document, by its never-reused identity (0: none).
  uint32_t metaCode = 0;
  uint64_t inputRevision = 0;
  vorn::core::digest::Sum256 candidateSourceHash{};
  AssetID selected{};
  imageViewport viewport;
  imageDisplay display;
  imagePreview preview;
  imageCandidate candidate;
  imageChannel channel = 0;
  int mode = 0;
  imageInspectorMode inspectorMode = 0;
  int background = 0;
  bool grid = true;
  bool showPreview = true;
  pixelRect highlight{};
  std::string gesture;
  uint64_t gestureRev = 0;
  std::array<vorn::ui::widgets::Scrolled, 3> scroll{};
  std::array<imageSections, 2> sections{};
  bool seen = false, viewSeen = false, closed = false, saved = false, pendingSave = false, closeAfterSave = false;
  std::string message;
  std::map<uint64_t, std::unique_ptr<imageChannelPicker>> pickers;
  std::string caption;  // the canvas caption's storage
  imageTexts texts;
  std::array<imageChannelRows, 3> channelRows;
  std::string editText;  // a text setting's field buffer, reused
  // The preserved (unknown) metadata entries as shown, as of this metadata revision.
  std::vector<std::string> kept;
  uint64_t keptRev = 0, keptLang = 0;
  bool keptValid = false;
  // The source's validation problems (text, whether an error) as of these revisions.
  std::vector<std::pair<std::string, bool>> problems;
  uint64_t problemsMetaRev = 0, problemsAssetRev = 0;
  bool problemsValid = false;

  // The metadata text document's code (null without one) and its revision (0 without).
  static std::pair<vorn::editor::core::code::Doc*, uint64_t> metaText(AssetDocument& d);
};

// The texture a channel field may reference, with its caption.
struct imageChoice {
  asset::TextureSourceInfo info;
  std::string name;
};
struct imageChoiceRevision {
  uint32_t id = 0;
  const void* code = nullptr;
  uint64_t revision = 0;
  friend bool operator==(const imageChoiceRevision&, const imageChoiceRevision&) = default;
};

struct imagesEditor {
  EditorCtx* ctx = nullptr;
  vorn::editor::ext::Registry* reg = nullptr;
  std::map<uint32_t, imageState*> states;
  uint64_t choiceStamp = 0;
  std::vector<imageChoice> choiceList;
  std::vector<imageChoiceRevision> choiceDocs;
  uint64_t choiceGeneration = 0;  // counts the rebuilds of choiceList
  // The texture settings' table, made once, and its enum choices as views into it.
  std::vector<asset::TextureSettingSpec> settingSpecs;
  std::map<std::string, std::vector<std::string_view>, std::less<>> enumViews;
  std::shared_ptr<vorn::editor::core::jobs::Runner> runner;

  imageState* state(AssetDocument& d);
  void tick();
  void frameField(AssetDocument& d, imageState& st);
  void inspect(EditorCtx& ed, AssetID id);
  void info(AssetDocument& d, imageState& st, imageSections& sec);
  void metadataControls(AssetDocument& d, imageState& st, imageSections& sec);
  void metadataActions(AssetDocument& d, imageState& st);
  void settingField(AssetDocument& d, imageState& st, const i18n::Text& label, const asset::TextureSettingSpec& spec);
  void channelField(AssetDocument& d, imageState& st, std::string_view channel);
  void channelRowsFor(AssetDocument& d, imageState& st, std::string_view channel, const std::string& label,
                      AssetID target, imageChannelRows& k);
  const std::vector<imageChoice>& choices();
};

// A collapsible section header; a click on its row toggles open, which is returned.
bool imageSection(vorn::ui::core::Context& c, std::string_view id, std::string_view label, bool& open);

class imagePanel final : public vorn::editor::core::workspace::Panel {
 public:
  imagePanel(imagesEditor* owner, AssetDocument* doc) : owner(owner), doc(doc) {}

  void Draw(vorn::editor::core::services::Frame& f, vorn::editor::core::workspace::Rect r) override;
  std::string ID() const override;
  std::string Title() const override;
  std::string Icon() const override { return "file.texture"; }
  std::string Scope() const override { return "render2d.image"; }
  bool Dirty() const override;
  AssetDocument* EditedDocument() override { return doc; }
  bool ClosesItself() const override { return true; }
  void RequestClose() override;
  void close(bool force);

  imagesEditor* owner;
  AssetDocument* doc;
};

}  // namespace vorn::modules::render2d::editor
