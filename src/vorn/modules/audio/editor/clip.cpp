// The audio clip editor: the view built each frame, the inline and document presentations,
// the import fields, the loop commit and the writes into the clip's metadata text with
// their check against changes made elsewhere, the transport and the history row.
#include <algorithm>
#include <cmath>

#include "vorn/asset/artifacts.hpp"
#include "vorn/asset/loader/loader.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/audio/editor/parts.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::modules::audio::editor {

namespace wd = vorn::ui::widgets;
namespace vt = vorn::format::vntext;
using ui::widgets::Rect;

// Draws and edits one audio clip at a time. Each frame the clip's metadata text is parsed into a
// view, and the inline or document layout draws the wave, transport and import fields from that
// view. An edit is a pair of settings, before and after: the write parses the text again, merges
// only the keys that differ and refuses those changed elsewhere in the meantime. State that
// outlives a frame, such as drags, scroll and the loop switch, is kept in clip and starts afresh
// when another asset is shown.
std::string tr(std::string_view key, std::string_view en) { return i18n::Tr(key, en); }

// Null without an engine or without a registered audio.mixer service, so callers have to check.
Module* engineModule(EditorCtx& e) {
  if (e.Engine == nullptr) return nullptr;
  auto v = e.Engine->ServiceAny("audio.mixer");
  return v ? v->Ptr<Module>() : nullptr;
}

// A missing loader gives the same error as a missing module, and the module is then not even
// looked up.
errs::Result<Module*> previewModule(EditorCtx& e, asset::Resolver* loader) {
  Module* m = loader != nullptr ? engineModule(e) : nullptr;
  if (m == nullptr) return std::unexpected(errs::Plain("the audio output is not open"));
  return m;
}

// A resolver set on the plug-in wins over the editor's runtime. The result is null when there is
// neither.
asset::Resolver* plugin::loader() const {
  if (resolver != nullptr) return resolver;
  return ed != nullptr ? static_cast<asset::Resolver*>(ed->Runtime) : nullptr;
}

// An empty error is ignored, so a caller can pass its result on without testing for success first.
void plugin::notify(const errs::Error& e) const {
  if (ed != nullptr && e) ed->Notify(vorn::editor::core::context::Level(2), e.Text());
}

// Asks the active document's world, where engineModule asks the engine. A module once found is
// kept in mod, while a miss is looked up again on the next call.
Module* plugin::module() {
  if (mod != nullptr) return mod;
  if (ed == nullptr || ed->Docs == nullptr) return nullptr;
  engine::World* w = ed->Docs->ActiveWorld();
  if (w == nullptr) return nullptr;
  if (auto v = w->ServiceAny("audio.mixer"))
    if (Module* m = v->Ptr<Module>()) mod = m;
  return mod;
}

// ---- settings -----------------------------------------------------------------------------

std::string streamText(const ImportSettings& s) {
  // A missing key or an unexpected kind reads as auto. A boolean maps to the words the buttons
  // use, so true and on select the same button.
  const vt::Value* v = s.Get("stream");
  if (v == nullptr) return "auto";
  if (v->Kind() == vt::KindBool) return v->Bool() ? "on" : "off";
  if (v->Kind() == vt::KindString) return std::string(v->Str());
  if (v->Kind() == vt::KindIdent) return std::string(v->Ident());
  return "auto";
}

// Takes a quoted string or a bare identifier and falls back to sfx. The name is not checked
// against the known buses here.
std::string busText(const ImportSettings& s) {
  const vt::Value* v = s.Get("bus");
  if (v != nullptr && v->Kind() == vt::KindString) return std::string(v->Str());
  if (v != nullptr && v->Kind() == vt::KindIdent) return std::string(v->Ident());
  return "sfx";
}

// The stored number is returned without limits; the range of 0 to 4 is applied only to edits in
// importFields.
double gainOf(const ImportSettings& s) {
  const vt::Value* v = s.Get("gain");
  if (v != nullptr && (v->Kind() == vt::KindInt || v->Kind() == vt::KindFloat)) return v->AsFloat();
  return 1;
}

