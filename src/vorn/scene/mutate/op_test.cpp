/*
 * Pins down how operation kinds, transactions and value literals pass between text and memory, and
 * which text from outside is refused. The transaction tests go two ways: a Tx built in memory
 * through Encode, and text through ParseTx, with the round trip joining the two. Many expectations
 * are exact strings, so a change of layout, attribute order or message wording shows up here. Each
 * test builds its own operations or text and shares no state with the others, and none of them
 * applies an operation to a document.
 */
#include "vorn/scene/mutate/op.hpp"

#include <gtest/gtest.h>

#include <set>

#include "vorn/scene/mutate/document.hpp"

namespace mutate_op_test {

namespace mutate = vorn::scene::mutate;
namespace vt = vorn::format::vntext;

TEST(Kinds, KnownKinds) {
  EXPECT_TRUE(mutate::KnownKind("texture-restore"));
  EXPECT_TRUE(mutate::KnownKind("ctrl-move"));
  EXPECT_FALSE(mutate::KnownKind("delete"));
  EXPECT_EQ(mutate::CtrlBlockRank("transition"), 2);
}

// A kind's text is parsed once into its code when it is set: every table's texts name
// distinct codes that name them back, other texts keep their text with no code, and a
// transaction read from text or run carries the codes into its ops and changes.
TEST(Kinds, CodesAreParsedOnceFromTheText) {
  struct table {
    bool (*in)(std::string_view);
    // A sample of the table's texts, not the whole table, so a new kind is covered only once it is
    // listed here.
    std::vector<std::string_view> some;
  };
  const table tables[] = {{mutate::SceneKind, {"add-node", "set", "prefab-unpack"}},
                          {mutate::AnimKind, {"anim-key-set", "anim-splice"}},
                          {mutate::CtrlKind, {"ctrl-put", "ctrl-move"}},
                          {mutate::DataKind, {"data-set", "row-rename"}},
                          {mutate::MaterialKind, {"material-set", "material-restore"}},
                          {mutate::TextureKind, {"texture-setting", "texture-restore"}}};
  std::set<mutate::OpCode> seen;
  for (const table& t : tables)
    for (std::string_view k : t.some) {
      // Each text is taken to its code and back, then looked up in its own table and in the
      // others.
      const mutate::OpKind kind(k);
      EXPECT_NE(kind.Code(), mutate::OpCode::Unknown) << k;
      EXPECT_EQ(mutate::OpCodeName(kind.Code()), k);
      EXPECT_TRUE(t.in(k)) << k;
      // The kind is already known to be in its own table, so a count of 2 means that a second
      // table claims it too.
      int tablesHolding = 0;
      for (const table& o : tables) tablesHolding += o.in(k) ? 1 : 0;
      EXPECT_EQ(tablesHolding, 1) << k;
      // insert reports false for a code already in the set, which catches two texts that share one
      // code.
      EXPECT_TRUE(seen.insert(kind.Code()).second) << k;
    }
  mutate::Op op;
  // Assigning text builds a whole new OpKind, so text and code change together. A text without a
  // code is kept as it is and still compares equal to itself.
  op.Kind = "script-edit";
  EXPECT_EQ(op.Kind.Code(), mutate::OpCode::Unknown);
  EXPECT_EQ(op.Kind, "script-edit");
  op.Kind = "reset";
  EXPECT_EQ(op.Kind.Code(), mutate::OpCode::Reset) << "setting the text again parses it again";
  EXPECT_EQ(mutate::OpKind(mutate::OpCode::AddComp), "add-comp");
  EXPECT_TRUE(mutate::OpCodeName(mutate::OpCode::Unknown).empty());

  auto tx = mutate::ParseTx("tx version=1 {\n  op \"rename\" {\n    node=\"Root/A\"\n    name=\"B\"\n  }\n}\n", "t");
  ASSERT_TRUE(tx) << tx.error().Text();
  EXPECT_EQ(tx->Ops.at(0).Kind.Code(), mutate::OpCode::Rename);
}

TEST(TxText, WritesTheCanonicalLayout) {
  mutate::Tx tx;
  tx.Label = "Apply Transaction";
  // At(0) gives the same number as the default Index, so the index line in the expected text
  // depends on HasIndex; the set operation below has no such line.
  tx.Ops.push_back(mutate::Move("Root/Player", "Root").At(0).KeepingWorld());
  // The value is given as literal text. Encode reads it and writes the value it stands for, under
  // the name value.
  tx.Ops.push_back(mutate::Set("Root/Player", "transform.position", "[1, 2.5]"));
  auto text = tx.Encode();
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "tx version=1 {\n"
            "  label=\"Apply Transaction\"\n"
            "  op \"move\" {\n"
            "    node=\"Root/Player\"\n"
            "    parent=\"Root\"\n"
            "    index=0\n"
            "    keepWorld=1\n"
            "  }\n"
            "  op \"set\" {\n"
            "    node=\"Root/Player\"\n"
            "    path=\"transform.position\"\n"
            "    value=[1, 2.5]\n"
            "  }\n"
            "}\n");
  EXPECT_EQ(*mutate::Tx{}.Encode(), "tx version=1 {}\n");
  mutate::Op bare;
  bare.Kind = "prefab-unpack";
  EXPECT_EQ(*(mutate::Tx{"", {bare}}.Encode()), "tx version=1 {\n  op \"prefab-unpack\" {}\n}\n");
  // With HasValue false and Text empty there is no literal to read, so encoding a set fails. The
  // bare prefab-unpack above encodes because its kind asks for no value.
  mutate::Op noValue;
  noValue.Kind = "set";
  EXPECT_FALSE((mutate::Tx{"", {noValue}}.Encode()));
}

