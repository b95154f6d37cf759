/*
 * Draws the animation panel and keeps it bound to the edit service of the open scene. Each frame
 * Draw gets that service, climbs from the edited node to the nearest one with a player or an
 * animator, and lets pickClip load the chosen clip. It then refreshes what depends on the clip and
 * draws the toolbar and the timeline. The playback and key commands reach the service through
 * current, so they do nothing until Draw has bound one, or while the scene is in play. What was
 * cached is dropped when its service, clip, asset revision or language changes.
 */
#include "vorn/editor/panels/animation/animation.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "vorn/anim/graph.hpp"
#include "vorn/editor/core/animedit/registry.hpp"
#include "vorn/editor/core/context/types.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/mutate/blocks.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::animation {

namespace widgets = vorn::ui::widgets;
namespace ctxns = vorn::editor::core::context;

namespace {

// Halves away from zero, as the clock and the snapping round.
int64_t animRound(double v) { return int64_t(std::llround(v)); }

// Pads to at least two digits; larger values keep all of theirs. The buffer fits the longest
// 64-bit number with its sign and the closing zero.
std::string twoDigits(int64_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "%02lld", static_cast<long long>(v));
  return b;
}

// The loop mode as the clip file names it, in the editor's language.
std::string_view loopName(anim::LoopMode m) {
  switch (m) {
    case anim::LoopLoop: return i18n::Lookup("editor.animation.loop_mode.loop", "loop");
    case anim::LoopPingPong: return i18n::Lookup("editor.animation.loop_mode.ping_pong", "pingPong");
    default: return i18n::Lookup("editor.animation.loop_mode.once", "once");
  }
}

}  // namespace

// Minutes, seconds and frames: 75.5 s at 60 frames per second is 4530 frames, shown as "1:15.30".
// The time is rounded to whole frames before it is split, so 0.999 s becomes 60 frames and
// "0:01.00", not a frame number of 60. A rate that rounds to 0 or less counts as 60.
std::string ClockText(float t, float fps) {
  int64_t n = animRound(fps);
  if (n <= 0) n = 60;
  const int64_t frames = animRound(double(t) * double(n));
  return std::to_string(frames / n / 60) + ":" + twoDigits(frames / n % 60) + "." + twoDigits(frames % n);
}

// The last path element without its last extension: "a/walk.x.y" gives "walk.x". An empty path
// gives "." and one of slashes only gives "/".
std::string ClipName(std::string_view path) {
  if (path.empty()) return ".";
  size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  if (end == 0) return "/";
  std::string_view p = path.substr(0, end);
  const size_t slash = p.rfind('/');
  std::string_view last = slash == std::string_view::npos ? p : p.substr(slash + 1);
  if (const size_t dot = last.rfind('.'); dot != std::string_view::npos) last = last.substr(0, dot);
  return std::string(last);
}

Panel::Panel(Deps d) : d_(std::move(d)) {}
// An "Edit Curve" transaction that is still open is committed when the panel goes away.
Panel::~Panel() { commitCurve(); }

std::string Panel::Title() const {
  if (Recording()) return i18n::Tr("editor.animation.title_rec", "Animation (Rec)");
  return i18n::Tr("editor.animation.title", "Animation");
}

// An empty error is ignored, and without a notice service the error is dropped silently.
void Panel::showError(const errs::Error& e) {
  if (e && d_.Notices != nullptr) d_.Notices->Notify(ctxns::LevelError, e.Text());
}

void Panel::show(const errs::Status& st) {
  if (!st) showError(st.error());
}

// The service Draw last bound, if it still belongs to the open document outside play. svc_ is only
// compared here, not followed, so a pointer left from a closed document does no harm. Callers must
// expect null.
animedit::Service* Panel::current() const {
  if (svc_ == nullptr || d_.Anim == nullptr || d_.Docs == nullptr) return nullptr;
  core::document::SceneDocument* doc = d_.Docs->Doc();
  if (doc == nullptr || doc->IsPlay()) return nullptr;
  animedit::Service* s = d_.Anim->Find(*doc);
  return s == svc_ ? s : nullptr;
}

bool Panel::Active() const {
  const animedit::Service* s = current();
  return s != nullptr && s->Clip() != nullptr;
}

bool Panel::Previewing() const {
  const animedit::Service* s = current();
  return s != nullptr && s->Mode() != animedit::ModeOff;
}

