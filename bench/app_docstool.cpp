// The documentation registry of the engine's own modules: one ranked search against a
// plain lower-cased substring scan of the same entries' titles, names and summaries, and
// the assembly against reading and front-matter-parsing the same markdown files.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vorn/app/docstool/docstool.hpp"
#include "vorn/engine/docs/internal.hpp"
#include "vorn/vfs/tree.hpp"

namespace docs = vorn::engine::docs;
namespace dt = vorn::app::docstool;

namespace {

// Runs two pairs of benchmarks over one fixture. The fixture gathers the documentation sources,
// assembles a registry from them and keeps a flat, lowered copy of each entry's texts. Search and
// scan put the same queries to the registry and to that copy; assembly and page reading start
// again from the gathered sources, which is why those are kept beside the registry. A failed
// gather throws before anything is timed.
struct docsBench {
  dt::Inputs in;
  docs::Registry reg;
  // The floor's texts: per entry its title, ID tail, keys, search names and summary,
  // lowered once, as one list.
  std::vector<std::vector<std::string>> lowered;
  docsBench() {
    auto g = dt::Gather(nullptr, {}, nullptr);
    if (!g) throw std::runtime_error(g.error().Text());
    in = std::move(*g);
    reg = docs::Assemble(in.Src);
    for (const auto& e : reg.Entries()) {
      std::vector<std::string> t;
      // Keeps what follows the last dot or slash: an ID such as a/b.Sprite gives sprite, and one
      // with neither is taken whole.
      const size_t cut = e.ID.find_last_of("./");
      t.push_back(docs::lowerText(cut == std::string::npos ? e.ID : e.ID.substr(cut + 1)));
      t.push_back(docs::lowerText(e.Title));
      for (const auto& k : e.Keys) t.push_back(docs::lowerText(k));
      for (const auto& n : e.SearchNames) t.push_back(docs::lowerText(n));
      t.push_back(docs::lowerText(e.Summary));
      lowered.push_back(std::move(t));
    }
  }
};

docsBench& docsFixture() {
  static docsBench b;
  return b;
}

const char* const kQueries[] = {"sprite", "Camera2D", "play sound", "tween position", "VNS1001", "rigid body"};

void BM_DocsSearch(benchmark::State& state) {
  auto& b = docsFixture();
  docs::SearchScratch sc;
  size_t q = 0, hits = 0;
  for (auto _ : state) {
    b.reg.Rank(kQueries[q++ % std::size(kQueries)], 20, sc);
    hits += sc.Hits.size();
  }
  benchmark::DoNotOptimize(hits);
  state.counters["entries"] = double(b.reg.Len());
}
BENCHMARK(BM_DocsSearch);

void BM_DocsSubstringScan(benchmark::State& state) {
  auto& b = docsFixture();
  std::string query;
  std::vector<size_t> found;
  // Room for every entry to match, so push_back never reallocates in the timed loop.
  found.reserve(b.lowered.size());
  size_t q = 0, hits = 0;
  for (auto _ : state) {
    query.clear();
    // Lowering the query is part of the timed cost, while the texts were lowered in the fixture. A
    // query of two words matches only where they stand together.
    docs::appendLower(query, kQueries[q++ % std::size(kQueries)]);
    found.clear();
    for (size_t i = 0; i < b.lowered.size(); ++i)
      for (const auto& t : b.lowered[i])
        if (t.find(query) != std::string::npos) {
          found.push_back(i);
          break;
        }
    hits += found.size();
  }
  benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_DocsSubstringScan);

void BM_DocsAssemble(benchmark::State& state) {
  auto& b = docsFixture();
  for (auto _ : state) {
    docs::Registry r = docs::Assemble(b.in.Src);
    benchmark::DoNotOptimize(r.Len());
  }
}
BENCHMARK(BM_DocsAssemble)->Unit(benchmark::kMillisecond);

void BM_DocsReadPages(benchmark::State& state) {
  auto& b = docsFixture();
  for (auto _ : state) {
    size_t records = 0;
    for (const auto& src : b.in.Src.Docs) {
      if (!src.FS) continue;
      (void)vorn::vfs::WalkFiles(*src.FS, "", [&](const std::string& path) -> vorn::core::errs::Status {
        // An empty status lets the walk go on, so other file types, unreadable files and pages
        // that do not parse are passed over without ending it.
        if (!path.ends_with(".md")) return {};
        auto bytes = src.FS->ReadFile(path);
        if (!bytes) return {};
        // The view borrows bytes, which live until this callback returns; only the record count
        // leaves it.
        auto r = docs::parseRecords(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        if (r) records += r->size();
        return {};
      });
    }
    benchmark::DoNotOptimize(records);
  }
}
BENCHMARK(BM_DocsReadPages)->Unit(benchmark::kMillisecond);

}  // namespace
