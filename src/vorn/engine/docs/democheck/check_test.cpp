/*
 * Tests the demo checks from single rules up to a full run against a fake runner. A matching
 * component and contract form the valid starting point, and each test changes copies of them so
 * that one chosen thing goes wrong. The static tests pass no runner, while the last one uses a
 * small in-memory lamp whose reset and close can be made to fail. Expected error texts are
 * compared in full, so rewording a message or reordering the rules shows up here.
 */
#include <gtest/gtest.h>

#include <functional>

#include "vorn/engine/docs/democheck/democheck.hpp"

namespace engine_docs_democheck_check_test {

namespace dc = vorn::engine::docs::democheck;
namespace errs = vorn::core::errs;

// Document, scene and identity must agree with dcContract, because validate compares them. Color
// is in the schema but not editable in the contract, which one of the cases below uses.
dc::Component dcComponent() { return {"game.Lamp", "game.Lamp", "game.Lamp/try", "id1", {"game.Lamp.Bright", "game.Lamp.Color"}}; }

// A contract that passes every static rule: its one action sets Bright to 2 and expects light to
// change to exactly 2. It names one native and one web environment, the minimum that validate
// accepts.
dc::Contract dcContract() {
  dc::Contract k;
  k.Version = 1;
  k.ComponentID = k.DocumentID = "game.Lamp";
  k.DemoID = "lamp";
  k.Scene = "game.Lamp/try";
  k.Identity = "id1";
  k.EditableFields = {"game.Lamp.Bright"};
  dc::Action a;
  a.ID = "brighten";
  a.Field = "game.Lamp.Bright";
  a.Value = "2";
  a.Expected = {dc::Expectation{"light", "2", true, 0}};
  k.Actions = {a};
  k.Reset = "scene";
  k.Languages = {{"en", {"Lamp", "A lamp.", "Drag"}}, {"ru", {"Лампа", "Лампа.", "Тянуть"}}};
  k.Environments = {{"native", {"runtime", {}}}, {"chromium", {"runtime", {}}}};
  return k;
}

// Each case starts from a fresh valid contract, applies one edit and expects the text of the rule
// it breaks. An empty text marks the case that must succeed.
TEST(DemoCheck, ValidateNamesTheFirstBrokenRule) {
  struct Case {
    const char* what;
    std::function<void(dc::Contract&)> edit;
    std::string err;
  };
  const Case cases[] = {
      {"a valid contract", [](dc::Contract&) {}, ""},
      {"a stale identity", [](dc::Contract& k) { k.Identity = "old"; }, "invalid contract identity or source binding"},
      {"a field the component lacks", [](dc::Contract& k) { k.EditableFields.push_back("game.Lamp.Size"); },
       "editable field is absent in schema: game.Lamp.Size"},
      {"no Russian texts", [](dc::Contract& k) { k.Languages.erase("ru"); }, "missing ru name, description or input hint"},
      {"warm-up past the budget", [](dc::Contract& k) { k.WarmupFrames = 601; }, "warmup exceeds the 600 frame budget"},
      {"keys with a long warm-up and an input step",
       [](dc::Contract& k) {
         // The action sets keys but no frame count, so the warm-up of 590 is charged first; the
         // step of 20 brings the total to 610, over the limit of 600.
         k.WarmupFrames = 590;
         k.Actions[0].Keys = {"Space"};
         k.Actions[0].Inputs = {{{"Space"}, 20}};
       },
       "input sequence exceeds its frame or key budget: brighten"},
      {"a value that is no JSON", [](dc::Contract& k) { k.Actions[0].Value = "{"; }, "invalid action value: brighten"},
      {"no change asked for", [](dc::Contract& k) { k.Actions[0].Expected[0].Changes = false; },
       "action must demonstrate a state change: brighten"},
      {"a toggle with a field", [](dc::Contract& k) { k.Actions[0].Toggle = dc::ScriptToggle{"game.X", true}; },
       "invalid script attachment action: brighten"},
      {"a native environment only", [](dc::Contract& k) { k.Environments.erase("chromium"); },
       "native and at least one web environment are required"},
      {"an unknown browser", [](dc::Contract& k) { k.Environments["safari"] = {"runtime", {}}; },
       "unknown environment: safari"},
      {"authoring without its reason", [](dc::Contract& k) { k.Environments["chromium"].Mode = "authoring"; },
       "authoring-only limitation is not localized: chromium"},
      {"an editable field never set",
       [](dc::Contract& k) {
         // Color exists in the component's schema, so the check for absent fields passes and the
         // later rule about untested fields is reached.
         k.EditableFields.push_back("game.Lamp.Color");
       },
       "editable field has no tested action: game.Lamp.Color"},
  };
  for (const auto& c : cases) {
    auto k = dcContract();
    c.edit(k);
    auto st = dc::validate(dcComponent(), k);
    if (c.err.empty()) {
      EXPECT_TRUE(st) << c.what << ": " << st.error().Text();
      continue;
    }
    // Stops the test if validation passed, as there would be no error to read in the next line.
    ASSERT_FALSE(st) << c.what;
    EXPECT_EQ(st.error().Text(), c.err) << c.what;
  }
}

// Covers the bookkeeping of Check with no runner: an empty registry, a doubled contract, a shared
// demo ID and a valid contract that was not run.
TEST(DemoCheck, CoverageOfTheComponents) {
  auto none = dc::Check({}, {}, nullptr);
  EXPECT_EQ(none.Errors, std::vector<std::string>{"empty Component Registry cannot satisfy coverage"});
  EXPECT_FALSE(dc::Passed(none));

  // With two contracts for one component neither is validated, so the count is the sole error.
  auto two = dc::Check({dcComponent()}, {dcContract(), dcContract()}, nullptr);
  ASSERT_EQ(two.Results.size(), 1u);
  EXPECT_EQ(two.Results[0].Errors, std::vector<std::string>{"expected one contract, found 2"});

  // The second component has its own valid contract but keeps the demo ID "lamp", so both results
  // must report the clash. It is passed in second place yet comes first in the results, because
  // "game.Amp" sorts before "game.Lamp".
  auto other = dcComponent();
  other.ID = other.DocumentID = "game.Amp";
  auto otherContract = dcContract();
  otherContract.ComponentID = otherContract.DocumentID = "game.Amp";
  auto shared = dc::Check({dcComponent(), other}, {dcContract(), otherContract}, nullptr);
  ASSERT_EQ(shared.Results.size(), 2u);
  EXPECT_EQ(shared.Results[0].ComponentID, "game.Amp") << "results come sorted";
  for (const auto& r : shared.Results) EXPECT_NE(std::find(r.Errors.begin(), r.Errors.end(), "DemoID is not unique"), r.Errors.end());

  // The missing probe is an error of the component's result, not of the registry, hence 0 of 1
  // verified with 0 registry errors.
  auto statics = dc::Check({dcComponent()}, {dcContract()}, nullptr);
  EXPECT_EQ(statics.Results[0].Errors, std::vector<std::string>{"runtime probe is absent: NOT RUN"});
  EXPECT_EQ(dc::Error(statics).Text(), "component Try coverage: 0/1 verified, 0 registry errors");
}

TEST(DemoCheck, ValuesMatchAsJSONAndFramesAreCompared) {
  EXPECT_TRUE(dc::matches("1.4", "1", 0.5));
  // Without a tolerance the literals count, so these equal numbers do not match.
  EXPECT_FALSE(dc::matches("1", "1.0", 0));
  // Key order and white space are ignored, whereas the order within an array matters, as the next
  // line shows.
  EXPECT_TRUE(dc::matches(R"({"a":1,"b":[1,2]})", R"({ "b": [1, 2], "a": 1 })", 0));
  EXPECT_FALSE(dc::matches(R"({"a":[2,1]})", R"({"a":[1,2]})", 0));
  EXPECT_FALSE(dc::matches("{", "{", 0));
  // The frames differ in one byte of the second pixel, which counts as one changed pixel.
  dc::Frame a{2, 1, {0, 0, 0, 255, 9, 9, 9, 255}}, b{2, 1, {0, 0, 0, 255, 9, 9, 8, 255}};
  EXPECT_EQ(dc::frameDifference(a, b).value(), 1);
  // The area is 4196352 pixels, 2048 above the limit, although each side is within its own bound.
  dc::Frame big{2049, 2048, {}};
  EXPECT_FALSE(dc::frameDifference(big, big));
  // Same number of pixels and same bytes, but a different shape, which must be an error.
  dc::Frame other{1, 2, a.Pixels};
  EXPECT_FALSE(dc::frameDifference(a, other));
}

// A demo whose "light" follows the "Bright" field; the reset and close can be broken.
struct dcLamp final : dc::Runner {
  // The instances read these switches through their owner at the time of each call, so a test can
  // flip them between runs.
  bool restores = true, closes = true;
  int opened = 0;
  struct instance final : dc::Instance {
    // Set by Open right after construction; Reset and Close read through it.
    dcLamp* owner;
    std::string light = "1";
    errs::Status Action(const dc::Action& a) override {
      if (a.Value) light = *a.Value;
      return {};
    }
    errs::Status Close() override {
      if (!owner->closes) return std::unexpected(errs::Plain("close failed"));
      return {};
    }
    errs::Result<dc::Observation> Observe() override {
      // Reports a running scene with the contract's identity and component. No frames are needed
      // because the contract has no visual expectation.
      return dc::Observation{"id1", {"game.Lamp"}, {}, {{"light", light}}, true, {}};
    }
    errs::Status Reset(std::string_view) override {
      // With restores off, light keeps the value of the last action and the comparison with the
      // baseline fails.
      if (owner->restores) light = "1";
      return {};
    }
  };
  errs::Result<std::unique_ptr<dc::Instance>> Open(const dc::Contract&, std::string_view) override {
    ++opened;
    auto i = std::make_unique<instance>();
    i->owner = this;
    return std::unique_ptr<dc::Instance>(std::move(i));
  }
};

// Runs the whole path from Check to the fake instance, first with everything working and then with
// one fault at a time.
TEST(DemoCheck, ProbesEveryEnvironmentThroughTheRunner) {
  dcLamp lamp;
  auto ok = dc::Check({dcComponent()}, {dcContract()}, &lamp);
  EXPECT_TRUE(dc::Passed(ok)) << (ok.Results[0].Errors.empty() ? "" : ok.Results[0].Errors[0]);
  // The environments come in ascending order of name, and each opens its own instance, so the
  // counter stands at 2.
  EXPECT_EQ(ok.Results[0].Environments, (std::vector<std::string>{"chromium", "native"}));
  EXPECT_EQ(lamp.opened, 2);

  lamp.restores = false;
  auto kept = dc::Check({dcComponent()}, {dcContract()}, &lamp);
  // One error per environment: the failure in chromium does not keep native from being probed.
  ASSERT_EQ(kept.Results[0].Errors.size(), 2u);
  EXPECT_EQ(kept.Results[0].Errors[0], "chromium: reset did not restore observable: light");

  lamp.restores = true;
  lamp.closes = false;
  auto unclosed = dc::Check({dcComponent()}, {dcContract()}, &lamp);
  // The actions succeed here, so the close error stands alone after the environment name.
  EXPECT_EQ(unclosed.Results[0].Errors[0], "chromium: close failed");

  auto wrong = dcContract();
  wrong.Actions[0].Expected[0].Equals = "3";
  // Close must work again, or its error would be appended to the action error expected below.
  lamp.closes = true;
  auto off = dc::Check({dcComponent()}, {wrong}, &lamp);
  EXPECT_EQ(off.Results[0].Errors[0],
            "chromium: action brighten: unexpected observable light: got 2, want 3 (tolerance 0)");
}

}  // namespace engine_docs_democheck_check_test
