// One UI frame of the widget gallery with a 10,000-row virtual list and a page of rich
// text of about 10,000 glyphs (context frame, widgets, draw list, flush into the sprite
// batcher, sort, build, upload to a device that keeps nothing), against the floor of
// pushing the very same sprites into the batcher directly. Also the rich text reader on
// texts full of unmatched "[" at two sizes, to show it stays linear.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vorn/gpu/null/null.hpp"
#include "vorn/render/sprite/sprite.hpp"
#include "vorn/render/text/text.hpp"
#include "vorn/ui/richtext/richtext.hpp"
#include "vorn/ui/uitest/gallery.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace sprite = vorn::render::sprite;
namespace gpu = vorn::gpu;
namespace ui = vorn::ui;

namespace {

// Pushes what a flush hands on into the batcher, glyphs laid out the way the renderer's
// view frame lays them out; optionally records the sprites.
class BatchTarget final : public ui::draw::Target {
 public:
  explicit BatchTarget(sprite::Batcher& b) : b_(b) {}
  void Sprite(const sprite::Draw& d) override { push(d); }
  void TextFont(const vorn::render::text::Font* f, std::string_view s, int16_t layer, int16_t order, float x, float y,
                float scale, ui::draw::Color c) override {
    glyphs_.clear();
    f->Layout(s, {x, y}, scale, c, layer, order, glyphs_);
    for (const sprite::Draw& d : glyphs_) push(d);
  }
  void PushClip(float x, float y, float w, float h) override {
    clip_ = {x, y, w, h};
    scissor_ = true;
  }
  void PopClip() override { scissor_ = false; }
  std::vector<sprite::Draw>* record = nullptr;
  std::vector<std::pair<ui::draw::Rect, bool>>* clips = nullptr;

 private:
  void push(const sprite::Draw& d) {
    b_.Push(d, {}, clip_, scissor_);
    if (record != nullptr) {
      record->push_back(d);
      clips->push_back({clip_, scissor_});
    }
  }
  sprite::Batcher& b_;
  std::vector<sprite::Draw> glyphs_;
  ui::draw::Rect clip_{};
  bool scissor_ = false;
};

std::string richPage() {
  std::string s;
  while (s.size() < 15000) s += ui::uitest::kRichSample;
  return s;
}

struct uiRig {
  gpu::null::Device dev;
  std::unique_ptr<sprite::Batcher> batcher;
  std::unique_ptr<vorn::render::text::Font> font;
  std::unique_ptr<ui::core::Context> ctx;
  ui::draw::Shapes shapes;
  ui::uitest::GalleryState state;
  ui::richtext::Text page;
  vorn::render::texture::Region white;

  uiRig() {
    batcher = std::move(*sprite::Batcher::New(dev, 1 << 16));
    white = vorn::render::texture::Whole(gpu::Texture{1, 1}, 4, 4).Sub(1, 1, 2, 2);
    font = ui::uitest::TestFont(white);
    ctx = ui::core::Context::New(font.get());
    ctx->Theme = ui::theme::Editor();
    shapes = ui::draw::cutShapes(vorn::render::texture::Whole(gpu::Texture{2, 1}, ui::draw::kShapesW, ui::draw::kShapesH));
    ctx->SetShapes(&shapes);
    state.ListRows = 10000;
    page.Set(ui::richtext::Parse(richPage()));
  }
  ui::draw::List& frame() {
    ctx->Begin(nullptr, 1600, 16000, 1);
    ctx->PushCursor({});
    ui::uitest::DrawGallery(*ctx, state);
    ctx->PopCursor();
    page.Draw(*ctx, ctx->ID("page"), 640, 0, 960, 16000);
    return ctx->End();
  }
  void submit() {
    batcher->Sort();
    benchmark::DoNotOptimize(batcher->Build().size());
    benchmark::DoNotOptimize(batcher->Upload());
  }
};

void BM_UIFrameGalleryAndRichText(benchmark::State& st) {
  uiRig r;
  BatchTarget t(*r.batcher);
  int64_t sprites = 0;
  for (auto _ : st) {
    r.batcher->Reset();
    r.batcher->SetView(0, 1, 1);
    r.frame().Flush(t, r.font.get(), 0, r.white);
    sprites = r.batcher->Len();
    r.submit();
  }
  st.counters["sprites"] = double(sprites);
  int64_t glyphs = 0;
  for (const auto& l : r.page.Doc()->Lines)
    for (const auto& run : l.Runs) glyphs += int64_t(run.Text.size());
  st.counters["glyphs"] = double(glyphs);
  st.counters["pageH"] = double(r.page.Doc()->Height);
}
BENCHMARK(BM_UIFrameGalleryAndRichText)->Unit(benchmark::kMicrosecond);

// The floor: the same sprites, recorded from one UI frame, pushed straight into the batcher.
void BM_UIFrameDirectSprites(benchmark::State& st) {
  uiRig r;
  std::vector<sprite::Draw> rec;
  std::vector<std::pair<ui::draw::Rect, bool>> clips;
  {
    BatchTarget t(*r.batcher);
    t.record = &rec;
    t.clips = &clips;
    r.batcher->Reset();
    r.frame().Flush(t, r.font.get(), 0, r.white);
  }
  for (auto _ : st) {
    r.batcher->Reset();
    r.batcher->SetView(0, 1, 1);
    for (size_t i = 0; i < rec.size(); ++i) r.batcher->Push(rec[i], {}, clips[i].first, clips[i].second);
    r.submit();
  }
  st.counters["sprites"] = double(rec.size());
}
BENCHMARK(BM_UIFrameDirectSprites)->Unit(benchmark::kMicrosecond);

// Parsing texts of unmatched "[" and "![" markers: twice the text should cost twice the time.
void BM_RichParseUnmatchedBrackets(benchmark::State& st) {
  std::string s;
  while (s.size() < size_t(st.range(0))) s += "[a ![b ](c ";
  for (auto _ : st) benchmark::DoNotOptimize(ui::richtext::Parse(s).size());
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(s.size()));
}
BENCHMARK(BM_RichParseUnmatchedBrackets)->Arg(50000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
