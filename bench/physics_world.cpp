// The 2D physics world against Box2D 2.4 (Debian's libbox2d, linked by this benchmark
// only) on the same scenes, written as Box2D's own samples write them: each benchmark
// pair builds one scene in both engines and times the same number of 60 Hz steps (or the
// same rays). The box scenes run with sleeping allowed and with sleep off: only the
// awake pairs compare the solvers alike, since the engines settle at different steps
// (asleep_at_step and awake_at_end say how each window ended). Box2D runs with 8
// velocity and 3 position iterations; ours with its defaults, 4 substeps of one biased
// and one relaxed pass (8 velocity passes a step). Measure pairs with
// scripts/bench-ratio.sh; the counter ms_per_step is the thread CPU time of one step (of
// the whole ray batch for the ray scene).
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <time.h>

#include <memory>
#include <random>
#include <vector>

#include "vorn/modules/physics/world/tree.hpp"
#include "vorn/modules/physics/world/world.hpp"

namespace pw = vorn::modules::physics::world;

namespace {

constexpr float kStep = 1.0f / 60;

// ---- scenes, written once for both engines ----------------------------------------------

struct boxSpec {
  float x, y, hx, hy;
  bool dynamic;
};

std::vector<boxSpec> pyramidScene(int rows) {
  std::vector<boxSpec> s;
  s.push_back({0, -0.5f, float(rows) + 10, 0.5f, false});
  for (int r = 0; r < rows; ++r)
    for (int i = 0; i < rows - r; ++i)
      s.push_back({float(i) * 1.0f - float(rows - r) * 0.5f + 0.5f, 0.5f + float(r) * 1.0f, 0.5f, 0.5f, true});
  return s;
}

// The falling pile: 1,000 boxes in rows of 25 dropped into an open box (a floor and two
// walls).
std::vector<boxSpec> pileScene() {
  std::vector<boxSpec> s;
  s.push_back({0, -0.5f, 20, 0.5f, false});
  s.push_back({-20.5f, 20, 0.5f, 20, false});
  s.push_back({20.5f, 20, 0.5f, 20, false});
  for (int i = 0; i < 1000; ++i)
    s.push_back({-18 + float(i % 25) * 1.5f, 10 + float(i / 25) * 1.5f, 0.5f, 0.5f, true});
  return s;
}

std::unique_ptr<pw::World> ourWorld(bool sleep) {
  pw::Config c{};
  c.Gravity = {0, -10};
  auto w = std::move(*pw::World::New(c));
  (void)sleep;
  return w;
}

pw::BodyDef ourBody(bool dynamic, float x, float y, bool sleep) {
  pw::BodyDef d{};
  d.Type = dynamic ? pw::BodyType::Dynamic : pw::BodyType::Static;
  d.Position = {x, y};
  d.GravityScale = 1;
  d.AllowSleep = sleep;
  d.Mask = 0xFFFFFFFFu;
  return d;
}

std::unique_ptr<pw::World> ourBoxes(const std::vector<boxSpec>& scene, bool sleep) {
  auto w = ourWorld(sleep);
  for (const boxSpec& b : scene) {
    auto h = *w->CreateBody(ourBody(b.dynamic, b.x, b.y, sleep));
    pw::ShapeDef s{};
    s.Geometry = pw::Box{{b.hx, b.hy}};
    s.Density = 1;
    s.Friction = 0.6f;
    (void)w->AddShape(h, s);
  }
  return w;
}

std::unique_ptr<b2World> b2Boxes(const std::vector<boxSpec>& scene, bool sleep) {
  auto w = std::make_unique<b2World>(b2Vec2(0, -10));
  w->SetAllowSleeping(sleep);
  for (const boxSpec& b : scene) {
    b2BodyDef bd;
    bd.type = b.dynamic ? b2_dynamicBody : b2_staticBody;
    bd.position.Set(b.x, b.y);
    b2Body* body = w->CreateBody(&bd);
    b2PolygonShape box;
    box.SetAsBox(b.hx, b.hy);
    b2FixtureDef fd;
    fd.shape = &box;
    fd.density = 1;
    fd.friction = 0.6f;
    body->CreateFixture(&fd);
  }
  return w;
}

std::unique_ptr<pw::World> ourChain(int links) {
  auto w = ourWorld(true);
  auto prev = *w->CreateBody(ourBody(false, 0, 20, true));
  for (int i = 0; i < links; ++i) {
    auto b = *w->CreateBody(ourBody(true, 0.5f + float(i), 20, true));
    pw::ShapeDef s{};
    s.Geometry = pw::Box{{0.5f, 0.125f}};
    s.Density = 20;
    s.Friction = 0.2f;
    (void)w->AddShape(b, s);
    pw::RevoluteJoint j{};
    j.A = prev;
    j.B = b;
    j.LocalAnchorA = i == 0 ? pw::Vec2{0, 0} : pw::Vec2{0.5f, 0};
    j.LocalAnchorB = {-0.5f, 0};
    (void)w->CreateJoint(j);
    prev = b;
  }
  return w;
}

std::unique_ptr<b2World> b2Chain(int links) {
  auto w = std::make_unique<b2World>(b2Vec2(0, -10));
  b2BodyDef gd;
  gd.position.Set(0, 20);
  b2Body* prev = w->CreateBody(&gd);
  for (int i = 0; i < links; ++i) {
    b2BodyDef bd;
    bd.type = b2_dynamicBody;
    bd.position.Set(0.5f + float(i), 20);
    b2Body* b = w->CreateBody(&bd);
    b2PolygonShape link;
    link.SetAsBox(0.5f, 0.125f);
    b2FixtureDef fd;
    fd.shape = &link;
    fd.density = 20;
    fd.friction = 0.2f;
    b->CreateFixture(&fd);
    b2RevoluteJointDef jd;
    jd.Initialize(prev, b, b2Vec2(float(i), 20));
    w->CreateJoint(&jd);
    prev = b;
  }
  return w;
}

// The calling thread's CPU time in milliseconds: on a shared machine the wall clock also
// counts the time other processes hold the core.
double threadMs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
}

