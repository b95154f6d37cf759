// What the audio editor's sources share: the plug-in record, the clip editing state and
// the frame's clip view, the waveform's peak sources, the audition record and the working
// preview queue. Only the package's own sources (and its tests) include this header.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/asset/meta.hpp"
#include "vorn/audio/edit/document.hpp"
#include "vorn/audio/edit/peaks.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/modules/audio/audio.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::core::context {
class Editor;
}
namespace vorn::editor::core::document {
class Manager;
class AssetDocument;
}  // namespace vorn::editor::core::document
namespace vorn::editor::core::jobs {
class Runner;
}
namespace vorn::editor::ext {
class Registry;
}
namespace vorn::asset {
class Resolver;
}
namespace vorn::schema {
class Registry;
struct TypeDescriptor;
}  // namespace vorn::schema
namespace vorn::asset::pipeline {
class Pipeline;
}
namespace vorn::ui::core {
class Context;
}
namespace vorn::editor::core::shape {
struct OverlayCtx;
}

namespace vorn::modules::audio::editor {

namespace errs = vorn::core::errs;
using vorn::core::ids::AssetID;
using EditorCtx = vorn::editor::core::context::Editor;
using DocManager = vorn::editor::core::document::Manager;
using AssetDoc = vorn::editor::core::document::AssetDocument;
using asset::ImportSettings;

// The catalogue's text of a key with its English default.
std::string tr(std::string_view key, std::string_view en);

// ---- peak sources ---------------------------------------------------------------------

// What the editor's preview service may offer for waveforms: values 0 (silence) to 1 (full
// scale) and whether the answer is final; a list that is not final is empty and means the
// peaks are still being computed; a final empty list means there is no waveform.
using peakAnswer = std::pair<std::span<const float>, bool>;
struct peakSource {
  virtual ~peakSource() = default;
  virtual peakAnswer Peaks(const AssetID& id, int64_t cols) = 0;
};
struct stereoPeakSource {
  virtual ~stereoPeakSource() = default;
  virtual peakAnswer StereoPeaks(const AssetID& id, int64_t cols) = 0;
};
struct monoWindowPeakSource {
  virtual ~monoWindowPeakSource() = default;
  virtual peakAnswer MonoPeaksWindow(const AssetID& id, int64_t start, int64_t end, int64_t cols) = 0;
};
struct stereoWindowPeakSource {
  virtual ~stereoWindowPeakSource() = default;
  virtual peakAnswer StereoPeaksWindow(const AssetID& id, int64_t start, int64_t end, int64_t cols) = 0;
};
// The interfaces one thumbnail source offers; each may be absent.
struct peakSources {
  peakSource* mono = nullptr;
  stereoPeakSource* stereo = nullptr;
  monoWindowPeakSource* monoWindow = nullptr;
  stereoWindowPeakSource* stereoWindow = nullptr;
};

// The columns the clip editor always asks for.
inline constexpr int64_t kWaveColumns = 256;
// The largest frame count the frame arithmetic works with exactly.
inline constexpr int64_t kMaxExactFrame = int64_t(1) << 53;

// ---- the clip editor's state ----------------------------------------------------------

// The identity of the decoded sound a clip editor shows. The record holds the clip, so its
// address cannot be reused by another decode while it is compared: a sound decoded again
// counts as new even with the same facts.
struct audioWaveSource {
  DocManager* docs = nullptr;
  AssetID id{};
  std::shared_ptr<const Clip> held;
  const uint8_t* first = nullptr;
  int64_t length = 0;
  uint8_t format = 0;
  int64_t rate = 0, channels = 0, frames = 0;
  bool present = false;
  friend bool operator==(const audioWaveSource&, const audioWaveSource&) = default;
};

struct clipEdit {
  AssetID id{};
  int drag = -1;  // the loop handle dragged: -1 none, 0 start, 1 end
  int64_t orig = 0;
  float acc = 0;
  int64_t start = 0, end = 0;
  std::optional<ImportSettings> loopSettings;
  double gain = 0;
  bool gainOn = false;
  std::optional<ImportSettings> gainSettings;
  bool loop = false;
  int64_t waveStart = 0, waveEnd = 0;
  int64_t navGrab = 0;
  bool navigating = false;
  int64_t selectAnchor = 0, selectEnd = 0;
  bool selecting = false;
  float docScroll = 0, docContent = 0;
  ui::widgets::ScrollState docScrollBar{};
  audioWaveSource waveSource{};
  bool waveBound = false;
  bool waveBlocked = false;

