// The art model's hot paths, each against a floor measured in the same run:
//  - a stroke point of a 64-pixel round brush on a 1024 × 1024 cel against writing the
//    same footprint into a flat RGBA buffer (goal: at most 4×);
//  - the session preview of a 1024 × 1024, 8-layer frame after one changed pixel
//    against a full composite of that frame (goal: at most 0.05×);
//  - Encode and Decode of a 16-frame 1024 × 1024 drawing against zlib deflate and
//    inflate plus SHA-256 of the same tile bytes (goal: at most 1.3× each);
//  - Aseprite import of a 64-frame file against inflating its cels alone (reported).
// scripts/bench-ratio.sh pairs them: BM_ArtStrokePoint BM_ArtStrokePointFloor, and so on.
#include <zlib.h>

#include <benchmark/benchmark.h>

#include "vorn/art/aseprite.hpp"
#include "vorn/art/internal.hpp"
#include "vorn/art/internal/aseprite/aseprite.hpp"
#include "vorn/art/session.hpp"
#include "vorn/core/zip/zip.hpp"
#include "vorn/core/digest/sha256.hpp"

namespace art = vorn::art;
namespace errs = vorn::core::errs;

namespace {

constexpr int64_t kSide = 1024;

// A history that applies and forgets, for the preview benchmark's one-pixel changes.
class benchHistory final : public art::HistoryHost {
 public:
  std::pair<int64_t, int64_t> Counts() const override { return {0, 0}; }
  errs::Status Exec(std::unique_ptr<art::Change> c) override { return c ? c->Apply() : errs::Status{}; }
  errs::Status Redo() override { return {}; }
  errs::Status Undo() override { return {}; }
};

// A document of bands of colour, shifted per layer and frame: compressible, with
// distinct tiles. Each layer covers rows [top, top + rows) of the canvas.
std::shared_ptr<art::Document> benchDoc(int64_t layers, int64_t frames, int64_t rows = kSide) {
  auto d = art::New(kSide, kSide, "rgba", {});
  auto e = *(*d)->Begin(1, "fill");
  art::ID layer = e->GetInfo()->Layers[0].Id;
  std::vector<art::ID> fr{e->GetInfo()->Frames[0].Id};
  for (int64_t f = 1; f < frames; ++f) fr.push_back(*e->AddFrame(fr.back(), 100));
  for (int64_t l = 0; l < layers; ++l) {
    if (l > 0) layer = *e->AddLayer("L" + std::to_string(l), "raster", "");
    for (int64_t f = 0; f < frames; ++f) {
      auto cel = e->EnsureCel(layer, fr[size_t(f)], "albedo");
      art::Edit::impl& in = e->internal();
      const art::ID image = in.work->Cels[in.celIndex(*cel)].Image;
      const int64_t top = rows == kSide ? 0 : l * 64;
      for (int64_t y = top; y < top + rows; ++y)
        for (int64_t x = 0; x < kSide; ++x) {
          const uint8_t v = uint8_t((x + 3 * y + 17 * l + 29 * f) / 5);
          (void)in.raw(image, x, y, uint32_t(v) | uint32_t(255 - v) << 8 | uint32_t(64 + l * 16) << 16 |
                                        uint32_t(l == 0 ? 255 : 160) << 24);
        }
    }
  }
  auto ch = e->Prepare();
  (void)(*ch)->Apply();
  return *d;
}

void BM_ArtStrokePoint(benchmark::State& state) {
  auto d = art::New(kSide, kSide, "rgba", {});
  art::Brush b;
  b.Paint.Color = art::Color{200, 30, 30, 255};
  b.Size = 64;
  b.Round = true;
  std::unique_ptr<art::Edit> e;
  std::unique_ptr<art::Gesture> g;
  int64_t x = 0, y = 0;
  auto restart = [&] {
    if (e) e->Cancel();
    e = std::move(*(*d)->Begin((*d)->Revision(), "stroke"));
    g = std::move(*e->Stroke((*d)->GetInfo().Cels[0].Id, nullptr, b));
    x = 64;
    y = 64 + (y + 80) % 900;
  };
  restart();
  for (auto _ : state) {
    if (x >= kSide - 64) {
      state.PauseTiming();
      restart();
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(g->Point(art::Point{x++, y}));
  }
}
BENCHMARK(BM_ArtStrokePoint)->Unit(benchmark::kMicrosecond);

// The same disc written into a flat buffer at the same positions.
void BM_ArtStrokePointFloor(benchmark::State& state) {
  std::vector<uint32_t> buf(size_t(kSide * kSide));
  std::vector<std::pair<int32_t, int32_t>> spans;  // per row: [from, to)
  for (int64_t i = 0; i < 64; ++i) {
    int64_t from = 64, to = 0;
    for (int64_t j = 0; j < 64; ++j)
      if ((2 * j - 63) * (2 * j - 63) + (2 * i - 63) * (2 * i - 63) <= 64 * 64) from = std::min(from, j), to = j + 1;
    spans.emplace_back(int32_t(from), int32_t(to));
  }
  int64_t x = 64, y = 64;
  for (auto _ : state) {
    if (x >= kSide - 64) x = 64, y = 64 + (y + 80) % 900;
    for (int64_t i = 0; i < 64; ++i) {
      uint32_t* row = buf.data() + (y + i - 32) * kSide + x - 32;
      for (int32_t j = spans[size_t(i)].first; j < spans[size_t(i)].second; ++j) row[j] = 0xff1e1ec8u;
    }
    benchmark::DoNotOptimize(buf.data());
    ++x;
  }
}
BENCHMARK(BM_ArtStrokePointFloor)->Unit(benchmark::kMicrosecond);

// Eight layers of 512 rows each, staggered down the canvas: the frame's estimate stays
// within the preview cache's 32 MiB (eight full layers of tiles would not be kept).
struct benchPreview {
  std::shared_ptr<art::Document> d = benchDoc(8, 1, 512);
  benchHistory h;
  std::unique_ptr<art::Session> s = std::move(*art::NewSession(d, &h));
};

void BM_ArtPreviewAfterOnePixel(benchmark::State& state) {
  static benchPreview p;
  const art::ID cel = p.d->GetInfo().Cels.back().Id;
  (void)p.s->Preview("", false, false);
  int64_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto e = *p.d->Begin(p.d->Revision(), "px");
    (void)e->SetPixel(cel, (i * 37) % kSide, (i * 91) % kSide, nullptr, false,
                      art::Paint{.Color = art::Color{uint8_t(i), 1, 2, 255}, .Index = 0, .UseIndex = false});
    (void)p.h.Exec(std::move(*e->Prepare()));
    ++i;
    state.ResumeTiming();
    benchmark::DoNotOptimize(p.s->Preview("", false, false));
  }
}
BENCHMARK(BM_ArtPreviewAfterOnePixel)->Unit(benchmark::kMillisecond);

void BM_ArtFullComposite(benchmark::State& state) {
  static benchPreview p;
  const art::ID frame = p.d->GetInfo().Frames[0].Id;
  for (auto _ : state) benchmark::DoNotOptimize(p.d->Render(frame, {}));
}
BENCHMARK(BM_ArtFullComposite)->Unit(benchmark::kMillisecond);

struct benchArchive {
  std::shared_ptr<art::Document> d = benchDoc(1, 16);
  std::vector<uint8_t> bytes = *d->Encode();
  std::vector<std::vector<uint8_t>> entries;  // the uncompressed image entries
  std::vector<std::pair<std::vector<uint8_t>, size_t>> deflated;  // raw deflate, uncompressed size
  benchArchive() {
    auto list = vorn::core::zip::List(bytes);
    for (const vorn::core::zip::Entry& e : *list) {
      if (!e.Name.starts_with("images/")) continue;
      entries.push_back(*vorn::core::zip::Read(bytes, e, 1 << 26));
      deflated.emplace_back(deflate(entries.back()), entries.back().size());
    }
  }
  static std::vector<uint8_t> deflate(const std::vector<uint8_t>& in) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&z, uLong(in.size())));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    ::deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  }
  static benchArchive& get() {
    static benchArchive a;
    return a;
  }
};