// Awake dynamic bodies of each engine.
int64_t awake(pw::World& w) { return w.Stats().Active; }
int64_t awake(b2World& w) {
  int64_t n = 0;
  for (const b2Body* b = w.GetBodyList(); b != nullptr; b = b->GetNext())
    n += b->GetType() == b2_dynamicBody && b->IsAwake();
  return n;
}

// Times steps of fresh scenes; the build is outside the timed part. Once, untimed, the
// same window is stepped to see how it settles: the counters give the step at which the
// last body fell asleep (-1: some were awake at the end) and the bodies awake at the end,
// so a figure never compares a sleeping scene with an awake one unawares.
template <class Build, class StepFn>
void runSteps(benchmark::State& st, int steps, Build build, StepFn step) {
  {
    auto w = build();
    int64_t asleepAt = -1, left = 0;
    for (int i = 0; i < steps; ++i) {
      step(*w);
      left = awake(*w);
      if (left == 0 && asleepAt < 0) asleepAt = i + 1;
      if (left != 0) asleepAt = -1;
    }
    st.counters["asleep_at_step"] = double(asleepAt);
    st.counters["awake_at_end"] = double(left);
  }
  double total = 0;
  int64_t n = 0;
  for (auto _ : st) {
    st.PauseTiming();
    auto w = build();
    st.ResumeTiming();
    const double t0 = threadMs();
    for (int i = 0; i < steps; ++i) step(*w);
    total += threadMs() - t0;
    n += steps;
    benchmark::DoNotOptimize(w.get());
    st.PauseTiming();
    w.reset();
    st.ResumeTiming();
  }
  st.counters["ms_per_step"] = total / double(n);
}

void ourStep(pw::World& w) { w.Step(kStep); }
void b2Step(b2World& w) { w.Step(kStep, 8, 3); }

// Every box scene twice: sleeping allowed (as games run) and sleep off (every body awake
// in both engines for the whole window, which compares the solvers alike). The windows
// are long enough for both engines to settle where sleeping is allowed: ours puts the
// small pyramid to sleep by step ~90, Box2D by step ~330; the counters show it.
// The falling pile settles in ours by step ~690; Box2D keeps its one island of 1,000
// boxes awake (998 awake after 2,400 steps), so only its sleep-off pair compares alike.
constexpr int kPyramidSteps = 600;
constexpr int kBigPyramidSteps = 120;  // 5,050 boxes: neither engine settles; awake in both
constexpr int kPileSteps = 900;

