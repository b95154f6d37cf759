/*
 * Tests the input section of a project file from its text to a validated Config and back. Text
 * becomes a vntext node, Decode fills a Config from it, Validate checks names, ranges and
 * references, and Encode writes a Config into a node again. Version 1 sections go through Migrate
 * before Decode. Refused input is compared by its full error text, so a change of wording breaks
 * these tests.
 */
#include <gtest/gtest.h>

#include "vorn/engine/module/declare.hpp"
#include "vorn/format/vntext/writer.hpp"
#include "vorn/modules/input/input_test.hpp"

namespace vorn::modules::input {
namespace {

namespace vntext = vorn::format::vntext;
using testing::configOf;

// Gives the input block whether it is the document's root or a block inside the root. A parse
// error fails the test but not at once: the caller gets an empty node and runs on. The node is
// returned as a copy because doc ends with this call.
vntext::Node parsed(const std::string& text) {
  auto doc = vntext::Parse(text, "project.vorn");
  EXPECT_TRUE(doc) << doc.error().Text();
  if (!doc) return {};
  if (doc->Head == "input") return *doc;
  const vntext::Node* n = doc->Block("input");
  return n ? *n : vntext::Node{};
}

TEST(InputSection, DefaultAndEmptyBlock) {
  Config d = Default();
  ASSERT_TRUE(d.Validate());
  EXPECT_EQ(d.Stack, (std::vector<std::string>{"Default"}));
  ASSERT_EQ(d.Actions.size(), 4u);
  EXPECT_EQ(d.Actions[0].Bindings[2].String(), "Pad.LeftX");
  EXPECT_EQ(d.Actions[3].Bindings[0].String(), "Key.S/Key.W");

  // An empty block is not the same as Default(): players and deadzone take their default values,
  // but no action, context or stack entry is filled in.
  Config empty = configOf("");
  EXPECT_EQ(empty.Players, 1);
  EXPECT_EQ(empty.Deadzone, 0.2f);
  EXPECT_TRUE(empty.Actions.empty() && empty.Contexts.empty() && empty.Stack.empty());
}

TEST(InputSection, RoundTripsAndLeavesDefaultsOut) {
  Config c = configOf(
      "players=2\ndeadzone=0.25\nstack=[Play]\n"
      "action { name=Jump type=button bind=[\"Key.Space\", \"Pad.A\"] interaction=hold time=0.5 buffer=0.1 }\n"
      "action { name=Look type=pointerDelta sensitivity=2 smoothing=0.05 }\n"
      "context { name=Play priority=3 consume=true release=true actions=[Jump, Look] }\n");
  vntext::Node n;
  n.Head = "input";
  Encode(c, n);
  const std::string text = vntext::Write(n);
  EXPECT_NE(text.find("players=2"), std::string::npos) << text;
  EXPECT_NE(text.find("deadzone=0.25"), std::string::npos) << text;
  Config back;
  ASSERT_TRUE(Decode(n, &back));
  // Comparing the second encoding with the first finds what Decode loses or changes. A value that
  // Encode itself dropped would be missing from both texts, so the trigger and the priority are
  // also checked directly.
  vntext::Node again;
  again.Head = "input";
  Encode(back, again);
  EXPECT_EQ(vntext::Write(again), text);
  EXPECT_EQ(back.Actions[0].Interaction.Trigger, TriggerHold);
  EXPECT_EQ(back.Contexts[0].Priority, 3);

  // Settings at their default and an empty bind list are left out of the text, while an empty
  // actions list is still written as actions=[].
  Config one = configOf("action { name=Jump type=button }\ncontext { name=Play actions=[] }");
  vntext::Node m;
  m.Head = "input";
  Encode(one, m);
  const std::string plain = vntext::Write(m);
  EXPECT_EQ(plain.find("players"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("deadzone"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("bind"), std::string::npos) << plain;
  EXPECT_NE(plain.find("actions=[]"), std::string::npos) << plain;
}

TEST(InputSection, DecodeQuirks) {
  // A bind field holding one string gives no binding and no error.
  Config c = configOf("action { name=Jump type=button bind=\"Key.Space\" }");
  EXPECT_TRUE(c.Actions[0].Bindings.empty());
  // Several bind fields add up.
  c = configOf("action { name=Move type=axis1 bind=[\"Key.A/Key.D\"] bind=[\"Pad.LeftX\"] }");
  EXPECT_EQ(c.Actions[0].Bindings.size(), 2u);
}

TEST(InputSection, RefusesWithMessages) {
  // Each row pairs the body of an input block with the message it must give. A row does not say
  // whether Decode or Validate refuses it.
  const std::pair<const char*, const char*> rows[] = {
      {"players=5", "players must be from 1 to 4"},
      {"deadzone=1", "deadzone must be in [0, 1)"},
      {"action { type=bogus name=Jump }", "action : unknown type bogus"},
      {"action { name=Jump interaction=later }", "action Jump: unknown interaction later"},
      {"action { name=Jump colour=1 }", "action Jump: unknown field colour"},
      {"context { name=C what=1 }", "context C: unknown field what"},
      {"speed=2", "unknown setting speed"},
      {"axis { }", "unknown block axis"},
      {"action { name=\"9lives\" }", "action name 9lives is not a valid identifier"},
      {"action { name=A }\naction { name=A }", "action A is declared twice"},
      {"action { name=A buffer=-1 }", "action A has a negative or out-of-range setting"},
      {"action { name=P type=pointer bind=[\"Key.A\"] }", "action P of type pointer takes no bindings"},
      {"action { name=M type=axis2 bind=[\"Key.A/Key.D\"] }", "action M: binding Key.A/Key.D does not fit axis2"},
      {"context { name=C actions=[Ghost] }", "context C names the unknown action Ghost"},
      {"context { name=C }\ncontext { name=C }", "context C is declared twice"},
      {"stack=[Nowhere]", "stack names the unknown context Nowhere"},
      {"action { name=J bind=[\"key.a\"] }", "unknown control key.a"},
  };
  for (auto [body, msg] : rows) {
    // The line breaks around the body let a row hold one setting, one block or several blocks.
    vntext::Node n = parsed(std::string("input version=2 {\n") + body + "\n}\n");
    Config c;
    auto ok = Decode(n, &c);
    // Validate runs only on a Config that decoded, so ok holds the first error of the two steps.
    if (ok) ok = c.Validate();
    ASSERT_FALSE(ok) << body;
    EXPECT_EQ(ok.error().Text(), std::string("project.bad_file: input: ") + msg) << body;
  }
  // Valid names may begin with "_" and hold digits later.
  EXPECT_TRUE(configOf("action { name=_p2 }").Validate());
}

TEST(InputSection, RefusesMoreContextsThanEightBitsHold) {
  Config c = configOf("");
  // Every name differs, C0 to C127, since a repeated name would be refused with another message.
  // 128 is one too many, and removing one leaves 127, the largest signed 8-bit value, which
  // passes.
  for (int i = 0; i < 128; ++i) c.Contexts.push_back({.Name = "C" + std::to_string(i)});
  auto ok = c.Validate();
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error().Text(), "project.bad_file: input: there are 128 contexts, at most 127 are allowed");
  c.Contexts.pop_back();
  EXPECT_TRUE(c.Validate());
}

TEST(InputSection, MigratesVersionOne) {
  // Walk has a main and an alternative pair, which become two bindings with the negative key
  // first: A and D give Key.A/Key.D. Lean has only a negative key, so it gets no binding but stays
  // as an action and in the context.
  vntext::Node n = parsed(
      "input {\n  axes {\n    Walk { negative=A positive=D altNegative=\"Left\" altPositive=Right }\n"
      "    Lean { negative=Q }\n  }\n}\n");
  ASSERT_TRUE(Migrate(n, 1, 2));
  Config c;
  ASSERT_TRUE(Decode(n, &c));
  ASSERT_TRUE(c.Validate());
  EXPECT_TRUE(c.Migrated);
  EXPECT_EQ(c.Stack, (std::vector<std::string>{"Default"}));
  ASSERT_EQ(c.Actions.size(), 2u);
  EXPECT_EQ(c.Actions[0].Kind, KindAxis1);
  ASSERT_EQ(c.Actions[0].Bindings.size(), 2u);
  EXPECT_EQ(c.Actions[0].Bindings[0].String(), "Key.A/Key.D");
  EXPECT_EQ(c.Actions[0].Bindings[1].String(), "Key.Left/Key.Right");
  EXPECT_TRUE(c.Actions[1].Bindings.empty());
  EXPECT_EQ(c.Contexts[0].Actions, (std::vector<std::string>{"Walk", "Lean"}));
  // Migrated is never written back.
  vntext::Node out;
  out.Head = "input";
  Encode(c, out);
  EXPECT_EQ(vntext::Write(out).find("migrated"), std::string::npos);

  // An empty version 1 section still yields a context. As c holds Walk and Lean from the decode
  // above, the empty list also shows that their context is not kept.
  vntext::Node empty = parsed("input {\n}\n");
  ASSERT_TRUE(Migrate(empty, 1, 2));
  ASSERT_TRUE(Decode(empty, &c));
  EXPECT_TRUE(c.Validate());
  EXPECT_TRUE(c.Contexts[0].Actions.empty());

  vntext::Node odd = parsed("input {\n  action { name=X }\n}\n");
  auto ok = Migrate(odd, 1, 2);
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error().Text(), "project.bad_file: input: unknown block action in a version 1 input section");
}

}  // namespace
}  // namespace vorn::modules::input
