// One input frame of 4 players × 64 button actions (each bound to a key and a pad button,
// one context, player 0 on the keyboard, players 1 to 3 on pads 0 to 2) against the floor:
// reading the same raw key and pad button state directly into the same results.
//
//   taskset -c 2 build/default/bench/vorn_module_bench --benchmark_filter=InputFrame --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vorn/modules/input/input.hpp"
#include "vorn/platform/input/input.hpp"

namespace vorn_bench_input {

namespace in = vorn::modules::input;
namespace pin = vorn::platform::input;

constexpr int kActions = 64;
constexpr int kPlayers = 4;

struct inputBench {
  std::vector<uint16_t> keys;
  pin::State st;
  std::unique_ptr<in::Service> svc;

  inputBench() {
    for (uint16_t c = 1; c < 512 && keys.size() < kActions; ++c)
      if (pin::KeyName(pin::Scancode{c}).second) keys.push_back(c);
    in::Config cfg;
    cfg.Players = kPlayers;
    in::Context ctx{.Name = "Play"};
    for (int a = 0; a < kActions; ++a) {
      in::Action act{.Name = "A" + std::to_string(a)};
      for (std::string text : {pin::KeyName(pin::Scancode{keys[size_t(a)]}).first, std::string()}) {
        in::Binding b;
        std::string full = text.empty() ? "Pad." + in::Control{in::DevicePadButton, uint16_t(a % 15)}.name() : "Key." + text;
        if (in::ParseBinding(full, &b)) act.Bindings.push_back(b);
      }
      ctx.Actions.push_back(act.Name);
      cfg.Actions.push_back(std::move(act));
    }
    cfg.Contexts.push_back(ctx);
    cfg.Stack = {"Play"};
    svc = std::make_unique<in::Service>(in::UserKeys{}, std::move(cfg));
    for (uint32_t p = 0; p < 3; ++p) {
      st.ApplyPadAdded(p + 1, "pad");
      svc->Assign(int(p) + 1, int(p) + 1);
    }
  }

  // Some keys and buttons change every frame.
  void feed(int64_t i) {
    const uint16_t k = keys[size_t(i % kActions)];
    if (i % 2)
      st.ApplyKeyDown(pin::Scancode{k}, pin::Keycode{}, pin::Mods{}, false);
    else
      st.ApplyKeyUp(pin::Scancode{k}, pin::Keycode{}, pin::Mods{});
    st.ApplyPadButton(uint32_t(i % 3) + 1, pin::PadButton{uint8_t(i % 15)}, i % 2);
  }
};

void InputFrameService(benchmark::State& state) {
  inputBench b;
  in::Clock c{};
  int64_t i = 0;
  for (auto _ : state) {
    b.feed(i++);
    c.Real += 1.0 / 60;
    c.Dt = 1.0 / 60;
    ++c.Next;
    b.svc->Frame(&b.st, c);
    b.svc->Tick();
    b.svc->EndTick();
    b.st.BeginFrame();
  }
  benchmark::DoNotOptimize(b.svc->Held("A0"));
}
BENCHMARK(InputFrameService);

// The floor: the same raw reads into the same per-slot results, without contexts,
// bindings or edge queues.
void InputFrameRawFloor(benchmark::State& state) {
  inputBench b;
  struct slot {
    bool down, pressed, released;
    float value;
  };
  std::vector<slot> out(size_t(kPlayers * kActions));
  int64_t i = 0;
  for (auto _ : state) {
    b.feed(i++);
    for (int p = 0; p < kPlayers; ++p)
      for (int a = 0; a < kActions; ++a) {
        slot& s = out[size_t(p * kActions + a)];
        if (p == 0) {
          const pin::Scancode k{b.keys[size_t(a)]};
          s = {b.st.KeyDown(k), b.st.KeyPressed(k), b.st.KeyReleased(k), b.st.KeyDown(k) ? 1.0f : 0.0f};
        } else {
          const pin::PadButton pb{uint8_t(a % 15)};
          s = {b.st.PadDown(p - 1, pb), b.st.PadPressed(p - 1, pb), b.st.PadReleased(p - 1, pb),
               b.st.PadDown(p - 1, pb) ? 1.0f : 0.0f};
        }
      }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    b.st.BeginFrame();
  }
}
BENCHMARK(InputFrameRawFloor);

}  // namespace vorn_bench_input
