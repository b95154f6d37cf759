// The Debug Draw panel and the scene overlay of the game's debug lines.
#include <string>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/shape/shape.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/debug/debug.hpp"
#include "vorn/modules/debug/editor/editor.hpp"
#include "vorn/render/debug/debug.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::modules::debug::editor {

namespace ext = vorn::editor::ext;
namespace wd = vorn::ui::widgets;
namespace errs = vorn::core::errs;
using EditorCtx = vorn::editor::core::context::Editor;

// Presets 2, 4 and 5 test a prefix and preset 3 looks anywhere in the name, all case-sensitively.
// "ai.path" passes 4 but not 2; "body.velocity" passes 3. An index outside 0 to 5 shows nothing.
bool PresetShows(int preset, std::string_view ch) {
  switch (preset) {
    case 0: return true;
    case 1: return false;
    case 2: return ch.starts_with("physics.");
    case 3: return ch.find("velocity") != std::string_view::npos;
    case 4: return ch.starts_with("ai");
    case 5: return ch.starts_with("camera");
    default: return false;
  }
}

// Entries for shown channels are written as well as hidden ones, so a channel switched back on is
// also shown in a service that had it hidden. Channels without an entry are left as the service
// has them.
void Choices::Apply(Service& s) const {
  for (const auto& [name, hid] : hidden) s.Hide(name, hid);
}

// The choice goes into the map for later runs and into the current service at once, so the two
// agree without waiting for the next Apply.
void Choices::Set(Service& s, std::string_view channel, bool shown) {
  hidden.insert_or_assign(std::string(channel), !shown);
  s.Hide(channel, !shown);
}

namespace {

struct presetDef {
  std::string_view key, en;
};
// The position is the preset number passed to PresetShows, so the order must match its cases:
// entry 2, Collision, selects the "physics." test. The loop in body() also relies on there being
// six entries.
constexpr presetDef kDebugPresets[] = {
    {"i18n.debug.preset.all", "All"},         {"i18n.debug.preset.none", "None"},
    {"i18n.debug.preset.collision", "Collision"}, {"i18n.debug.preset.velocity", "Velocity"},
    {"i18n.debug.preset.ai", "AI"},           {"i18n.debug.preset.camera", "Camera"},
};

class debugPanel final : public vorn::editor::core::workspace::Panel {
 public:
  debugPanel(EditorCtx* ed, std::shared_ptr<Choices> ch) : ed_(ed), ch_(std::move(ch)) {}
  std::string ID() const override { return "debug.panel"; }
  std::string Title() const override { return i18n::Tr("i18n.debug.draw.title", "Debug Draw"); }
  std::string Icon() const override { return "panel.debug_draw"; }

  void Draw(vorn::editor::core::services::Frame& f, vorn::editor::core::workspace::Rect r) override {
    if (f.UI == nullptr) return;
    ui::core::Context& c = *f.UI;
    const float pad = c.Theme.Padding;
    c.PushID("debug.panel");
    c.PushClip(r);
    // The width is clamped because a panel narrower than its two paddings would go negative: 10
    // wide with a padding of 8 gives 0 instead of -6.
    c.PushCursor({r.X + pad, r.Y + pad, std::max(0.0f, r.W - 2 * pad), c.Theme.RowHeight, pad, c.Theme.Spacing});
    body(c);
    c.PopCursor();
    c.PopClip();
    c.PopID();
  }

 private:
  // The service is looked up again on each draw and not kept, since each Play run brings a new
  // world with its own service.
  Service* svc() const {
    if (ed_ == nullptr || !ed_->Play) return nullptr;
    return Of(static_cast<engine::World*>(ed_->Play->World()));
  }

  void body(ui::core::Context& c) {
    Service* s = svc();
    if (s == nullptr) {
      wd::LabelDim(c, i18n::Tr("i18n.debug.debug_channels_appear_here_while", "Debug channels appear here while Play runs"));
      return;
    }
    // This must come before the toggles are drawn: they read their state from Wants, which in a
    // new run doesn't know the user's choices yet.
    ch_->Apply(*s);
    wd::LabelDim(c, i18n::Tr("i18n.debug.live_primitives_formatuint_dropped", "{live} primitives   {formatuint} dropped",
                             {i18n::Int("live", s->Live()), i18n::Str("formatuint", std::to_string(s->Dropped()))}));
    const auto row = c.Cursor().Next(c.Cursor().RowH);
    for (int i = 0; i < 6; ++i) {
      // Slots are a sixth of the row and buttons 4 less, which leaves the gap: a row of 384 has a
      // button every 64, each 60 wide.
      const vorn::core::mathx::Rect b{row.X + float(i) * row.W / 6, row.Y, row.W / 6 - 4, row.H};
      if (wd::ButtonRect(c, ui::core::IDSeq(c.ID("preset"), i), i18n::Tr(kDebugPresets[i].key, kDebugPresets[i].en), b)) {
        names_.clear();
        // The names are copied out first because Set calls Hide, which may change the list being
        // walked. A preset thus writes choices for the channels listed at the moment of the click.
        s->EachChannel([&](std::string_view name, int64_t, uint64_t) { names_.emplace_back(name); });
        for (const auto& n : names_) ch_->Set(*s, n, PresetShows(i, n));
      }
    }
    int i = 0;
    s->EachChannel([&](std::string_view name, int64_t count, uint64_t dropped) {
      const bool shown = s->Wants(name);
      std::string label = std::string(name) + "   " + std::to_string(count);
      if (dropped > 0)
        label += i18n::Tr("i18n.debug.dropped_formatuint", "   dropped {formatuint}",
                          {i18n::Str("formatuint", std::to_string(dropped))});
      // The widget flips this copy when clicked, so a difference from shown means the user changed
      // the channel.
      bool copy = shown;
      const auto rr = c.Cursor().Next(c.Cursor().RowH);
      wd::ToggleButton(c, ui::core::IDSeq(c.ID("channel"), i), label, &copy, rr);
      if (copy != shown) pending_.push_back({std::string(name), copy});
      ++i;
    });
    // The choices are written after the walk: Hide may add channels to the list walked.
    for (const auto& [name, on] : pending_) ch_->Set(*s, name, on);
    // Without the clear, old clicks would be written again on the next frame and undo later
    // choices.
    pending_.clear();
  }

  EditorCtx* ed_;
  std::shared_ptr<Choices> ch_;
  std::vector<std::string> names_;
  std::vector<std::pair<std::string, bool>> pending_;
};

}  // namespace

// The overlay and the panel share one Choices object, kept alive by whichever of them lasts
// longest. It belongs to neither the world nor the service, which is how the choices survive the
// end of a run.
errs::Status RunHook(ext::Registry& r) {
  auto ch = std::make_shared<Choices>();
  r.Overlay([ch](const vorn::editor::core::shape::OverlayCtx& c) {
    if (c.Mode3D || c.World == nullptr || c.Debug == nullptr) return;
    Service* s = Of(c.World);
    if (s == nullptr) return;
    // Applied here too, so hidden channels stay out of the scene view even when the panel isn't
    // being drawn.
    ch->Apply(*s);
    s->Lines(*c.Debug, c.Px, 1, false);
  });
  vorn::editor::core::workspace::Desc d;
  d.Panel = std::make_shared<debugPanel>(r.Editor(), ch);
  d.Near = "console";
  d.Icon = "panel.debug_draw";
  return r.Panel(std::move(d));
}

std::shared_ptr<const engine::module::EditorHook> Hook() { return ext::MakeHook(RunHook); }

}  // namespace vorn::modules::debug::editor
