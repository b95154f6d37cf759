// Cloning a published 500-file example from a loopback HTTPS server (manifest fetch,
// archive download with its digest, preflight, every entry checked, hashed and written,
// the receipt, the rename) against the floor: reading the same archive and inflating
// every entry into a file without any check. Both write every file and flush it to
// stable storage, so the ratio prices the network and the checks.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "vorn/core/zip/zip.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/project/remoteexample/jsonform.hpp"
#include "vorn/project/remoteexample/tlsserver_test.hpp"

namespace {

namespace fs = std::filesystem;
namespace remote = vorn::project::remoteexample;

// The manifest's digests and the cache file name in BM_CloneFromLoopback both come from this hex
// form, so they change together.
std::string benchSha(std::string_view s) {
  const auto d = vorn::core::digest::Of(s);
  return vorn::core::strs::HexEncode(d.data(), d.size());
}

// The example, the server publishing it and a store, made once.
struct benchExample {
  fs::path dir;
  std::string zip, manifest;
  // Its handler reads zip and manifest through this, so the object must stay where it was built;
  // the static in example() ensures that.
  std::unique_ptr<remote::testing::TLSServer> server;
  std::shared_ptr<remote::Client> client;
  std::optional<remote::Store> store;

  // The order matters: the archive is finished before the manifest, which carries its size and
  // digest, and both strings are complete before the server can hand them out.
  benchExample() {
    char tmpl[] = "/tmp/vorn-bench-remote-XXXXXX";
    dir = ::mkdtemp(tmpl);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
    vorn::core::zip::Writer w;
    remote::internal::json files = remote::internal::json::array();
    // A fixed seed gives the entries the same text on every run, so timings of different runs
    // compare.
    uint64_t seed = 7;
    // Packs and lists the same bytes, so size and digest in the manifest match the archive entry
    // by entry.
    const auto add = [&](const std::string& path, const std::string& data) {
      (void)w.Add(path, {reinterpret_cast<const uint8_t*>(data.data()), data.size()});
      files.push_back({{"path", path}, {"size", data.size()}, {"sha256", benchSha(data)}});
    };
    add("project.vorn", "project \"Bench\" {\n}\n");
    add("scenes/main.vnscene", "scene \"main\" {\n}\n");
    // The two files above count towards the 500, so i runs from 0 to 497 and the folders from d0
    // to d9, the last holding 48 files.
    for (int i = 0; files.size() < 500; ++i) {
      std::string text;
      for (int line = 0; line < 80; ++line) {
        // Unsigned overflow wraps, which the generator relies on. Its lowest bits repeat after a
        // few steps, so the text takes higher ones: 24 bits for the name, 16 for x (0 to 65535).
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        text += "node \"n" + std::to_string(seed >> 40) + "\" { x = " + std::to_string((seed >> 20) & 0xffff) + " }\n";
      }
      add("data/d" + std::to_string(i / 50) + "/f" + std::to_string(i) + ".vntext", text);
    }
    const auto z = w.Finish();
    zip.assign(z.begin(), z.end());
    const std::string origin = "https://bench.test";
    manifest = remote::internal::json{{"format", 1},
                                      {"exampleID", "bench"},
                                      {"version", "1.0.0"},
                                      {"engine", {{"min", "0.1.0"}, {"maxExclusive", "9.0.0"}}},
                                      {"entryScene", "scenes/main.vnscene"},
                                      {"files", files},
                                      {"archive", {{"url", origin + "/a.zip"}, {"size", zip.size()}, {"sha256", benchSha(zip)}}},
                                      {"license", "MIT"},
                                      {"origin", origin}}
                   .dump();
    // Any path other than /m.json gets the archive, which covers the manifest's /a.zip.
    server = std::make_unique<remote::testing::TLSServer>((dir / "ca.pem").string(), [this](const std::string&, const std::string& p) {
      return p == "/m.json" ? remote::testing::Reply{200, {}, manifest} : remote::testing::Reply{200, {}, zip};
    });
    // Needs the running server: it takes the server's Dial and the ca.pem path the server was
    // given.
    client = *remote::internal::newClient({{}, "1.0.0", {}, {}}, {server->Dial(), (dir / "ca.pem").string()});
    store = *remote::Store::New((dir / "store").string(), {});
    // The floors read this copy. The temporary stream closes at the end of the statement, so the
    // file is complete before they open it.
    std::ofstream(dir / "a.zip", std::ios::binary) << zip;
  }
  // The server goes first, while the strings its handler reads and the directory still exist.
  ~benchExample() {
    server.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// Built on the first call, which each benchmark makes before its loop, so the set-up stays out of
// the timings.
benchExample& example() {
  static benchExample e;
  return e;
}

void BM_CloneFromLoopback(benchmark::State& state) {
  benchExample& e = example();
  // Repeats the store's own cache layout. Removing a missing file is no error, so if that layout
  // changes, later rounds would silently skip the download.
  const fs::path cache = e.dir / "store" / "cache" / (benchSha(e.zip) + ".zip");
  for (auto _ : state) {
    auto c = e.store->Clone(remote::Context::Background(), e.client.get(), "https://bench.test/m.json", "https://bench.test");
    if (!c) {
      // SkipWithError does not leave the loop, and a failed clone has no Directory to remove.
      state.SkipWithError(c.error().Text().c_str());
      break;
    }
    state.PauseTiming();
    fs::remove_all(c->Directory);
    fs::remove(cache);  // every round downloads the archive again
    state.ResumeTiming();
  }
}
// Wall time, because waiting for the network and the disk is part of the cost and CPU time would
// leave it out.
BENCHMARK(BM_CloneFromLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InflateEveryEntry(benchmark::State& state) {
  benchExample& e = example();
  const fs::path out = e.dir / "floor";
  for (auto _ : state) {
    std::ifstream in(e.dir / "a.zip", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Only a view: bytes must outlive each read of an entry.
    const std::span<const uint8_t> a(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    auto list = vorn::core::zip::List(a);
    fs::create_directories(out);
    for (const auto& entry : *list) {
      auto data = vorn::core::zip::Read(a, entry, uint64_t(1) << 30);
      const fs::path target = out / entry.Name;
      // Entries such as data/d0/f0.vntext need their folders first; for one that exists the call
      // does nothing.
      fs::create_directories(target.parent_path());
      // A plain descriptor, since fsync needs one and a standard stream does not offer it.
      const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      (void)!::write(fd, data->data(), data->size());
      ::fsync(fd);
      ::close(fd);
    }
    state.PauseTiming();
    // Untimed, and it makes the next round create every file and folder anew.
    fs::remove_all(out);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_InflateEveryEntry)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// The floor without any file written: the archive read and every entry inflated in memory.
void BM_InflateInMemory(benchmark::State& state) {
  benchExample& e = example();
  for (auto _ : state) {
    std::ifstream in(e.dir / "a.zip", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const std::span<const uint8_t> a(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    auto list = vorn::core::zip::List(a);
    size_t total = 0;
    // Inflates one entry at a time and keeps only its size, so the gap to BM_InflateEveryEntry is
    // the cost of creating, writing and flushing the files.
    for (const auto& entry : *list) total += vorn::core::zip::Read(a, entry, uint64_t(1) << 30)->size();
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_InflateInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