// The box scenes, each registered four times: BM_<name>_Vorn, BM_<name>_Box2D and the
// same with NoSleep after the name.
struct boxScene {
  const char* name;
  std::vector<boxSpec> (*scene)();
  int steps;
  int iterations;  // 0: the library's choice
};
const boxScene kBoxScenes[] = {
    {"Pyramid20", [] { return pyramidScene(20); }, kPyramidSteps, 0},
    {"Pyramid100", [] { return pyramidScene(100); }, kBigPyramidSteps, 2},
    {"Pile1000", pileScene, kPileSteps, 2},
};

const bool kBoxScenesRegistered = [] {
  for (const boxScene& sc : kBoxScenes)
    for (bool sleep : {true, false}) {
      const std::string base = std::string("BM_") + sc.name + (sleep ? "" : "NoSleep");
      benchmark::internal::Benchmark* b[2] = {
          benchmark::RegisterBenchmark((base + "_Vorn").c_str(),
                                       [sc, sleep](benchmark::State& st) {
                                         runSteps(st, sc.steps, [&] { return ourBoxes(sc.scene(), sleep); }, ourStep);
                                       }),
          benchmark::RegisterBenchmark((base + "_Box2D").c_str(), [sc, sleep](benchmark::State& st) {
            runSteps(st, sc.steps, [&] { return b2Boxes(sc.scene(), sleep); }, b2Step);
          })};
      for (benchmark::internal::Benchmark* one : b) {
        one->Unit(benchmark::kMillisecond);
        if (sc.iterations > 0) one->Iterations(sc.iterations);
      }
    }
  return true;
}();

void BM_Chain100_Vorn(benchmark::State& st) { runSteps(st, 300, [] { return ourChain(100); }, ourStep); }
void BM_Chain100_Box2D(benchmark::State& st) { runSteps(st, 300, [] { return b2Chain(100); }, b2Step); }

// ---- rays ----------------------------------------------------------------------------------

struct raySpec {
  float ox, oy, dx, dy;
};

struct rayScene {
  std::vector<boxSpec> shapes;  // hx == hy and a negative hy: a circle of radius hx
  std::vector<raySpec> rays;
};

const rayScene& raysAndShapes() {
  static const rayScene scene = [] {
    rayScene s;
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> pos(-100, 100), size(0.2f, 1.0f), ang(0, 6.2831855f);
    for (int i = 0; i < 2000; ++i) {
      const float r = size(rng);
      s.shapes.push_back({pos(rng), pos(rng), r, i % 2 ? r : -r, false});
    }
    for (int i = 0; i < 10000; ++i) {
      const float a = ang(rng);
      s.rays.push_back({pos(rng), pos(rng), float(std::cos(double(a))), float(std::sin(double(a)))});
    }
    return s;
  }();
  return scene;
}

constexpr float kRayLen = 50;

void BM_Rays10000_Vorn(benchmark::State& st) {
  const rayScene& sc = raysAndShapes();
  auto w = ourWorld(true);
  for (const boxSpec& b : sc.shapes) {
    auto h = *w->CreateBody(ourBody(false, b.x, b.y, true));
    pw::ShapeDef s{};
    if (b.hy < 0)
      s.Geometry = pw::Circle{b.hx};
    else
      s.Geometry = pw::Box{{b.hx, b.hy}};
    (void)w->AddShape(h, s);
  }
  const pw::QueryFilter f{0xFFFFFFFFu, false, false, {}};
  double total = 0;
  int64_t n = 0, hits = 0;
  for (auto _ : st) {
    const double t0 = threadMs();
    for (const raySpec& r : sc.rays) {
      pw::RayHit h;
      hits += w->Raycast({r.ox, r.oy}, {r.dx, r.dy}, kRayLen, f, h);
    }
    total += threadMs() - t0;
    n++;
  }
  st.counters["ms_per_step"] = total / double(n);
  st.counters["hits"] = double(hits) / double(n);
}

struct closestRay final : b2RayCastCallback {
  bool hit = false;
  float ReportFixture(b2Fixture*, const b2Vec2&, const b2Vec2&, float fraction) override {
    hit = true;
    return fraction;
  }
};

