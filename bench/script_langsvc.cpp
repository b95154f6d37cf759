// The language service on a generated 20,000-line workspace of three packages, against
// the floor of parsing and checking the same workspace with the checker alone:
// completion on an analysed snapshot (member and plain-name completion), the re-analysis
// after one overlay edit, and a pattern search over all scripts against a plain scan of
// the same bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vorn/script/abi/table.hpp"
#include "vorn/script/checker/checker.hpp"
#include "vorn/script/langsvc/langsvc.hpp"
#include "vorn/script/parser/parser.hpp"
#include "vorn/script/workspace/workspace.hpp"
#include "vorn/vfs/memfs/memfs.hpp"

// The host surface of the checker's benchmark (the same executable): NodeRef's position
// and rotation, vorn/log.
namespace vorn_bench_checker {
std::shared_ptr<vorn::script::abi::Table> Host();
}

namespace vorn_bench_langsvc {

using namespace vorn::script;
using vorn_bench_checker::Host;

std::string UtilUnit(int i) {
  const std::string n = std::to_string(i);
  return "// Clamp" + n + " keeps v in range.\nfunc Clamp" + n + "(v float, lo float, hi float) float {\n"
         "\tif v < lo {\n\t\treturn lo\n\t}\n\tif v > hi {\n\t\treturn hi\n\t}\n\treturn v\n}\n\n"
         "type Wave" + n + " struct {\n\tCount int\n\tDelay float\n\tAt Vec2\n}\n\n"
         "enum Mode" + n + " {\n\tIdle\n\tChase\n\tFire\n}\n\n";
}

std::string UnitsUnit(int i) {
  const std::string n = std::to_string(i);
  return "// Enemy" + n + " chases and fires.\nscript Enemy" + n + " {\n"
         "\tsignal Hit(amount int, from NodeRef)\n\n"
         "\t@export(min = 0, max = 20)\n\tvar Speed float = 4.0\n\tvar mode util.Mode" + n + "\n"
         "\tvar target NodeRef\n\tvar waves []util.Wave" + n + "\n\tvar home Vec2 = Vec2{X: 1, Y: 2}\n\n"
         "\tfunc Ready() {\n\t\tHit.Connect(OnHit)\n\t\tstart Patrol(3, 0.5)\n\t}\n\n"
         "\tfunc Update(dt float) {\n\t\tp := node.Position()\n\t\tq := target.Position()\n"
         "\t\td := Vec2{X: q.X - p.X, Y: q.Y - p.Y}\n\t\tdist := d.X*d.X + d.Y*d.Y\n"
         "\t\tswitch mode {\n\t\tcase util.Mode" + n + ".Idle:\n\t\t\tif dist < 4.0 {\n\t\t\t\tmode = util.Mode" + n +
         ".Chase\n\t\t\t}\n\t\tdefault:\n\t\t\tnode.SetPosition(Vec2{X: p.X + d.X*Speed*dt, Y: p.Y + d.Y*Speed*dt})\n\t\t}\n"
         "\t\tfor i := 0; i < len(waves); i++ {\n\t\t\twaves[i].Delay = util.Clamp" + n + "(waves[i].Delay - dt, 0, 10)\n\t\t}\n"
         "\t}\n\n"
         "\tfunc OnHit(amount int, from NodeRef) {\n\t\tSpeed = Speed*0.9 + float(amount)/100.0\n\t\tlog.Info(\"hit\")\n\t}\n\n"
         "\tfunc Patrol(times int, pause float) coroutine {\n\t\tfor k := 0; k < times; k++ {\n\t\t\tyield wait(pause)\n"
         "\t\t\tnode.SetRotation(node.Rotation() + 0.25)\n\t\t}\n\t}\n}\n\n";
}

// About 20,000 lines: util (functions, structs, enums), units (scripts that use util and
// the host) and game (one script over both).
const std::map<std::string, std::string>& Files() {
  static const std::map<std::string, std::string> files = [] {
    std::map<std::string, std::string> out;
    constexpr int kUnits = 285, kPerUtil = 40, kPerUnits = 20;
    for (int f = 0; f * kPerUtil < kUnits; ++f) {
      std::string& t = out["scripts/util/u" + std::to_string(f) + ".vns"];
      t = "package util\n\n";
      for (int i = f * kPerUtil; i < (f + 1) * kPerUtil && i < kUnits; ++i) t += UtilUnit(i);
    }
    for (int f = 0; f * kPerUnits < kUnits; ++f) {
      std::string& t = out["scripts/units/e" + std::to_string(f) + ".vns"];
      t = "package units\n\nimport \"game/util\"\nimport \"vorn/log\"\n\n";
      for (int i = f * kPerUnits; i < (f + 1) * kPerUnits && i < kUnits; ++i) t += UnitsUnit(i);
    }
    out["scripts/main.vns"] =
        "package game\n\nimport \"game/units\"\n\nscript Game {\n\tvar first ScriptRef<units.Enemy0>\n\n"
        "\tfunc Ready() {\n\t\tfirst = node.GetScript<units.Enemy0>()\n\t}\n}\n";
    return out;
  }();
  return files;
}

// The workspace over the generated files, with a language service and one analysed
// snapshot.
struct Setup {
  std::shared_ptr<abi::Table> host = Host();
  std::shared_ptr<workspace::Workspace> ws;
  std::shared_ptr<langsvc::Service> svc;
  size_t lines = 0;

