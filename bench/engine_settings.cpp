// Settings resolution beside its floor, in one run: reading the effective value of a
// setting that has all four layers (default, project, user, session) through its Key,
// against reading a plain array; and changing the top layer (check, commit, resolution).
#include <benchmark/benchmark.h>

#include <vector>

#include "vorn/engine/settings/store.hpp"

namespace settings = vorn::engine::settings;
namespace schema = vorn::schema;

namespace {

schema::Value f64(double f) { return schema::Value{.Kind = schema::Kind::Float64, .F = f}; }

struct layered {
  settings::Store s;
  std::vector<settings::Key> keys;
  layered() {
    settings::Values project;
    for (int i = 0; i < 64; ++i) {
      settings::Desc d;
      d.Owner = "audio";
      d.ID = "audio.v" + std::to_string(i);
      d.Kind = schema::Kind::Float64;
      d.Flags = settings::FlagUser | settings::FlagProject;
      d.Default = f64(1);
      keys.push_back(*s.Register(d));
      project[keys.back()] = f64(0.8);
    }
    s.Freeze();
    (void)s.SetProject(project);
    s.Start();
    auto tx = s.Begin();
    for (auto k : keys) (void)tx.Set(k, f64(0.5));
    (void)tx.Apply();
    for (auto k : keys) (void)s.Override(k, f64(0.25));
  }
};

void BM_SettingsReadFourLayers(benchmark::State& st) {
  layered l;
  size_t i = 0;
  for (auto _ : st) {
    double v = l.s.Float(l.keys[i++ & 63]);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_SettingsReadFourLayers);

void BM_SettingsReadFloor(benchmark::State& st) {
  std::vector<double> plain(64, 0.25);
  size_t i = 0;
  for (auto _ : st) {
    double v = plain[i++ & 63];
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_SettingsReadFloor);

// The session layer set and cleared again: checked, committed and resolved twice.
void BM_SettingsOverrideAndClear(benchmark::State& st) {
  layered l;
  const schema::Value v = f64(0.125);
  for (auto _ : st) {
    (void)l.s.Override(l.keys[0], v);
    (void)l.s.ClearOverride(l.keys[0]);
  }
}
BENCHMARK(BM_SettingsOverrideAndClear);

}  // namespace
