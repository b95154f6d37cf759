// The sprite renderer's inspector over a real project: the component's fields always, then
// the sprite's actions for one selected object only, each reaching the right place.
#include "vorn/editor/core/services/installed.hpp"
#include "vorn/format/image/image.hpp"
#include "vorn/modules/render2d/editor/art_project_test.hpp"
#include "vorn/modules/render2d/editor/fixture_test.hpp"
#include "vorn/modules/render2d/editor/parts.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"

namespace vorn::modules::render2d::editor::artfiles {
namespace {

struct spriteTestLinks final : vorn::editor::core::services::PanelLinks {
  std::vector<AssetID> found;
  bool CanFindAssetUses() override { return true; }
  void FindAssetUses(AssetID id) override { found.push_back(id); }
};

// The source-art hook the 2D render plug-in installs, over the real answers.
struct spriteTestArt final : vorn::editor::core::services::SourceArt {
  explicit spriteTestArt(EditorCtx& e) : ed(e) {}
  errs::Result<std::pair<vorn::format::image::Image, std::string>> ImageContent(AssetID, std::string_view) override {
    return std::unexpected(errs::Plain("none"));
  }
  bool CanEditSourceArt(AssetID id) override { return canEditSourceArt(ed, id); }
  errs::Status EditSourceArt(AssetID id) override { return editSourceArt(ed, id); }
  EditorCtx& ed;
};

class ArtSpriteInspector : public Project {
 protected:
  void seed() override { put("assets/hero.vnart", drawing(8, 8)); }
  void SetUp() override {
    Project::SetUp();
    auto types = r2detest::Types();
    ASSERT_TRUE(types);
    auto sc = std::shared_ptr<scene::Scene>(scene::New(types));
    for (int i = 0; i < 2; ++i) {
      const scene::NodeHandle n = sc->Create2D(sc->Root(), "sprite" + std::to_string(i));
      auto* s = scene::Add<SpriteRenderer>(*sc, n);
      auto [frame, ok] = pipe->Lookup("assets/hero.vnart#frame_" + firstFrame() + "_albedo");
      ASSERT_TRUE(ok);
      s->Sprite.SetAssetRefID(frame);
      nodes.push_back(sc->ID(n));
    }
    auto d = docs->New("scenes/main.vnscene", sc);
    ASSERT_TRUE(d) << d.error().Text();
    inspector = spriteInspector();
    ed.Art = std::make_shared<spriteTestArt>(ed);
  }
  std::string firstFrame() {
    const std::string bytes = get("assets/hero.vnart");
    auto d = art::Decode(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), {});
    return (*d)->GetInfo().Frames[0].Id;
  }
  // One frame of the inspector over the selection; whether the fields were drawn.
  std::pair<std::string, bool> draw(std::span<const vorn::core::ids::NodeID> sel) {
    bool fields = false;
    std::string out = ui::uitest::Dump(drv.Frame([&](ui::core::Context& c) {
      ui::core::RegionScope region(c, {0, 0, 320, 200});
      inspector->Draw(&ed, sel, [&] { fields = true; });
    }));
    return {out, fields};
  }
  std::vector<vorn::core::ids::NodeID> nodes;
  std::shared_ptr<const vorn::editor::ext::inspect::Custom> inspector;
};

TEST_F(ArtSpriteInspector, OneObjectsDrawingSpriteOffersEditSpriteAndFindReferences) {
  auto [two, fieldsTwo] = draw(nodes);
  EXPECT_TRUE(fieldsTwo);
  EXPECT_EQ(two.find("Edit Sprite"), std::string::npos) << "several objects: fields only";
  auto [one, fields] = draw(std::span(nodes).first(1));
  EXPECT_TRUE(fields);
  EXPECT_NE(one.find("Edit Sprite"), std::string::npos);
  EXPECT_EQ(one.find("Edit Source Art"), std::string::npos) << "a drawing's frame is edited directly";
  EXPECT_NE(one.find("Duplicate"), std::string::npos) << one;
  // A click on the full-width button opens the drawing.
  const auto& th = drv.Ctx().Theme;
  drv.Move(100, th.Padding + th.RowHeight / 2);
  draw(std::span(nodes).first(1));
  drv.Press();
  draw(std::span(nodes).first(1));
  drv.Release();
  draw(std::span(nodes).first(1));
  EXPECT_NE(docs->AssetDoc(idOf("assets/hero.vnart")), nullptr) << lastNotice();
  // The second half of the row asks the duplication's question.
  drv.Move(240, th.Padding + th.RowHeight / 2);
  draw(std::span(nodes).first(1));
  drv.Press();
  draw(std::span(nodes).first(1));
  drv.Release();
  draw(std::span(nodes).first(1));
  auto qs = ed.TakeQuestions();
  ASSERT_EQ(qs.size(), 1u) << lastNotice();
  EXPECT_EQ(qs[0].Title, "Duplicate for This Object");
  // With a References panel the row gets its icon, which asks for the sprite's uses.
  auto links = std::make_shared<spriteTestLinks>();
  ed.Links = links;
  drv.Move(320 - th.Padding - th.RowHeight / 2, th.Padding + th.RowHeight / 2);
  draw(std::span(nodes).first(1));
  drv.Press();
  draw(std::span(nodes).first(1));
  drv.Release();
  draw(std::span(nodes).first(1));
  ASSERT_EQ(links->found.size(), 1u);
  EXPECT_FALSE(links->found[0].IsZero());
}

}  // namespace
}  // namespace vorn::modules::render2d::editor::artfiles