TEST(TxText, RoundTrip) {
  mutate::Op ev;
  ev.Kind = "anim-event-add";
  // The literal goes out as Text but comes back as a parsed Value with Text empty, so the
  // operations are compared slot by slot and not as wholes.
  ev.Text = "0.5";
  ev.Values.emplace();
  ev.Values->Head = "values";
  ev.Values->Attrs.push_back(vt::Field{"interp", vt::Ident("linear"), {}});
  // The fragment holds quotes and line breaks, so it comes back equal only if the writer's
  // escaping and the reader agree.
  mutate::Op frag = mutate::Insert("#" + std::string(32, 'a'), "scene version=1 {\n  node name=\"A\" {}\n}\n").At(3);
  frag.Raw = frag.Live = frag.Deep = true;
  mutate::Tx tx{"L", {ev, frag}};
  auto text = tx.Encode();
  ASSERT_TRUE(text);
  auto back = mutate::ParseTx(*text, "tx");
  ASSERT_TRUE(back) << back.error().Text();
  ASSERT_EQ(back->Ops.size(), 2u);
  EXPECT_TRUE(back->Ops[0].HasValue);
  EXPECT_EQ(back->Ops[0].Value, vt::Float64(0.5));
  EXPECT_TRUE(back->Ops[0].Text.empty());
  EXPECT_EQ(*back->Ops[0].Values, *ev.Values);
  EXPECT_EQ(back->Ops[1].Fragment, frag.Fragment);
  // Raw survives the trip, but Outside is set beside it, so RawTrusted() is false for the
  // operation read back.
  EXPECT_TRUE(back->Ops[1].Raw && back->Ops[1].Live && back->Ops[1].Deep && back->Ops[1].Outside);
  // The operations read back are marked Outside and the first ones were not, so equal text also
  // shows that the mark is never written.
  EXPECT_EQ(*back->Encode(), *text);
}

TEST(TxText, Reading) {
  struct Case {
    std::string body;  // ops after the head
    std::string want;  // error message, or "" for success
  };
  auto parse = [](const std::string& text) { return mutate::ParseTx(text, "t.vntx"); };
  const std::vector<Case> cases{
      {"op \"delete\" {}", "unknown operation \"delete\""},
      {"op \"set\" { node=\"A\" }", "set needs a value"},
      {"op \"material-variants\" {}", "material-variants needs a value"},
      {"op \"move\" { index=1e300 }", "index is not a finite number in range"},
      {"op \"move\" { raw=1e400 }", ""},  // the text reader refuses or clamps; either way no crash
  };
  for (const Case& c : cases) {
    auto r = parse("tx version=1 {\n" + c.body + "\n}\n");
    // An empty want asserts nothing about the outcome; the case only requires that ParseTx
    // returns.
    if (c.want.empty()) continue;
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error().Msg(), c.want) << c.body;
  }
  // Flags are 1 exactly; indexes cut toward zero; other values read as 0.
  auto flags = parse("tx {\n op \"move\" { raw=true live=2 keepWorld=1.0 index=2.9 }\n op \"move\" { index=-1.5 }\n"
                     " op \"move\" { index=\"x\" node=asset(\"" + std::string(32, 'b') + "\") parent=Ident }\n}\n");
  ASSERT_TRUE(flags) << flags.error().Text();
  EXPECT_FALSE(flags->Ops[0].Raw);
  EXPECT_FALSE(flags->Ops[0].Live);
  EXPECT_TRUE(flags->Ops[0].KeepWorld);
  EXPECT_EQ(flags->Ops[0].Index, 2);
  // Cutting -1.5 toward zero gives -1, where rounding down would give -2.
  EXPECT_EQ(flags->Ops[1].Index, -1);
  // An index that is not a number still counts as given: HasIndex is set and the value is 0.
  EXPECT_TRUE(flags->Ops[2].HasIndex);
  EXPECT_EQ(flags->Ops[2].Index, 0);
  // An asset literal in a text slot yields its bare id, while a plain identifier leaves the slot
  // empty.
  EXPECT_EQ(flags->Ops[2].Node, std::string(32, 'b'));
  EXPECT_EQ(flags->Ops[2].Parent, "");
  // Versions: newer refused, 1.9 cut to 1, strings and 0 read; non-finite refused.
  EXPECT_EQ(parse("tx version=2 {}\n").error().Msg(), "the transaction was written by a newer engine");
  EXPECT_TRUE(parse("tx version=1.9 {}\n"));
  EXPECT_TRUE(parse("tx version=\"x\" {}\n"));
  EXPECT_FALSE(parse("tx version=1e999 {}\n"));
  EXPECT_EQ(parse("scene {}\n").error().Msg(), "not a transaction file");
  // A label on the head line is ignored; other children are skipped and not counted.
  auto labelled = parse("tx label=\"x\" {\n  note {}\n  op \"move\" {}\n  op \"zap\" {}\n}\n");
  ASSERT_FALSE(labelled);
  // Operations are numbered from 1 in messages: move is 1 and zap is 2. Counting the note block as
  // well would have made zap 3.
  EXPECT_NE(labelled.error().Text().find("op=2"), std::string::npos) << labelled.error().Text();
  EXPECT_TRUE(parse("tx label=\"x\" {}\n")->Label.empty());
}

