// New clip and controller texts, and sprites turned into step keys: a flipbook into the
// edited clip, or sprites dropped on a track.
#include "vorn/anim/graph.hpp"
#include "vorn/editor/core/animedit/registry.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"
#include "vorn/i18n/i18n.hpp"

namespace vorn::editor::core::animedit {

namespace vt = vorn::format::vntext;

namespace animedit_create_detail {

// Flipbook frames follow one another at twelve a second.
float frameTime(size_t i) { return float(i) / 12.f; }

// Step interpolation goes with each sprite key, since a sprite is held until the next one and
// cannot be blended.
vt::Node stepValues() {
  vt::Node n;
  n.Head = "values";
  n.Attrs.push_back(vt::Field{.Name = "interp", .Value = vt::Ident("step"), .Pos = {}});
  return n;
}

// The time travels as text in Key. Comp is always "assetRef" here, while setOpKind fills it with
// the kind name of an existing track.
mutate::Op spriteKey(const std::string& node, const std::string& path, float t, vorn::core::ids::AssetID id,
                     const vt::Node& values) {
  mutate::Op o;
  o.Kind = "anim-key-set";
  o.Node = node;
  o.Path = path;
  o.Key = TimeText(t);
  o.Value = vt::AssetRef(id);
  o.HasValue = true;
  o.Comp = "assetRef";
  o.Values = values;
  return o;
}

mutate::Op lengthOp(float len) {
  mutate::Op o;
  o.Kind = "anim-clip-set";
  o.Path = "length";
  o.Value = vt::Float32(len);
  o.HasValue = true;
  return o;
}

}  // namespace animedit_create_detail

namespace acd = animedit_create_detail;

std::string NewClipText() {
  anim::Clip c;
  c.Length = 1;
  c.Loop = anim::LoopLoop;
  return vt::Write(anim::Encode(c));
}

// The literal goes through parser, decoder, layout and encoder, so the result has the same form as
// any controller the encoder writes; an error from parsing or decoding is passed on.
errs::Result<std::string> NewControllerText() {
  auto n = vt::Parse("controller version=1 {\n  entry=\"Idle\"\n  state \"Idle\" {}\n}\n", "new.vnctrl");
  if (!n) return std::unexpected(n.error());
  auto d = anim::DecodeGraph(&*n);
  if (!d) return std::unexpected(d.error());
  d->G.Layout();
  return vt::Write(anim::EncodeGraph(d->G));
}

// Sprite 0 gets its key at 0 s and sprite 6 at 6 / 12 = 0.5 s; an empty list gives no operations.
std::vector<mutate::Op> FlipbookOps(const std::vector<vorn::core::ids::AssetID>& sprites) {
  std::vector<mutate::Op> ops;
  const vt::Node values = acd::stepValues();
  for (size_t i = 0; i < sprites.size(); ++i)
    ops.push_back(acd::spriteKey("", "SpriteRenderer.sprite", acd::frameTime(i), sprites[i], values));
  return ops;
}

errs::Status Service::FlipbookInto(const std::vector<vorn::core::ids::AssetID>& sprites) {
  if (!clip_) return std::unexpected(errNoPreview());
  std::vector<mutate::Op> ops = FlipbookOps(sprites);
  // Counts a full twelfth for the last sprite too: six sprites have their last key at 5/12 s but
  // need 0.5 s. A clip that is already longer keeps its length.
  const float len = float(sprites.size()) / 12.f;
  if (!ops.empty() && clip_->Length < len) ops.push_back(acd::lengthOp(len));
  return EditClip(i18n::Tr("editor.history.flipbook", "Flipbook"), std::move(ops));
}

errs::Status Service::KeySprites(int track, const std::vector<vorn::core::ids::AssetID>& sprites, float t) {
  if (!clip_) return std::unexpected(errNoPreview());
  // An unknown track or an empty list counts as success with nothing done. The empty case must
  // leave here, because size() - 1 below would wrap around.
  if (track < 0 || size_t(track) >= clip_->Tracks.size() || sprites.empty()) return {};
  const anim::Track& tr = clip_->Tracks[size_t(track)];
  const vt::Node values = acd::stepValues();
  std::vector<mutate::Op> ops;
  for (size_t i = 0; i < sprites.size(); ++i)
    ops.push_back(acd::spriteKey(tr.Target, tr.Property, acd::frameTime(i) + t, sprites[i], values));
  // The clip is extended only as far as the last key, without a twelfth after it: three sprites
  // dropped at 1 s need 1 + 2/12 s.
  const float end = acd::frameTime(sprites.size() - 1) + t;
  if (clip_->Length < end) ops.push_back(acd::lengthOp(end));
  return EditClip(sprites.size() == 1 ? i18n::Tr("editor.animedit.key_sprite", "Key Sprite")
                                      : i18n::Tr("editor.animedit.key_sprites", "Key Sprites"),
                  std::move(ops));
}

}  // namespace vorn::editor::core::animedit