  Setup() {
    auto files = std::make_shared<vorn::vfs::memfs::Files>();
    for (const auto& [p, t] : Files()) {
      (*files)[p] = vorn::vfs::Bytes(t.begin(), t.end());
      lines += size_t(std::count(t.begin(), t.end(), '\n'));
    }
    ws = *workspace::Open(workspace::Config{.Root = "", .FS = std::make_shared<vorn::vfs::memfs::Source>(files),
                                            .Bindings = host.get()});
    svc = langsvc::Service::New(ws, nullptr);
    svc->Refresh();
  }
};

Setup& Shared() {
  static Setup s;
  return s;
}

// The floor: a fresh source manager, every file parsed, all packages checked together.
void BM_ParseAndCheck(benchmark::State& state) {
  auto host = Host();
  const auto& files = Files();
  std::unique_ptr<checker::Analysis> a;
  for (auto _ : state) {
    source::Manager m;
    resolver::PackageFiles pf;
    for (const auto& [path, text] : files) {
      std::string dir = path.substr(0, path.rfind('/'));
      std::string pkg = dir == "scripts" ? "game" : "game/" + dir.substr(8);
      pf[pkg].push_back(parser::ParseFile(m, m.Add(path, text)).File);
    }
    a = checker::Check(m, pf, host.get(), "game");
    benchmark::DoNotOptimize(a.get());
  }
  size_t lines = 0;
  for (const auto& [p, t] : files) lines += size_t(std::count(t.begin(), t.end(), '\n'));
  state.counters["lines"] = double(lines);
}
BENCHMARK(BM_ParseAndCheck)->Unit(benchmark::kMillisecond);

// One overlay edit of one file, then the snapshot of the new version.
void BM_ReanalyseAfterEdit(benchmark::State& state) {
  Setup& s = Shared();
  const std::string path = "scripts/units/e3.vns";
  const std::string a = Files().at(path), b = a + "// edited\n";
  bool flip = false;
  std::shared_ptr<const workspace::Snapshot> snap;
  for (auto _ : state) {
    s.ws->SetOverlay(path, (flip = !flip) ? b : a);
    snap = s.svc->Refresh();
    benchmark::DoNotOptimize(snap.get());
  }
  state.counters["lines"] = double(s.lines);
  state.counters["errors"] = double(snap ? snap->Errors() : -1);
  s.ws->ClearOverlay(path);
  s.svc->Refresh();
}
BENCHMARK(BM_ReanalyseAfterEdit)->Unit(benchmark::kMillisecond);

void completeAt(benchmark::State& state, std::string_view needle, int skip) {
  Setup& s = Shared();
  auto snap = s.svc->Refresh();
  const std::string path = "scripts/units/e7.vns";
  const std::string& text = Files().at(path);
  const uint32_t off = uint32_t(text.find(needle) + size_t(skip));
  const source::FileID f = s.ws->FileID(path).first;
  size_t items = 0;
  for (auto _ : state) {
    auto c = s.svc->complete(snap, f, off);
    items = c.Items.size();
    benchmark::DoNotOptimize(c.Items.data());
  }
  state.counters["items"] = double(items);
}

// After "node." in a method: the host methods of NodeRef.
void BM_CompleteMember(benchmark::State& state) { completeAt(state, "p := node.Position", 10); }
BENCHMARK(BM_CompleteMember)->Unit(benchmark::kMillisecond);

// At the start of a statement: locals, the script's members, every object of the package
// and its imports, the universe and the keywords.
void BM_CompleteScope(benchmark::State& state) { completeAt(state, "q := target", 0); }
BENCHMARK(BM_CompleteScope)->Unit(benchmark::kMillisecond);

// A pattern over every script, line by line.
void BM_GrepPattern(benchmark::State& state) {
  Setup& s = Shared();
  size_t n = 0;
  for (auto _ : state) {
    auto r = s.ws->Grep("Clamp[0-9]+\\(", {.Regexp = true, .Case = true}, 0);
    n = r->Matches.size();
    benchmark::DoNotOptimize(r->Matches.data());
  }
  state.counters["matches"] = double(n);
}
BENCHMARK(BM_GrepPattern)->Unit(benchmark::kMillisecond);

// The plain scan of the same bytes: every occurrence of the literal "Clamp".
void BM_PlainScan(benchmark::State& state) {
  std::vector<std::string> texts;
  for (const auto& [p, t] : Files()) texts.push_back(t);
  size_t n = 0;
  for (auto _ : state) {
    n = 0;
    for (const std::string& t : texts)
      for (size_t at = t.find("Clamp"); at != std::string::npos; at = t.find("Clamp", at + 5)) ++n;
    benchmark::DoNotOptimize(n);
  }
  state.counters["matches"] = double(n);
}
BENCHMARK(BM_PlainScan)->Unit(benchmark::kMillisecond);

}  // namespace vorn_bench_langsvc