bool Panel::Recording() const {
  const animedit::Service* s = current();
  return s != nullptr && s->Mode() == animedit::ModeRecord;
}

// Changes only the off mode, so a recording goes on when playback or a jump calls this.
void Panel::toPreview() {
  if (animedit::Service* s = current(); s != nullptr && s->Mode() == animedit::ModeOff) s->SetMode(animedit::ModePreview);
}

void Panel::TogglePreview() {
  animedit::Service* s = current();
  if (s == nullptr) return;
  // From recording this goes to off as well, not back to preview.
  s->SetMode(s->Mode() == animedit::ModeOff ? animedit::ModePreview : animedit::ModeOff);
}

void Panel::ToggleRecord() {
  animedit::Service* s = current();
  if (s == nullptr) return;
  // Stopping a recording leaves the preview on, so the scene keeps showing the clip.
  s->SetMode(s->Mode() == animedit::ModeRecord ? animedit::ModePreview : animedit::ModeRecord);
}

void Panel::TogglePlay() {
  // Active holds only when current gives a service, so the result below is used without a null
  // check.
  if (!Active()) return;
  animedit::Service* s = current();
  if (s->Playing()) {
    s->Pause();
    return;
  }
  toPreview();
  s->Play();
}

errs::Status Panel::KeyNode() {
  if (!Active() || d_.Selection == nullptr || d_.Selection->Selected().empty()) return {};
  toPreview();
  // Only the first selected node is keyed. Success with zero keys gets a notice, since nothing
  // would be seen to happen; a failure is left to the caller through the returned status.
  auto [n, st] = current()->KeyChanged(d_.Selection->Selected().front());
  if (st && n == 0 && d_.Notices != nullptr)
    d_.Notices->Notify(ctxns::LevelInfo, i18n::Note("editor.animation.nothing_to_key_the_node",
                                                    "Nothing to key: the node matches the clip at this time"));
  return st;
}

void Panel::CopyKeys() {
  animedit::Service* s = current();
  if (s == nullptr || sel_.empty()) return;
  const int n = s->CopyKeys(selList());
  if (n > 0 && d_.Notices != nullptr) {
    const i18n::Arg args[] = {i18n::Int("n", n)};
    d_.Notices->Notify(ctxns::LevelInfo, i18n::Note("editor.animation.copied_n_key_s", "Copied {n} key(s)", args));
  }
}

errs::Status Panel::PasteKeys() {
  if (!Active()) return {};
  return current()->PasteKeys();
}

errs::Status Panel::DeleteKeys() {
  animedit::Service* s = current();
  if (s == nullptr || sel_.empty()) return {};
  // The selection is cleared even when removal fails. Its list has to be made first, because
  // clearing empties it.
  auto st = s->RemoveKeys(selList());
  sel_.clear();
  return st;
}

// The UI pointer comes from the last Draw, so before the first one the answer is false.
bool Panel::KeyMenuOpen() const { return drawn_ && keyMenuID_ != 0 && ui_ != nullptr && ui_->PopupOpen(keyMenuID_); }

std::pair<Rect, bool> Panel::TrackRect(int track) const {
  for (const auto& t : rowRects_)
    if (t.track == track) return {t.r, true};
  return {Rect{}, false};
}

// Only the index changes here; the clip is loaded by pickClip in the next Draw. Clearing failed_
// lets a clip that failed before be tried again.
bool Panel::PickClip(std::string_view path) {
  for (size_t i = 0; i < cands_.size(); ++i)
    if (cands_[i] == path) {
      pick_ = int(i);
      failed_.clear();
      return true;
    }
  return false;
}