  // Binds the decoded sound shown; a different sound drops every wave edit (and blocks the
  // pointer when one was being dragged).
  void bindWaveSource(DocManager* docs, const std::shared_ptr<const Clip>& clip);
  // Releases a wave widget's capture after the sound changed under it.
  void cancelStaleWaveCapture(ui::core::Context& c);
  // The selection [start, end) clamped to 0 .. frames; empty when start is not below end.
  std::pair<int64_t, int64_t> selection(int64_t frames) const;
};

// What one frame of a clip editor draws.
struct clipView {
  AssetID id{};
  std::shared_ptr<const Clip> clip;
  std::string path;
  uint8_t format = 0;
  int64_t rate = 0, channels = 0, frames = 0;
  float seconds = 0;
  int64_t loopStart = 0, loopEnd = 0;
  std::vector<float> peaks, stereoPeaks;
  int64_t windowStart = 0, windowEnd = 0;
  bool windowed = false, wholeSelect = false, peaksDone = false;
  ImportSettings settings;
  float position = 0;
  bool playing = false, paused = false, preparing = false;
  ui::widgets::Rect box{};  // where the waveform was drawn this frame
};

// The audition record: the event auditioned and the clip chosen for it.
struct audition {
  AssetID event{}, clip{};
};

// ---- background jobs ------------------------------------------------------------------

// Starts a job's task on the queue's runner, or on the editor's background runner (which
// editor shutdown stops and joins) when the queue has none.
void startJob(std::shared_ptr<vorn::editor::core::jobs::Runner>& runner, EditorCtx* ed, std::function<void()> task,
              std::stop_source stop);

// ---- the working preview --------------------------------------------------------------

// A cancellable context of a background task: a stop source and the error that tells
// cancellation apart.
errs::Error canceledError();
bool isCanceled(const errs::Error& e);

// What is broken in a job queue (empty when nothing): a request waits only behind a
// running one, a running request always has its answer box and nothing else has one, and
// no request is newer than the queue's sequence.
template <class Queue>
std::string_view jobQueueBroken(const Queue& q) {
  if (q.waiting && !q.running) return "a request waits with none running";
  if (q.waiting && q.waiting == q.running) return "the waiting request is the running one";
  if (bool(q.running) != bool(q.result)) return "a running request without its answer box, or a box without one";
  if (q.running && q.running->sequence > q.sequence) return "the running request is newer than the queue";
  if (q.waiting && q.waiting->sequence > q.sequence) return "the waiting request is newer than the queue";
  return {};
}

struct workingAudioRequest;
struct workingAudioResult {
  std::shared_ptr<workingAudioRequest> request;
  std::optional<PreparedPreview> prepared;
  int64_t verifiedAt = 0;  // wall-clock nanoseconds
  errs::Error err;
};
// The answer queue of one task, room for one; the task may outlive its owner.
struct workingAudioBox {
  std::mutex mu;
  std::optional<workingAudioResult> value;
};

struct workingAudioRequest {
  std::stop_source cancel;
  uint64_t sequence = 0;
  AssetID id{};
  uint32_t docID = 0;
  DocManager* docs = nullptr;
  std::string path;
  asset::pipeline::Pipeline* pipeline = nullptr;
  std::vector<uint8_t> source;
  bool verbatim = true;  // source holds the artifact's bytes, which are the source file's
  std::string metadata;
  std::optional<std::string> edit;
  Module* module = nullptr;
  int64_t rate = 0;
  bool loop = false;
  std::function<bool()> current;
  std::function<int64_t()> clock;  // the wall clock in nanoseconds; empty: the system's
};

struct workingAudioQueue {
  uint64_t sequence = 0;
  std::shared_ptr<workingAudioRequest> running, waiting;
  std::shared_ptr<workingAudioBox> result;
  std::shared_ptr<vorn::editor::core::jobs::Runner> runner;  // null: the editor's background runner

  void launch(EditorCtx* ed, std::shared_ptr<workingAudioRequest> r);
  // The request preparing the clip: waiting, or running in the current sequence.
  const workingAudioRequest* preparing(const AssetID& id) const;
};

// The background task of a working preview, exposed for tests.
workingAudioResult runWorkingAudio(std::shared_ptr<workingAudioRequest> r);

// ---- the source analysis ---------------------------------------------------------------

struct plugin;
struct sourceAnalysisRequest {
  std::stop_source cancel;
  uint64_t sequence = 0;
  DocManager* docs = nullptr;
  uint32_t docID = 0;
  AssetID id{};
  std::string path;
  asset::pipeline::Pipeline* pipe = nullptr;
  std::vector<uint8_t> source;
  bool verbatim = true;  // source holds the artifact's bytes, which are the source file's
  int64_t rate = 0, channels = 0, frames = 0;
  vorn::audio::edit::Range region{};
  plugin* view = nullptr;  // the document view that asked; cleared on cancel
  std::function<bool()> current;
};
struct sourceAnalysisResult {
  std::shared_ptr<sourceAnalysisRequest> request;
  std::optional<vorn::audio::edit::SignalAnalysis> value;
  errs::Error err;
};
struct sourceAnalysisBox {
  std::mutex mu;
  std::optional<sourceAnalysisResult> value;
};
struct sourceAnalysisQueue {
  uint64_t sequence = 0;
  std::shared_ptr<sourceAnalysisRequest> running, waiting;
  std::shared_ptr<sourceAnalysisBox> result;
  std::optional<sourceAnalysisResult> ready;
  std::shared_ptr<vorn::editor::core::jobs::Runner> runner;  // null: the editor's background runner

