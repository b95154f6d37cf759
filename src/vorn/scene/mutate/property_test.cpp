// Random transactions on the test project's documents: undoing gives back the original
// bytes, redoing gives the edited bytes, and the same holds for transactions that went
// through their text form.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "vorn/data/test_types_test.hpp"
#include "vorn/scene/mutate/assetdocs.hpp"
#include "vorn/scene/mutate/blocks.hpp"
#include "vorn/scene/mutate/document.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/scene/mutate/fixture_test.hpp"
#include "vorn/scene/scene.hpp"

namespace mutate_property_test {

namespace mutate = vorn::scene::mutate;
namespace ids = vorn::core::ids;
using vorn::scene::NodeHandle;

// Reads in binary mode so the text keeps the line endings it has on disk, which matters for tests
// that compare bytes. A file that cannot be opened raises no error here and gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The paths are relative, so the test has to run from the directory that holds testdata.
struct Project {
  // Must stay declared before docs: members are initialised in declaration order, and docs copies
  // this string for its third entry. Open also stores it as the prefab the scenes refer to.
  std::string crate = ReadFile("testdata/project/small/prefabs/crate.vnprefab");
  std::vector<std::pair<std::string, std::string>> docs{
      {"main", ReadFile("testdata/project/small/scenes/main.vnscene")},
      {"level2", ReadFile("testdata/project/small/scenes/level2.vnscene")},
      {"crate", crate},
  };
};

// Builds a fixture around an empty scene, stores the crate prefab in its assets, then replaces the
// fixture's document with one loaded from text. The fixture is on the heap because the document's
// resolver points at its assets member; handing on the unique_ptr leaves that address unchanged.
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
  // The operations are drawn from the scene as it is now, and building one does not apply it. The
  // scene must have at least one live node, since pick uses size() - 1 as its upper bound.
  auto& s = *d.Scene;
  std::vector<NodeHandle> nodes;
  for (NodeHandle h : s.PreOrder())
    if (s.IsAlive(h)) nodes.push_back(h);
  auto pick = [&] { return nodes[std::uniform_int_distribution<size_t>(0, nodes.size() - 1)(rng)]; };
  auto ref = [&](NodeHandle h) { return mutate::IDRef(s, h); };
  // Quarter steps from -12.5 to 12.5: a draw of -7 becomes -1.75 and the text "-1.750000".
  // Quarters are exact in binary, so writing them as decimals loses nothing.
  auto num = [&] { return std::to_string(std::uniform_int_distribution<int>(-50, 50)(rng) / 4.0); };
  // A pool of only five names makes repeated adds and renames run into names already in use.
  const std::vector<std::string> names{"A", "B", "Player", "Lid", "Crate"};
  auto name = [&] { return names[std::uniform_int_distribution<size_t>(0, names.size() - 1)(rng)]; };
  switch (std::uniform_int_distribution<int>(0, 11)(rng)) {
    case 0: return mutate::AddNode(ref(pick()), name()).At(std::uniform_int_distribution<int>(-1, 2)(rng));
    case 1: return mutate::RemoveNode(ref(pick()));
    case 2: return mutate::Rename(ref(pick()), name());
    // The two picks are independent, so a node may be moved under itself or under one of its own
    // descendants.
    case 3: return mutate::Move(ref(pick()), ref(pick())).At(std::uniform_int_distribution<int>(0, 2)(rng));
    case 4: return mutate::Move(ref(pick()), ref(pick())).KeepingWorld();
    case 5: return mutate::Set(ref(pick()), "transform.position", "[" + num() + ", " + num() + "]");
    case 6: return mutate::Set(ref(pick()), "transform.scale.y", num());
    case 7: {
      mutate::Op op = mutate::AddComp(ref(pick()), std::uniform_int_distribution<int>(0, 1)(rng) ? "Sprite" : "Health");
      // The values block is present for both component types, but only Sprite gets a field in it.
      // Health therefore covers an add with an empty block.
      op.Values.emplace();
      op.Values->Head = "values";
      if (op.Comp == "Sprite") op.Values->SetField("order", vorn::format::vntext::Int(3));
      return op;
    }
    case 8: return mutate::RemoveComp(ref(pick()), std::uniform_int_distribution<int>(0, 1)(rng) ? "Sprite" : "Health");
    case 9: return mutate::Set(ref(pick()), "Sprite.offset.x", num());
    case 10: {
      NodeHandle h = pick();
      // The root is never given to Replace; when it is picked, the draw turns into a reset of its
      // enabled property.
      if (h == s.Root()) return mutate::Reset(ref(h), "enabled");
      // Replaces a node with a copy of its own current subtree, so this covers the replace path
      // without bringing in new content.
      return mutate::Replace(ref(h), d.subtree(h));
    }
    default: return mutate::Reset(ref(pick()), "transform.rotation");
  }
}