// The clip paths the owner can play. A player gives its one clip; an animator gives the clips of
// its controller's states, in state order. An unset field, an unknown asset or an unreadable
// controller gives an empty list, without a notice.
std::vector<std::string> Panel::candidates(const schema::TypeDescriptor* type, scene::Scene& s, scene::NodeHandle h) {
  const bool ctrl = type->FullName == "animation.Animator";
  const schema::FieldDescriptor* field = type->Field(ctrl ? "controller" : "clip");
  if (field == nullptr) return {};
  auto v = s.GetProperty(h, type->ID, field->ID);
  if (!v || v->Asset.IsZero() || !d_.PathOf) return {};
  auto [path, ok] = d_.PathOf(v->Asset);
  if (!ok) return {};
  if (!ctrl) return {path};
  if (d_.Files == nullptr) return {};
  auto bytes = d_.Files->Read(path);
  // The size limit is checked before parsing, so an oversized controller is not decoded.
  if (!bytes || bytes->size() > animedit::kMaxAnimFileBytes) return {};
  auto doc = scene::mutate::CtrlDocument::Load(*bytes, path);
  if (!doc) return {};
  auto g = anim::DecodeGraph(&(*doc)->Root());
  if (!g) return {};
  std::vector<std::string> out;
  for (const auto& st : g->G.States) {
    if (st.Clip.IsZero()) continue;
    auto [cp, known] = d_.PathOf(st.Clip);
    // Several states may share a clip, which is offered once.
    if (known && std::find(out.begin(), out.end(), cp) == out.end()) out.push_back(cp);
  }
  return out;
}

void Panel::pickClip(NodeID owner, uint64_t ver, const schema::TypeDescriptor* type, scene::Scene& s,
                     scene::NodeHandle h) {
  if (owner != svc_->Target()) svc_->SetTarget(owner);
  // Finding the candidates may read and decode a file, so it is repeated only for another owner or
  // another version of the document's history, not every frame.
  if (!candOf_.set || candOf_.node != owner || candOf_.ver != ver) {
    candOf_ = {owner, ver, true};
    auto next = candidates(type, s, h);
    // An equal list keeps the user's pick, so an unrelated edit does not jump back to another
    // clip.
    if (next != cands_) {
      cands_ = std::move(next);
      pick_ = 0;
      names_.clear();
      for (size_t i = 0; i < cands_.size(); ++i) {
        names_.push_back(ClipName(cands_[i]));
        // The clip already loaded stays picked when the new list has it. Otherwise the pick is 0
        // and the first candidate is loaded below.
        if (cands_[i] == svc_->ClipPath()) pick_ = int(i);
      }
    }
  }
  if (pick_ >= 0 && size_t(pick_) < cands_.size()) {
    const std::string& want = cands_[size_t(pick_)];
    // Draw comes here every frame; without failed_ a broken clip would be loaded and reported
    // again each time.
    if (want != svc_->ClipPath() && want != failed_) {
      if (auto st = svc_->SetClip(want); !st) {
        failed_ = want;
        showError(st.error());
      } else {
        failed_.clear();
      }
    }
  }
}

