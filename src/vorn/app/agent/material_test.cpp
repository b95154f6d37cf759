/*
 * Runs the shader and material commands by name through the session fixture, then checks both the
 * JSON they return and the text they leave in the project. Each test is one sequence: files made
 * by early steps are read, edited or assigned by later ones, so the order of calls matters.
 * Refusals are gathered in tables of command, arguments and expected error, matched as substrings
 * so that a varying ID can be left out. Direct writes through proj stand for a source that changes
 * outside the commands.
 */
#include <gtest/gtest.h>

#include "vorn/app/agent/fixture_test.hpp"
#include "vorn/asset/builtin.hpp"
#include "vorn/scene/mutate/op.hpp"

namespace agent = vorn::app::agent;
using agent::Json;
using agenttest::A;

namespace {

struct MaterialCmds : agenttest::SessionTest {
};

}  // namespace

// Follows one shader from dry run to creation, then changes its source by hand to show that the
// schema is computed anew at each call.
TEST_F(MaterialCmds, ShadersAreCreatedThroughTheImporterAndReadFromTheirSource) {
  Json dry = ok("shader.create", {{"file", "assets/fx.vnshader"}, {"dry-run", true}});
  EXPECT_EQ(dry["dryRun"], true);
  // The byte length of the template in material.cpp; it has to change together with that text.
  EXPECT_EQ(dry["value"]["source"].get<std::string>().size(), 201u);
  EXPECT_FALSE(proj.has("assets/fx.vnshader"));

  Json made = ok("shader.create", {{"file", "assets/fx.vnshader"}});
  ASSERT_EQ(made["created"].size(), 1u) << made.dump();
  EXPECT_EQ(made["files"], Json::array({"assets/fx.vnshader"}));
  EXPECT_EQ(proj.get("assets/fx.vnshader").substr(0, 19), "#pragma vorn abi 1\n");

  Json schema = ok("shader.schema", {{"shader", "assets/fx.vnshader"}})["value"];
  EXPECT_EQ(schema["domain"], "sprite");
  EXPECT_EQ(schema["gl33Linked"], false);
  // The whole array is compared, so an unexpected key would fail too. This pins that color,
  // normal, emission and samplerSlot are left out when they are not set.
  EXPECT_EQ(schema["parameters"], Json::parse(R"([{"name":"Opacity","type":"float","default":1.0,"explicit":false,
                                                   "instanceOverride":true,"offset":0}])"));
  // Both commands run the same handler, so the values must be identical.
  EXPECT_EQ(ok("shader.validate", {{"shader", "assets/fx.vnshader"}})["value"], schema);

  // The schema follows the current source, not the cached import.
  proj.put("assets/fx.vnshader", "#pragma vorn abi 1\n#include \"engine/sprite.glsl\"\n\n#pragma material\n"
                                 "uniform vec2 Scroll; // @default(1, 2)\nuniform bool Flip; // @default(false)\n#pragma end\n\n"
                                 "void fragment() {\n    vorn_out = vorn_sample();\n}\n");
  schema = ok("shader.schema", {{"shader", "assets/fx.vnshader"}})["value"];
  ASSERT_EQ(schema["parameters"].size(), 2u) << schema.dump();
  // Two numbers must come out as a JSON array, and the bool below as a real false, not as 0.
  EXPECT_EQ(schema["parameters"][0]["default"], Json::array({1.0, 2.0}));
  EXPECT_EQ(schema["parameters"][1]["default"], false);

  // A built-in shader's sampler has a null default and no slot key at slot 0.
  Json dissolve = ok("shader.schema", {{"shader", "Engine/Shaders/Dissolve"}})["value"];
  EXPECT_EQ(dissolve["parameters"][0]["name"], "Noise");
  EXPECT_TRUE(dissolve["parameters"][0]["default"].is_null());

  struct row {
    const char* cmd;
    Json args;
    std::string err;
  };
  // The material.create row passes an asset that exists but is no shader, and its expected text
  // stops before the ID. The last row fails earlier, while the argument is being resolved to an
  // asset.
  const row rows[] = {
      {"shader.create", {{"file", "assets/fx.vnshader"}}, "vfs.bad_path: assets/fx.vnshader already exists"},
      {"shader.create", {{"file", "scenes/fx.vnshader"}}, "vfs.bad_path: create under assets/ with extension .vnshader"},
      {"shader.create", {{"file", "assets/fx.glsl"}}, "vfs.bad_path: create under assets/ with extension .vnshader"},
      {"material.create", {{"file", "assets/m.vnmat"}, {"shader", "assets/hero.png"}}, "asset.not_found: shader asset is missing: "},
      {"shader.schema", {{"shader", "assets/nothing.vnshader"}}, "no asset with this id or path"},
  };
  for (const auto& r : rows) {
    const std::string e = fails(r.cmd, r.args);
    EXPECT_NE(e.find(r.err), std::string::npos) << r.cmd << ": " << e;
  }
  // The refused material.create must leave nothing behind, because the shader is checked before
  // the source is written.
  EXPECT_FALSE(proj.has("assets/m.vnmat"));
}

