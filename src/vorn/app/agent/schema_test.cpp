/*
 * Runs schema.list and schema.show through agent::Run on a session opened over a small fixture
 * project, and checks the JSON value and the plain text of the replies. The first test uses engine
 * types: listing, lookup by short and by full name, error texts for names that do not resolve, and
 * the lang argument. The second puts a script on disk before the session opens, because opening is
 * when script types join the schema.
 */
#include <gtest/gtest.h>

#include "vorn/app/agent/fixture_test.hpp"

namespace agent = vorn::app::agent;
using agent::Json;
using agenttest::A;

TEST(AgentSchema, ListAndShow) {
  agenttest::Small proj;
  auto kit = agenttest::KitFor(proj);
  auto s = kit->Open();
  ASSERT_TRUE(s.has_value()) << s.error().Text();
  auto& ses = **s;

  auto [list, e1] = agent::Run(ses, "schema.list", A({}));
  ASSERT_FALSE(e1) << e1.Text();
  bool sprite = false;
  // EXPECT_NE in this loop would also pass on an empty list, so the sprite flag proves that a
  // known type was really listed.
  for (const auto& t : *list->Value) {
    EXPECT_NE(t["name"], "engine.PrefabInstance");  // hidden
    if (t["name"] == "engine.SpriteRenderer") {
      sprite = true;
      EXPECT_EQ(t["kind"], "component");
    }
  }
  EXPECT_TRUE(sprite);
  EXPECT_NE(list->Text.find("engine.SpriteRenderer  component  "), std::string::npos);
  // A kind that no listed type has gives an empty array, not an error and not null.
  auto [none, e2] = agent::Run(ses, "schema.list", A({{"kind", "settings"}}));
  ASSERT_FALSE(e2);
  EXPECT_EQ(*none->Value, Json::array());

  // The short name is enough here; the reply carries the full engine.SpriteRenderer.
  auto [show, e3] = agent::Run(ses, "schema.show", A({{"type", "SpriteRenderer"}}));
  ASSERT_FALSE(e3) << e3.Text();
  const Json& v = *show->Value;
  EXPECT_EQ(v["name"], "engine.SpriteRenderer");
  bool tint = false;
  for (const auto& f : v["fields"]) {
    EXPECT_TRUE(f.contains("saved"));
    // Labels come with a lang argument: this call gives none, and the ru call further down expects
    // one on each field.
    EXPECT_FALSE(f.contains("label"));
    if (f["name"] == "tint") {
      tint = true;
      EXPECT_EQ(f["kind"], "color");
      EXPECT_EQ(f["default"], "#ffffffff");
    }
    // min is optional, but where a field has one it must be a JSON number and not text.
    if (f.contains("min")) {
      EXPECT_TRUE(f["min"].is_number());
    }
  }
  EXPECT_TRUE(tint) << v.dump(2);
  EXPECT_TRUE(show->Text.starts_with("engine.SpriteRenderer (component)\n")) << show->Text;
  EXPECT_NE(show->Text.find("\n  tint  color = #ffffffff"), std::string::npos) << show->Text;

  // A hidden type is found by its full name; lookups that fail say why.
  auto [hidden, e4] = agent::Run(ses, "schema.show", A({{"type", "engine.PrefabInstance"}}));
  EXPECT_FALSE(e4) << e4.Text();
  auto [unknown, e5] = agent::Run(ses, "schema.show", A({{"type", "NoSuchType"}}));
  ASSERT_TRUE(e5);
  EXPECT_EQ(e5.Text(), "schema.unknown_type: unknown type NoSuchType");
  // A near miss offers the nearest known names.
  auto [typo, e7] = agent::Run(ses, "schema.show", A({{"type", "SpriteRendrer"}}));
  ASSERT_TRUE(e7);
  EXPECT_EQ(e7.Text(), "schema.unknown_type: unknown type SpriteRendrer; nearest: engine.SpriteRenderer");
  auto [ru, e6] = agent::Run(ses, "schema.show", A({{"type", "engine.SpriteRenderer"}, {"lang", "ru"}}));
  ASSERT_FALSE(e6) << e6.Text();
  for (const auto& f : (*ru->Value)["fields"]) EXPECT_TRUE(f.contains("label")) << f.dump();
}

TEST(AgentSchema, TheProjectsScriptTypesAreKnown) {
  agenttest::Small proj;
  proj.put("scripts/mover.vns", "package core\n\nscript Mover {\n\t@export\n\tvar speed float = 4\n}\n");
  auto kit = agenttest::KitFor(proj);
  auto s = kit->Open();
  ASSERT_TRUE(s.has_value()) << s.error().Text();
  auto& ses = **s;
  EXPECT_FALSE(ses.scriptErr) << ses.scriptErr.Text();
  // Script types answer to their full name: the module's packages and the script's name.
  auto [show, err] = agent::Run(ses, "schema.show", A({{"type", "mygame.core.Mover"}}));
  ASSERT_FALSE(err) << err.Text();
  const Json& v = *show->Value;
  EXPECT_EQ(v["name"], "mygame.core.Mover");
  // ASSERT, because the next two lines index element 0.
  ASSERT_EQ(v["fields"].size(), 1u) << v.dump();
  EXPECT_EQ(v["fields"][0]["name"], "speed");
  // The default is text in the reply: the source's 4 comes back as the string "4".
  EXPECT_EQ(v["fields"][0]["default"], "4");
}
