// Importer benchmarks, each against a floor measured in the same run:
// - atlas packing of 2,000 sprites of mixed sizes (the group's finishing step: pack,
//   blit, extrude, encode) against copying the same sprite bytes into a page buffer;
//   counters give the page size and the fill ratio (sum of sprite areas / page area);
// - OBJ import of a 100,000-triangle mesh from its file (read, parse, encode) against
//   reading the file's bytes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "vorn/asset/artifacts.hpp"
#include "vorn/asset/importers/atlas/atlas.hpp"
#include "vorn/asset/importers/obj/obj.hpp"
#include "vorn/asset/importers/texture/texture.hpp"
#include "vorn/render/mesh/data.hpp"
#include "vorn/render/texture/texture.hpp"

namespace {

namespace pl = vorn::asset::pipeline;
namespace atlas = vorn::asset::importers::atlas;

std::vector<pl::GroupMember> sprites(int n) {
  std::mt19937 rng(2000);
  std::vector<pl::GroupMember> out;
  for (int i = 0; i < n; ++i) {
    const int64_t w = 4 + int64_t(rng() % 37), h = 4 + int64_t(rng() % 37);
    auto d = std::make_shared<vorn::render::texture::Data>(vorn::render::texture::New(w, h, vorn::gpu::FormatSRGBA8));
    for (size_t k = 0; k < d->Pixels.size(); ++k) d->Pixels[k] = uint8_t(k * 7 + size_t(i));
    auto res = std::make_shared<pl::Result>();
    res->Kind = "spriteregion";
    res->Raw = d;
    out.push_back(pl::GroupMember{.ID = vorn::core::ids::AssetID{0, uint64_t(i + 1)}, .Name = "", .Path = "",
                                  .Settings = {}, .Result = res});
  }
  return out;
}

void BM_AtlasPack2000(benchmark::State& state) {
  const auto members = sprites(2000);
  auto imp = atlas::New(vorn::asset::importers::texture::New());
  const pl::GroupContext ctx{.Group = "color/bench", .PageID = {}, .Log = nullptr, .Previous = {}};
  int64_t area = 0;
  for (const auto& m : members) area += m.Result->Raw->Width * m.Result->Raw->Height;
  int64_t pw = 0, ph = 0, pages = 0;
  for (auto _ : state) {
    auto out = imp->Finalize(ctx, members);
    if (!out) {
      state.SkipWithError(out.error().Text().c_str());
      return;
    }
    auto page = vorn::asset::DecodeTexture(out->Page.at(0).Data);
    pw = page->Width, ph = page->Height, pages = int64_t(out->Page.size());
    benchmark::DoNotOptimize(out);
  }
  state.counters["pages"] = double(pages);
  state.counters["page_w"] = double(pw);
  state.counters["page_h"] = double(ph);
  state.counters["fill"] = double(area) / double(pw * ph);
}
BENCHMARK(BM_AtlasPack2000)->Unit(benchmark::kMillisecond);

// The floor: a fresh zeroed buffer of the packer's page size (1024 x 2048 for this set)
// and every sprite's rows copied into it once.
void BM_AtlasCopyFloor2000(benchmark::State& state) {
  const auto members = sprites(2000);
  for (auto _ : state) {
    std::vector<uint8_t> page(size_t(1024) * 2048 * 4);
    int64_t x = 0, y = 0, rowH = 0;
    for (const auto& m : members) {
      const auto& d = *m.Result->Raw;
      if (x + d.Width > 1024) x = 0, y += rowH, rowH = 0;
      for (int64_t r = 0; r < d.Height; ++r)
        std::memcpy(&page[size_t(((y + r) * 1024 + x) * 4)], &d.Pixels[size_t(r * d.Width * 4)], size_t(d.Width * 4));
      x += d.Width;
      rowH = std::max(rowH, d.Height);
    }
    benchmark::DoNotOptimize(page.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_AtlasCopyFloor2000)->Unit(benchmark::kMillisecond);

// A grid of 224 × 224 quads (100,352 triangles) with texture coordinates and normals.
const std::string& objFile() {
  static const std::string path = [] {
    const int n = 224;
    std::string s;
    char line[96];
    for (int y = 0; y <= n; ++y)
      for (int x = 0; x <= n; ++x) {
        s.append(line, size_t(std::snprintf(line, sizeof line, "v %.4f %.4f %.4f\n", x * 0.1, std::sin(x * 0.3) * 0.2, y * 0.1)));
        s.append(line, size_t(std::snprintf(line, sizeof line, "vt %.5f %.5f\n", double(x) / n, double(y) / n)));
      }
    s += "vn 0 1 0\n";
    auto at = [n](int x, int y) { return y * (n + 1) + x + 1; };
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        const int a = at(x, y), b = at(x + 1, y), c = at(x + 1, y + 1), d = at(x, y + 1);
        s.append(line, size_t(std::snprintf(line, sizeof line, "f %d/%d/1 %d/%d/1 %d/%d/1 %d/%d/1\n", a, a, b, b, c, c, d, d)));
      }
    const std::string p = (std::filesystem::temp_directory_path() / "vorn-bench-grid.obj").string();
    std::ofstream(p, std::ios::binary) << s;
    return p;
  }();
  return path;
}

std::vector<uint8_t> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> b(size_t(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(b.data()), std::streamsize(b.size()));
  return b;
}

void BM_ObjImport100k(benchmark::State& state) {
  const std::string& path = objFile();
  size_t tris = 0;
  for (auto _ : state) {
    auto bytes = readAll(path);
    auto m = vorn::asset::importers::obj::Parse(bytes, 1, true, false);
    if (!m) {
      state.SkipWithError(m.error().Text().c_str());
      return;
    }
    auto enc = vorn::render::mesh::Encode(*m);
    tris = m->Indices.size() / 3;
    benchmark::DoNotOptimize(enc);
  }
  state.counters["triangles"] = double(tris);
}
BENCHMARK(BM_ObjImport100k)->Unit(benchmark::kMillisecond);

void BM_ObjReadBytes100k(benchmark::State& state) {
  const std::string& path = objFile();
  size_t n = 0;
  for (auto _ : state) {
    auto bytes = readAll(path);
    n = bytes.size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = double(n);
}
BENCHMARK(BM_ObjReadBytes100k)->Unit(benchmark::kMillisecond);

}  // namespace