void BM_ArtEncode(benchmark::State& state) {
  benchArchive& a = benchArchive::get();
  for (auto _ : state) benchmark::DoNotOptimize(a.d->Encode());
}
BENCHMARK(BM_ArtEncode)->Unit(benchmark::kMillisecond);

// Deflate and SHA-256 of the same image entries.
void BM_ArtEncodeFloor(benchmark::State& state) {
  benchArchive& a = benchArchive::get();
  for (auto _ : state)
    for (const auto& e : a.entries) {
      benchmark::DoNotOptimize(benchArchive::deflate(e));
      benchmark::DoNotOptimize(vorn::core::digest::Of(e));
    }
}
BENCHMARK(BM_ArtEncodeFloor)->Unit(benchmark::kMillisecond);

void BM_ArtDecode(benchmark::State& state) {
  benchArchive& a = benchArchive::get();
  for (auto _ : state) benchmark::DoNotOptimize(art::Decode(a.bytes, {}));
}
BENCHMARK(BM_ArtDecode)->Unit(benchmark::kMillisecond);

// Inflate and SHA-256 of the same image entries.
void BM_ArtDecodeFloor(benchmark::State& state) {
  benchArchive& a = benchArchive::get();
  for (auto _ : state)
    for (const auto& [z, size] : a.deflated) {
      std::vector<uint8_t> out(size);
      z_stream s{};
      inflateInit2(&s, -15);
      s.next_in = const_cast<Bytef*>(z.data());
      s.avail_in = uInt(z.size());
      s.next_out = out.data();
      s.avail_out = uInt(out.size());
      inflate(&s, Z_FINISH);
      inflateEnd(&s);
      benchmark::DoNotOptimize(vorn::core::digest::Of(out));
    }
}
BENCHMARK(BM_ArtDecodeFloor)->Unit(benchmark::kMillisecond);

