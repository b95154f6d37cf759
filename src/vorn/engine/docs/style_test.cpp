/*
 * Exercises the documentation lint through StyleProblems, comparing the messages it gives for one
 * entry at a time. Page rules run on small Markdown pages built into a fresh registry, while
 * diagnostics, fields and functions are put straight into the registry's state. Limits are tested
 * on both sides, such as 120 and 121 words. Most tests use strict mode, and two of them run again
 * without it to check which findings remain errors.
 */
#include <gtest/gtest.h>

#include "vorn/engine/docs/docs_fixture_test.hpp"
#include "vorn/engine/docs/internal.hpp"

namespace docs = vorn::engine::docs;
using docs::testing::FromPages;
using docs::testing::Page;

namespace {

// The style problems of one entry, messages only.
std::vector<std::string> lintOf(const docs::Registry& reg, std::string_view id, bool strict = true) {
  // Keeps the order in which the lint reported, so a test may compare the whole list.
  std::vector<std::string> out;
  for (const auto& p : reg.StyleProblems(strict))
    if (p.ID == id) out.push_back(p.Message);
  return out;
}

// Messages begin with their rule code, so a prefix is enough to tell which rule spoke.
bool anyStarts(const std::vector<std::string>& list, std::string_view code) {
  for (const auto& m : list)
    if (m.starts_with(code)) return true;
  return false;
}

// One sentence of exactly n words: words(3) is "W0 w1 w2.", which lets the word limit be hit to
// the word.
std::string words(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? " w" : "W") + std::to_string(i);
  return s + ".";
}

}  // namespace

// Each rule with a page it fails and a page that passes.
TEST(DocsStyle, PageRulesFailAndPass) {
  // The failing page must show the code, the passing page must lack that same code; other findings
  // on either page do not matter. Front matter is separate for each, since some rules are lifted
  // by the group or by style_allow and not by the text.
  struct Case {
    const char* code;
    std::string failFront, failing, passFront, passing;
  };
  const std::string start = "group: start";
  const Case cases[] = {
      {"DOC010", start, "# T\n\nYou Simply press it.", start, "# T\n\nYou press it."},
      {"DOC010", start, "# T\n\nYou simply press it.", start + "\nstyle_allow: [SIMPLY]", "# T\n\nYou simply press it."},
      {"DOC010", start, "# T\n\nThe agent presses it.", "group: tools", "# T\n\nThe agent presses it."},
      {"DOC010", start, "# T\n\nNote that it runs.", start, "# T\n\nIt runs; `simply` is code, [x](just)."},
      {"DOC011", start, "# T\n\nSee D042 for it.", start, "# T\n\nSee modules/audio/res/docs/a.md."},
      {"DOC011", start, "# T\n\nIt lives in engine/docs/registry.cpp.", start, "# T\n\nIt is `engine/docs/x.cpp`."},
      {"DOC012", start, "# T\n\n" + words(121), start, "# T\n\n" + words(120)},
      {"DOC013", start, "# T\n\n**Warning.** It breaks.", start, "# T\n\nIt **never** breaks."},
      {"DOC019", start, "# T\n\n## First\n\nText.", "group: ref-formats", "# T\n\n## First\n\nText."},
      {"DOC020", start, "# T\n\nCall `Camera2D.Nothing` now.", start, "# T\n\nCall `text.Trim()` or `Camera2D` now."},
  };
  for (const auto& c : cases) {
    // Names the case in a failure message, as all cases share the same assertions.
    SCOPED_TRACE(std::string(c.code) + " / " + c.failing.substr(0, 40));
    // The camera page is there in each case so that Camera2D is a known name. Without it
    // `Camera2D.Nothing` would have an unknown head and DOC020 would stay silent.
    auto reg = FromPages({
        {"fail.md", Page("id: fail\norder: 1\n" + c.failFront, c.failing)},
        {"pass.md", Page("id: pass\norder: 2\n" + c.passFront, c.passing)},
        {"camera.md", Page("id: Camera2D\norder: 3\ngroup: start", "# Camera\n\nThe camera.")},
    });
    EXPECT_TRUE(anyStarts(lintOf(reg, "fail"), c.code));
    const auto pass = lintOf(reg, "pass");
    // The streamed pass.front() is evaluated just when the expectation fails, and then the list
    // holds at least the offending message.
    EXPECT_FALSE(anyStarts(pass, c.code)) << pass.front();
  }
}

TEST(DocsStyle, MessagesQuoteTheRuleTheMatchAndTheLine) {
  auto reg = FromPages({{"a.md", Page("id: a\norder: 1\ngroup: tools", "# T\n\nFirst.\n\nSimply that.")}});
  auto list = lintOf(reg, "a");
  // Stops the test on a wrong size, because the next line indexes the list.
  ASSERT_EQ(list.size(), 1u);
  // The message shows the pattern quoted, with its backslashes doubled, and the literal here
  // doubles them once more. The match keeps the page's capital letter although the rule is
  // lower-case.
  EXPECT_EQ(list[0], "DOC010 matches \"\\\\bsimply\\\\b\": \"Simply\", filler (line 11)") << "the line in the file";
  // Without strict, findings are warnings.
  for (const auto& p : reg.StyleProblems(false)) EXPECT_FALSE(p.Error) << p.Message;
}