// Compares by numeric value across kinds, so 1 rewritten as 1.0 does not count as a change. Two
// absent settings are equal, while an absent and a present one differ.
bool equalClipSetting(bool hasA, const vt::Value* a, bool hasB, const vt::Value* b) {
  if (hasA != hasB) return false;
  if (!hasA) return true;
  if (a == nullptr || b == nullptr) return a == b;
  auto intFloat = [](const vt::Value& i, const vt::Value& f) {
    // Past kMaxExactFrame an integer could be rounded on its way to double and match a
    // neighbouring value, so such a mixed pair counts as different.
    return i.Int() >= -kMaxExactFrame && i.Int() <= kMaxExactFrame && double(i.Int()) == f.Float();
  };
  if (a->Kind() == vt::KindInt && b->Kind() == vt::KindFloat) return intFloat(*a, *b);
  if (a->Kind() == vt::KindFloat && b->Kind() == vt::KindInt) return intFloat(*b, *a);
  if (a->Kind() == vt::KindFloat && b->Kind() == vt::KindFloat) return a->Float() == b->Float();
  return *a == *b;
}

namespace {
bool clipKeyEqual(const ImportSettings& x, const ImportSettings& y, std::string_view key) {
  const vt::Value* a = x.Get(key);
  const vt::Value* b = y.Get(key);
  return equalClipSetting(a != nullptr, a, b != nullptr, b);
}
errs::Error clipSettingChanged() {
  return errs::Plain(
      tr("editor.audio.setting_changed", "This audio setting changed in another view. Review it before editing again."));
}
}  // namespace

// A three-way merge: the keys that differ between before and after are the edit, and it is refused
// if current has moved away from before on one of them. With gain 1 edited to 2 while the bus was
// changed elsewhere, the result has gain 2 and the new bus. The checks finish before the first Set
// or Delete, so a refusal leaves current as it was.
errs::Result<bool> mergeClipSettings(ImportSettings& current, const ImportSettings& before,
                                     const ImportSettings& after) {
  std::array<bool, kClipKeys.size()> changed{};
  bool loop = false, any = false;
  for (size_t i = 0; i < kClipKeys.size(); ++i) {
    if (clipKeyEqual(before, after, kClipKeys[i])) continue;
    if (!clipKeyEqual(before, current, kClipKeys[i])) return std::unexpected(clipSettingChanged());
    changed[i] = any = true;
    // An index below 2 stands for a loop key, so the order of kClipKeys matters here.
    loop = loop || i < 2;
  }
  // A loop edit never lands on a loop half that was changed elsewhere.
  if (loop && (!clipKeyEqual(before, current, "loopStart") || !clipKeyEqual(before, current, "loopEnd")))
    return std::unexpected(clipSettingChanged());
  for (size_t i = 0; i < kClipKeys.size(); ++i) {
    if (!changed[i]) continue;
    // A key missing from after was removed by the edit, so it is deleted from current as well.
    if (const vt::Value* v = after.Get(kClipKeys[i]))
      current.Set(kClipKeys[i], v->Clone());
    else
      current.Delete(kClipKeys[i]);
  }
  // False tells the caller that the edit changed nothing and the text can stay as it is.
  return any;
}

// The loop in frames: the settings first, then the clip's own loop points for a key that is
// missing or negative. A range that is empty, reversed or past the end becomes the whole clip.
// With 48000 frames, a loop of 1000 to 50000 gives {0, 48000}.
std::pair<int64_t, int64_t> loopOf(const clipView& v) {
  auto read = [&](std::string_view key, int64_t def) {
    const vt::Value* x = v.settings.Get(key);
    if (x == nullptr) return def;
    if (x->Kind() == vt::KindInt) return x->Int() >= 0 ? x->Int() : def;
    // NaN fails this comparison too and takes the default.
    if (x->Kind() == vt::KindFloat) return x->Float() >= 0 ? x->AsInt() : def;
    return def;
  };
  const int64_t s = read("loopStart", v.loopStart), e = read("loopEnd", v.loopEnd);
  if (s >= e || e > v.frames) return {0, v.frames};
  return {s, e};
}

