/*
 * Builds clip and controller thumbnail cards from data held in memory and samples single pixels of
 * the finished image. A rig plays the preview service: its two reader callbacks look into maps
 * that its sprite and card helpers fill, so the helpers have to run before a card is built.
 * Expected positions are worked out from the card's cell and row sizes, so a change of layout in
 * the handlers needs the same change here.
 */
#include "vorn/editor/ext/animthumbs.hpp"

#include <gtest/gtest.h>

#include <map>

#include "vorn/anim/clip.hpp"
#include "vorn/anim/graph.hpp"
#include "vorn/asset/artifacts.hpp"
#include "vorn/editor/core/preview/card.hpp"

namespace vorn::editor::ext {
namespace {

namespace pv = vorn::editor::core::preview;
using vorn::core::ids::AssetID;
namespace img = vorn::format::image;

// Sprite textures of one solid colour each, and the card of an asset, as the preview
// service hands them to a handler.
struct AnimThumbRig {
  // Holds the sprite textures and a card's own artifact together, keyed by artifact path.
  std::map<std::string, pv::Bytes> files;
  std::map<AssetID, vorn::asset::Entry> entries;
  pv::Reads reads;
  AnimThumbRig() {
    // The callbacks capture this and the cards point at reads, so a rig has to stay where it was
    // made and outlive its cards.
    reads.Artifact = [this](std::string_view p) -> vorn::core::errs::Result<pv::Bytes> {
      auto f = files.find(std::string(p));
      if (f == files.end()) return std::unexpected(vorn::core::errs::Plain("no artifact"));
      return f->second;
    };
    reads.Entry = [this](const AssetID& id) -> std::optional<vorn::asset::Entry> {
      auto f = entries.find(id);
      return f == entries.end() ? std::nullopt : std::optional(f->second);
    };
  }
  // The shade is both the red value and the second half of the id, so asking twice for one shade
  // replaces the entry instead of adding another sprite.
  AssetID sprite(uint8_t shade) {
    const AssetID id{7, shade};
    std::vector<uint8_t> px(4 * 8 * 8, 255);
    // Steps over four-byte pixels and sets the red byte alone; the other channels stay 255, so a
    // test tells sprites apart by R.
    for (size_t i = 0; i < px.size(); i += 4) px[i] = shade;
    vorn::asset::TextureArtifact t{.Width = 8, .Height = 8, .Format = vorn::gpu::FormatSRGBA8, .Pixels = px};
    const std::string path = "cache://artifacts/" + id.String();
    files[path] = vorn::asset::EncodeTexture(t);
    vorn::asset::Entry e;
    e.ID = id;
    e.Kind = "texture";
    e.Name = e.Source = "art/s" + std::to_string(shade) + ".png";
    e.Artifacts.push_back(vorn::asset::Artifact{.Kind = "texture", .Path = path});
    entries[id] = e;
    return id;
  }
  pv::Card card(std::string kind, std::optional<std::string> source, std::optional<pv::Bytes> artifact = std::nullopt) {
    pv::Card c{.Image = pv::Canvas(), .Kit = &reads};
    c.Entry.ID = {9, 9};
    c.Entry.Kind = kind;
    c.Entry.Source = "anim/x." + kind;
    c.Source = std::move(source);
    // Without an artifact the entry's list stays empty, which the missing artifact case relies on.
    if (artifact) {
      files["cache://artifacts/own"] = *artifact;
      c.Entry.Artifacts.push_back(vorn::asset::Artifact{.Kind = kind, .Path = "cache://artifacts/own"});
    }
    return c;
  }
};

TEST(AnimThumbnails, FlipbooksShowTheirFirstLastAndSpreadFrames) {
  struct Case {
    int frames;
    std::vector<int> shown;  // frame shown in each cell, -1 for an empty cell
  };
  // Ten frames over four cells are three apart, 0, 3, 6 and 9, so the first and last are both
  // shown. With fewer frames than cells each is shown once, in order, and the remaining cells stay
  // empty.
  const std::vector<Case> cases = {{10, {0, 3, 6, 9}}, {3, {0, 1, 2, -1}}, {1, {0, -1, -1, -1}}};
  // Two rows of two cells, 64 by 54, with one pixel row free between them. The sampled centres are
  // (32, 27), (96, 27), (32, 82) and (96, 82).
  const img::Rect cells[4] = {{0, 0, 64, 54}, {64, 0, 128, 54}, {0, 55, 64, 109}, {64, 55, 128, 109}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.frames);
    AnimThumbRig rig;
    std::vector<AssetID> sprites;
    // Ten frames reach shade 190; more than 13 would overflow the byte and repeat shades.
    for (int i = 0; i < k.frames; ++i) sprites.push_back(rig.sprite(uint8_t(10 + 20 * i)));
    pv::Card c = rig.card("anim", vorn::anim::FlipbookText(sprites));
    pv::Built b = ClipThumbnail().Build(c);
    ASSERT_TRUE(b.Handled);
    ASSERT_FALSE(b.Err) << b.Err.Text();
    for (int cell = 0; cell < 4; ++cell) {
      const img::RGBA mid = c.Image.At((cells[cell].MinX + cells[cell].MaxX) / 2, (cells[cell].MinY + cells[cell].MaxY) / 2);
      if (k.shown[size_t(cell)] < 0) EXPECT_EQ(mid, pv::kCardBackground) << cell;
      else EXPECT_EQ(mid.R, 10 + 20 * k.shown[size_t(cell)]) << cell;
    }
    auto m = ClipThumbnail().Motion(c);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->IDs, sprites);
  }
  // A sprite that is gone stops the card with the service's error.
  AnimThumbRig rig;
  // This id was never given to the rig, so the Entry callback answers with nullopt.
  pv::Card c = rig.card("anim", vorn::anim::FlipbookText({AssetID{7, 99}}));
  EXPECT_EQ(ClipThumbnail().Build(c).Err.Text(), "missing asset " + (AssetID{7, 99}).Short());
}

