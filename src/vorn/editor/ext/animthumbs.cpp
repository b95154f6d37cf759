/*
 * Builds preview cards for animation clips and animation controllers and registers them under
 * their asset kinds. A card's data is decoded from text when there is some, and from the binary
 * artifact otherwise. A clip shows up to four sprite frames, or key marks per track when it has
 * none; a controller shows its states with lines for the transitions. Decoding errors are handed
 * back in the result.
 */
#include "vorn/editor/ext/animthumbs.hpp"

#include <algorithm>
#include <cstdio>

#include "vorn/anim/clip.hpp"
#include "vorn/anim/graph.hpp"
#include "vorn/asset/builtin.hpp"
#include "vorn/editor/core/preview/card.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/format/vntext/parser.hpp"

namespace vorn::editor::ext {

namespace pv = vorn::editor::core::preview;
namespace errs = vorn::core::errs;
using vorn::core::ids::AssetID;

namespace {

// The card's text: its source bytes, else a built-in's text; none means the artifact.
std::optional<std::string> animText(const pv::Card& c, bool controller) {
  // Empty source text counts as none, so the built-in text or the artifact is used instead.
  if (c.Source && !c.Source->empty()) return *c.Source;
  if (controller) {
    if (c.Entry.ID == asset::BuiltinID(0xb20)) return asset::platformerCtrlText();
    return std::nullopt;
  }
  return asset::BuiltinAnimText(c.Entry.ID);
}

errs::Result<anim::Clip> animClip(const pv::Card& c) {
  if (auto text = animText(c, false)) {
    auto doc = format::vntext::Parse(*text, c.Entry.Source);
    if (!doc) return std::unexpected(doc.error());
    return anim::Decode(&*doc);
  }
  auto bytes = c.Artifact();
  if (!bytes) return std::unexpected(bytes.error());
  return anim::Unmarshal(*bytes);
}

errs::Result<anim::Graph> animGraph(const pv::Card& c) {
  if (auto text = animText(c, true)) {
    auto doc = format::vntext::Parse(*text, c.Entry.Source);
    if (!doc) return std::unexpected(doc.error());
    auto g = anim::DecodeGraph(&*doc);
    if (!g) return std::unexpected(g.error());
    return std::move(g->G);
  }
  auto bytes = c.Artifact();
  if (!bytes) return std::unexpected(bytes.error());
  return anim::UnmarshalGraph(*bytes);
}

// The sprite frames: the keys with an asset of the first track that has any.
pv::Motion animFrames(const anim::Clip& clip) {
  pv::Motion m;
  for (const anim::Track& t : clip.Tracks) {
    for (const anim::Key& k : t.Keys)
      if (k.V.A != AssetID{}) {
        m.IDs.push_back(k.V.A);
        m.Times.push_back(k.T);
      }
    if (!m.IDs.empty()) break;
  }
  m.Length = clip.Length;
  return m;
}

void animFill(pv::Card& c, int x0, int y0, int x1, int y1) { c.Image.Fill(format::image::Rect{x0, y0, x1, y1}, pv::kCardTitle); }

pv::Built clipCard(pv::Card& c) {
  auto clip = animClip(c);
  if (!clip) return {true, clip.error()};
  const pv::Motion frames = animFrames(*clip);
  const int64_t n = int64_t(frames.IDs.size());
  if (n > 0) {
    static constexpr format::image::Rect cells[4] = {{0, 0, 64, 54}, {64, 0, 128, 54}, {0, 55, 64, 109}, {64, 55, 128, 109}};
    const int64_t count = std::min<int64_t>(n, 4);
    for (int64_t i = 0; i < count; ++i) {
      // Spreads the picks from the first frame to the last: 10 frames give 0, 3, 6 and 9. A single
      // frame would make the divisor 0, so it is raised to 1.
      const int64_t f = (n - 1) * i / std::max<int64_t>(count - 1, 1);
      if (auto [path, err] = c.Blit(frames.IDs[size_t(f)], cells[i]); err) return {true, err};
    }
  } else {
    // Keeps the division below valid for a clip of length 0.
    const float len = std::max(clip->Length, 0.0001f);
    for (size_t i = 0; i < clip->Tracks.size() && i < 4; ++i) {
      const int y = 26 * int(i);
      c.Label(4, y, clip->Tracks[i].Property, false);
      for (const anim::Key& k : clip->Tracks[i].Keys) {
        // Maps time to 118 pixels: a key at 0.5 s in a 2 s clip gives 29, so its mark spans x 33
        // to 36.
        const int p = int(k.T / len * 118);
        animFill(c, 4 + p, y + 14, 7 + p, y + 20);
      }
    }
  }
  char summary[64];
  std::snprintf(summary, sizeof summary, "%.2fs / %d tracks", double(clip->Length), int(clip->Tracks.size()));
  c.Label(4, 112, summary, true);
  return {true, {}};
}

// A clip without sprite keys yields a motion with no frames, not an error.
errs::Result<pv::Motion> clipMotion(pv::Card& c) {
  auto clip = animClip(c);
  if (!clip) return std::unexpected(clip.error());
  return animFrames(*clip);
}

pv::Built graphCard(pv::Card& c) {
  auto g = animGraph(c);
  if (!g) return {true, g.error()};
  // Seven rows of 17 pixels; further states are left out.
  for (size_t i = 0; i < g->States.size() && i < 7; ++i) {
    const int y = 17 * int(i);
    const bool entry = int32_t(i) == g->Entry;
    c.Image.Fill(format::image::Rect{8, y + 8, 15, y + 14}, entry ? pv::kCardTitle : pv::kCardLine);
    c.Label(19, y + 4, g->States[i].Name, entry);
  }
  for (size_t i = 0; i < g->Transitions.size(); ++i) {
    const anim::Transition& t = g->Transitions[i];
    // Skips transitions with an end that has no row, including negative indexes.
    if (t.From < 0 || t.To < 0 || t.From >= 7 || t.To >= 7) continue;
    // Five columns, x 2 to 6, keep neighbouring lines apart; the sixth transition reuses the first
    // column. Transition 0 from state 1 to 3 draws a vertical line from y 28 to 63, with arms at
    // 28 and 62.
    const int bx = 2 + int(i % 5), lo = std::min(t.From, t.To), hi = std::max(t.From, t.To);
    animFill(c, bx, lo * 17 + 11, bx + 1, hi * 17 + 12);
    animFill(c, bx, t.From * 17 + 11, 9, t.From * 17 + 12);
    animFill(c, bx, t.To * 17 + 11, 9, t.To * 17 + 12);
  }
  return {true, {}};
}

}  // namespace

core::preview::Handler ClipThumbnail() {
  return core::preview::Handler{.Build = clipCard, .Motion = clipMotion, .Version = "clip.v1"};
}

core::preview::Handler ControllerThumbnail() { return core::preview::Handler{.Build = graphCard, .Version = "graph.v1"}; }

// Stops at the first refusal, so a failed clip registration leaves the controller unregistered
// too.
errs::Status RegisterThumbnails(Registry& r) {
  if (auto st = r.Thumbnail("anim", ClipThumbnail()); !st) return st;
  return r.Thumbnail("animctrl", ControllerThumbnail());
}

}  // namespace vorn::editor::ext