  void launch(EditorCtx* ed, std::shared_ptr<sourceAnalysisRequest> r);
  // The pending request: waiting, else running in the current sequence.
  sourceAnalysisRequest* pending() const;
};

// The background task of an analysis, exposed for tests and the benchmark.
sourceAnalysisResult runSourceAnalysis(std::shared_ptr<sourceAnalysisRequest> r);
// The figures of one channel as the document shows them.
std::string formatAnalysisChannel(int64_t channel, const vorn::audio::edit::ChannelAnalysis& c);

// ---- the plug-in record ---------------------------------------------------------------

// The wall clock the working preview reads, in nanoseconds; tests replace it.
using wallClock = std::function<int64_t()>;
int64_t systemNanos();

struct plugin {
  EditorCtx* ed = nullptr;
  Module* mod = nullptr;
  clipEdit clip{};
  audition aud{};
  plugin* auditionOwner = nullptr;
  workingAudioQueue workingAudio{};
  sourceAnalysisQueue analysis{};
  clipView view{};  // the frame's view, kept to reuse its buffers
  // Seams for tests: the resolver that decodes clips (default the editor's runtime
  // loader), the peak sources (default those of the editor's thumbnail source), the
  // random pick of an event's variant and the wall clock.
  asset::Resolver* resolver = nullptr;
  std::function<peakSources(EditorCtx&)> peaksOf;
  std::function<size_t(size_t n)> pick;
  wallClock now;
  // Expires with the record: a request made for a document view that is gone stops being
  // current instead of reading the freed view.
  std::shared_ptr<int> alive = std::make_shared<int>(0);

  plugin& owner() { return auditionOwner != nullptr ? *auditionOwner : *this; }
  asset::Resolver* loader() const;
  void notify(const errs::Error& e) const;
  // The play world's audio module, stored once found.
  Module* module();

  // ---- clip editor (clip.cpp) ----
  void clipInspector(EditorCtx& e, const AssetID& id);
  void clipInspectorView(EditorCtx& e, const AssetID& id, bool document, float x, float y, float w, float h);
  void drawClip(EditorCtx& e, Module* m, clipView& v);
  void drawClipDocument(EditorCtx& e, Module* m, float x, float y, float w, float h, clipView& v);
  void commitLoop(EditorCtx& e, const clipView& v);
  void write(EditorCtx& e, const ImportSettings& before, const ImportSettings& after);
  void importFields(EditorCtx& e, const ImportSettings& settings, clipView& v);
  void transport(EditorCtx& e, Module* m, clipView& v);
  void history(EditorCtx& e);
  void metadataConflict(EditorCtx& e);

  // ---- waveform (wave.cpp) ----
  void clipPeaks(EditorCtx& e, clipView& v, bool document);
  peakAnswer peaks(EditorCtx& e, const AssetID& id);
  void drawWave(EditorCtx& e, float height, clipView& v);
  void waveNavigation(EditorCtx& e, clipView& v);
  void waveNavigator(ui::core::Context& c, clipView& v);
  void waveSelectionLabel(ui::core::Context& c, const clipView& v);

  // ---- ruler (ruler.cpp) ----
  void seekRuler(ui::core::Context& c, Module* m, ui::widgets::Rect r, const clipView& v);
  errs::Status seekAudioPreview(Module* m, int64_t frame, const clipView& v);

  // ---- audition (audition.cpp) ----
  errs::Status playClip(EditorCtx& e, const AssetID& id);
  errs::Status playEvent(EditorCtx& e, const AssetID& id);
  void stopAudition(EditorCtx& e);
  AssetID playingClip(EditorCtx& e);
  AssetID clipPlaying(EditorCtx& e);
  AssetID eventPlaying(EditorCtx& e);

  // ---- overlays (gizmos.cpp) ----
  void sceneOverlay(const vorn::editor::core::shape::OverlayCtx& c);
  void gameOverlay(const vorn::editor::core::shape::OverlayCtx& c);

