// Text layout of a 10,000-glyph paragraph with the baked proportional font (kerning and
// multi-byte code points included), and measuring the same text.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vorn/core/strs/strs.hpp"
#include "vorn/gpu/null/null.hpp"
#include "vorn/render/res/res.hpp"
#include "vorn/render/text/text.hpp"
#include "vorn/render/texture/uploader.hpp"
#include "vorn/vfs/vfs.hpp"

namespace render = vorn::render;

namespace {

// Builds a mixed-script text of at least 10,000 code points and times the font laying it out into
// quads and only measuring it. Both benchmarks load the font through a fixture before timing and
// skip themselves if that fails. The same text goes into both, so their rates can be compared.
std::string paragraph() {
  const std::string words[] = {"AVATAR ", "quick ", "brown ", "fox ", "jumps ", "over ", "lazy ", "dog, ",
                               "Съешь ", "ещё ", "этих ", "мягких ", "булок. ", "Typewriter ", "\xe2\x80\x94 "};
  std::string s;
  size_t glyphs = 0;
  // Stops after the word that crosses 10,000, so the text can run a few code points over.
  for (size_t i = 0; glyphs < 10000; ++i) {
    const std::string& w = words[i % std::size(words)];
    s += w;
    // Counts code points, not bytes: "ещё " adds 4 though it takes 7 bytes.
    glyphs += vorn::core::strs::RuneCount(w);
    // A line break follows every twelfth word and counts as a glyph too.
    if (i % 12 == 11) {
      s += '\n';
      ++glyphs;
    }
  }
  return s;
}

struct fixture {
  vorn::gpu::null::Device dev;
  // Built on dev, so it must stay declared after it.
  render::texture::Uploader up{dev};
  std::unique_ptr<render::text::Font> font;
  // The file system is local because it is needed only while loading. On failure font stays null,
  // which the benchmarks test.
  fixture() {
    auto fs = vorn::vfs::New({vorn::vfs::Mount{.Scheme = "engine", .Root = "e", .ReadOnly = true,
                                               .Source = render::res::NewSource()}});
    auto f = render::text::LoadFont(**fs, up, "engine://fonts/ui-14@1.png", "engine://fonts/ui-14@1.json");
    if (f) font = std::move(*f);
  }
};

void BM_TextLayoutParagraph(benchmark::State& st) {
  fixture fx;
  if (!fx.font) {
    st.SkipWithError("no font");
    return;
  }
  const std::string text = paragraph();
  std::vector<render::sprite::Draw> out;
  // Room above the expected quad count; clear() keeps the capacity, so the timed loop does not
  // regrow the list.
  out.reserve(12000);
  for (auto _ : st) {
    out.clear();
    fx.font->Layout(text, {10, 10}, 1, {1, 1, 1, 1}, 0, 0, out);
    benchmark::DoNotOptimize(out.data());
  }
  st.counters["quads"] = double(out.size());
  st.SetItemsProcessed(int64_t(st.iterations()) * 10000);
}
BENCHMARK(BM_TextLayoutParagraph)->Unit(benchmark::kMicrosecond);

void BM_TextMeasureParagraph(benchmark::State& st) {
  fixture fx;
  if (!fx.font) {
    st.SkipWithError("no font");
    return;
  }
  const std::string text = paragraph();
  for (auto _ : st) benchmark::DoNotOptimize(fx.font->Measure(text));
  st.SetItemsProcessed(int64_t(st.iterations()) * 10000);
}
BENCHMARK(BM_TextMeasureParagraph)->Unit(benchmark::kMicrosecond);

}  // namespace
