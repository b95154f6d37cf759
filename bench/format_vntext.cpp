// Throughput of the vntext reader and writer on a generated scene-like document of about
// 5 MB, next to the same content as JSON read by RapidJSON (DOM) and nlohmann-json, and
// the heap allocations each reader makes per object of the document.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>

#include "vorn/core/stats/metrics.hpp"
#include "vorn/format/vntext/vntext.hpp"

namespace vt = vorn::format::vntext;

namespace {

// ---- the document ------------------------------------------------------------------

struct Rng {
  uint64_t s = 0x853c49e6748fea9bull;
  uint64_t next() {
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    return s;
  }
  float unit() { return float(next() >> 40) / float(1 << 24); }
};

vt::Field F(std::string name, vt::Value v) { return vt::Field{std::move(name), std::move(v), {}}; }

std::string hex32(Rng& r) {
  static const char kHex[] = "0123456789abcdef";
  std::string s(32, '0');
  for (char& c : s) c = kHex[r.next() & 15];
  return s;
}

vt::Value vec2(float x, float y) { return vt::Struct({F("x", vt::Float32(x)), F("y", vt::Float32(y))}); }

vt::Node component(std::string type) {
  vt::Node c;
  c.Head = "component";
  c.Label = std::move(type);
  return c;
}

// A scene node with a transform, a sprite, sometimes a script and sometimes children.
vt::Node sceneNode(Rng& r, int index, int depth) {
  vt::Node node;
  vt::Node* n = &node;
  n->Head = "node";
  n->Label = "Enemy_" + std::to_string(index);
  n->Attrs.push_back(F("id", vt::MakeText(vt::KindNodeRef, hex32(r))));
  n->Fields.push_back(F("active", vt::Bool(r.next() % 8 != 0)));
  n->Fields.push_back(F("layer", vt::Int(int64_t(r.next() % 16))));
  n->Fields.push_back(F("tags", vt::List({vt::Ident("enemy"), vt::String("spawned")})));

  vt::Node t = component("engine.Transform2D");
  t.Fields.push_back(F("position", vec2(r.unit() * 2000 - 1000, r.unit() * 1000 - 500)));
  t.Fields.push_back(F("rotation", vt::Float32(r.unit() * 6.2831853f)));
  t.Fields.push_back(F("scale", vec2(1, 1)));
  n->Blocks.push_back(std::move(t));

  vt::Node s = component("engine.SpriteRenderer");
  s.Fields.push_back(F("texture", vt::MakeText(vt::KindAssetRef, hex32(r))));
  s.Fields.push_back(F("color", vt::Color(uint32_t(r.next()))));
  s.Fields.push_back(F("order", vt::Int(int64_t(r.next() % 100) - 50)));
  s.Fields.push_back(F("flipX", vt::Bool(false)));
  s.Fields.push_back(F("region", vt::Struct({F("x", vt::Int(0)), F("y", vt::Int(0)), F("w", vt::Int(32)),
                                              F("h", vt::Int(32))})));
  n->Blocks.push_back(std::move(s));

  if (r.next() % 3 == 0) {
    vt::Node sc = component("scripting.Script");
    sc.Fields.push_back(F("source", vt::MakeText(vt::KindAssetRef, hex32(r))));
    sc.Fields.push_back(F("speed", vt::Float64(double(r.unit()) * 10)));
    sc.Fields.push_back(F("title", vt::String("A \"quoted\" name\twith escapes")));
    sc.Fields.push_back(F("path", vt::List({vec2(0, 0), vec2(r.unit() * 64, 0), vec2(64, r.unit() * 64)})));
    n->Blocks.push_back(std::move(sc));
  }
  if (depth < 3 && r.next() % 4 == 0) {
    for (int i = 0, k = int(r.next() % 3) + 1; i < k; ++i) n->Blocks.push_back(sceneNode(r, index * 10 + i, depth + 1));
  }
  return node;
}

size_t countNodes(const vt::Node& n) {
  size_t c = 1;
  for (const auto& b : n.Blocks) c += countNodes(b);
  return c;
}

// The same content as JSON: an object per node with head, label, attrs, fields and
// blocks; references as {"asset": ...} or {"node": ...}, colours as "#rrggbbaa".
void jsonValue(std::string& out, const vt::Value& v) {
  switch (v.Kind()) {
    case vt::KindString: case vt::KindIdent:
      out += nlohmann::json(std::string(v.Kind() == vt::KindString ? v.Str() : v.Ident())).dump();
      break;
    case vt::KindColor: out += "\"" + vt::FormatValue(v) + "\""; break;
    case vt::KindAssetRef: out += "{\"asset\":\"" + std::string(v.Str()) + "\"}"; break;
    case vt::KindNodeRef: out += "{\"node\":\"" + std::string(v.Str()) + "\"}"; break;
    case vt::KindList:
      out += '[';
      for (size_t i = 0; i < v.List().size(); ++i) {
        if (i) out += ',';
        jsonValue(out, v.List()[i]);
      }
      out += ']';
      break;
    case vt::KindStruct:
      out += '{';
      for (size_t i = 0; i < v.Obj().size(); ++i) {
        if (i) out += ',';
        out += "\"" + v.Obj()[i].Name + "\":";
        jsonValue(out, v.Obj()[i].Value);
      }
      out += '}';
      break;
    default: out += vt::FormatValue(v); break;
  }
}

void jsonFields(std::string& out, const vt::FieldList& fs) {
  out += '{';
  for (size_t i = 0; i < fs.size(); ++i) {
    if (i) out += ',';
    out += "\"" + fs[i].Name + "\":";
    jsonValue(out, fs[i].Value);
  }
  out += '}';
}

void jsonNode(std::string& out, const vt::Node& n) {
  out += "{\"head\":\"" + n.Head + "\",\"label\":\"" + n.Label + "\",\"attrs\":";
  jsonFields(out, n.Attrs);
  out += ",\"fields\":";
  jsonFields(out, n.Fields);
  out += ",\"blocks\":[";
  for (size_t i = 0; i < n.Blocks.size(); ++i) {
    if (i) out += ',';
    jsonNode(out, n.Blocks[i]);
  }
  out += "]}";
}

struct Corpus {
  vt::Node tree;
  std::string text;
  std::string json;
  size_t nodes = 0;
};

const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus c;
    Rng r;
    c.tree.Head = "scene";
    c.tree.Label = "Level";
    c.tree.Attrs.push_back(F("version", vt::Int(1)));
    c.tree.Fields.push_back(F("gravity", vec2(0, -9.81f)));
    size_t size = 0;
    for (int i = 0; size < 5'000'000; ++i) {
      auto n = sceneNode(r, i, 0);
      size += vt::Write(n).size();
      c.tree.Blocks.push_back(std::move(n));
    }
    c.text = vt::Write(c.tree);
    jsonNode(c.json, c.tree);
    c.nodes = countNodes(c.tree);
    return c;
  }();
  return c;
}