  // ---- source inspector and profiler page (inspector.cpp) ----
  void sourceInspector(EditorCtx* e, std::span<const vorn::core::ids::NodeID> nodes,
                       const std::function<void()>& drawDefault);
  void playControls(ui::core::Context& c, Service& s, scene::NodeHandle n);
  void previewControls(ui::core::Context& c, scene::Scene& sc, const AudioSource2D& src);
  void profile(EditorCtx& e);

  // ---- source analysis (analysis.cpp) ----
  void sourceAnalysisUI(EditorCtx& e, const clipView& v);
  errs::Status startSourceAnalysis(EditorCtx& e, const clipView& v);
  void pollSourceAnalysis(EditorCtx& e);
  void cancelSourceAnalysis();
  void closeSourceAnalysis(DocManager* docs, uint32_t docID);

  // ---- working preview (working.cpp) ----
  errs::Status prepareWorkingAudio(EditorCtx& e, Module* m, AssetDoc* d, bool loop);
  void pollWorkingAudio(EditorCtx& e, Module* m);
  void cancelWorkingAudio();
  void closeWorkingAudio(DocManager* docs, uint32_t docID);
};

// The inspector's two buttons on one row, and its progress bar with the time under it.
std::pair<ui::widgets::Rect, ui::widgets::Rect> twoButtons(ui::core::Context& c);
void progress(ui::core::Context& c, bool active, float position, float length);

// ---- functions of the clip editor ---------------------------------------------------

// The audio module as the editor engine's service "audio.mixer"; "the audio output is not
// open" without an engine or an asset loader.
errs::Result<Module*> previewModule(EditorCtx& e, asset::Resolver* loader);
// The module registered as the engine's "audio.mixer" service, or null.
Module* engineModule(EditorCtx& e);

float clipDocumentWaveHeight(float avail, float width, float rowH, float spacing);
std::pair<int64_t, int64_t> loopOf(const clipView& v);
errs::Result<bool> mergeClipSettings(ImportSettings& current, const ImportSettings& before,
                                     const ImportSettings& after);
bool equalClipSetting(bool hasA, const format::vntext::Value* a, bool hasB, const format::vntext::Value* b);
// The five keys the clip editor edits, in the order it considers them.
inline constexpr std::array<std::string_view, 5> kClipKeys = {"loopStart", "loopEnd", "stream", "gain", "bus"};
// The stored "stream" value as the clip editor reads it: "auto", "on", "off" or the text.
std::string streamText(const ImportSettings& s);
std::string busText(const ImportSettings& s);
double gainOf(const ImportSettings& s);
std::string previewPlayLabel(const clipView& v);

// ---- functions of the waveform --------------------------------------------------------

std::pair<int64_t, int64_t> normalizeWindow(int64_t start, int64_t end, int64_t frames);
enum waveAction : uint8_t { wavePanLeft = 0, waveZoomOut = 1, waveZoomIn = 2, wavePanRight = 3 };
std::pair<int64_t, int64_t> adjustAudioWave(int64_t start, int64_t end, int64_t frames, int action);
std::pair<int64_t, bool> audioWaveFrame(int64_t a, int64_t b, float px, float x0, float w);
std::pair<bool, ui::widgets::Rect> audioWaveSelectionRect(int64_t a, int64_t b, int64_t s, int64_t e, float x0, float y0,
                                                          float w, float h);
std::pair<bool, ui::widgets::Rect> stereoWaveRect(int64_t n, int64_t j, int channel, float x0, float y0, float w,
                                                  float h, float peak);
std::string formatWaveSelection(int64_t start, int64_t end, const clipView& v);

// ---- functions of the ruler -----------------------------------------------------------

struct rulerTick {
  double x = 0, time = 0;
};
inline constexpr int kMaxRulerTicks = 32;
// The tick count and the step in seconds.
std::pair<int, double> audioRulerTicks(int64_t a, int64_t b, int64_t rate, double width,
                                       std::array<rulerTick, kMaxRulerTicks>& ticks);
std::string audioRulerLabel(double time, double step);
ui::widgets::Rect drawAudioRuler(ui::core::Context& c, const clipView& v);
std::pair<int64_t, bool> audioResampledFrame(int64_t f, int64_t from, int64_t to);
errs::Error localizeAudioSeekError(const errs::Error& err);

// The type descriptor registered under the name; "schema.unknown_type" when none is.
errs::Result<const schema::TypeDescriptor*> lookup(const schema::Registry* reg, std::string_view name);

// Registers everything of the audio editor part in the hook's order (entry.cpp).
errs::Status registerAudio(vorn::editor::ext::Registry& r, std::shared_ptr<plugin> main);

}  // namespace vorn::modules::audio::editor