TEST(AnimThumbnails, ClipsWithoutSpritesShowTickLinesFromTheirArtifact) {
  AnimThumbRig rig;
  vorn::anim::Clip clip;
  // With a length of 2, keys at 0 and 1 fall at the start and the middle of a row.
  clip.Length = 2;
  for (const char* prop : {"x", "y", "alpha"}) {
    vorn::anim::Track t;
    t.Target = ".";
    t.Property = prop;
    t.Kind = vorn::anim::KindFloat32;
    t.Numeric = true;
    t.Keys.push_back(vorn::anim::Key{.T = 0});
    t.Keys.push_back(vorn::anim::Key{.T = 1});
    clip.Tracks.push_back(t);
  }
  pv::Card c = rig.card("anim", std::nullopt, vorn::anim::Marshal(clip));
  pv::Built b = ClipThumbnail().Build(c);
  ASSERT_FALSE(b.Err) << b.Err.Text();
  // Track 1's key at half the clip: a tick from x = 63 on row 26 + 14.
  EXPECT_EQ(c.Image.At(63 + 1, 26 + 16), pv::kCardTitle);
  // The same row's key at time 0, at the left edge.
  EXPECT_EQ(c.Image.At(4, 26 + 14), pv::kCardTitle);
  // A fourth row would begin at y = 78, so a probe at y = 94 finds background.
  EXPECT_EQ(c.Image.At(4, 3 * 26 + 16), pv::kCardBackground) << "three tracks only";
  // No artifact and no text: the handler's error.
  pv::Card none = rig.card("anim", std::nullopt);
  EXPECT_EQ(ClipThumbnail().Build(none).Err.Text(), "missing anim artifact");
}

TEST(AnimThumbnails, ControllersShowSevenStatesAndTheirBrackets) {
  AnimThumbRig rig;
  vorn::anim::Graph g;
  // Two more states than the card shows, so indexes 7 and 8 have no row.
  for (int i = 0; i < 9; ++i) g.States.push_back(vorn::anim::State{.Name = "s" + std::to_string(i)});
  g.Entry = 1;
  g.Transitions.push_back(vorn::anim::Transition{.From = 0, .To = 2});
  g.Transitions.push_back(vorn::anim::Transition{.From = 1, .To = 8});  // to a state not shown
  g.Transitions.push_back(vorn::anim::Transition{.From = -1, .To = 3});  // from any state
  pv::Card c = rig.card("animctrl", std::nullopt, vorn::anim::MarshalGraph(g));
  pv::Built b = ControllerThumbnail().Build(c);
  ASSERT_FALSE(b.Err) << b.Err.Text();
  // State rows are 17 pixels apart, so state 1 is probed at y = 27.
  EXPECT_EQ(c.Image.At(10, 17 * 1 + 10), pv::kCardTitle) << "the entry state's mark";
  EXPECT_EQ(c.Image.At(10, 17 * 0 + 10), pv::kCardLine);
  EXPECT_EQ(c.Image.At(10, 17 * 6 + 10), pv::kCardLine);
  EXPECT_EQ(c.Image.At(10, 17 * 7 + 8), pv::kCardBackground) << "seven states at most";
  // Each transition is probed in a column of its own, x = 2 plus its index. Here y = 28 lies
  // between the rows of states 0 and 2, where the bracket has to pass.
  EXPECT_EQ(c.Image.At(2, 17 * 1 + 11), pv::kCardTitle) << "the bracket of 0 to 2";
  EXPECT_EQ(c.Image.At(3, 17 * 5 + 11), pv::kCardBackground) << "the bracket to state 8 is left out";
  EXPECT_EQ(c.Image.At(4, 17 * 3 + 11), pv::kCardBackground) << "the bracket from any state is left out";
}

}  // namespace
}  // namespace vorn::editor::ext
