// The audio source's custom inspector (play controls during play, preview controls
// outside it, under the component's ordinary fields) and the profiler's "Audio" page.
#include <algorithm>
#include <cstdio>

#include "vorn/audio/pump/pump.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/audio/editor/parts.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::modules::audio::editor {

namespace wd = vorn::ui::widgets;
using ui::widgets::Rect;

// Adds transport controls under a source's ordinary fields and prints the audio statistics. For a
// single selected node, sourceInspector chooses playControls when the active world has an audio
// service and previewControls otherwise. Both use twoButtons and progress, which take their rows
// from the context's cursor, so the order of the calls is the order on screen. The profiler page
// is independent of the selection and only reads the module's counters.
std::pair<Rect, Rect> twoButtons(ui::core::Context& c) {
  ui::core::Cursor& k = c.Cursor();
  const Rect row = k.Next(k.RowH);
  const float w = (row.W - 4) / 2;
  return {{row.X, row.Y, w, row.H}, {row.X + w + 4, row.Y, w, row.H}};
}

// A length of zero or less means it is unknown: the track stays empty and the text shows the
// position alone.
void progress(ui::core::Context& c, bool active, float position, float length) {
  ui::core::Cursor& k = c.Cursor();
  const Rect track = k.Next(6);
  c.Rect(track, c.Theme.Widget);
  // A position of 1.5 in a length of 6 fills a quarter. The clamp keeps the fill inside the track
  // when the position runs past the end.
  if (length > 0)
    c.Rect({track.X, track.Y, track.W * std::clamp(position / length, 0.0f, 1.0f), track.H},
           active ? c.Theme.Accent : c.Theme.AccentDim);
  char pos[32];
  std::snprintf(pos, sizeof pos, "%.1f s", double(position));
  std::string text = pos;
  if (length > 0)
    text += i18n::Tr("i18n.audio.of_length_s", " of {length} s", {i18n::Real("length", double(length), 1)});
  wd::LabelDim(c, text);
}

void plugin::playControls(ui::core::Context& c, Service& s, scene::NodeHandle n) {
  const auto [play, stop] = twoButtons(c);
  if (wd::ButtonRect(c, c.ID("audio.play"), tr("i18n.audio.play", "Play"), play)) s.PlaySource(n);
  if (wd::ButtonRect(c, c.ID("audio.stop"), tr("i18n.audio.stop", "Stop"), stop)) s.StopSource(n, 0);
  scene::Scene* sc = s.Scene();
  // The source is looked up after the buttons have acted, so no component pointer is held across
  // PlaySource or StopSource. A node without a source keeps its buttons but gets no bar.
  const AudioSource2D* src = sc != nullptr ? scene::Get<AudioSource2D>(*sc, n) : nullptr;
  if (src == nullptr) return;
  progress(c, src->Playing, src->Position, s.SourceLength(n));
}

void plugin::previewControls(ui::core::Context& c, scene::Scene& sc, const AudioSource2D& src) {
  Module* m = module();
  if (m == nullptr) return;
  // A clip takes precedence: when both a clip and an event are set, only the clip's controls
  // appear, and the hint at the end is for sources with an event alone.
  if (!src.Clip.IsZero()) {
    const auto [prev, stop] = twoButtons(c);
    if (wd::ButtonRect(c, c.ID("audio.preview"), tr("i18n.audio.preview", "Preview"), prev))
      if (auto st = m->Preview(sc.Resolver(), src.Clip.ID, src.Loop); !st) notify(st.error());
    if (wd::ButtonRect(c, c.ID("audio.unpreview"), tr("i18n.audio.stop", "Stop"), stop))
      if (auto st = m->StopPreview(); !st) notify(st.error());
    // Fetched for the clip's length. If this fails, the error text takes the place of the bar,
    // while the buttons above have already been drawn.
    auto clipped = m->clipMode(sc.Resolver(), src.Clip.ID, true);
    if (!clipped) {
      wd::LabelWrapped(c, clipped.error().Text(), true);
      return;
    }
    bool live = false;
    float pos = 0;
    // The module reports one previewed clip, so the position is used only if that clip is this
    // source's. The match is by clip, so two sources with the same clip both show it moving.
    if (m->PreviewClip() == src.Clip.ID) std::tie(pos, live) = m->PreviewPosition();
    // A preview that is no longer live shows as 0, not as the place where it stopped.
    if (!live) pos = 0;
    // The result can succeed and still hold null; the length is then 0, which progress treats as
    // unknown.
    progress(c, live, pos, *clipped ? (*clipped)->Seconds : 0);
    return;
  }
  if (!src.Event.IsZero())
    wd::LabelWrapped(c, tr("i18n.audio.events_are_heard_in_play", "Events are heard in Play; Preview plays Clip"),
                     true);
}