// Runs 3 documents with 40 seeds and 4 rounds each, 480 transactions in all. Each accepted one is
// undone, redone, undone and redone again, with the bytes compared after every step.
TEST(UndoProperty, RandomTransactionsUndoAndRedoByteForByte) {
  Project p;
  int applied = 0;
  for (const auto& [label, text] : p.docs) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
      // The standard fixes the mt19937 sequence but not how uniform_int_distribution uses it, so a
      // seed stands for the same operations only with the same standard library.
      std::mt19937 rng(seed);
      auto doc = Open(p, text);
      mutate::Document& d = *doc->d;
      // The rounds share one document. An accepted round ends in its redone state, so the next
      // round starts from the edited document and not from the file's text.
      for (int round = 0; round < 4; ++round) {
        const std::string before = d.Bytes();
        std::vector<mutate::Op> ops;
        const int n = std::uniform_int_distribution<int>(1, 3)(rng);
        // All operations of a round are made before any is applied. A later one may thus name a
        // node that an earlier one in the same transaction removes, which is one way to get a
        // refusal.
        for (int i = 0; i < n; ++i) ops.push_back(RandomOp(rng, d));
        // Through the text form half of the time.
        const bool viaText = rng() % 2;
        if (viaText) {
          auto text = mutate::Tx{"Random", ops}.Encode();
          ASSERT_TRUE(text) << text.error().Text();
          auto tx = mutate::ParseTx(*text, "tx");
          ASSERT_TRUE(tx) << tx.error().Text();
          // From here on the parsed operations are used in place of the generated ones, so
          // anything lost in encoding or parsing would show in the checks below.
          ops = tx->Ops;
        }
        auto r = d.Apply("Random", ops);
        if (!r) {
          // A refused transaction must leave no trace, even if some of its operations came before
          // the one that failed. The round is then skipped and does not count as applied.
          ASSERT_EQ(d.Bytes(), before) << label << " seed " << seed << ": " << r.error().Text();
          continue;
        }
        ++applied;
        const std::string after = d.Bytes();
        // The inverse goes through Apply like any other transaction, so it yields an inverse and a
        // redo of its own.
        auto undo = d.Apply(r->Inverse.Label, r->Inverse.Ops);
        ASSERT_TRUE(undo) << label << " seed " << seed << ": " << undo.error().Text();
        ASSERT_EQ(d.Bytes(), before) << label << " seed " << seed;
        auto redo = d.Apply(r->Redo.Label, r->Redo.Ops);
        ASSERT_TRUE(redo) << label << " seed " << seed << ": " << redo.error().Text();
        ASSERT_EQ(d.Bytes(), after) << label << " seed " << seed;
        // The redo's own inverse undoes it again.
        ASSERT_TRUE(d.Apply("Undo", redo->Inverse.Ops));
        ASSERT_EQ(d.Bytes(), before) << label << " seed " << seed;
        // Uses the redo that came with applying the redo, which shows that the chain can go on
        // beyond the first result. It also leaves the document edited for the next round.
        ASSERT_TRUE(d.Apply("Redo", redo->Redo.Ops));
        ASSERT_EQ(d.Bytes(), after) << label << " seed " << seed;
      }
    }
  }
  // The generator must exercise the documents, not only be refused.
  EXPECT_GT(applied, 150);
}