// Gives the wave the height left after a number of rows kept for the other controls, within 72 to
// 260. With avail 500, width 400, rows of 20 and spacing 4, that is 500 - 15 * 24 = 140. At width
// 200 it keeps 20 rows, and the remaining 20 is raised to 72.
float clipDocumentWaveHeight(float avail, float width, float rowH, float spacing) {
  // Bad sizes are caught first because std::clamp would let a NaN through.
  if (!std::isfinite(avail) || !std::isfinite(width) || !std::isfinite(rowH) || !std::isfinite(spacing) ||
      avail <= 0 || rowH <= 0 || spacing < 0)
    return 72;
  const float k = width < 220 ? 20 : 15;
  return std::clamp(avail - k * (rowH + spacing), 72.0f, 260.0f);
}

// The states are tested in the same order as in the button's handler in transport, so the label
// names what a click will do.
std::string previewPlayLabel(const clipView& v) {
  if (v.preparing) return tr("editor.audio.preview_cancel", "Cancel");
  if (!v.playing) return tr("i18n.audio.play", "Play");
  if (v.paused) return tr("i18n.audio.resume", "Resume");
  return tr("i18n.audio.pause", "Pause");
}

// ---- writes -------------------------------------------------------------------------------

void plugin::write(EditorCtx& e, const ImportSettings& before, const ImportSettings& after) {
  auto d = e.DocumentForAsset(clip.id);
  if (!d) return notify(d.error());
  auto* md = (*d)->Metadata;
  if (md == nullptr || md->ReadOnly || md->Conflict || md->Code == nullptr)
    return notify(errs::Plain("resolve the audio metadata conflict before editing"));
  // Parsed from the text as it is now, not taken from the view, which may be older. This gives the
  // merge its current side.
  auto meta = asset::ParseSourceMeta(md->Code->Bytes(), md->Path);
  if (!meta) return notify(meta.error());
  auto changed = mergeClipSettings(meta->Settings, before, after);
  if (!changed) return notify(changed.error());
  // Only the merged settings differ in what is written back; the rest of the metadata is as just
  // parsed.
  if (*changed) md->Code->ReplaceSnapshot(asset::MarshalSourceMeta(*meta), false);
}

// Ends a loop drag. The drag state is taken out of clip before any return, so a refused write does
// not leave the drag active.
void plugin::commitLoop(EditorCtx& e, const clipView& v) {
  const int64_t s = clip.start, en = clip.end;
  std::optional<ImportSettings> copy = std::move(clip.loopSettings);
  // An optional that was moved from still holds a value, so it has to be reset explicitly.
  clip.loopSettings.reset();
  clip.drag = -1;
  // Without captured settings there is nothing to compare against, and a range equal to the
  // current loop needs no write.
  if (!copy || std::pair{s, en} == loopOf(v)) return;
  ImportSettings after = copy->Clone();
  // Both halves are set even if only one was dragged; the merge skips a half that equals its old
  // value.
  after.Set("loopStart", vt::Int(s));
  after.Set("loopEnd", vt::Int(en));
  write(e, *copy, after);
}

// ---- the view -----------------------------------------------------------------------------

void plugin::clipInspector(EditorCtx& e, const AssetID& id) { clipInspectorView(e, id, false, 0, 0, 0, 0); }

