// Throughput of the script lexer and parser on a generated 2 MB script package, and the
// heap allocations the parser makes per syntax-tree node.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vorn/core/stats/metrics.hpp"
#include "vorn/script/lexer/lexer.hpp"
#include "vorn/script/parser/parser.hpp"

namespace {

using namespace vorn::script;

// One file's worth of typical script code: a struct, an enum, constants and a script
// with fields, signals and methods full of statements and expressions.
std::string Unit(int i) {
  // This text is only lexed and parsed here, so it may use names that nothing declares, such as
  // the bare Get of SpriteRenderer in Update. It has to be valid syntax, not a valid program.
  std::string n = std::to_string(i);
  return "// Enemy" + n + " chases the player and fires when close.\n"
         "type Wave" + n + " struct {\n\tCount int\n\tDelay float\n\tNames []string\n}\n\n"
         "enum Mode" + n + " {\n\tIdle\n\tChase\n\tFire\n}\n\n"
         "const Range" + n + " = 12.5\nconst Label" + n + " = \"enemy \\\"" + n + "\\\"\\n\"\n\n"
         "@hide\nscript Enemy" + n + " {\n"
         "\tsignal Hit(amount int, from NodeRef)\n\n"
         "\t// Speed in units per second.\n"
         "\t@export(min = 0, max = 20.5, unit = \"m/s\")\n\tvar speed float = 4.0\n"
         "\tvar mode Mode" + n + "\n\tvar target NodeRef\n\tvar sprite AssetRef<Texture>\n\tvar waves []Wave" + n + "\n\n"
         "\tfunc Ready() {\n\t\tHit.Connect(OnHit)\n\t\tstart Patrol(3, 0.5)\n\t}\n\n"
         "\tfunc Update(dt float) {\n"
         "\t\tif target == nil || !target.IsAlive() {\n\t\t\treturn\n\t\t}\n"
         "\t\tp := node.Position()\n\t\tq := target.Position()\n"
         "\t\td := Vec2{X: q.X - p.X, Y: q.Y - p.Y}\n"
         "\t\tdist := d.X*d.X + d.Y*d.Y\n"
         "\t\tswitch mode {\n\t\tcase Mode" + n + ".Idle:\n\t\t\tif dist < Range" + n + "*Range" + n + " {\n\t\t\t\tmode = Mode" + n + ".Chase\n\t\t\t}\n"
         "\t\tcase Mode" + n + ".Chase:\n\t\t\tnode.SetPosition(Vec2{X: p.X + d.X*speed*dt, Y: p.Y + d.Y*speed*dt})\n"
         "\t\tdefault:\n\t\t\tmode = Mode" + n + ".Idle\n\t\t}\n"
         "\t\tfor i := 0; i < len(waves); i++ {\n\t\t\twaves[i].Delay -= dt\n\t\t\tif waves[i].Delay <= 0.0 && waves[i].Count > 0 {\n"
         "\t\t\t\twaves[i].Count--\n\t\t\t\tc := Get<SpriteRenderer>()\n\t\t\t\tc.Visible = (waves[i].Count % 2) == 0\n\t\t\t}\n\t\t}\n"
         "\t}\n\n"
         "\tfunc OnHit(amount int, from NodeRef) {\n\t\tspeed = speed * 0.9 + float(amount) / 100.0\n\t}\n\n"
         "\tfunc Patrol(times int, pause float) coroutine {\n\t\tfor n := 0; n < times; n++ {\n\t\t\tyield wait(pause)\n"
         "\t\t\tnode.SetRotation(node.Rotation() + 0.25)\n\t\t}\n\t\tyield\n\t}\n}\n\n";
}

// About 2 MB of source in files of about 64 KB, all of package "game".
const std::vector<std::string>& Package() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> out;
    size_t total = 0;
    int unit = 0;
    while (total < (2u << 20)) {
      std::string f = "package game\n\nimport \"vorn/log\"\n\n";
      while (f.size() < (64u << 10)) f += Unit(unit++);
      // The size has to be taken before the swap, which leaves f with the empty string of the new
      // element.
      total += f.size();
      // Swapped in rather than moved: g++ 12 warns about the moved-from buffer.
      out.emplace_back().swap(f);
    }
    return out;
  }();
  return files;
}

// Sums the real sizes, since the generator may overshoot both its 64 KB and its 2 MB limit. The
// benchmarks call it after their loops.
size_t Bytes() {
  size_t n = 0;
  for (const auto& f : Package()) n += f.size();
  return n;
}

void BM_Lex(benchmark::State& state) {
  const auto& files = Package();
  // Shared by the files and iterations, so its creation is not timed, and from the second
  // iteration on the lexer meets names it has already interned.
  auto interner = source::NewInterner();
  size_t tokens = 0;
  for (auto _ : state) {
    // Reset so that the counter shows one pass over the package, not the sum over iterations.
    tokens = 0;
    for (size_t i = 0; i < files.size(); ++i) {
      // No source manager is involved; the ids are made from the index and start at 1, so the
      // first file gets id 1.
      auto t = lexer::TokenizeAll(source::FileID(i + 1), files[i], interner);
      tokens += t.Tokens.size();
      benchmark::DoNotOptimize(t.Tokens.data());
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations() * Bytes()));
  state.counters["tokens"] = double(tokens);
}
BENCHMARK(BM_Lex)->Unit(benchmark::kMillisecond);

void BM_Parse(benchmark::State& state) {
  const auto& files = Package();
  source::Manager m;
  std::vector<source::FileID> ids;
  // Registering the texts happens before the loop; the timed part starts from ids and so covers
  // lexing and parsing.
  for (size_t i = 0; i < files.size(); ++i) ids.push_back(m.Add("game/f" + std::to_string(i) + ".vns", files[i]));
  size_t nodes = 0;
  uint64_t allocs = 0;
  size_t diags = 0;
  for (auto _ : state) {
    uint64_t before = vorn::core::stats::HeapAllocObjects();
    std::vector<parser::Result> trees;
    // One allocation for the list, made after the counter was read and so part of allocs. Without
    // it the list would regrow while the trees are pushed and add further allocations to the
    // count.
    trees.reserve(ids.size());
    for (auto id : ids) trees.push_back(parser::ParseFile(m, id));
    allocs = vorn::core::stats::HeapAllocObjects() - before;
    state.PauseTiming();
    nodes = 0;
    diags = 0;
    for (auto& r : trees) {
      ast::Inspect(r.File.get(), [&](ast::Node*) { return ++nodes, true; });
      diags += r.Diags.size();
    }
    // Frees the trees before the clock runs again; the destructor of the vector would otherwise do
    // it in timed code.
    trees.clear();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations() * Bytes()));
  state.counters["nodes"] = double(nodes);
  // Both numbers belong to the latest iteration. With 300 allocations for 200 nodes, the counter
  // would read 1.5.
  state.counters["allocs_per_node"] = double(allocs) / double(nodes);
  state.counters["diags"] = double(diags);
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

}  // namespace