// The same property for the text-tree and asset documents: gen makes a random operation.
template <class D, class Gen>
int Exercise(D& d, std::mt19937& rng, Gen&& gen, int rounds) {
  // Returns the number of accepted transactions for the caller to add up. The checks are EXPECT
  // with explicit returns because gtest's ASSERT macros work only in functions that return void.
  int applied = 0;
  for (int round = 0; round < rounds; ++round) {
    const std::string before = d.Bytes();
    std::vector<mutate::Op> ops;
    const int n = std::uniform_int_distribution<int>(1, 3)(rng);
    for (int i = 0; i < n; ++i) ops.push_back(gen());
    if (rng() % 2) {
      auto text = mutate::Tx{"Random", ops}.Encode();
      EXPECT_TRUE(text) << text.error().Text();
      // Stops before the result is dereferenced, as there is no text to parse after a failed
      // encode.
      if (!text) return applied;
      auto tx = mutate::ParseTx(*text, "tx");
      EXPECT_TRUE(tx) << tx.error().Text();
      if (!tx) return applied;
      ops = tx->Ops;
    }
    auto r = d.Apply("Random", ops);
    if (!r) {
      // As in the scene test, a refusal has to leave the bytes as they were, and the round is not
      // counted.
      EXPECT_EQ(d.Bytes(), before) << r.error().Text();
      continue;
    }
    ++applied;
    const std::string after = d.Bytes();
    auto undo = d.Apply(r->Inverse.Label, r->Inverse.Ops);
    EXPECT_TRUE(undo) << undo.error().Text();
    EXPECT_EQ(d.Bytes(), before);
    auto redo = d.Apply(r->Redo.Label, r->Redo.Ops);
    EXPECT_TRUE(redo) << redo.error().Text();
    EXPECT_EQ(d.Bytes(), after);
    // HasFailure covers the whole running test, including earlier calls. After a first failure
    // each further call ends at its first accepted round, which keeps the output short.
    if (::testing::Test::HasFailure()) return applied;
  }
  return applied;
}

// Sets only the kind; callers fill in the fields that kind needs, and what they leave alone keeps
// its default.
mutate::Op Make(std::string kind) {
  mutate::Op o;
  o.Kind = std::move(kind);
  return o;
}