void Panel::Draw(services::Frame& f, Rect r) {
  auto& c = *f.UI;
  f_ = &f;
  ui_ = &c;
  drawn_ = true;
  // An "Edit Curve" transaction never outlives a frame without the curve view.
  curveFrame_ = false;
  // A destructor does this because Draw has several early returns, and each of them must commit
  // too.
  struct curveCloser {
    Panel& p;
    ~curveCloser() {
      if (!p.curveFrame_) p.commitCurve();
    }
  } closer{*this};
  const ui::core::RegionScope region(c, r);
  core::document::SceneDocument* doc = d_.Docs != nullptr ? d_.Docs->Doc() : nullptr;
  if (doc == nullptr || d_.Anim == nullptr || doc->Scene() == nullptr) {
    widgets::LabelDim(c, i18n::Tr("editor.animation.open_a_scene_to_animate", "Open a scene to animate its nodes"));
    return;
  }
  if (doc->IsPlay()) {
    widgets::LabelDim(c, i18n::Tr("editor.animation.clips_are_edited_outside_play", "Clips are edited outside Play"));
    return;
  }
  animedit::Service& s = d_.Anim->For(*doc);
  // Another document's service: the null clip forces a new view, the empty candOf_ forces new
  // candidates, and the selection goes because its track numbers belong to the old clip.
  if (&s != svc_) {
    svc_ = &s;
    clip_ = nullptr;
    candOf_ = {};
    sel_.clear();
  }
  scene::Scene& sc = *doc->Scene();
  // With nothing selected the service's last target stays, so clearing the selection does not
  // empty the panel.
  NodeID nid = svc_->Target();
  if (d_.Selection != nullptr && !d_.Selection->Selected().empty()) nid = d_.Selection->Selected().front();
  // The nearest node at or above the edited one that carries a player or an animator.
  const schema::Registry* reg = sc.Types() != nullptr ? sc.Types()->Schema() : nullptr;
  const schema::TypeDescriptor* kinds[2] = {reg != nullptr ? reg->ByName("animation.AnimationPlayer") : nullptr,
                                            reg != nullptr ? reg->ByName("animation.Animator") : nullptr};
  scene::NodeHandle owner{};
  const schema::TypeDescriptor* ownerType = nullptr;
  // The root itself is not tested. On a node with both components the player wins, as it comes
  // first in kinds. A dead or unknown node ends the loop at once and leads to the hint below.
  for (scene::NodeHandle h = sc.Handle(nid); ownerType == nullptr && sc.IsAlive(h) && h != sc.Root();
       h = sc.Parent(h))
    for (const auto* k : kinds)
      if (k != nullptr && sc.GetByType(h, k->ID) != nullptr) {
        owner = h;
        ownerType = k;
        break;
      }
  if (ownerType == nullptr) {
    widgets::LabelDim(c, i18n::Tr("editor.animation.select_a_node_with_an",
                                  "Select a node with an Animation Player or an Animator, or Create → Animation → Clip"));
    return;
  }
  pickClip(sc.IsAlive(owner) ? sc.ID(owner) : NodeID{}, doc->History.Version(), ownerType, sc, owner);
  if (svc_->Clip() == nullptr) {
    widgets::LabelDim(c, i18n::Tr("editor.animation.the_node_has_no_clip",
                                  "The node has no clip yet: set the Clip of its Animation Player or the clips of its "
                                  "controller"));
    return;
  }
  if (d_.AssetRev) {
    // Any change of the assets may alter the pictures, so all thumbnails are dropped.
    if (const uint64_t rv = d_.AssetRev(); rv != rev_) {
      rev_ = rv;
      thumbs_.clear();
    }
  }
  // Zoom and curve choice belong to one clip path and start over for another; an edit of the same
  // clip keeps them.
  if (svc_->ClipPath() != viewOf_) {
    viewOf_ = svc_->ClipPath();
    span_ = 0;
    ctrack_ = -1;
    cof_ = {};
    thumbs_.clear();
  }
  // The view's row labels are translated: a language switch builds them again.
  if (const uint64_t lang = i18n::Default().Generation(); svc_->Clip() != clip_ || lang != viewLang_) {
    viewLang_ = lang;
    clip_ = svc_->Clip();
    view_ = svc_->View();
    const int tracks = int(clip_->Tracks.size());
    // Keys are known by track and exact time, so after an edit those that no longer exist leave
    // the selection. Otherwise a later copy or delete would name keys that are gone.
    std::erase_if(sel_, [&](const animedit::KeyRef& k) {
      if (k.Track < 0 || k.Track >= tracks) return true;
      for (const auto& key : clip_->Tracks[size_t(k.Track)].Keys)
        if (key.T == k.T) return false;
      return true;
    });
  }
  buf_.clear();
  svc_->TakeMarks(buf_);
  for (auto& m : buf_) marks_.push_back({std::move(m.Name), m.T, f.Now});
  // A mark the service reported stays on show for 0.8 from the frame that took it.
  std::erase_if(marks_, [&](const shown& m) { return f.Now - m.at >= 0.8; });

  const float top = c.Cursor().Y;
  toolbar(c, r);
  if (!svc_->Skipped().empty() && svc_->Mode() != animedit::ModeOff)
    widgets::LabelDim(c, i18n::Tr("editor.animation.not_previewed_sk", "Not previewed: {sk}",
                                  {i18n::Str("sk", svc_->Skipped().front())}));
  (void)top;
  const float y = c.Cursor().Y;
  // The timeline gets what the toolbar left over, and a height of 0 when the panel is too low.
  timeline(c, {r.X, y, r.W, std::max(0.0f, r.Y + r.H - y)});
  // Drawn last so that the recording frame lies over the timeline.
  if (svc_->Mode() == animedit::ModeRecord) c.Outline(r, c.Theme.Record);
}

