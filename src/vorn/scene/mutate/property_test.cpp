// Random transactions on the test project's documents: undoing gives back the original
// bytes, redoing gives the edited bytes, and the same holds for transactions that went
// through their text form.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "vorn/scene/mutate/document.hpp"
#include "vorn/scene/mutate/fixture_test.hpp"
#include "vorn/scene/scene.hpp"

namespace mutate_property_test {

namespace mutate = vorn::scene::mutate;
namespace ids = vorn::core::ids;
using vorn::scene::NodeHandle;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Project {
  std::string crate = ReadFile("testdata/project/small/prefabs/crate.vnprefab");
  std::vector<std::pair<std::string, std::string>> docs{
      {"main", ReadFile("testdata/project/small/scenes/main.vnscene")},
      {"level2", ReadFile("testdata/project/small/scenes/level2.vnscene")},
      {"crate", crate},
  };
};

std::unique_ptr<mutate_fixture::Doc> Open(const Project& p, const std::string& text) {
  auto d = std::make_unique<mutate_fixture::Doc>("scene version=1 {}\n");
  d->assets.Put(*ids::ParseAssetID("9fab0000000000000000000000000001"), p.crate);
  mutate::Env env;
  env.Types = mutate_fixture::Types();
  env.Resolver = &d->assets;
  auto r = mutate::Document::Load(text, "doc", std::move(env));
  EXPECT_TRUE(r) << r.error().Text();
  d->d = std::move(*r);
  return d;
}

// A random operation on the document's current nodes; it may well be refused.
mutate::Op RandomOp(std::mt19937& rng, mutate::Document& d) {
  auto& s = *d.Scene;
  std::vector<NodeHandle> nodes;
  for (NodeHandle h : s.PreOrder())
    if (s.IsAlive(h)) nodes.push_back(h);
  auto pick = [&] { return nodes[std::uniform_int_distribution<size_t>(0, nodes.size() - 1)(rng)]; };
  auto ref = [&](NodeHandle h) { return mutate::IDRef(s, h); };
  auto num = [&] { return std::to_string(std::uniform_int_distribution<int>(-50, 50)(rng) / 4.0); };
  const std::vector<std::string> names{"A", "B", "Player", "Lid", "Crate"};
  auto name = [&] { return names[std::uniform_int_distribution<size_t>(0, names.size() - 1)(rng)]; };
  switch (std::uniform_int_distribution<int>(0, 11)(rng)) {
    case 0: return mutate::AddNode(ref(pick()), name()).At(std::uniform_int_distribution<int>(-1, 2)(rng));
    case 1: return mutate::RemoveNode(ref(pick()));
    case 2: return mutate::Rename(ref(pick()), name());
    case 3: return mutate::Move(ref(pick()), ref(pick())).At(std::uniform_int_distribution<int>(0, 2)(rng));
    case 4: return mutate::Move(ref(pick()), ref(pick())).KeepingWorld();
    case 5: return mutate::Set(ref(pick()), "transform.position", "[" + num() + ", " + num() + "]");
    case 6: return mutate::Set(ref(pick()), "transform.scale.y", num());
    case 7: {
      mutate::Op op = mutate::AddComp(ref(pick()), std::uniform_int_distribution<int>(0, 1)(rng) ? "Sprite" : "Health");
      op.Values.emplace();
      op.Values->Head = "values";
      if (op.Comp == "Sprite") op.Values->SetField("order", vorn::format::vntext::Int(3));
      return op;
    }
    case 8: return mutate::RemoveComp(ref(pick()), std::uniform_int_distribution<int>(0, 1)(rng) ? "Sprite" : "Health");
    case 9: return mutate::Set(ref(pick()), "Sprite.offset.x", num());
    case 10: {
      NodeHandle h = pick();
      if (h == s.Root()) return mutate::Reset(ref(h), "enabled");
      return mutate::Replace(ref(h), d.subtree(h));
    }
    default: return mutate::Reset(ref(pick()), "transform.rotation");
  }
}

TEST(UndoProperty, RandomTransactionsUndoAndRedoByteForByte) {
  Project p;
  int applied = 0;
  for (const auto& [label, text] : p.docs) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
      std::mt19937 rng(seed);
      auto doc = Open(p, text);
      mutate::Document& d = *doc->d;
      for (int round = 0; round < 4; ++round) {
        const std::string before = d.Bytes();
        std::vector<mutate::Op> ops;
        const int n = std::uniform_int_distribution<int>(1, 3)(rng);
        for (int i = 0; i < n; ++i) ops.push_back(RandomOp(rng, d));
        // Through the text form half of the time.
        const bool viaText = rng() % 2;
        if (viaText) {
          auto text = mutate::Tx{"Random", ops}.Encode();
          ASSERT_TRUE(text) << text.error().Text();
          auto tx = mutate::ParseTx(*text, "tx");
          ASSERT_TRUE(tx) << tx.error().Text();
          ops = tx->Ops;
        }
        auto r = d.Apply("Random", ops);
        if (!r) {
          ASSERT_EQ(d.Bytes(), before) << label << " seed " << seed << ": " << r.error().Text();
          continue;
        }
        ++applied;
        const std::string after = d.Bytes();
        auto undo = d.Apply(r->Inverse.Label, r->Inverse.Ops);
        ASSERT_TRUE(undo) << label << " seed " << seed << ": " << undo.error().Text();
        ASSERT_EQ(d.Bytes(), before) << label << " seed " << seed;
        auto redo = d.Apply(r->Redo.Label, r->Redo.Ops);
        ASSERT_TRUE(redo) << label << " seed " << seed << ": " << redo.error().Text();
        ASSERT_EQ(d.Bytes(), after) << label << " seed " << seed;
        // The redo's own inverse undoes it again.
        ASSERT_TRUE(d.Apply("Undo", redo->Inverse.Ops));
        ASSERT_EQ(d.Bytes(), before) << label << " seed " << seed;
        ASSERT_TRUE(d.Apply("Redo", redo->Redo.Ops));
        ASSERT_EQ(d.Bytes(), after) << label << " seed " << seed;
      }
    }
  }
  // The generator must exercise the documents, not only be refused.
  EXPECT_GT(applied, 150);
}

}  // namespace mutate_property_test