void plugin::clipInspectorView(EditorCtx& e, const AssetID& id, bool document, float x, float y, float w, float h) {
  if (e.UI == nullptr) return;
  ui::core::Context& c = *e.UI;
  Module* m = engineModule(e);
  if (m == nullptr || e.Pipeline == nullptr || loader() == nullptr) {
    clip.bindWaveSource(e.Docs, nullptr);
    wd::LabelWrapped(c, tr("i18n.audio.the_audio_output_is_not", "The audio output is not open"), true);
    return;
  }
  // Taken before the asset is looked at, so a failed seek is reported whichever clip is shown.
  if (errs::Error se = m->TakePreviewStreamSeekError()) notify(localizeAudioSeekError(se));
  // Another asset starts with fresh edit state, so a drag or scroll position does not carry over
  // to it.
  if (id != clip.id) {
    clip = clipEdit{};
    clip.id = id;
  }
  auto d = e.DocumentForAsset(id);
  if (!d || (*d)->Metadata == nullptr || (*d)->Metadata->Code == nullptr) {
    clip.bindWaveSource(e.Docs, nullptr);
    wd::LabelWrapped(c, tr("i18n.audio.the_sound_is_not_imported", "The sound is not imported yet"), true);
    return;
  }
  // Read from the open document's text, so edits not yet saved are shown too.
  auto meta = asset::ParseSourceMeta((*d)->Metadata->Code->Bytes(), (*d)->Metadata->Path);
  if (!meta) {
    wd::LabelWrapped(c, meta.error().Text(), true);
    return;
  }
  auto cl = m->Clip(loader(), id);
  if (!cl) {
    clip.bindWaveSource(e.Docs, nullptr);
    wd::LabelWrapped(c, cl.error().Text(), true);
    return;
  }
  clip.bindWaveSource(e.Docs, *cl);
  // This refers to the member, so the values filled in here stay readable after the frame.
  clipView& v = view;
  v.id = id;
  v.clip = *cl;
  v.format = (*cl)->Format;
  v.rate = (*cl)->Rate;
  v.channels = (*cl)->Channels;
  v.frames = (*cl)->Frames;
  v.seconds = (*cl)->Seconds;
  v.loopStart = (*cl)->LoopStart;
  v.loopEnd = (*cl)->LoopEnd;
  v.settings = std::move(meta->Settings);
  auto [path, known] = e.Pipeline->PathOf(id);
  v.path = known ? path : std::string();
  clipPeaks(e, v, document);
  // The member still holds the last frame's playback state, so it is cleared before the module is
  // asked. The preparing flag is set again later, in transport.
  v.position = 0;
  v.playing = v.paused = v.preparing = false;
  // The module has a single preview, so the position is taken only when that preview is this clip.
  if (m->PreviewClip() == id) {
    auto [pos, live] = m->PreviewPosition();
    v.playing = live;
    if (live) {
      v.position = pos;
      v.paused = m->PreviewPaused();
    }
  }
  // Puts the asset into the widget IDs, so widgets of different clips do not share state.
  c.PushID("clip/" + id.String());
  clip.cancelStaleWaveCapture(c);
  if (document)
    drawClipDocument(e, m, x, y, w, h, v);
  else
    drawClip(e, m, v);
  c.PopID();
}

namespace {
std::string clipInfoLine(const clipView& v) {
  char secs[32];
  std::snprintf(secs, sizeof secs, "%.1f", double(v.seconds));
  const std::string fmt = v.format == asset::AudioVorbis ? tr("i18n.audio.ogg_vorbis", "Ogg Vorbis") : "WAV";
  return fmt + ", " + std::to_string(v.rate) + " Hz, " + (v.channels == 1 ? "mono" : "stereo") + ", " + secs + " s";
}
}  // namespace

// The inline layout adds no scroll region or ruler of its own and keeps the wave 72 high. It draws
// the history row, where the document layout draws only the conflict notice.
void plugin::drawClip(EditorCtx& e, Module* m, clipView& v) {
  ui::core::Context& c = *e.UI;
  if (!v.path.empty()) wd::LabelDim(c, v.path);
  wd::Label(c, clipInfoLine(v));
  drawWave(e, 72, v);
  transport(e, m, v);
  importFields(e, v.settings, v);
  history(e);
}