// Takes one material through reading, setting, resetting, variants and a transaction, and ends
// with its assignment to a scene node.
TEST_F(MaterialCmds, MaterialsAreReadEditedAndAssigned) {
  ok("shader.create", {{"file", "assets/fx.vnshader"}});
  Json made = ok("material.create", {{"file", "assets/fx.vnmat"}, {"shader", "assets/fx.vnshader"}});
  EXPECT_EQ(proj.get("assets/fx.vnmat").substr(0, 26), "material version=1 shader=");

  Json got = ok("material.get", {{"file", "assets/fx.vnmat"}})["value"];
  EXPECT_EQ(got["parameters"][0]["explicit"], false);
  // Kept for two uses: the first edit matches it and passes, and the same hash is outdated once
  // that edit has changed the text.
  const std::string hash = got["sourceHash"];
  EXPECT_EQ(hash.size(), 64u);

  ok("material.set", {{"file", "assets/fx.vnmat"}, {"param", "Opacity"}, {"value", "0.5"}, {"expected", hash}});
  got = ok("material.get", {{"file", "assets/fx.vnmat"}})["value"];
  EXPECT_EQ(got["parameters"][0]["explicit"], true);
  EXPECT_EQ(got["parameters"][0]["value"], "0.5");
  // The old hash names a document that changed: refused before anything is parsed.
  const std::string before = proj.get("assets/fx.vnmat");
  EXPECT_EQ(fails("material.set", {{"file", "assets/fx.vnmat"}, {"param", "Opacity"}, {"value", "[1,"}, {"expected", hash}}),
            "editor.command: assets/fx.vnmat changed; read material.get again");
  EXPECT_EQ(proj.get("assets/fx.vnmat"), before);

  // No expected hash is given, so the edit applies to whatever the document holds now.
  ok("material.reset", {{"file", "assets/fx.vnmat"}, {"param", "Opacity"}});
  EXPECT_EQ(ok("material.get", {{"file", "assets/fx.vnmat"}})["value"]["parameters"][0]["explicit"], false);
  // Splits into three blank pieces, which are all dropped, so the stored variant list is empty.
  Json v = ok("material.variants", {{"file", "assets/fx.vnmat"}, {"keywords", " , ,"}});
  EXPECT_EQ(ok("material.get", {{"file", "assets/fx.vnmat"}})["value"]["variants"], Json::array());
  vorn::scene::mutate::Op fade;
  fade.Kind = "material-set";
  fade.Path = "Opacity";
  fade.Text = "0.25";
  // The transaction text comes from the encoder, so the test also covers that encoded operations
  // are read back by material.apply.
  auto text = vorn::scene::mutate::Tx{.Label = "Fade", .Ops = {fade}}.Encode();
  ASSERT_TRUE(text) << text.error().Text();
  Json tx = ok("material.apply", {{"file", "assets/fx.vnmat"}, {"tx", *text}});
  EXPECT_NE(proj.get("assets/fx.vnmat").find("Opacity=0.25"), std::string::npos) << tx.dump() << proj.get("assets/fx.vnmat");

  // An undeclared value is listed as unknown.
  proj.put("assets/odd.vnmat", "material version=1 shader=asset(\"" + got["shader"].get<std::string>() +
                                   "\") {\n  params {\n    Glow=2\n  }\n}\n");
  got = ok("material.get", {{"file", "assets/odd.vnmat"}})["value"];
  // An unknown value is reported as formatted text, hence the string "2" and not a number.
  EXPECT_EQ(got["unknown"], Json::parse(R"({"Glow":"2"})"));

  // A sprite material goes on the sprite renderer as one scene edit.
  ok("material.assign", {{"file", "scenes/main.vnscene"}, {"node", "Player"}, {"material", "assets/fx.vnmat"}});
  // The scene must hold the ID reported when the material was created, although the command was
  // given a path.
  EXPECT_NE(proj.get("scenes/main.vnscene").find("material=asset(\"" + made["created"][0].get<std::string>() + "\")"),
            std::string::npos)
      << proj.get("scenes/main.vnscene");

  struct row {
    const char* cmd;
    Json args;
    std::string err;
  };
  // The second row sends a scene header where a transaction belongs, and the error must carry the
  // name passed to the parser. The two assign rows differ in where they stop: hero.png has a path
  // but the wrong extension, while the last ID has no path at all.
  const row rows[] = {
      {"material.get", {{"file", "assets/fx.vnshader"}}, "vfs.bad_path: material commands take .vnmat files"},
      {"material.apply", {{"file", "assets/fx.vnmat"}, {"tx", "scene version=1 {\n}\n"}}, "material transaction"},
      {"material.set", {{"file", "assets/fx.vnmat"}, {"param", "Nope"}, {"value", "1"}}, "the shader has no parameter Nope"},
      {"material.assign", {{"file", "scenes/main.vnscene"}, {"node", "Player"}, {"material", "assets/hero.png"}},
       "vfs.bad_path: material commands take .vnmat files"},
      {"material.assign", {{"file", "scenes/main.vnscene"}, {"node", "Player"}, {"material", "7e1000000000000000000000000000ff"}},
       "asset.not_found: material source is missing"},
  };
  for (const auto& r : rows) {
    const std::string e = fails(r.cmd, r.args);
    EXPECT_NE(e.find(r.err), std::string::npos) << r.cmd << ": " << e;
  }
}

