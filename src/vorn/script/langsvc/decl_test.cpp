// Declaration texts of script and host declarations, documentation with examples, and
// the keyword hover.
#include <gtest/gtest.h>

#include "vorn/script/langsvc/fixture_test.hpp"

namespace vorn::script::langsvc::decltest {

using fixture::Project;

TEST(LangsvcDecl, ScriptFunctionLines) {
  auto param = [](std::string name, types::Type* t) {
    resolver::Object o;
    o.Kind = resolver::ObjParam;
    o.Name = std::move(name);
    o.Type = t;
    return o;
  };
  resolver::Object a = param("a", types::Int), untyped = param("b", nullptr);
  auto fn = [](std::string name, std::vector<resolver::Object*> params, types::Type* result, ast::FuncDecl* decl,
               checker::ScriptType* script) {
    checker::Func f;
    f.Name = std::move(name);
    f.Params = std::move(params);
    f.Result = result;
    f.Decl = decl;
    f.Script = script;
    return f;
  };
  auto script = std::make_unique<checker::ScriptType>();
  script->Name = "Mover";
  ast::FuncDecl coroutine;
  coroutine.Coroutine = true;

  EXPECT_EQ(funcSig(fn("F", {}, types::Void, nullptr, nullptr)), "func F()");
  EXPECT_EQ(funcSig(fn("G", {&a, &untyped}, types::Float, nullptr, nullptr)), "func G(a int, b invalid) float");
  EXPECT_EQ(funcSig(fn("Dash", {&a}, types::Int, &coroutine, script.get())), "func (Mover) Dash(a int) int coroutine");
}

TEST(LangsvcDecl, TypeLines) {
  auto e = types::NewEnum("game/ai", "State", {"Idle", "Run", "Jump"});
  EXPECT_EQ(typeDecl(*e), "enum State { Idle, Run, Jump }");
  auto s = types::NewStruct("game/combat", "Hit");
  EXPECT_EQ(typeDecl(*s), "type Hit struct {  }");
  s->Fields.push_back({"Damage", types::Int, 0, -1});
  s->Fields.push_back({"Point", types::Vec2, 1, -1});
  s->Fields.push_back({"Broken", nullptr, 3, -1});
  EXPECT_EQ(typeDecl(*s), "type Hit struct { Damage int; Point Vec2; Broken invalid }");
  EXPECT_EQ(typeDecl(*types::Vec2), "type Vec2");
}

TEST(LangsvcDecl, HostTexts) {
  abi::Signature two{{abi::T(abi::Kind::Vec2), abi::T(abi::Kind::Float)}, abi::T(abi::Kind::Void)};
  EXPECT_EQ(hostSig("func Move", two, {"by"}), "func Move(by Vec2, float)");
  abi::Signature res{{}, abi::TypeRef{abi::Kind::AssetRef, "texture", nullptr}};
  EXPECT_EQ(hostSig("func Tex", res, {}), "func Tex() AssetRef<Texture>");

  struct Case {
    abi::TypeRef t;
    const char* want;
  } types[] = {
      {{abi::Kind::AssetRef, "", nullptr}, "AssetRef<>"},
      {{abi::Kind::ComponentRef, "engine.SpriteRenderer", nullptr}, "ComponentRef<SpriteRenderer>"},
      {{abi::Kind::Enum, "vorn/input.Device", nullptr}, "input.Device"},
      {abi::SliceOf({abi::Kind::Struct, "vorn/physics.Hit", nullptr}), "[]physics.Hit"},
      {{abi::Kind::Slice, "", nullptr}, "[]void"},
      {{abi::Kind::ScriptRef, "game.Player", nullptr}, "ScriptRef<game.Player>"},
      {abi::T(abi::Kind::Connection), "Connection"},
  };
  for (const auto& c : types) EXPECT_EQ(abiType(c.t), c.want) << c.want;

  abi::Const str{abi::T(abi::Kind::String), 0, 0, false, "say \"hi\""};
  EXPECT_EQ(constValue(str), "\"say \\\"hi\\\"\"");
  abi::Const small{abi::T(abi::Kind::Float), 0, 0.00001, false, {}};
  EXPECT_EQ(constValue(small), "1e-05");
  abi::Const big{abi::T(abi::Kind::Float), 0, 1234567, false, {}};
  EXPECT_EQ(constValue(big), "1.234567e+06");
  abi::Const plain{abi::T(abi::Kind::Float), 0, 0.0001, false, {}};
  EXPECT_EQ(constValue(plain), "0.0001");
  abi::Const e{{abi::Kind::Enum, "vorn/input.Device", nullptr}, 1, 0, false, {}};
  EXPECT_EQ(constValue(e), "1");

  EXPECT_EQ(hostDoc("Moves.", ""), "Moves.");
  EXPECT_EQ(hostDoc("Moves.", "a := 1\nb := 2"), "Moves.\n\nExample:\n  a := 1\n  b := 2");
  EXPECT_EQ(hostDoc("", "a := 1"), "Example:\n  a := 1");
}

TEST(LangsvcDecl, ObjectsOfTheFixture) {
  Project p;
  const fixture::HoverCase cases[] = {
      {"MaxSpeed = 12.5", 0, "const MaxSpeed untyped float = 12.5", "MaxSpeed caps every player.", ""},
      {"script Player", 7, "script game.Player", "Player moves the hero.", ""},
      {"signal Hurt", 7, "signal Hurt(amount int)", "Hurt is raised when the player takes damage.", ""},
      {"var Speed", 4, "@export var Speed float = 4.5", "Speed in units per second.", ""},
      {"func Ready", 5, "func (Player) Ready()", "page Ready", "key:Ready"},
      {"pos := node", 0, "var pos Vec2", "", ""},
      {"dt float", 0, "param dt float", "", ""},
      {"node.Position", 0, "var node NodeRef", "page node", "key:node"},
      {"import \"vorn/input\"", 0, "", "", ""},  // a keyword hover: no page for "import"
      {"input.Pressed", 0, "import \"vorn/input\"", "", ""},
      {"Vec3{", 0, "type Vec3", "", ""},
      {"float(input", 0, "type float", "page float", "key:float"},
      {"ScriptRef<ai", 0, "type ScriptRef<T>", "", ""},
  };
  fixture::expectHovers(p, "scripts/player.vns", cases);
}

TEST(LangsvcDecl, KeywordHover) {
  Project p;
  const std::string path = "scripts/ai/k.vns";
  p.edit(path, "package ai\n\nscript K {\n\tfunc A() {\n\t\tstart B()\n\t\tstart(1)\n\t}\n\tfunc B() coroutine {\n\t\tyield frames(2)\n\t}\n}\n");
  auto s = p.svc->Latest();
  const source::FileID f = p.id(path);
  auto frames = keywordHover(*s, f, p.at(path, "frames", 0, 2));
  ASSERT_TRUE(frames);
  EXPECT_EQ(frames->Signature, "yield frames");
  EXPECT_EQ(frames->Ref, "key:yield frames");
  EXPECT_EQ(frames->Doc, "page yield frames");
  auto start = keywordHover(*s, f, p.at(path, "start B", 0, 1));
  ASSERT_TRUE(start);
  EXPECT_EQ(start->Signature, "start");
  EXPECT_FALSE(keywordHover(*s, f, p.at(path, "start(1)", 0, 1)));  // start followed by "(" is a plain name
  auto fn = keywordHover(*s, f, p.at(path, "func A", 0, 4));  // at the keyword's end
  ASSERT_TRUE(fn);
  EXPECT_EQ(fn->Span, (source::Span{f, p.at(path, "func A"), p.at(path, "func A") + 4}));
  EXPECT_FALSE(keywordHover(*s, f, p.at(path, "package")));  // no page for it
  EXPECT_FALSE(keywordHover(*s, 999, 0));
}

}  // namespace vorn::script::langsvc::decltest
