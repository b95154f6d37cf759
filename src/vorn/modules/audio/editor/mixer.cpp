// The "Audio Mixer" panel: a strip per bus with its meter and falling peak marker, the
// volume fader, mute and solo, under a header with the live statistics and the "Reset
// Session" and "Save to Profile" buttons. It edits the audio module's session layer.
#include <algorithm>
#include <cmath>

#include "vorn/audio/mix/mixer.hpp"
#include "vorn/audio/pump/pump.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/audio/editor/mixer.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::modules::audio::editor {

namespace wd = vorn::ui::widgets;
using ui::widgets::Rect;

// Draws the mixer from the module's current state each frame and writes changes straight back to
// it. Draw works out the frame time, then runs the header and one strip per bus, and each strip
// ends with its fader. The panel itself keeps only display state: the last frame's time, the peak
// markers, the header text and the percentage labels. Meters use a decibel scale in which -60 dB
// maps to 0 and 0 dB to 1, so an amplitude of 0.1, or -20 dB, fills two thirds; zero, negative and
// NaN inputs give 0.
float level(float x) {
  if (!(x > 0)) return 0;
  return std::clamp((20 * std::log10(x) + 60) / 60, 0.0f, 1.0f);
}

std::shared_ptr<mixerPanel> newMixer(plugin* p) {
  auto m = std::make_shared<mixerPanel>();
  m->p = p;
  // All 101 labels are built once, so strip can index them by whole percent without formatting
  // text on every frame.
  for (int i = 0; i <= 100; ++i) m->pct[size_t(i)] = std::to_string(i) + "%";
  return m;
}

std::string mixerPanel::Title() const { return tr("i18n.audio.mixer.title", "Audio Mixer"); }

void mixerPanel::Draw(vorn::editor::core::services::Frame& f, vorn::editor::core::workspace::Rect r) {
  if (f.UI == nullptr || p == nullptr) return;
  ui::core::Context& c = *f.UI;
  Module* m = p->module();
  if (m == nullptr || m->Mixer() == nullptr) {
    wd::LabelWrapped(c, tr("i18n.audio.the_audio_output_is_not", "The audio output is not open"), true);
    return;
  }
  // The first frame has no predecessor and counts as 0 seconds, so the peak markers do not fall.
  // The time is stored only after this subtraction.
  const double dt = last > 0 ? f.Now - last : 0;
  last = f.Now;
  header(c, *m);
  ui::core::Cursor& k = c.Cursor();
  const float pad = c.Theme.Padding;
  // The header has already moved the cursor, so this is the height left beneath it. Under 100 the
  // strips are left out.
  const float avail = r.Y + r.H - k.Y - pad;
  if (avail < 100) return;
  const float top = k.Y;
  c.PushClip({r.X + pad, top, r.W - 2 * pad, avail});
  // Strips are 84 wide at steps of 90, and those after the first are shifted by 6 more. Offsets
  // are therefore 0, 96 and 186, which sets bus 0 apart from the rest.
  for (int64_t i = 0; i < kBuses; ++i)
    strip(c, *m, i, {r.X + pad + 90 * float(i) + (i > 0 ? 6.0f : 0.0f), top, 84, avail}, float(dt));
  c.PopClip();
  // The strips are placed by hand, so the cursor has to be moved past them here.
  k.Y = top + avail;
}

void mixerPanel::header(ui::core::Context& c, Module& m) {
  const auto s = m.Stats();
  // The text is rebuilt only when a number in it changes; the empty test covers the first draw.
  if (stats.empty() || s.Voices != voices || int64_t(s.Underruns) != under) {
    stats = i18n::Tr("i18n.audio.mixer_stats", "Voices {voices}   Underruns {underruns}",
                     {i18n::Int("voices", s.Voices), i18n::Int("underruns", int64_t(s.Underruns))});
    voices = s.Voices;
    under = int64_t(s.Underruns);
  }
  ui::core::Cursor& k = c.Cursor();
  const Rect row = k.Next(k.RowH);
  c.Text(stats, row.X, c.TextY(row), c.Theme.TextDim);
  // The buttons are laid out from the right edge: in a row 400 wide, Save starts at 280 and Reset
  // at 156, with a gap of 4 between them.
  const Rect save{row.X + row.W - 120, row.Y, 120, row.H};
  const Rect reset{save.X - 4 - 120, row.Y, 120, row.H};
  if (wd::ButtonRect(c, c.ID("reset"), tr("i18n.audio.reset_session", "Reset Session"), reset)) m.ResetSession();
  if (wd::ButtonRect(c, c.ID("save"), tr("i18n.audio.save_to_profile", "Save to Profile"), save)) {
    if (auto st = m.SaveSession(); !st)
      p->notify(st.error());
    else if (p->ed != nullptr)
      p->ed->Notify(vorn::editor::core::context::LevelInfo,
                    tr("i18n.audio.bus_volumes_saved", "Bus volumes saved to the user settings"));
  }
}