void BM_Rays10000_Box2D(benchmark::State& st) {
  const rayScene& sc = raysAndShapes();
  b2World w(b2Vec2(0, -10));
  for (const boxSpec& b : sc.shapes) {
    b2BodyDef bd;
    bd.position.Set(b.x, b.y);
    b2Body* body = w.CreateBody(&bd);
    if (b.hy < 0) {
      b2CircleShape c;
      c.m_radius = b.hx;
      body->CreateFixture(&c, 0);
    } else {
      b2PolygonShape p;
      p.SetAsBox(b.hx, b.hy);
      body->CreateFixture(&p, 0);
    }
  }
  w.Step(kStep, 8, 3);  // builds the broadphase
  double total = 0;
  int64_t n = 0, hits = 0;
  for (auto _ : st) {
    const double t0 = threadMs();
    for (const raySpec& r : sc.rays) {
      closestRay cb;
      w.RayCast(&cb, b2Vec2(r.ox, r.oy), b2Vec2(r.ox + r.dx * kRayLen, r.oy + r.dy * kRayLen));
      hits += cb.hit;
    }
    total += threadMs() - t0;
    n++;
  }
  st.counters["ms_per_step"] = total / double(n);
  st.counters["hits"] = double(hits) / double(n);
}

// The broadphase tree alone: 4000 boxes in a crowd, 2000 of them moved per batch far
// enough to leave any fat box (each a removal and an insertion), one in twenty falling
// away from the crowd as bodies that miss the ground do, which is what leaves nodes the
// rotations cannot balance. Box2D's tree runs the same insertion cost and rotation, and
// refits up to the root every time.
struct treeMoves {
  std::vector<std::pair<float, float>> at;  // box corners
  std::vector<std::pair<float, float>> step;
};

const treeMoves& treeMoveScene() {
  static const treeMoves m = [] {
    treeMoves s;
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> pos(-40, 40), jog(-0.6f, 0.6f);
    for (int i = 0; i < 4000; ++i) s.at.push_back({pos(rng), pos(rng) * 0.5f});
    for (int i = 0; i < 2000; ++i) s.step.push_back({jog(rng), i % 20 == 0 ? -1.5f : jog(rng)});
    return s;
  }();
  return m;
}

// Times the scene's batches of moves: create(x, y) makes a leaf and gives its id,
// move(id, x, y) moves it to the unit box at (x, y).
template <class Create, class Move>
void runTreeMoves(benchmark::State& st, Create create, Move move) {
  const treeMoves& sc = treeMoveScene();
  std::vector<std::pair<float, float>> at = sc.at;
  std::vector<int32_t> ids;
  for (const auto& [x, y] : at) ids.push_back(create(x, y));
  double total = 0;
  int64_t n = 0;
  for (auto _ : st) {
    const double t0 = threadMs();
    for (size_t i = 0; i < sc.step.size(); ++i) {
      auto& [x, y] = at[i * 2];
      x += sc.step[i].first;
      y += sc.step[i].second;
      move(ids[i * 2], x, y);
    }
    total += threadMs() - t0;
    n++;
  }
  st.counters["ms_per_step"] = total / double(n);
}

void BM_TreeMoves_Vorn(benchmark::State& st) {
  pw::tree t;
  t.init(8192, 256);
  runTreeMoves(
      st, [&](float x, float y) { return t.create({{x, y}, {x + 1, y + 1}}, 0); },
      [&](int32_t id, float x, float y) { t.move(id, {{x, y}, {x + 1, y + 1}}); });
}

void BM_TreeMoves_Box2D(benchmark::State& st) {
  b2DynamicTree t;
  auto box = [](float x, float y) {
    b2AABB b;
    b.lowerBound.Set(x, y);
    b.upperBound.Set(x + 1, y + 1);
    return b;
  };
  runTreeMoves(
      st, [&](float x, float y) { return int32_t(t.CreateProxy(box(x, y), nullptr)); },
      [&](int32_t id, float x, float y) { t.MoveProxy(id, box(x, y), b2Vec2(0, 0)); });
}

}  // namespace

BENCHMARK(BM_TreeMoves_Vorn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeMoves_Box2D)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Chain100_Vorn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Chain100_Box2D)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rays10000_Vorn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rays10000_Box2D)->Unit(benchmark::kMillisecond);
