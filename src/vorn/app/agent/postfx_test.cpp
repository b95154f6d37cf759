#include <gtest/gtest.h>

#include "vorn/app/agent/fixture_test.hpp"

namespace agent = vorn::app::agent;
using agent::Json;
using agenttest::A;

namespace {

// The small project's Camera node with a 2D camera and a stack of a bloom (version 1, as
// registered), a pixelate authored for a version that is not registered, and an effect
// type no module knows.
struct PostfxCmds : agenttest::SessionTest {
  std::string scene;
  void SetUp() override {
    SessionTest::SetUp();
    for (const char* comp : {"Camera2D", "PostProcess"}) {
      auto [o, e] = run("scene.add-comp", A({{"file", "scenes/main.vnscene"}, {"node", "Camera"}, {"comp", comp}}));
      ASSERT_FALSE(e) << e.Text();
    }
    auto [o, e] = run("scene.set", A({{"file", "scenes/main.vnscene"},
                                      {"node", "Camera"},
                                      {"path", "render2d.PostProcess.effects"},
                                      {"value",
                                       "[{ typeID=\"postfx.bloom\" instanceID=\"b1\" enabled=true version=1 parameters=[] }, "
                                       "{ typeID=\"postfx.pixelate\" instanceID=\"p1\" enabled=true version=7 parameters=[] }, "
                                       "{ typeID=\"game.mystery\" instanceID=\"m1\" enabled=true version=3 parameters=[] }]"}}));
    ASSERT_FALSE(e) << e.Text();
    scene = proj.get("scenes/main.vnscene");
  }
  Json set(const std::string& instance, const std::string& field, const std::string& value, std::string& err, bool dry = false) {
    auto a = A({{"file", "scenes/main.vnscene"}, {"node", "Camera"}, {"instance", instance}, {"field", field}, {"value", value}});
    if (dry) a.Set("dry-run", true);
    auto [o, e] = run("postfx.set", a);
    err = e ? e.Text() : "";
    return o ? o->ToJSON() : Json();
  }
  Json stack() {
    auto [o, e] = run("postfx.get", A({{"file", "scenes/main.vnscene"}, {"node", "Camera"}}));
    EXPECT_FALSE(e) << e.Text();
    return o && o->Value ? *o->Value : Json();
  }
};

}  // namespace

TEST_F(PostfxCmds, GetGivesTheStackWithItsInstanceIDs) {
  Json v = stack();
  EXPECT_EQ(v["Enabled"], true);
  ASSERT_EQ(v["Effects"].size(), 3u);
  EXPECT_EQ(v["Effects"][0]["InstanceID"], "b1");
  EXPECT_EQ(v["Effects"][0]["TypeID"], "postfx.bloom");
  EXPECT_EQ(v["Effects"][0]["Version"], 1);
  EXPECT_EQ(v["Effects"][0]["LUT"], Json::parse(R"({"ID":{"Hi":0,"Lo":0}})"));
  EXPECT_EQ(v["Effects"][0]["Parameters"], Json::array());

  auto [o, e] = run("postfx.get", A({{"file", "scenes/main.vnscene"}, {"node", "Player"}}));
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Text(), "camera \"Player\" has no PostProcess component");
}

TEST_F(PostfxCmds, SetChangesOneInstanceInOneEdit) {
  std::string err;
  // A dry run reports and writes nothing.
  Json dry = set("b1", "Intensity", "0.5", err, true);
  ASSERT_EQ(err, "");
  EXPECT_EQ(dry["dryRun"], true);
  EXPECT_EQ(proj.get("scenes/main.vnscene"), scene);

  // A parameter the instance does not list yet is appended, then replaced in place.
  set("b1", "Intensity", "0.5", err);
  ASSERT_EQ(err, "");
  set("b1", "Intensity", "0.75", err);
  ASSERT_EQ(err, "");
  Json params = stack()["Effects"][0]["Parameters"];
  ASSERT_EQ(params.size(), 1u) << params.dump();
  EXPECT_EQ(params[0]["Name"], "Intensity");
  EXPECT_EQ(params[0]["Value"]["X"], 0.75);

  // The switch needs no registered type: the unknown effect and the old version take it.
  set("m1", "enabled", "false", err);
  ASSERT_EQ(err, "");
  set("p1", "enabled", "false", err);
  ASSERT_EQ(err, "");
  Json v = stack();
  EXPECT_EQ(v["Effects"][1]["Enabled"], false);
  EXPECT_EQ(v["Effects"][2]["Enabled"], false);
  EXPECT_EQ(v["Effects"][2]["Version"], 3);  // the other instances are written back as they were
  EXPECT_EQ(v["Effects"][0]["Parameters"].size(), 1u);
}

TEST_F(PostfxCmds, RefusalsChangeNothing) {
  struct row {
    std::string instance, field, value, err;
  };
  const row rows[] = {
      {"B1", "enabled", "false", "unresolved effect instance \"B1\""},
      {"b1", "Enabled", "true", "postfx.bloom has no parameter \"Enabled\""},
      {"b1", "Glow", "1", "postfx.bloom has no parameter \"Glow\""},
      {"p1", "Size", "3", "unsupported postfx.pixelate version 7"},
      {"m1", "Intensity", "1", "unsupported game.mystery version 3"},
      {"b1", "Intensity", "99", ""},  // outside the field's bounds
      {"b1", "Intensity", "soft", ""},
      {"b1", "enabled", "maybe", ""},
  };
  for (const auto& r : rows) {
    std::string err;
    set(r.instance, r.field, r.value, err);
    ASSERT_NE(err, "") << r.instance << " " << r.field << " " << r.value;
    if (!r.err.empty()) {
      EXPECT_EQ(err, r.err);
    }
    EXPECT_EQ(proj.get("scenes/main.vnscene"), scene) << r.field;
  }
}
