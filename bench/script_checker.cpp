// Throughput of the script type checker on a generated 2 MB package: the script of the
// front-end benchmark made to check clean against a small engine surface, extended with
// typed code (structs and composites, vectors, conversions, constants, calls between
// functions and scripts, slices, signals and coroutines). Parsing happens once, outside
// the timing; BM_Parse of the front-end benchmark in the same run is the peer.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vorn/core/stats/metrics.hpp"
#include "vorn/script/abi/table.hpp"
#include "vorn/script/checker/checker.hpp"
#include "vorn/script/parser/parser.hpp"

namespace vorn_bench_checker {

using namespace vorn::script;

// One unit of typed script code; every name carries n so that units do not collide.
std::string CheckedUnit(int i) {
  // Limit is built from Base, which the unit does not declare, so the package has to declare it
  // once. The engine calls in this text must match the signatures registered in Host; change the
  // two together.
  std::string n = std::to_string(i);
  return "// Enemy" + n + " chases the player and fires when close.\n"
         "type Wave" + n + " struct {\n\tCount int\n\tDelay float\n\tNames []string\n\tAt Vec2\n}\n\n"
         "enum Mode" + n + " {\n\tIdle\n\tChase\n\tFire\n}\n\n"
         "const Range" + n + " = 12.5\nconst Label" + n + " = \"enemy \\\"" + n + "\\\"\\n\"\n"
         "const Limit" + n + " = 4*Base + " + n + " % 7\n\n"
         "func Spread" + n + "(w Wave" + n + ", k int) Wave" + n + " {\n"
         "\tw.Count = w.Count*k + len(w.Names)\n\tw.Delay = w.Delay * float(k) / 2\n"
         "\tw.At = w.At + Vec2{X: float(k), Y: -w.Delay}\n\tw.Names = append(w.Names, Label" + n + ", string(k))\n"
         "\treturn w\n}\n\n"
         "func Pick" + n + "(m Mode" + n + ") int {\n\tswitch m {\n\tcase Mode" + n + ".Idle:\n\t\treturn 0\n"
         "\tcase Mode" + n + ".Chase:\n\t\treturn Limit" + n + "\n\tdefault:\n\t\treturn int(Range" + n + ")\n\t}\n}\n\n"
         "@hide\nscript Enemy" + n + " {\n"
         "\tsignal Hit(amount int, from NodeRef)\n\n"
         "\t// Speed in units per second.\n"
         "\t@export(min = 0, max = 20.5, unit = \"m/s\")\n\tvar speed float = 4.0\n"
         "\tvar mode Mode" + n + "\n\tvar target NodeRef\n\tvar sprite AssetRef<Texture>\n\tvar waves []Wave" + n + "\n"
         "\tvar home Vec2 = Vec2{1, 2}\n\tvar buddy ScriptRef<Enemy" + n + ">\n\n"
         "\tfunc Ready() {\n\t\tHit.Connect(OnHit)\n\t\tstart Patrol(3, 0.5)\n"
         "\t\twaves = append(waves, Wave" + n + "{Count: 3, Delay: 1, Names: []string{\"a\", \"b\"}, At: home})\n"
         "\t\tbuddy = target.GetScript<Enemy" + n + ">()\n\t}\n\n"
         "\tfunc Update(dt float) {\n"
         "\t\tif target == nil || !target.IsAlive() {\n\t\t\treturn\n\t\t}\n"
         "\t\tp := node.Position()\n\t\tq := target.Position()\n"
         "\t\td := Vec2{X: q.X - p.X, Y: q.Y - p.Y}\n"
         "\t\tdist := d.X*d.X + d.Y*d.Y\n"
         "\t\tswitch mode {\n\t\tcase Mode" + n + ".Idle:\n\t\t\tif dist < Range" + n + "*Range" + n + " {\n\t\t\t\tmode = Mode" + n + ".Chase\n\t\t\t}\n"
         "\t\tcase Mode" + n + ".Chase:\n\t\t\tnode.SetPosition(Vec2{X: p.X + d.X*speed*dt, Y: p.Y + d.Y*speed*dt})\n"
         "\t\tdefault:\n\t\t\tmode = Mode" + n + ".Idle\n\t\t}\n"
         "\t\tfor i := 0; i < len(waves); i++ {\n\t\t\twaves[i].Delay -= dt\n\t\t\tif waves[i].Delay <= 0.0 && waves[i].Count > 0 {\n"
         "\t\t\t\twaves[i].Count--\n\t\t\t\tc := node.Get<SpriteRenderer>()\n\t\t\t\tc.Visible = (waves[i].Count % 2) == 0\n"
         "\t\t\t\twaves[i] = Spread" + n + "(waves[i], Pick" + n + "(mode))\n\t\t\t}\n\t\t}\n"
         "\t\tif buddy != nil {\n\t\t\tbuddy.Nudge(d * 0.5)\n\t\t}\n"
         "\t}\n\n"
         "\tfunc Nudge(by Vec2) {\n\t\thome = home + by\n\t\tlog.Info(Label" + n + " + string(by.X))\n\t}\n\n"
         "\tfunc OnHit(amount int, from NodeRef) {\n\t\tspeed = speed * 0.9 + float(amount) / 100.0\n\t}\n\n"
         "\tfunc Patrol(times int, pause float) coroutine {\n\t\tfor n := 0; n < times; n++ {\n\t\t\tyield wait(pause)\n"
         "\t\t\tnode.SetRotation(node.Rotation() + 0.25)\n\t\t}\n\t\tyield\n\t}\n}\n\n";
}

// About 2 MB of source in files of about 64 KB, all of package "game".
const std::vector<std::string>& CheckedPackage() {
  // Built on the first call and kept for the life of the process, so BM_Check and the compile
  // benchmark work on the same text and share one generation.
  static const std::vector<std::string> files = [] {
    std::vector<std::string> out;
    size_t total = 0;
    // The number runs on across files and is not reset, because the files form one package and a
    // repeated number would declare the same names twice.
    int unit = 0;
    // The limit is 2,097,152 bytes and is tested between files, so the last file is filled up even
    // when it passes the limit. With at least 65,536 bytes in each file, 32 files are enough to
    // end the loop.
    while (total < (2u << 20)) {
      // Built in place: moving a finished string into the list trips a false
      // -Warray-bounds of g++ 12.
      const bool first = out.empty();
      // f refers to an element inside out, and the next emplace_back may move the elements, so f
      // must not be used past its own pass of the loop.
      std::string& f = out.emplace_back("package game\n\nimport \"vorn/log\"\n\n");
      if (first) f += "const Base = 3\n";  // the first file alone declares the constant
      while (f.size() < (64u << 10)) f += CheckedUnit(unit++);
      total += f.size();
    }
    return out;
  }();
  return files;
}

// Builds a new table on each call. In abi::Sig the result type comes first and the parameter types
// follow in a list: SetPosition returns Void and takes one Vec2. Additions belong before Freeze.
std::shared_ptr<abi::Table> Host() {
  auto t = abi::NewTable();
  (void)t->AddFunc("vorn/log", "Info", abi::Sig(abi::T(abi::Kind::Void), {abi::T(abi::Kind::String)}));
  (void)t->AddMethod(abi::Kind::NodeRef, "Position", abi::Sig(abi::T(abi::Kind::Vec2)));
  (void)t->AddMethod(abi::Kind::NodeRef, "SetPosition", abi::Sig(abi::T(abi::Kind::Void), {abi::T(abi::Kind::Vec2)}));
  (void)t->AddMethod(abi::Kind::NodeRef, "Rotation", abi::Sig(abi::T(abi::Kind::Float)));
  (void)t->AddMethod(abi::Kind::NodeRef, "SetRotation", abi::Sig(abi::T(abi::Kind::Void), {abi::T(abi::Kind::Float)}));
  (void)t->AddMethod(abi::Kind::NodeRef, "IsAlive", abi::Sig(abi::T(abi::Kind::Bool)));
  auto sprite = std::make_shared<abi::Component>();
  sprite->Name = "engine.SpriteRenderer";
  sprite->Fields.push_back(abi::Field{"Visible", abi::T(abi::Kind::Bool), false, 0});
  sprite->Builtin = true;
  (void)t->AddComponent(sprite);
  t->Freeze();
  return t;
}

// Parses the package once, then checks the same trees anew in each iteration. The manager, host
// table and trees are declared outside the loop and so outlive each analysis.
void BM_Check(benchmark::State& state) {
  const auto& texts = CheckedPackage();
  source::Manager m;
  auto host = Host();
  std::vector<std::shared_ptr<ast::File>> files;
  size_t bytes = 0, nodes = 0, parseDiags = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    auto r = parser::ParseSource(m, "game/f" + std::to_string(i) + ".vns", texts[i]);
    ast::Inspect(r.File.get(), [&](ast::Node*) { return ++nodes, true; });
    parseDiags += r.Diags.size();
    files.push_back(r.File);
    bytes += texts[i].size();
  }
  uint64_t allocs = 0;
  size_t diags = 0;
  for (auto _ : state) {
    // Copies the list of shared pointers, not the trees. It happens before the allocation count is
    // read, so it adds to the time but not to allocs.
    resolver::PackageFiles pf{{"game", files}};
    uint64_t before = vorn::core::stats::HeapAllocObjects();
    auto a = checker::Check(m, pf, host.get(), "game");
    // Assigned rather than summed: the value is that of the latest iteration, which fits nodes,
    // the count for one pass over the package.
    allocs = vorn::core::stats::HeapAllocObjects() - before;
    diags = a->Diagnostics.size();
    // The analysis is freed by hand while the clock stands still. Left to the end of the scope,
    // its destruction would run after ResumeTiming and be timed as checking.
    state.PauseTiming();
    a.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations() * bytes));
  state.counters["nodes"] = double(nodes);
  state.counters["allocs_per_node"] = double(allocs) / double(nodes);
  // Parse diagnostics were gathered once, check diagnostics come from the latest iteration. Zero
  // means that the generated text and the surface from Host agree.
  state.counters["diags"] = double(diags + parseDiags);
}
BENCHMARK(BM_Check)->Unit(benchmark::kMillisecond);

}  // namespace vorn_bench_checker
