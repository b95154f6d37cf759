// 10,000 edits through the undo history, then undo and redo of all of them, against the
// floor of applying the same changes (and putting them back and again) without history.
// The edits are plain value writes, so the figure is the history's own cost per edit:
// the command object, the transaction, the entry, the stacks and the notification.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "vorn/editor/core/history/history.hpp"

namespace hist = vorn::editor::core::history;
namespace errs = vorn::core::errs;

namespace {

struct benchValues final : hist::Target {
  vorn::scene::Scene* Scene() override { return nullptr; }
  std::vector<int64_t> v = std::vector<int64_t>(1024, 0);
};

struct setValue final : hist::Command {
  setValue(size_t i, int64_t to) : i(i), to(to) {}
  errs::Status Do(hist::Target* t) override {
    auto& v = static_cast<benchValues*>(t)->v;
    from = v[i];
    v[i] = to;
    return {};
  }
  std::string Label() const override { return "Set Value"; }
  errs::Status Undo(hist::Target* t) override {
    static_cast<benchValues*>(t)->v[i] = from;
    return {};
  }
  size_t i;
  int64_t to, from = 0;
};

constexpr int kEdits = 10000;
int benchEdits(const benchmark::State& st) { return st.range(0) > 0 ? int(st.range(0)) : kEdits; }

}  // namespace

static void BM_HistoryEditsUndoRedo(benchmark::State& st) {
  const int edits = benchEdits(st);
  for (auto _ : st) {
    benchValues target;
    hist::History h(&target, edits);
    for (int k = 0; k < edits; ++k) (void)h.Exec(std::make_unique<setValue>(size_t(k) & 1023, k));
    (void)h.Seek(0);
    (void)h.Seek(edits);
    benchmark::DoNotOptimize(target.v.data());
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * edits);
}
BENCHMARK(BM_HistoryEditsUndoRedo)->Arg(1000)->Arg(kEdits)->Unit(benchmark::kMillisecond);

static void BM_PlainEditsUndoRedo(benchmark::State& st) {
  const int edits = benchEdits(st);
  for (auto _ : st) {
    benchValues target;
    std::vector<int64_t> before(static_cast<size_t>(edits), 0);
    for (int k = 0; k < edits; ++k) {
      before[size_t(k)] = target.v[size_t(k) & 1023];
      target.v[size_t(k) & 1023] = k;
    }
    for (int k = edits; k-- > 0;) target.v[size_t(k) & 1023] = before[size_t(k)];
    for (int k = 0; k < edits; ++k) target.v[size_t(k) & 1023] = k;
    benchmark::DoNotOptimize(target.v.data());
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * edits);
}
BENCHMARK(BM_PlainEditsUndoRedo)->Arg(1000)->Arg(kEdits)->Unit(benchmark::kMillisecond);
