// The runtime loader against plain file reads of the same artifact bytes: loading 1,000
// small texture artifacts (decoded and uploaded to the null device), loading 100 materials
// (decoded and built against their shader), and hot swaps of 100 changed textures, with
// and without one failing entry that rolls the whole batch back. Artifacts live in files
// of a temporary folder, read through the virtual file system; the floors read the same
// files with open and read.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "vorn/asset/artifacts.hpp"
#include "vorn/asset/builtin.hpp"
#include "vorn/asset/loader/loader.hpp"
#include "vorn/asset/material.hpp"
#include "vorn/gpu/null/null.hpp"
#include "vorn/vfs/vfs.hpp"

namespace asset = vorn::asset;
namespace ids = vorn::core::ids;
namespace vfs = vorn::vfs;

namespace {

// A folder of artifact files mounted as "cache://", removed again at exit.
struct folder {
  std::filesystem::path dir;
  std::shared_ptr<vfs::FS> fs;

  folder() {
    dir = std::filesystem::temp_directory_path() / ("vorn-asset-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "artifacts");
    fs = std::shared_ptr<vfs::FS>(*vfs::New({vfs::Mount{.Scheme = "cache", .Root = dir.string()}}));
  }
  ~folder() { std::filesystem::remove_all(dir); }

  // Writes the bytes and returns the artifact record.
  asset::Artifact write(std::string kind, const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir / "artifacts" / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return asset::Artifact{.Kind = std::move(kind), .Path = "cache://artifacts/" + name, .Size = int64_t(bytes.size())};
  }
  std::string file(const asset::Artifact& a) const { return (dir / a.Path.substr(std::string("cache://").size())).string(); }
};

folder& store() {
  static folder f;
  return f;
}

ids::AssetID idOf(uint64_t n) { return ids::AssetID{0x42, n}; }

std::vector<uint8_t> textureBytes(uint8_t fill) {
  std::vector<uint8_t> px(16 * 16 * 4, fill);
  return asset::EncodeTexture({.Width = 16, .Height = 16, .Pixels = px});
}

// n texture entries; variant picks one of two sets of artifact files.
std::vector<asset::Entry> textures(size_t n, int variant) {
  std::vector<asset::Entry> out;
  for (size_t i = 0; i < n; ++i) {
    asset::Entry e;
    e.ID = idOf(i + 1);
    e.Kind = "texture";
    e.Name = "tex" + std::to_string(i);
    const std::string name = "tex" + std::to_string(i) + "." + std::to_string(variant);
    if (!std::filesystem::exists(store().dir / "artifacts" / name)) {
      e.Artifacts.push_back(store().write("texture", name, textureBytes(uint8_t(variant))));
    } else {
      e.Artifacts.push_back(asset::Artifact{.Kind = "texture", .Path = "cache://artifacts/" + name,
                                            .Size = int64_t(std::filesystem::file_size(store().dir / "artifacts" / name))});
    }
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<asset::Entry> materials(size_t n) {
  std::vector<asset::Entry> out;
  for (size_t i = 0; i < n; ++i) {
    const std::string doc = "material version=1 shader=asset(\"" + asset::BuiltinID(0xc80).String() +
                            "\") {\n  params {\n    Opacity=0.5\n  }\n}\n";
    auto d = asset::ParseMaterial(doc, "m.vnmat");
    asset::Entry e;
    e.ID = idOf(10000 + i);
    e.Kind = "material";
    e.Name = "mat" + std::to_string(i);
    e.Artifacts.push_back(store().write("material", "mat" + std::to_string(i), asset::EncodeMaterial(*d)));
    out.push_back(std::move(e));
  }
  return out;
}

int64_t totalBytes(const std::vector<asset::Entry>& es) {
  int64_t n = 0;
  for (const auto& e : es) n += e.Artifacts[0].Size;
  return n;
}

// The floor: every artifact file opened and read whole.
void readPlain(const std::vector<asset::Entry>& es, std::vector<uint8_t>& buf) {
  for (const auto& e : es) {
    const int fd = ::open(store().file(e.Artifacts[0]).c_str(), O_RDONLY);
    buf.resize(size_t(e.Artifacts[0].Size));
    const ssize_t got = ::read(fd, buf.data(), buf.size());
    benchmark::DoNotOptimize(got);
    ::close(fd);
  }
}

asset::Index indexOf(const std::vector<asset::Entry>& es) {
  asset::Index x;
  for (const auto& e : es) x.Put(e);
  return x;
}

void BM_LoadTextures(benchmark::State& st) {
  const auto es = textures(1000, 0);
  const asset::Index idx = indexOf(es);
  vorn::gpu::null::Device dev;
  vorn::render::texture::Uploader up(dev);
  for (auto _ : st) {
    asset::loader::Loader l(dev, up, nullptr);
    (void)l.Mount(&idx, store().fs);
    vorn::render::texture::Region r;
    for (const auto& e : es) benchmark::DoNotOptimize(l.Texture(e.ID, r));
    l.Close();
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * totalBytes(es));
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(es.size()));
}
BENCHMARK(BM_LoadTextures)->Unit(benchmark::kMillisecond);

// The floors: the same artifact files read with open and read.
void floorOf(benchmark::State& st, const std::vector<asset::Entry>& es) {
  std::vector<uint8_t> buf;
  for (auto _ : st) readPlain(es, buf);
  st.SetBytesProcessed(int64_t(st.iterations()) * totalBytes(es));
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(es.size()));
}

void BM_ReadTexturesFloor(benchmark::State& st) { floorOf(st, textures(1000, 0)); }
BENCHMARK(BM_ReadTexturesFloor)->Unit(benchmark::kMillisecond);

void BM_LoadMaterials(benchmark::State& st) {
  const auto es = materials(100);
  const asset::Index idx = indexOf(es);
  vorn::gpu::null::Device dev;
  vorn::render::texture::Uploader up(dev);
  for (auto _ : st) {
    asset::loader::Loader l(dev, up, nullptr);
    (void)l.Mount(&idx, store().fs);
    for (const auto& e : es) benchmark::DoNotOptimize(l.Material(e.ID));
    l.Close();
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * totalBytes(es));
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(es.size()));
}
BENCHMARK(BM_LoadMaterials)->Unit(benchmark::kMillisecond);

void BM_ReadMaterialsFloor(benchmark::State& st) { floorOf(st, materials(100)); }
BENCHMARK(BM_ReadMaterialsFloor)->Unit(benchmark::kMillisecond);

// Swaps 100 changed textures that are in service; with range(0) set, a last entry without
// its artifact makes every swap fail and roll back.
void BM_HotSwap(benchmark::State& st) {
  const bool failing = st.range(0) != 0;
  const std::vector<asset::Entry> versions[2] = {textures(100, 1), textures(100, 2)};
  const asset::Index idx = indexOf(versions[0]);
  vorn::gpu::null::Device dev;
  vorn::render::texture::Uploader up(dev);
  asset::loader::Loader l(dev, up, nullptr);
  (void)l.Mount(&idx, store().fs);
  vorn::render::texture::Region r;
  for (const auto& e : versions[0]) l.Texture(e.ID, r);
  std::vector<asset::Entry> batches[2] = {versions[1], versions[0]};
  if (failing) {
    for (auto& b : batches) {
      asset::Entry broken;
      broken.ID = idOf(5000);
      broken.Kind = "texture";
      b.push_back(broken);
    }
  }
  int next = 0;
  int64_t failures = 0;
  for (auto _ : st) {
    failures += l.Swap(batches[next], nullptr) ? 0 : 1;
    if (!failing) next ^= 1;
  }
  st.counters["failed"] = double(failures);
  st.SetBytesProcessed(int64_t(st.iterations()) * totalBytes(versions[1]));
  st.SetItemsProcessed(int64_t(st.iterations()) * 100);
  l.Close();
}
BENCHMARK(BM_HotSwap)->Arg(0)->Arg(1)->ArgNames({"rollback"})->Unit(benchmark::kMicrosecond);

void BM_ReadSwapFloor(benchmark::State& st) { floorOf(st, textures(100, 1)); }
BENCHMARK(BM_ReadSwapFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