// Each of the 30 seeds runs 5 rounds on a new clip and 5 on a new controller, so 300 transactions
// are tried.
TEST(UndoProperty, ClipsAndControllers) {
  int applied = 0;
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    std::mt19937 rng(seed);
    auto pickInt = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto clip = mutate::AnimDocument::Load(
        "anim version=1 length=2 {\n  track \"Body\" prop=\"transform.position\" kind=vec2 {\n    key t=0 v=[0, 0] {}\n"
        "    key t=1 v=[1, 1] {}\n  }\n  event t=0.5 name=\"Step\" {}\n}\n",
        "clip.vnanim");
    ASSERT_TRUE(clip);
    // Nine times from 0 to 2 in steps of 0.25, which spans the clip's length. The existing keys at
    // 0 and 1 and the event at 0.5 lie on this grid, so draws hit them as well as free times.
    auto time = [&] { return std::to_string(pickInt(0, 8) * 0.25); };
    applied += Exercise(**clip, rng, [&] {
      switch (pickInt(0, 6)) {
        case 0: {
          mutate::Op o = Make("anim-key-set");
          // The clip starts with a track for Body only, so Arm aims at a track that is not there
          // at first.
          o.Node = pickInt(0, 1) ? "Body" : "Arm";
          o.Path = "transform.position";
          o.Key = time();
          o.Text = "[" + std::to_string(pickInt(-5, 5)) + ", 1]";
          o.Comp = "vec2";
          return o;
        }
        case 1: {
          mutate::Op o = Make("anim-key-remove");
          o.Node = "Body";
          o.Path = "transform.position";
          o.Key = time();
          return o;
        }
        case 2: {
          mutate::Op o = Make("anim-key-move");
          o.Node = "Body";
          o.Path = "transform.position";
          o.Key = time();
          // A second, independent draw, so it can equal the time in Key.
          o.Name = time();
          return o;
        }
        case 3: {
          mutate::Op o = Make("anim-event-add");
          o.Key = time();
          o.Name = "E" + std::to_string(pickInt(0, 3));
          return o;
        }
        case 4: {
          mutate::Op o = Make(pickInt(0, 1) ? "anim-event-remove" : "anim-event-move");
          o.HasIndex = true;
          // The clip starts with a single event, so 1 and 2 are out of range until more have been
          // added.
          o.Index = pickInt(0, 2);
          o.Key = time();
          return o;
        }
        case 5: {
          mutate::Op o = Make("anim-clip-set");
          o.Path = pickInt(0, 1) ? "fps" : "loop";
          // The value is set in half of the draws and otherwise left at its default. The literal
          // has to match the property chosen just before.
          if (pickInt(0, 1)) o.Text = o.Path == "fps" ? "24" : "pingPong";
          return o;
        }
        default: {
          mutate::Op o = Make("anim-track-remove");
          o.Node = "Arm";
          o.Path = "transform.position";
          return o;
        }
      }
    }, 5);
    auto ctrl = mutate::CtrlDocument::Load(
        "controller version=1 {\n  entry=\"Idle\"\n  param \"speed\" kind=float {}\n  state \"Idle\" {}\n  state \"Run\" {}\n"
        "  transition \"Idle\" to=\"Run\" duration=0.2 {}\n  transition \"Run\" to=\"Idle\" duration=0.2 {}\n}\n",
        "c.vnctrl");
    ASSERT_TRUE(ctrl);
    // Jump is missing from the starting controller, so operations that name it meet both an absent
    // state and, once it has been put, a present one.
    const std::vector<std::string> states{"Idle", "Run", "Jump"};
    auto state = [&] { return states[size_t(pickInt(0, 2))]; };
    applied += Exercise(**ctrl, rng, [&] {
      switch (pickInt(0, 4)) {
        case 0: {
          vorn::format::vntext::Node b;
          b.Head = "state";
          return mutate::CtrlPut("state", state(), b);
        }
        case 1: {
          mutate::Op o = Make("ctrl-remove");
          o.Comp = "state";
          o.Node = state();
          return o;
        }
        case 2: {
          mutate::Op o = Make("ctrl-attr");
          o.Comp = "transition";
          o.HasIndex = true;
          // There are two transitions at the start, so index 2 lies past the end.
          o.Index = pickInt(0, 2);
          o.Path = "duration";
          if (pickInt(0, 1)) o.Text = "0.5";
          return o;
        }
        case 3: {
          mutate::Op o = Make("ctrl-move");
          o.Index = pickInt(0, 1);
          o.Text = std::to_string(pickInt(-1, 1));
          return o;
        }
        default: {
          mutate::Op o = Make("ctrl-root");
          o.Path = "entry";
          // The value is itself a quoted literal, hence the inner quotes. It may name a state that
          // does not exist at that moment.
          if (pickInt(0, 1)) o.Text = "\"" + state() + "\"";
          return o;
        }
      }
    }, 5);
  }
  EXPECT_GT(applied, 100);
}