// Lays out a column that scrolls by hand: the content is drawn shifted up by docScroll, then its
// height is measured into docContent for the next frame. The width comes from the cursor, not from
// the arguments.
void plugin::drawClipDocument(EditorCtx& e, Module* m, float x, float y, float w, float h, clipView& v) {
  (void)x;
  (void)w;
  ui::core::Context& c = *e.UI;
  ui::core::Cursor& k = c.Cursor();
  const auto& th = c.Theme;
  // Reaches from the cursor to the bottom edge y + h, so whatever was drawn above shortens it.
  const Rect region{k.X, k.Y, std::max(0.0f, k.W), std::max(0.0f, y + h - k.Y)};
  if (!v.windowed) clip.navigating = false;
  // The wheel is ignored during a loop drag, a selection or wave navigation, so the content does
  // not slide away under the pointer.
  if (clip.drag < 0 && !clip.selecting && !clip.navigating && c.Hit(region)) {
    const auto s = c.Scroll();
    // With a RowHeight of 20, one line of wheel movement scrolls by 60.
    clip.docScroll -= 3 * th.RowHeight * s.Lines.Y + 10 * s.Pixels.Y;
  }
  // Limited by the height measured last frame, since this frame's content has not been drawn yet.
  clip.docScroll = std::clamp(clip.docScroll, 0.0f, std::max(0.0f, clip.docContent - region.H));
  const float savedW = k.W;
  k.Y -= clip.docScroll;
  if (clip.docContent > region.H) k.W = std::max(0.0f, k.W - th.ScrollbarW);
  const float fullW = k.W;
  c.PushClip(region);
  k.W = std::min(fullW, 900.0f);
  wd::LabelWrapped(c, clipInfoLine(v), false);
  if (v.windowed) {
    waveNavigation(e, v);
    const Rect rr = drawAudioRuler(c, v);
    seekRuler(c, m, rr, v);
  }
  drawWave(e, clipDocumentWaveHeight(region.H, fullW, k.RowH, k.Space), v);
  if (v.windowed || v.wholeSelect) waveSelectionLabel(c, v);
  k.W = std::min(fullW, 440.0f);
  sourceAnalysisUI(e, v);
  transport(e, m, v);
  importFields(e, v.settings, v);
  metadataConflict(e);
  // Adding docScroll back makes the height independent of the scroll position. With region.Y 100,
  // docScroll 50 and the cursor ending at 650, the content is 600 high.
  clip.docContent = std::max(0.0f, k.Y + clip.docScroll - region.Y);
  // Limited again with the fresh height, so content that has become shorter is not left scrolled
  // past its end. A NaN goes back to 0.
  clip.docScroll = std::isnan(clip.docScroll) || clip.docScroll < 0
                       ? 0.0f
                       : std::min(clip.docScroll, std::max(0.0f, clip.docContent - region.H));
  k.W = savedW;
  c.PopClip();
  // Puts the cursor at the region's bottom, so what the caller draws next does not depend on the
  // content's height or scroll.
  k.Y = region.Y + region.H;
  wd::ScrollBar(c, c.ID("document-scrollbar"), clip.docScroll, clip.docScrollBar,
                {region.X + region.W - th.ScrollbarW, region.Y, th.ScrollbarW, region.H}, clip.docContent, region.H);
}

// ---- import fields ------------------------------------------------------------------------

void plugin::importFields(EditorCtx& e, const ImportSettings& settings, clipView& v) {
  (void)v;
  ui::core::Context& c = *e.UI;
  wd::LabelDim(c, tr("i18n.audio.import", "Import"));
  {
    static constexpr std::array<std::string_view, 3> values = {"auto", "on", "off"};
    const std::array<std::string, 3> labels = {tr("i18n.audio.stream_auto", "Auto"), tr("i18n.audio.stream_on", "On"),
                                               tr("i18n.audio.stream_off", "Off")};
    const auto [lr, vr] = wd::FieldRects(c, tr("i18n.audio.stream", "Stream"));
    // Three equal buttons with two gaps of 4: a width of 128 gives 40 each.
    const float bw = std::max(0.0f, (vr.W - 8) / 3);
    const std::string cur = streamText(settings);
    c.PushID("stream");
    for (size_t i = 0; i < values.size(); ++i) {
      // The button toggles only this copy. The stored choice changes through write, and pressing
      // the current choice again writes nothing.
      bool on = cur == values[i];
      if (wd::ToggleButton(c, c.IDInt(int64_t(i)), labels[i], &on, {vr.X + float(i) * (bw + 4), vr.Y, bw, vr.H}) &&
          cur != values[i]) {
        ImportSettings after = settings.Clone();
        after.Set("stream", vt::Ident(values[i]));
        write(e, settings, after);
      }
    }
    c.PopID();
  }
  {
    const auto [lr, vr] = wd::FieldRects(c, tr("i18n.audio.gain", "Gain"));
    // During a drag the pending value is shown, because the settings still hold the committed one.
    double g = clip.gainOn ? clip.gain : gainOf(settings);
    wd::NumberOpts o;
    o.Speed = 0.01;
    o.Decimals = 2;
    const wd::Edit ed = wd::DragNumber(c, c.ID("gain"), g, vr.X, vr.Y, vr.W, vr.H, o);
    if (ed.Changed) {
      // Captured at the first change and used as the before side, so a gain changed elsewhere
      // during the drag makes the write fail instead of being overwritten.
      if (!clip.gainSettings) clip.gainSettings = settings.Clone();
      clip.gain = std::clamp(g, 0.0, 4.0);
      clip.gainOn = true;
    }
    if (ed.Ended) {
      clip.gainOn = false;
      std::optional<ImportSettings> copy = std::move(clip.gainSettings);
      clip.gainSettings.reset();
      // A drag that ends on the stored gain writes nothing.
      if (copy && gainOf(settings) != clip.gain) {
        ImportSettings after = copy->Clone();
        after.Set("gain", vt::Float64(clip.gain));
        write(e, *copy, after);
      }
    }
  }
  {
    // BusNames[0] is not offered, so combo index 0 means BusNames[1].
    static constexpr std::array<std::string_view, kBuses - 1> buses = {BusNames[1], BusNames[2], BusNames[3],
                                                                       BusNames[4], BusNames[5]};
    const auto [lr, vr] = wd::FieldRects(c, tr("i18n.audio.bus", "Bus"));
    const std::string cur = busText(settings);
    // Stays -1 when the stored bus is not among the choices, and then no write happens until one
    // is picked.
    int index = -1;
    for (size_t i = 0; i < buses.size(); ++i)
      if (buses[i] == cur) index = int(i);
    if (wd::Combo(c, c.ID("bus"), &index, buses, false, vr) && index >= 0 && size_t(index) < buses.size() &&
        buses[size_t(index)] != cur) {
      ImportSettings after = settings.Clone();
      after.Set("bus", vt::Ident(buses[size_t(index)]));
      write(e, settings, after);
    }
  }
}