namespace {
// The fraction comes from level, so the limits of 0.8 and 0.95 correspond to -12 dB and -3 dB.
ui::theme::Color meterColour(float fraction) {
  if (fraction > 0.95f) return {0.95f, 0.40f, 0.35f, 1};
  if (fraction > 0.8f) return {0.95f, 0.80f, 0.30f, 1};
  return {0.35f, 0.80f, 0.45f, 1};
}
}  // namespace

void mixerPanel::strip(ui::core::Context& c, Module& m, int64_t b, Rect r, float dt) {
  const auto& th = c.Theme;
  const float L = th.RowHeight;
  c.Box(r, th.Radius.Button, th.Widget, b == 0 ? th.AccentDim : th.Border);
  c.TextIn(BusDisplay[size_t(b)], ui::core::AlignCenter, {r.X, r.Y + 2, r.W, L}, th.Text);
  const float yb = r.Y + r.H - L - 4;
  const float M = (r.W - 12) / 2;
  bool muted = m.BusMuted(b);
  // Mute, solo and fader all number their widgets by bus. The pushed name keeps the three
  // identifiers of one bus distinct.
  c.PushID("mute");
  const auto muteID = c.IDInt(b);
  c.PopID();
  if (wd::ToggleButton(c, muteID, "M", &muted, {r.X + 4, yb, M, L})) m.SetBusMuted(b, muted);
  // Bus 0 has no solo button, and its border colour differs as well.
  if (b != 0) {
    bool solo = m.BusSolo(b);
    c.PushID("solo");
    const auto soloID = c.IDInt(b);
    c.PopID();
    if (wd::ToggleButton(c, soloID, "S", &solo, {r.X + 8 + M, yb, M, L})) m.SetBusSolo(b, solo);
  }
  const float vol = m.BusVolume(b);
  // The clamp keeps the index within 0 to 100, the bounds of the label table: 0.756 picks "76%".
  c.TextIn(pct[size_t(std::lround(100 * std::clamp(vol, 0.0f, 1.0f)))], ui::core::AlignCenter,
           {r.X, yb - L, r.W, L}, th.TextDim);
  // The meter starts 6 below the title row and ends 4 above the volume text. If less than 20
  // remains, the meter and fader are omitted but the buttons stay.
  const float V = r.Y + L + 6, O = yb - 2 * L - r.Y - 10;
  if (O < 20) return;
  float peak = 0, rms = 0;
  // A bus the mixer does not have reads as silent instead of being looked up out of range.
  if (b < m.Mixer()->BusCount()) std::tie(peak, rms) = m.Mixer()->Meters(b);
  // A louder peak lifts the marker at once; otherwise it falls by 0.6 of the height per second, or
  // 36 dB. From 1.0, half a second of silence leaves 0.7. As level is never negative, the marker
  // stops at the bottom.
  hold[size_t(b)] = std::max(level(peak), hold[size_t(b)] - 0.6f * dt);
  const float mx = r.X + 8;
  c.Rect({mx, V, 10, O}, th.Background);
  const float rl = level(rms);
  // Y grows downwards, so the bar starts at 1 - rl to stand on the meter's lower edge.
  c.Rect({mx, V + (1 - rl) * O, 10, rl * O}, meterColour(rl));
  const float hl = hold[size_t(b)];
  c.Rect({mx, V + (1 - hl) * O, 10, 2}, meterColour(hl));
  c.Outline({mx, V, 10, O}, th.Border);
  fader(c, m, b, {r.X + 30, V, r.W - 38, O}, vol);
}

void mixerPanel::fader(ui::core::Context& c, Module& m, int64_t b, Rect r, float g) {
  const auto& th = c.Theme;
  c.PushID("fader");
  const auto id = c.IDInt(b);
  c.PopID();
  c.Box({r.X + r.W / 2 - 2, r.Y, 4, r.H}, 2, th.Background, th.Background);
  const auto [held, delta] = c.Drag(id, r);
  // The volume changes by the pointer's movement, so a press without movement leaves it alone. On
  // a track 200 high, moving down by 50 takes 0.8 to 0.55.
  if (held && delta.Y != 0 && r.H > 0) {
    g = std::clamp(g - delta.Y / r.H, 0.0f, 1.0f);
    m.SetBusVolume(b, g);
  }
  // Handled after the drag so that the reset to full volume wins in the same frame. The local
  // value is set too, so the knob is drawn at its new place at once.
  if (c.DoubleClicked(id)) {
    m.SetBusVolume(b, 1);
    g = 1;
  }
  const ui::theme::Color fill = held ? th.WidgetDown : c.Hovered(id) ? th.WidgetHot : th.Widget;
  c.Box({r.X, r.Y + (1 - g) * r.H - 5, r.W, 10}, th.Radius.Button, fill, th.Border);
}

}  // namespace vorn::modules::audio::editor