// Binds first a built-in texture and then an unusable one to the same sampler, and compares what
// validation reports.
TEST_F(MaterialCmds, ValidateChecksTextureBindings) {
  // The path is in lower case here and in mixed case in the schema test, so both spellings must
  // find the built-in shader.
  ok("material.create", {{"file", "assets/d.vnmat"}, {"shader", "engine/shaders/dissolve"}});
  ok("material.set", {{"file", "assets/d.vnmat"}, {"param", "Noise"}, {"value", "asset(\"" + vorn::asset::BuiltinID(0x10).String() + "\")"}});
  Json v = ok("material.validate", {{"file", "assets/d.vnmat"}});
  // A result without problems has no "problems" key at all, so absence is what is checked.
  EXPECT_FALSE(v.contains("problems")) << v.dump();
  // hero.png of the fixture does not import: it is no texture to bind.
  ok("material.set", {{"file", "assets/d.vnmat"}, {"param", "Noise"}, {"value", "asset(\"7e100000000000000000000000000001\")"}});
  // Uses run to reach the Output itself: a problem is a finding, so an output must still be
  // returned.
  auto [o, e] = run("material.validate", A({{"file", "assets/d.vnmat"}}));
  ASSERT_TRUE(o);
  // Exactly one, because validation moves on to the next binding after an unresolved texture and
  // does not add import or currency problems for it.
  ASSERT_EQ(o->Problems.size(), 1u);
  EXPECT_EQ(o->Problems[0].Message,
            "MAT004: texture Noise is unresolved or has an incompatible region binding: 7e100000000000000000000000000001");
}