void plugin::sourceInspector(EditorCtx* e, std::span<const vorn::core::ids::NodeID> nodes,
                             const std::function<void()>& drawDefault) {
  // The ordinary fields come before any check, so they also appear with several nodes selected or
  // no open document.
  if (drawDefault) drawDefault();
  if (e == nullptr || e->UI == nullptr || e->Docs == nullptr || nodes.size() != 1) return;
  auto* doc = e->Docs->Active();
  scene::Scene* sc = doc != nullptr ? doc->Scene() : nullptr;
  if (sc == nullptr) return;
  const scene::NodeHandle n = sc->Handle(nodes[0]);
  // The return keeps the two sets of controls from appearing together. A world without an audio
  // service falls through to the preview controls.
  if (engine::World* w = e->Docs->ActiveWorld())
    if (Service* s = Service::Of(w)) return playControls(*e->UI, *s, n);
  if (const AudioSource2D* src = scene::Get<AudioSource2D>(*sc, n)) previewControls(*e->UI, *sc, *src);
}

void plugin::profile(EditorCtx& e) {
  if (e.UI == nullptr) return;
  ui::core::Context& c = *e.UI;
  Module* m = module();
  // A missing module and a missing mixer are reported alike, and none of the calls below is
  // reached.
  if (m == nullptr || m->Mixer() == nullptr) {
    wd::LabelWrapped(c, tr("i18n.audio.the_audio_output_is_not", "The audio output is not open"), true);
    return;
  }
  // Taken once as a copy, so the labels that use it all show the same reading.
  const auto s = m->Stats();
  const auto& n = m->Counts();
  const auto spec = m->Spec();
  // Stays 0 when there are no documents, no active world or no audio service, so the label can
  // show voices overall and none in this world.
  int64_t world = 0;
  if (e.Docs != nullptr)
    if (engine::World* w = e.Docs->ActiveWorld())
      if (Service* sv = Service::Of(w)) world = sv->Voices();
  wd::Label(c, i18n::Tr("i18n.audio.stats.output", "Output {rate} Hz, {frames} frames per block",
                        {i18n::Int("rate", spec.SampleRate), i18n::Int("frames", spec.Frames)}));
  wd::Label(c, i18n::Tr("i18n.audio.stats.voices", "Voices {all}, in this world {world}",
                        {i18n::Int("all", s.Voices), i18n::Int("world", world)}));
  // The division by 1e6 turns nanoseconds into milliseconds: 1500000 is shown as 1.50.
  wd::Label(c, i18n::Tr("i18n.audio.stats.mix", "Mix {max} ms max, {avg} ms average",
                        {i18n::Real("max", double(s.MixMax) / 1e6, 2), i18n::Real("avg", double(s.MixAvg) / 1e6, 2)}));
  wd::Label(c, i18n::Tr("i18n.audio.stats.underruns", "Underruns {underruns}, dropped commands {dropped}, blocks {blocks}",
                        {i18n::Int("underruns", int64_t(s.Underruns)), i18n::Int("dropped", int64_t(s.Dropped)),
                         i18n::Int("blocks", int64_t(s.Blocks))}));
  wd::Label(c, i18n::Tr("i18n.audio.stats.voices_end",
                        "Finished {finished}, stolen {stolen}, rejected {rejected}, starved {starved}",
                        {i18n::Int("finished", int64_t(n.Finished)), i18n::Int("stolen", int64_t(n.Stolen)),
                         i18n::Int("rejected", int64_t(n.Rejected)), i18n::Int("starved", int64_t(n.Starved))}));
}

}  // namespace vorn::modules::audio::editor
