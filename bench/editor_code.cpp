// A keystroke in a 16 MiB code document: the insert through the piece table, the line
// index patch, the line-state splice and re-lex, the undo record, then the highlighting
// of the 60 visible lines around the caret from their stored start states. The floor is
// the same one-byte insert into a plain std::string holding the same text.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vorn/editor/core/code/doc.hpp"

namespace code = vorn::editor::core::code;
namespace hl = vorn::editor::core::code::highlight;

namespace {

// Script source repeated to 16 MiB: lines of assorted length with brackets, strings and
// comments, as a large generated script would hold.
std::string benchSource() {
  const std::string chunk =
      "func update(dt float) {\n"
      "\tif self.hp <= 0 && !self.dead {\n"
      "\t\tself.dead = true // falls over\n"
      "\t\temit died(\"player\", [1, 2, 3])\n"
      "\t}\n"
      "\tpos := self.pos.add(Vec2{1.5, 2})\n"
      "}\n\n";
  std::string s;
  s.reserve(16u << 20);
  while (s.size() + chunk.size() <= (16u << 20)) s += chunk;
  return s;
}

const std::string& source16() {
  static const std::string s = benchSource();
  return s;
}

}  // namespace

static void BM_CodeDocKeystroke16MiB(benchmark::State& st) {
  code::Doc d(source16());
  const int64_t line = d.Lines() / 2;
  d.SetCursor(d.LineEnd(line) - 2, false);
  std::string lineBytes;
  std::vector<hl::Span> spans;
  int64_t painted = 0;
  for (auto _ : st) {
    d.Type("x");
    const int64_t first = d.Line(d.Cursor()) - 30;
    for (int64_t i = first; i < first + 60; ++i) {
      lineBytes.clear();
      d.LineBytes(i, lineBytes);
      d.Highlight(lineBytes, d.LineState(i), spans);
      painted += int64_t(spans.size());
    }
  }
  benchmark::DoNotOptimize(painted);
  st.counters["lines"] = double(d.Lines());
}
BENCHMARK(BM_CodeDocKeystroke16MiB)->Unit(benchmark::kMicrosecond);

static void BM_StringInsert16MiB(benchmark::State& st) {
  std::string s = source16();
  size_t at = s.size() / 2;
  for (auto _ : st) {
    s.insert(at, 1, 'x');
    ++at;
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_StringInsert16MiB)->Unit(benchmark::kMicrosecond);