struct benchAseprite {
  std::vector<uint8_t> file;
  std::vector<std::pair<std::vector<uint8_t>, size_t>> cels;  // zlib payloads, decoded size
  benchAseprite() {
    auto small = art::New(256, 256, "rgba", {});
    auto e = *(*small)->Begin(1, "frames");
    art::Edit::impl& in = e->internal();
    std::vector<art::ID> fr{e->GetInfo()->Frames[0].Id};
    for (int i = 1; i < 64; ++i) fr.push_back(*e->AddFrame(fr.back(), 100));
    for (int f = 0; f < 64; ++f) {
      auto cel = e->EnsureCel(e->GetInfo()->Layers[0].Id, fr[size_t(f)], "albedo");
      const art::ID image = in.work->Cels[in.celIndex(*cel)].Image;
      for (int64_t y = 0; y < 256; ++y)
        for (int64_t x = 0; x < 256; ++x)
          (void)in.raw(image, x, y, uint32_t((x + y + f) / 3) | uint32_t(x ^ y) << 8 | 0xff000000u);
    }
    (void)(*e->Prepare())->Apply();
    file = (*small)->TakeSnapshot()->EncodeAseprite().Bytes;
    namespace ase = art::internal::aseprite;
    auto h = ase::ReadHeader(file);
    (void)ase::ReadFrames(
        file, h->Frames, h->Speed, [](int64_t) {},
        [&](int64_t, uint16_t type, std::span<const uint8_t> p) -> errs::Status {
          if (type == 0x2005 && p.size() > 20 && p[7] == 2)
            cels.emplace_back(std::vector<uint8_t>(p.begin() + 20, p.end()), size_t(p[16] | p[17] << 8) * size_t(p[18] | p[19] << 8) * 4);
          return {};
        });
  }
  static benchAseprite& get() {
    static benchAseprite a;
    return a;
  }
};

void BM_ArtAsepriteImport(benchmark::State& state) {
  benchAseprite& a = benchAseprite::get();
  for (auto _ : state) benchmark::DoNotOptimize(art::ImportAseprite(a.file, {}));
}
BENCHMARK(BM_ArtAsepriteImport)->Unit(benchmark::kMillisecond);

void BM_ArtAsepriteInflate(benchmark::State& state) {
  benchAseprite& a = benchAseprite::get();
  for (auto _ : state)
    for (const auto& [z, size] : a.cels) benchmark::DoNotOptimize(art::internal::aseprite::InflateExact(z, size));
}
BENCHMARK(BM_ArtAsepriteInflate)->Unit(benchmark::kMillisecond);

}  // namespace