TEST(TxText, OutsideTextIsCapped) {
  std::string many = "tx {\n";
  // The loop includes its bound, so it writes 10001 operations, one over the limit. At 13 bytes
  // each they stay far below kMaxTxBytes, so the size limit cannot answer first.
  for (size_t i = 0; i <= mutate::kMaxTxOps; ++i) many += "op \"move\" {}\n";
  many += "}\n";
  EXPECT_EQ(mutate::ParseTx(many, "t").error().Msg(), "the transaction has too many operations");
  std::string deep = "tx {\n  op \"move\" {\n    values {\n      x=";
  // The lists are balanced and sit inside three open blocks, so the text is well formed and only
  // its depth can be refused.
  for (int i = 0; i < mutate::kMaxTxDepth; ++i) deep += "[";
  for (int i = 0; i < mutate::kMaxTxDepth; ++i) deep += "]";
  deep += "\n    }\n  }\n}\n";
  EXPECT_EQ(mutate::ParseTx(deep, "t").error().Msg(), "the transaction nests too deeply");
  // One byte over the limit. Blank text is no transaction either, so the message shows that size
  // is judged first.
  EXPECT_EQ(mutate::ParseTx(std::string(mutate::kMaxTxBytes + 1, ' '), "t").error().Msg(),
            "the transaction is too large");
}

TEST(Literals, ParseAndFormat) {
  struct Case {
    std::string literal;
    std::string want;  // formatted back, or "!" for an error
  };
  // A bare word stays an identifier, while a bare path with a slash becomes a string and is
  // written back quoted. An empty literal and two words in a row are errors.
  const std::vector<Case> cases{
      {"Root/Player", "\"Root/Player\""},
      {"Player", "Player"},
      {"\"Player\"", "\"Player\""},
      {"#ff0000ff", "#ff0000ff"},
      {"3", "3"},
      {"[1, 2.5]", "[1, 2.5]"},
      {"{}", "{}"},
      {"", "!"},
      {"a b", "!"},
      {"é(", "!"},
  };
  for (const Case& c : cases) {
    auto v = mutate::ParseValue(c.literal);
    EXPECT_EQ(v ? mutate::FormatValue(*v) : std::string("!"), c.want) << c.literal;
  }
}

TEST(Literals, Lanes) {
  namespace schema = vorn::schema;
  schema::Value v{.Kind = schema::Kind::Vec2, .V = {1, 2}};
  // Lane names are single lower-case letters that pick one component, so y of (1, 2) is 2, and
  // both X and xy find nothing.
  EXPECT_EQ(*mutate::Lane(v, "y"), 2.f);
  EXPECT_FALSE(mutate::Lane(v, "X"));
  EXPECT_FALSE(mutate::Lane(v, "xy"));
  // SetLane hands back a changed value and narrows the number to float, hence the comparison with
  // 0.1f.
  auto set = mutate::SetLane("x", v, vt::Float64(0.1));
  ASSERT_TRUE(set);
  EXPECT_EQ(set->V.X, 0.1f);
  // A string is refused even when its text is a number. Below, z is refused with a valid number
  // because a Vec2 has only x and y.
  EXPECT_EQ(mutate::SetLane("x", v, vt::String("1")).error().Msg(), "a part takes a number");
  EXPECT_EQ(mutate::SetLane("z", v, vt::Int(1)).error().Msg(), "the value has no part z");
}

}  // namespace mutate_op_test