// Runs parse on the input each iteration. parse returns the document it built; with
// teardown false, freeing that document is left out of the timing. Both readers take their
// memory from malloc, and what malloc does with a freed document decides what the next
// parse pays: fresh pages (a page fault each 4 KiB) or the ones the last document left.
// Left to itself it keeps some blocks and hands others back, by size and by what ran
// before, so one reader's figure came with page faults and the other's without. Each side
// is timed both ways alike: with the heap kept (the process keeps every freed page) and
// with the heap returned (everything free goes back to the system after each document,
// outside the timing, so every parse meets fresh pages).
template <class Fn>
void run(benchmark::State& state, const std::string& input, Fn&& parse) {
  const bool teardown = state.range(0) != 0, returned = state.range(1) != 0;
  if (returned) {
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  } else {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
  }
  const Corpus& c = corpus();
  uint64_t allocs = 0;
  for (auto _ : state) {
    // Every operator new counts, through the engine's own allocation counters.
    uint64_t before = vorn::core::stats::HeapAllocObjects();
    auto doc = parse(input);
    allocs = vorn::core::stats::HeapAllocObjects() - before;
    if (!teardown) state.PauseTiming();
    { auto gone = std::move(doc); }
    if (!teardown) state.ResumeTiming();
    if (returned) {
      state.PauseTiming();
      malloc_trim(0);
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations() * input.size()));
  state.counters["allocs_per_node"] = double(allocs) / double(c.nodes);
  state.counters["doc_MB"] = double(input.size()) / 1e6;
}

// state.range(0): 1 when the time includes freeing the document, 0 for the parse alone;
// state.range(1): 1 when the freed memory goes back to the system after each document.
void BM_ParseVntext(benchmark::State& state) {
  run(state, corpus().text, [](const std::string& s) {
    auto r = vt::Parse(s, "bench");
    if (!r) std::abort();
    benchmark::DoNotOptimize(r->Blocks.size());
    return std::make_unique<vt::Node>(std::move(*r));
  });
}

void BM_ParseRapidJSON(benchmark::State& state) {
  run(state, corpus().json, [](const std::string& s) {
    auto d = std::make_unique<rapidjson::Document>();
    d->Parse(s.data(), s.size());
    if (d->HasParseError()) std::abort();
    benchmark::DoNotOptimize(d->MemberCount());
    return d;
  });
}

void BM_ParseNlohmann(benchmark::State& state) {
  run(state, corpus().json, [](const std::string& s) {
    auto j = std::make_unique<nlohmann::json>(nlohmann::json::parse(s));
    benchmark::DoNotOptimize(j->size());
    return j;
  });
}

void BM_WriteVntext(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state) {
    std::string out = vt::Write(c.tree);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * c.text.size()));
}

}  // namespace

BENCHMARK(BM_ParseVntext)->ArgsProduct({{1, 0}, {0, 1}})->ArgNames({"teardown", "returned"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseRapidJSON)->ArgsProduct({{1, 0}, {0, 1}})->ArgNames({"teardown", "returned"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseNlohmann)->ArgsProduct({{1, 0}, {0, 1}})->ArgNames({"teardown", "returned"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteVntext)->Unit(benchmark::kMillisecond);