// ---- transport ----------------------------------------------------------------------------

void plugin::transport(EditorCtx& e, Module* m, clipView& v) {
  ui::core::Context& c = *e.UI;
  ui::core::Cursor& k = c.Cursor();
  const auto& th = c.Theme;
  // The working audio and the audition record are used through owner(), while the loop switch and
  // the view are this object's own.
  plugin& o = owner();
  // Polled before the preparing flag is read, so the label and status below use the state after
  // the poll.
  o.pollWorkingAudio(e, m);
  v.preparing = o.workingAudio.preparing(v.id) != nullptr;

  const float rowW = std::max(0.0f, k.W), rowH = k.RowH;
  float widest = 0;
  // The button takes the width of its widest label, so Stop and Loop do not shift when the state
  // changes.
  for (const std::string& l : {tr("i18n.audio.play", "Play"), tr("i18n.audio.pause", "Pause"),
                               tr("i18n.audio.resume", "Resume"), tr("editor.audio.preview_cancel", "Cancel")})
    widest = std::max(widest, c.TextSize(l).X);
  const float playW = std::min(widest + 2 * th.Padding, rowW);
  const std::string label = previewPlayLabel(v);
  const float room = playW - 2 * th.Padding;
  std::string shown = c.TextSize(label).X <= room ? label : wd::Elide(c, label, room);
  // If even the shortened label does not fit, the button is left blank; the tooltip still gives
  // the full text.
  if (c.TextSize(shown).X > room) shown.clear();
  const Rect play{k.X, k.Y, playW, rowH};
  const auto playID = c.ID("play");
  if (wd::ButtonRect(c, playID, shown, play) && m != nullptr) {
    if (v.preparing) {
      o.cancelWorkingAudio();
    } else if (v.playing) {
      o.cancelWorkingAudio();
      if (auto st = m->SetPreviewPaused(!v.paused); !st) notify(st.error());
    } else {
      AssetDoc* d = e.Docs != nullptr ? e.Docs->AssetDoc(v.id) : nullptr;
      // Unsaved metadata takes the prepare path, which a second click cancels while it runs.
      // Otherwise the clip is previewed directly.
      if (d != nullptr && d->Metadata != nullptr && d->Metadata->Dirty()) {
        if (auto st = o.prepareWorkingAudio(e, m, d, clip.loop); !st) notify(st.error());
      } else {
        o.cancelWorkingAudio();
        auto st = m->Preview(loader(), v.id, clip.loop);
        const errs::Error err = st ? errs::Error{} : localizeAudioSeekError(st.error());
        // Follows the rule of playClip: the event record goes when the start succeeds or when no
        // preview is left.
        if (!err || m->PreviewClip().IsZero()) o.aud = {};
        notify(err);
      }
    }
  }
  wd::TooltipAfter(c, playID, label, 0.5);

  float rx = play.X + play.W + 4, ry = k.Y;
  // Places a button after the previous one or wraps it to a new row. In a row of 200 with a play
  // button of 120, the next starts at 124; at 90 wide it would end at 214, so it wraps.
  auto place = [&](float bw) {
    if (rx + bw > k.X + rowW) {
      rx = k.X;
      ry += rowH + k.Space;
    }
    const Rect r{rx, ry, bw, rowH};
    rx += bw + 4;
    return r;
  };
  const std::string stop = tr("i18n.audio.stop", "Stop");
  const Rect stopR = place(std::min(c.TextSize(stop).X + 2 * th.Padding, rowW));
  const auto stopID = c.ID("stop");
  if (wd::ButtonRect(c, stopID, stop, stopR)) {
    o.cancelWorkingAudio();
    if (m != nullptr)
      if (auto st = m->StopPreview(); !st) notify(st.error());
  }
  wd::TooltipAfter(c, stopID, stop, 0.5);
  const std::string loopL = tr("i18n.audio.loop", "Loop");
  const Rect loopR = place(std::min(c.TextSize(loopL).X + 2 * th.Padding, rowW));
  const auto loopID = c.ID("loop-toggle");
  // The job being prepared was given the former loop value, so flipping the switch cancels it.
  if (wd::ToggleButton(c, loopID, loopL, &clip.loop, loopR) && v.preparing) o.cancelWorkingAudio();
  wd::TooltipAfter(c, loopID, loopL, 0.5);
  // Moves below the last row used, which may be a wrapped one.
  k.Y = ry + rowH + k.Space;

  std::string status;
  if (v.preparing) {
    status = tr("editor.audio.preview_preparing", "Preparing preview...");
  } else if (v.playing && m != nullptr && m->PreviewStreamSeekPending()) {
    status = tr("i18n.audio.seek_preparing", "Seeking preview...");
  } else {
    status = i18n::Tr("i18n.audio.position_s_of_seconds_s", "{position} s of {seconds} s",
                      {i18n::Real("position", double(v.playing ? v.position : 0), 1),
                       i18n::Real("seconds", double(v.seconds), 1)});
  }
  wd::LabelWrapped(c, status, true);
}