TEST(DocsStyle, RepeatedSentencesAreReportedOnTheLaterPage) {
  // This sentence has 15 words, above the threshold of 12 from which repeats are compared; the
  // next one has 11 and falls below it.
  const std::string twelve = "The quick brown fox jumps over the lazy dog by the old river bank today.";
  const std::string eleven = "One two three four five six seven eight nine ten eleven.";
  auto reg = FromPages({
      {"a.md", Page("id: a\norder: 1\ngroup: start", "# A\n\n" + twelve + " " + eleven)},
      {"b.md", Page("id: b\norder: 2\ngroup: start", "# B\n\n" + twelve + " " + eleven)},
  });
  EXPECT_FALSE(anyStarts(lintOf(reg, "a"), "DOC017"));
  auto b = lintOf(reg, "b");
  // Both sentences stand on both pages, so a single finding shows that the shorter one was
  // ignored.
  ASSERT_EQ(b.size(), 1u);
  EXPECT_TRUE(b[0].starts_with("DOC017 repeats a sentence of a: ")) << b[0];
}

// Diagnostic pages, fields and functions are made by hand: their rules read entry data.
TEST(DocsStyle, CodeFieldAndFunctionRules) {
  auto reg = FromPages({});
  auto& st = reg.state();
  // The assertion returns from this lambda alone; the test itself goes on after a failed add.
  auto put = [&](docs::Entry e) { ASSERT_TRUE(docs::add(st, std::move(e))); };
  auto code = [&](std::string id, std::string body) {
    docs::Entry e;
    e.ID = std::move(id);
    e.Kind = docs::Kind::Code;
    e.Body = std::move(body);
    put(std::move(e));
  };
  // The three sentences under the heading are cut off before counting, so this entry stays clear
  // of DOC023.
  code("GOOD01", "It broke.\n\n**Fix.** Mend it.\n\n## Details\n\nMany. More. Sentences.");
  // "Fix." stands in the middle of a line without its bold marks, so it is not taken for the
  // marker.
  code("NOFIX1", "It broke. Fix. Mend it.");
  code("LONGF1", "It broke.\n\n**Fix.** Mend it. Then rebuild it.");
  code("COLON1", "It broke.\n\nFix: mend it.");
  auto field = [&](std::string id, std::string body, bool runtime) {
    docs::Entry e;
    e.ID = std::move(id);
    e.Kind = docs::Kind::Field;
    e.Body = std::move(body);
    // The lint passes over a field entry whose Field is not set, so it must be created even for
    // the cases that leave Runtime false.
    e.Field.emplace();
    e.Field->Runtime = runtime;
    put(std::move(e));
  };
  // Two spaces trim to nothing and count as a missing description.
  field("C.Empty", "  ", false);
  field("C.Long", std::string(161, 'a'), false);
  field("C.Short", std::string(160, 'a'), false);
  field("C.Three", "One. Two. Three.", false);
  // The capital D shows that the search for "during play" ignores case.
  field("C.Play", "Speed During play.", true);
  docs::Entry fn;
  fn.ID = "vorn/x.Long";
  fn.Kind = docs::Kind::Function;
  // The first sentence is 161 letters and its full stop, hence 162 characters in the expected
  // message.
  fn.Body = std::string(161, 'b') + ". Then.";
  put(fn);
  docs::buildSearch(st);

  struct Case {
    const char* id;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"GOOD01", {}},
      {"COLON1", {}},
      {"NOFIX1", {"DOC023 diagnostic has no **Fix.** sentence"}},
      {"LONGF1", {"DOC023 diagnostic says how to fix it in 2 sentences, want one"}},
      {"C.Empty", {"DOC021 component field has no description; give it a FieldDoc"}},
      {"C.Long", {"DOC014 field description of 161 characters and 1 sentences, at most 160 and 2"}},
      {"C.Short", {}},
      {"C.Three", {"DOC014 field description of 16 characters and 3 sentences, at most 160 and 2"}},
      {"C.Play", {"DOC015 runtime field says \"during Play\"; it is listed under Runtime state"}},
      {"vorn/x.Long", {"DOC016 first sentence of 162 characters, at most 160"}},
  };
  // Compares complete lists, so an entry with an empty want must draw no finding of any kind.
  for (const auto& c : cases) EXPECT_EQ(lintOf(reg, c.id), c.want) << c.id;
  // DOC021 is an error even without strict.
  for (const auto& p : reg.StyleProblems(false)) EXPECT_EQ(p.Error, p.Message.starts_with("DOC021")) << p.Message;
}

TEST(DocsStyle, NativeBlocksAreJudgedByTheInstalledCheck) {
  auto reg = FromPages({{"n.md", Page("id: n\norder: 1\ngroup: extending",
                                      "# N\n\nWhat it is.\n\n```cpp\nint x = ;\n```\n\n```cpp\nint y = 1;\n```")}});
  EXPECT_FALSE(anyStarts(lintOf(reg, "n"), "DOC022")) << "no check installed: not parsed";
  // Stands in for the compiler run: an empty string means the block parses, anything else becomes
  // part of the message.
  reg.SetNativeCheck([](std::string_view code) {
    return code.find("= ;") != std::string_view::npos ? std::string("does not parse: line 1: expected expression")
                                                      : std::string();
  });
  auto list = lintOf(reg, "n");
  // Of the two blocks on the page just the first contains "= ;", so a second finding would mean
  // that a good block was reported.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], "DOC022 cpp block does not parse: line 1: expected expression (line 11)");
}
