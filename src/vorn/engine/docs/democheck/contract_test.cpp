/*
 * Tests ParseContract from outside, through its returned contract or error text. One test reads a
 * sample that uses nearly the whole format and checks that values arrive in their places; the
 * other feeds a table of bad texts and looks for a telling part of each message, then confirms
 * that near misses of those texts are accepted.
 */
#include <gtest/gtest.h>

#include "vorn/engine/docs/democheck/democheck.hpp"

namespace engine_docs_democheck_contract_test {

namespace dc = vorn::engine::docs::democheck;

// The last key is capitalised on purpose, and the native environment has no reason, so both case
// folding and an absent member are exercised.
constexpr const char* kDcContract = R"({
  "version": 1, "componentID": "game.Lamp", "demoID": "lamp", "documentID": "game.Lamp",
  "scene": "game.Lamp/try", "identity": "abc", "editableFields": ["game.Lamp.Bright"],
  "actions": [{"id": "on", "field": "game.Lamp.Bright", "value": {"x": [1, 2]},
               "expected": [{"observable": "light", "equals": 1.5, "changes": true}],
               "scriptToggle": {"script": "game.trydemo.Blink", "enabled": false},
               "inputs": [{"keys": ["Space"], "frames": 3}], "visual": {"minChangedPixels": 4}}],
  "reset": "scene", "languages": {"en": {"title": "Lamp", "description": "d", "input": "i"}},
  "environments": {"native": {"mode": "runtime"}, "chromium": {"mode": "authoring", "reason": {"en": "why"}}},
  "WarmupFrames": 5
})";

TEST(DemoContract, ReadsEveryPartOfTheFormat) {
  auto c = dc::ParseContract(kDcContract);
  ASSERT_TRUE(c) << c.error().Text();
  EXPECT_EQ(c->Version, 1);
  EXPECT_EQ(c->ComponentID, "game.Lamp");
  EXPECT_EQ(c->WarmupFrames, 5) << "keys match without regard to case";
  ASSERT_EQ(c->Actions.size(), 1u);
  const auto& a = c->Actions[0];
  // The blanks of the source text are gone because the value is written out again from the parsed
  // form.
  EXPECT_EQ(a.Value, std::optional<std::string>(R"({"x":[1,2]})"));
  ASSERT_TRUE(a.Toggle);
  EXPECT_FALSE(a.Toggle->Enabled);
  ASSERT_EQ(a.Expected.size(), 1u);
  EXPECT_EQ(a.Expected[0].Equals, "1.5");
  EXPECT_TRUE(a.Expected[0].Changes);
  ASSERT_EQ(a.Inputs.size(), 1u);
  EXPECT_EQ(a.Inputs[0].Frames, 3);
  ASSERT_TRUE(a.Visual);
  EXPECT_EQ(a.Visual->MinChangedPixels, 4);
  EXPECT_EQ(c->Environments.at("chromium").Reason.at("en"), "why");
}

TEST(DemoContract, RefusesWhatIsNotStrictJSON) {
  std::string deep;
  // A hundred nested objects pass the limit of 64. The nesting error comes first although version
  // should be an integer, since types are checked after the whole text has parsed.
  for (int i = 0; i < 100; ++i) deep += "{\"version\":";
  deep += "1";
  for (int i = 0; i < 100; ++i) deep += "}";
  // An object of forty keys: past the first few, repeats are found by another way.
  std::string wide = R"({"environments": {)";
  for (int i = 0; i < 40; ++i) wide += "\"e" + std::to_string(i) + "\": {\"mode\": \"m\"}, ";
  // Copied before the repeat is added, so both texts share the same forty keys and differ in the
  // last one alone.
  const std::string wideOK = wide + R"("last": {"mode": "m"}}})";
  // "E3" repeats "e3" in another case. By then the object is past 32 keys, so the repeat is found
  // through the set of lower-case keys.
  wide += R"("E3": {"mode": "m"}}})";
  struct Case {
    std::string text, err;
  };
  // The expected texts are fragments, because syntax messages come from the JSON library with
  // positions in them. The last row repeats a key in a small object, which takes the in-place
  // comparison.
  const Case cases[] = {
      {R"({"version": 1, "Version": 2})", "duplicate key"},
      {R"({"version": 1, "colour": "red"})", "unknown field \"colour\""},
      {R"({"version": 1} {"version": 1})", "trailing JSON"},
      {R"({"version": 1} x)", "trailing JSON"},
      {deep, "nested deeper"},
      {"{\"version\": ", "parse error"},
      {R"({"actions": [{"id": "a", "scriptToggle": {"script": "s"}}]})", "enabled must be present"},
      {R"({"actions": [{"id": "a", "expected": [{"observable": "o", "size": 1}]}]})", "unknown field \"size\""},
      {R"({"version": "one"})", "version is not an integer"},
      {"[1, 2]", "contract is not an object"},
      {wide, "duplicate key \"E3\""},
      {R"({"version": 1, "reset": "a", "RESET": "b"})", "duplicate key \"RESET\""},
  };
  for (const auto& c : cases) {
    auto r = dc::ParseContract(c.text);
    ASSERT_FALSE(r) << c.text.substr(0, 60);
    EXPECT_NE(r.error().Text().find(c.err), std::string::npos) << c.text.substr(0, 60) << ": " << r.error().Text();
  }
  // Blanks and line ends after the value are not trailing content.
  EXPECT_TRUE(dc::ParseContract("{\"version\": 1}\n \t"));
  auto ok = dc::ParseContract(wideOK);
  ASSERT_TRUE(ok) << ok.error().Text();
  // Forty numbered keys and "last": none is lost when the key check changes its method.
  EXPECT_EQ(ok->Environments.size(), 41u);
}

}  // namespace engine_docs_democheck_contract_test