// Each of the 30 seeds runs 5 rounds on a table, a material and a texture's metadata, 450
// transactions in all.
TEST(UndoProperty, DataMaterialsAndTextureMetadata) {
  Project p;
  (void)p;
  int applied = 0;
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    std::mt19937 rng(seed);
    auto pickInt = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    mutate::Env env;
    env.Types = vorn::scene::NewTypes(game::dataRegistry());
    // Each row writes only one of the two fields, so a reset can meet a field that is written as
    // well as one that is not.
    auto table = mutate::DataDocument::Load(
        "table version=1 type=\"game.Item\" {\n  row \"sword\" {\n    price=3\n  }\n  row \"shield\" {\n    label=\"S\"\n  }\n}\n",
        "items.vntable", env);
    ASSERT_TRUE(table) << table.error().Text();
    const std::vector<std::string> rows{"sword", "shield", "axe"};
    auto rowName = [&] { return rows[size_t(pickInt(0, 2))]; };
    applied += Exercise(**table, rng, [&] {
      switch (pickInt(0, 4)) {
        // Field and value are drawn separately, so price may be handed the string "x" and label a
        // number.
        case 0: return mutate::DataSet(rowName(), pickInt(0, 1) ? "price" : "label",
                                       pickInt(0, 1) ? std::to_string(pickInt(0, 9)) : "\"x\"");
        case 1: return mutate::DataReset(rowName(), pickInt(0, 1) ? "price" : "label");
        case 2: return mutate::RowAdd(rowName()).At(pickInt(-1, 2));
        case 3: return mutate::RowRemove(rowName());
        // Both names come from the same three, so a row may be renamed to itself or to the name of
        // another row.
        default: return mutate::RowRename(rowName(), rowName());
      }
    }, 5);
    // The callback ignores the id and answers every request with the fixture's shader.
    auto mat = mutate::MaterialDocument::Load(mutate_fixture::kMaterial, "assets/m.vnmat",
                                              [](vorn::core::ids::AssetID) { return mutate_fixture::Shader(); });
    ASSERT_TRUE(mat) << mat.error().Text();
    const std::vector<std::string> blends{"", "opaque", "additive", "Opaque"};
    applied += Exercise(**mat, rng, [&] {
      switch (pickInt(0, 3)) {
        case 0: {
          mutate::Op o = Make("material-set");
          o.Path = pickInt(0, 1) ? "Speed" : "Velocity";
          o.Text = std::to_string(pickInt(0, 9));
          return o;
        }
        case 1: {
          mutate::Op o = Make("material-reset");
          o.Path = "Speed";
          return o;
        }
        case 2: {
          mutate::Op o = Make("material-variants");
          o.Text = pickInt(0, 1) ? "[b, a]" : "[]";
          return o;
        }
        default: {
          mutate::Op o = Make("material-blend");
          o.Name = blends[size_t(pickInt(0, 3))];
          return o;
        }
      }
    }, 5);
    auto tex = mutate::TextureDocument::Load(ReadFile("testdata/project/small/assets/hero.png.meta"),
                                             "assets/hero.png.meta");
    ASSERT_TRUE(tex) << tex.error().Text();
    // 31 letters and one digit make the 32 characters of an id. With only two ids, adds soon
    // repeat one that is present.
    const std::vector<std::string> frames{std::string(31, 'f') + "1", std::string(31, 'f') + "2"};
    applied += Exercise(**tex, rng, [&] {
      const std::string& f = frames[size_t(pickInt(0, 1))];
      switch (pickInt(0, 4)) {
        case 0: {
          mutate::Op o = Make("texture-frame-add");
          o.Text = "{ id=asset(\"" + f + "\") name=\"f" + std::to_string(pickInt(0, 9)) + "\" rect=[0, 0, 4, 4] }";
          return o;
        }
        case 1: {
          mutate::Op o = Make("texture-frame-remove");
          o.ID = f;
          return o;
        }
        case 2: {
          mutate::Op o = Make("texture-pivot");
          // Half of the draws leave the id empty, so the pivot operation is also tried without
          // naming a frame.
          o.ID = pickInt(0, 1) ? f : "";
          o.Text = "[0." + std::to_string(pickInt(0, 9)) + ", 1]";
          return o;
        }
        case 3: {
          mutate::Op o = Make("texture-frame-rename");
          o.ID = f;
          o.Name = "g" + std::to_string(pickInt(0, 9));
          return o;
        }
        default: {
          mutate::Op o = Make("texture-frame-order");
          o.ID = f;
          o.HasIndex = true;
          o.Index = pickInt(0, 1);
          return o;
        }
      }
    }, 5);
  }
  EXPECT_GT(applied, 100);
}

}  // namespace mutate_property_test
