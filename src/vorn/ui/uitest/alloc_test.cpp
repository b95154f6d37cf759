#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "vorn/core/stats/metrics.hpp"
#include "vorn/render/sprite/sprite.hpp"
#include "vorn/ui/richtext/richtext.hpp"
#include "vorn/ui/uitest/gallery.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::ui::uitest {
namespace {

// Counts what a flush hands on, keeping nothing.
class CountTarget final : public draw::Target {
 public:
  void Sprite(const render::sprite::Draw&) override { ++n; }
  void TextFont(const render::text::Font*, std::string_view, int16_t, int16_t, float, float, float,
                draw::Color) override {
    ++n;
  }
  void PushClip(float, float, float, float) override {}
  void PopClip() override {}
  int64_t n = 0;
};

TEST(UIFrames, WarmGalleryAndRichTextFramesAllocateNothing) {
  Driver d(640, 360);
  d.Ctx().Theme = theme::Editor();
  const draw::Shapes shapes = draw::cutShapes(render::texture::Whole(gpu::Texture{3, 1}, draw::kShapesW, draw::kShapesH));
  d.Ctx().SetShapes(&shapes);
  GalleryState s;
  s.ListRows = 10000;
  CountTarget t;
  // A rich text page beside it, laid out once, drawn every frame.
  richtext::Text page;
  page.RunButtons = true;
  page.Set(richtext::Parse(kRichSample));
  // The pointer rests over the tree, so hot widgets and hover paths run too.
  d.Move(500, 110);
  auto frame = [&] {
    draw::List& l = d.Frame([&](core::Context& c) {
      DrawGallery(c, s);
      page.Draw(c, c.ID("page"), 0, 0, 300, 200);
    });
    l.Flush(t, &d.Font(), 0, {});
  };
  for (int i = 0; i < 20; ++i) frame();
  const uint64_t before = vorn::core::stats::HeapAllocObjects();
  for (int i = 0; i < 100; ++i) {
    s.ListScroll += 18;  // a scrolling list draws different rows each frame
    frame();
  }
  EXPECT_EQ(vorn::core::stats::HeapAllocObjects() - before, 0u);
  EXPECT_GT(t.n, 0);
  // The counter does see allocations.
  const uint64_t mark = vorn::core::stats::HeapAllocObjects();
  auto probe = std::make_unique<std::string>(100, 'x');
  EXPECT_GT(vorn::core::stats::HeapAllocObjects(), mark);
}

}  // namespace
}  // namespace vorn::ui::uitest