// ---- history and conflicts ----------------------------------------------------------------

void plugin::history(EditorCtx& e) {
  auto d = e.DocumentForAsset(clip.id);
  if (!d || (*d)->Metadata == nullptr) return;
  ui::core::Context& c = *e.UI;
  ui::core::Cursor& k = c.Cursor();
  const float bw = (k.W - 4) / 2;
  const Rect row = k.Next(k.RowH);
  if (wd::ButtonRect(c, c.ID("undo"), tr("i18n.audio.undo", "Undo"), {row.X, row.Y, bw, row.H}))
    if (auto st = e.UndoAsset(*d); !st) notify(st.error());
  if (wd::ButtonRect(c, c.ID("redo"), tr("i18n.audio.redo", "Redo"), {row.X + bw + 4, row.Y, bw, row.H}))
    if (auto st = e.RedoAsset(*d); !st) notify(st.error());
  metadataConflict(e);
  // Offered only while the document has unsaved changes, and drawn after the conflict notice.
  if ((*d)->Dirty() && wd::Button(c, tr("editor.document.save_metadata", "Save Metadata")))
    if (auto st = e.SaveAsset(*d); !st) notify(st.error());
}

// Used by both layouts. While Conflict is set, write refuses edits, so the notice explains the
// block and offers the two choices.
void plugin::metadataConflict(EditorCtx& e) {
  if (e.Docs == nullptr) return;
  AssetDoc* d = e.Docs->AssetDoc(clip.id);
  if (d == nullptr || d->Metadata == nullptr || !d->Metadata->Conflict) return;
  ui::core::Context& c = *e.UI;
  wd::LabelWrapped(c,
                   tr("editor.document.metadata_conflict",
                      "Metadata changed on disk. Reload it or explicitly keep your changes before saving."),
                   true);
  if (wd::Button(c, tr("editor.scripteditor.reload", "Reload")))
    if (auto st = e.Docs->ReloadScript(d->Metadata); !st) notify(st.error());
  if (wd::Button(c, tr("editor.scripteditor.keep_mine", "Keep mine"))) e.Docs->KeepScript(d->Metadata);
}

}  // namespace vorn::modules::audio::editor