void Panel::toolbar(ui::core::Context& c, Rect r) {
  const auto& th = c.Theme;
  auto& cur = c.Cursor();
  const float rowH = cur.RowH;
  float x = cur.X;
  const float y = cur.Y;
  const float ty = y + (rowH - c.LineHeight()) / 2;
  (void)r;
  // Clip.
  if (cands_.size() < 2) {
    const std::string name = ClipName(svc_->ClipPath());
    c.Text(name, x, ty, th.Text);
    x += c.TextSize(name).X + 10;
  } else {
    std::vector<std::string_view> opts(names_.begin(), names_.end());
    // The combo only writes pick_; pickClip loads the clip in the next frame. Picking also clears
    // failed_, so choosing the broken clip again retries it.
    if (widgets::Combo(c, c.ID("clip"), &pick_, opts, false, {x, y, 180, rowH})) failed_.clear();
    x += 184;
  }
  // Mode toggles.
  struct toggle {
    const char* icon;
    std::string label;
    vorn::core::mathx::Color tint;
    bool on;
    int what;
  };
  // Read once before the buttons, so a click shows in the underlines from the next frame on.
  const animedit::Mode mode = svc_->Mode();
  const toggle toggles[] = {
      {"anim.preview", i18n::Tr("editor.animation.preview", "Preview"), th.Text, mode != animedit::ModeOff, 0},
      {"anim.record", i18n::Tr("editor.animation.rec", "Rec"), th.Record, mode == animedit::ModeRecord, 1},
      {"anim.key", i18n::Tr("editor.animation.auto_key", "Auto Key"), th.Text, svc_->AutoKey, 2},
      {"ui.curve", i18n::Tr("editor.animation.curves", "Curves"), th.Text, curves_, 3},
  };
  for (const auto& t : toggles) {
    const float w = c.TextSize(t.label).X + 36;
    const Rect b{x, y, w, rowH};
    // The identifier comes from the icon's name, not the translated label, so it stays the same in
    // every language.
    const auto id = c.ID(t.icon);
    if (widgets::ButtonRect(c, id, "", b)) {
      switch (t.what) {
        case 0: TogglePreview(); break;
        case 1: ToggleRecord(); break;
        case 2: svc_->AutoKey = !svc_->AutoKey; break;
        default: curves_ = !curves_; break;
      }
    }
    widgets::IconAt(c, t.icon, {x + 8, y + (rowH - 16) / 2, 16, 16}, t.tint);
    c.Text(t.label, x + 28, ty, th.Text);
    if (t.on) c.Rect({x + 2, y + rowH - 2, w - 4, 2}, th.Accent);
    x += w + 4;
  }
  // Transport.
  const bool playing = svc_->Playing();
  struct transport {
    const char* icon;
    std::string tip;
    bool on;
    int what;
  };
  const transport buttons[] = {
      {"anim.to_start", i18n::Tr("editor.animation.go_to_start", "Go to start"), false, 0},
      {playing ? "play.pause" : "play.start",
       playing ? i18n::Tr("editor.animation.pause_space", "Pause (Space)")
               : i18n::Tr("editor.animation.play_space", "Play (Space)"),
       playing, 1},
      {"anim.to_end", i18n::Tr("editor.animation.go_to_end", "Go to end"), false, 2},
  };
  for (const auto& b : buttons) {
    const Rect br{x, y, rowH, rowH};
    // Play needs a fixed identifier because its icon switches between pause and start. One made
    // from the icon would turn it into another control whenever playback changes.
    if (widgets::IconButton(c, c.ID(b.what == 1 ? "transport.play" : b.icon), b.icon, b.tip, br)) {
      if (b.what == 1) {
        TogglePlay();
      } else {
        // A jump needs the preview on to be seen in the scene, and playback is paused before the
        // time is set so that it stays there.
        toPreview();
        svc_->Pause();
        svc_->SetTime(b.what == 0 ? 0 : svc_->Clip()->Length);
      }
    }
    if (b.on) c.Rect({x + 2, y + rowH - 2, rowH - 4, 2}, th.Accent);
    x += rowH + 2;
  }
  // Clock.
  const anim::Clip& clip = *svc_->Clip();
  // Holds everything the label is made from, including the language, so the text is built again
  // only when one of them changes. A new part of the label needs its value in this key as well.
  const labelKey key{svc_->Time(), clip.Length, clip.FPS, uint8_t(clip.Loop), i18n::Default().Generation()};
  if (label_.empty() || !(key == labelOf_)) {
    labelOf_ = key;
    label_ = ClockText(key.t, key.fps) + " / " + ClockText(key.length, key.fps) + "  " +
             std::string(loopName(clip.Loop));
  }
  c.Text(label_, x + 6, ty, th.TextDim);
  cur.Y += rowH + cur.Space;
}

}  // namespace vorn::editor::panels::animation
