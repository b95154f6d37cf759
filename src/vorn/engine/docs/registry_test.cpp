/*
 * Exercises the registry from small markdown pages held in memory, through assembly to lookups,
 * composed text and export. The cases build a registry from path and text pairs with the fixture's
 * helpers and compare entries and problems with written-out values; a few call the body scan, the
 * text helpers or the add rule directly. The export case also compares with a file on disk, found
 * by a relative path, so it depends on the working directory. The other cases need no files of
 * their own and share just the constant guide.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <tuple>

#include "vorn/engine/docs/docs.hpp"
#include "vorn/engine/docs/docs_fixture_test.hpp"
#include "vorn/engine/docs/internal.hpp"

namespace docs = vorn::engine::docs;
using docs::testing::FromPages;
using docs::testing::HasProblem;
using docs::testing::Page;

namespace {

// A guide with two children, a key, an alias-like title and a fenced example.
const docs::testing::PageFiles kGuide = {
    {"guide.md", Page("id: guide\ngroup: start\norder: 1\nkeys: [Jump]",
                      "# Jumping\n\nMake the player **jump** with one call.\n\n```vns run\nJump()\n```")},
    {"guide/b.md", Page("id: guide/b\nparent: guide\norder: 2\ntitle: Second", "The second step comes later.")},
    {"guide/a.md", Page("id: guide/a\nparent: guide\norder: 1\ntitle: First", "The first step, see `guide/b`.")},
};

}  // namespace

// Follows the guide through assembly: its title comes from the heading, its summary from the first
// prose line, and its snippet from the fenced block.
TEST(DocsRegistry, PagesBecomeEntriesWithSummariesSnippetsAndLookups) {
  auto reg = FromPages(kGuide);
  const docs::Entry* g = reg.Find("guide");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Title, "Jumping");
  EXPECT_EQ(g->Summary, "Make the player **jump** with one call.") << "emphasis stays, links are unwrapped";
  ASSERT_EQ(g->Snippets.size(), 1u);
  EXPECT_EQ(g->Snippets[0].Lang, "vns");
  EXPECT_TRUE(g->Snippets[0].Run);
  EXPECT_EQ(g->Snippets[0].Code, "Jump()");
  // Children in their order, whatever the files' order; groups reach the descendants.
  auto kids = reg.Children("guide");
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(kids[0].ID, "guide/a");
  EXPECT_EQ(kids[1].ID, "guide/b");
  // The child declares no group; this one came down from its root.
  EXPECT_EQ(kids[0].Group, "start");
  // The three ways of naming an entry.
  EXPECT_EQ(reg.Resolve("ref:guide/a")->ID, "guide/a");
  EXPECT_EQ(reg.Resolve("key:Jump")->ID, "guide");
  EXPECT_FALSE(reg.Resolve("key:Nothing").has_value());
  // Link forgives outer spaces and a trailing "()", but not a space inside the text or a lone
  // parenthesis.
  EXPECT_EQ(reg.Link("  guide/b() ")->ID, "guide/b");
  EXPECT_FALSE(reg.Link("guide b").has_value());
  EXPECT_FALSE(reg.Link("guide(").has_value());
  // The fence lines are gone, while the heading and the emphasis stay.
  EXPECT_EQ(reg.Keywords().at("Jump"), "# Jumping\n\nMake the player **jump** with one call.\n\nJump()");
}

// Faults in the pages are problems with the entry (or file) and line; assembly goes on.
TEST(DocsRegistry, DocumentationFaultsAreProblemsAndAssemblyGoesOn) {
  // One faulty text, with the ID its problem must carry and a part of the message. A file that
  // cannot be parsed is named "game:bad.md"; the missing parent is found after parsing, so it is
  // named by the page's own ID.
  struct Case {
    const char* name;
    std::string text;
    const char* id;
    const char* message;
  };
  const Case cases[] = {
      {"unclosed front matter", "---\nid: x\ntitle: X\n", "game:bad.md", "line 1: front matter is not closed"},
      {"unknown key", "---\nid: x\ncolour: red\n---\nBody.\n", "game:bad.md", "line 3: unknown front matter key"},
      {"list without brackets", "---\nid: x\nkeys: a, b\n---\nBody.\n", "game:bad.md", "must be written as [a, b]"},
      {"no id", "---\ntitle: X\n---\nBody.\n", "game:bad.md", "line 1: front matter has no id"},
      {"text before front matter", "Hello\n---\nid: x\n---\n", "game:bad.md", "line 1: text before the first"},
      {"bad integer", "---\nid: x\norder: two\n---\nBody.\n", "game:bad.md", "line 3: invalid integer"},
      {"missing parent", Page("id: x\nparent: nowhere", "Body."), "x", "parent nowhere does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The bad file is read first, so finding the good page shows that the loop went on after it.
    auto reg = FromPages({{"bad.md", c.text}, {"good.md", Page("id: good\ngroup: start\norder: 1", "Fine.")}});
    EXPECT_TRUE(HasProblem(reg.Problems(), c.id, c.message)) << reg.Problems().size();
    EXPECT_NE(reg.Find("good"), nullptr) << "the other page is still read";
  }
}

// c1 and c2 name each other as parent. The walk starts at c1, the earlier of the two, so c1 is cut
// and reported with its file and line, and c2 keeps its parent.
TEST(DocsRegistry, FirstDeclarationWinsAndCyclesAreCut) {
  auto reg = FromPages({
      {"a.md", Page("id: dup\ntitle: First", "One.")},
      {"b.md", Page("id: dup\ntitle: Second", "Two.")},
      {"c.md", Page("id: c1\nparent: c2", "Cycle one.")},
      {"d.md", Page("id: c2\nparent: c1", "Cycle two.")},
  });
  // The second page is refused whole: its title does not replace the first.
  EXPECT_EQ(reg.Find("dup")->Title, "First");
  EXPECT_TRUE(HasProblem(reg.Problems(), "dup", "declared twice"));
  EXPECT_TRUE(HasProblem(reg.Problems(), "c1", "the parents form a cycle (game:c.md line 1)"));
  // The cut entry is a root; the other hangs below it, and nothing walks forever.
  EXPECT_TRUE(reg.Find("c1")->Parent.empty());
  EXPECT_EQ(reg.Find("c2")->Parent, "c1");
  // Would not return if the cycle were still there to follow.
  EXPECT_FALSE(reg.Compose("c1").empty());
}

// A chain of 5000 pages, each the child of the one before, and one page of 20000 paragraphs. A
// method that called itself once per level would go 5000 calls deep here.
TEST(DocsRegistry, DeepChainsAndHugePagesCostNoRecursion) {
  docs::testing::PageFiles files;
  for (int i = 0; i < 5000; ++i)
    files.push_back({"p" + std::to_string(i) + ".md",
                     Page("id: p" + std::to_string(i) + (i ? "\nparent: p" + std::to_string(i - 1) : std::string()),
                          "Level " + std::to_string(i) + ".")});
  std::string big = "# Big\n\n";
  for (int i = 0; i < 20000; ++i) big += "Line " + std::to_string(i) + " with `code` and [a link](x).\n\n";
  files.push_back({"big.md", Page("id: big", big)});
  auto reg = FromPages(files);
  // The count for no pages stands for the entries that assembly adds by itself, so the test holds
  // when their number changes.
  EXPECT_EQ(reg.Len(), FromPages({}).Len() + 5000 + 1);
  EXPECT_FALSE(reg.Compose("p0").empty());
  EXPECT_FALSE(reg.Export("t").Nav.empty());
  (void)reg.Check(true);
}

// Lookups of one registry from several threads at once read only.
TEST(DocsRegistry, ConcurrentReadersSeeTheSameAnswers) {
  auto reg = FromPages(kGuide);
  const auto aliases = reg.Aliases();
  const auto first = reg.Search("jump", 5);
  std::vector<std::thread> ts;
  // The threads count mismatches, and the main thread checks the total once after they are done.
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        if (reg.Aliases() != aliases) ++bad;
        if (reg.Search("jump", 5).size() != first.size()) ++bad;
        if (!reg.Link("guide/a")) ++bad;
      }
    });
  // The threads hold references to the locals of this test, so they must end before it does, and
  // before the count is read.
  for (auto& t : ts) t.join();
  EXPECT_EQ(bad.load(), 0);
}

// The file of "guide/b" is listed before that of "guide/a", so the order found here comes from the
// pages' order fields.
TEST(DocsRegistry, ComposeJoinsThePageWithItsChildren) {
  auto reg = FromPages(kGuide);
  const std::string text = reg.Compose("guide");
  const size_t a = text.find("The first step"), b = text.find("The second step");
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  EXPECT_LT(a, b);
  // An unknown ID gives empty text, not a failure.
  EXPECT_EQ(reg.Compose("nothing"), "");
}

// The export of a small registry, byte for byte (VORN_UPDATE_GOLDEN=1 rewrites the file).
TEST(DocsExport, SmallRegistryMatchesTheGoldenFile) {
  auto files = kGuide;
  // The page holds the characters that matter in HTML, in its body and in a search name, and the
  // three bytes of U+2028, the line separator.
  files.push_back({"html.md", Page("id: html\ngroup: tools\norder: 3\nsearch_names: [\"<b>&\"]",
                                   "Raw <script>alert(1)</script> & more \xe2\x80\xa8 here.")});
  auto reg = docs::testing::PagesOnly(files);
  const std::string got = docs::ExportJSON(reg.Export("Fixture · Docs"));
  EXPECT_EQ(got.find('<'), std::string::npos);
  EXPECT_EQ(got.find('>'), std::string::npos);
  EXPECT_EQ(got.find('&'), std::string::npos);
  EXPECT_NE(got.find("\\u003cscript\\u003e"), std::string::npos);
  // A second registry from the same files must give the same bytes; an order that varied between
  // runs could show here.
  EXPECT_EQ(got, docs::ExportJSON(docs::testing::PagesOnly(files).Export("Fixture · Docs"))) << "same inputs, same bytes";
  const std::string path = "src/vorn/engine/docs/testdata/export.json";
  // The stream is a temporary, closed at the end of this statement, so the read below sees the
  // whole file. In this mode the last comparison checks the file just written.
  if (std::getenv("VORN_UPDATE_GOLDEN") != nullptr) std::ofstream(path, std::ios::binary) << got;
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(got, want.str());
}

TEST(DocsKind, NamesReadBackAndUnknownsAreRefused) {
  // Covers the ten named kinds, 0 to 9, which ties the name table to the values of Kind.
  for (int k = 0; k <= 9; ++k) {
    docs::Kind back{};
    ASSERT_TRUE(docs::UnmarshalText(docs::String(docs::Kind(k)), back));
    EXPECT_EQ(int(back), k);
  }
  EXPECT_EQ(docs::String(docs::Kind(12)), "kind12");
  docs::Kind out{};
  // Names are matched with their case, so the capital is refused.
  EXPECT_FALSE(docs::UnmarshalText("Page", out));
}

// The texts tried are the last parts of the IDs. "shared" is claimed by two entries and so names
// neither; "only2" is itself an ID, so it is no alias for "w/only2", and Link finds the page of
// that ID.
TEST(DocsRegistry, AnAliasIsATextExactlyOneEntryClaims) {
  auto reg = FromPages({
      {"1.md", Page("id: x/shared", "One.")},
      {"2.md", Page("id: y/shared", "Two.")},
      {"3.md", Page("id: z/only", "Three.")},
      {"4.md", Page("id: only2", "An ID is never an alias.")},
      {"5.md", Page("id: w/only2", "Four.")},
  });
  const auto aliases = reg.Aliases();
  EXPECT_EQ(aliases.at("only"), "z/only");
  EXPECT_FALSE(aliases.contains("shared"));
  EXPECT_FALSE(aliases.contains("only2"));
  EXPECT_EQ(reg.Link("only")->ID, "z/only");
  EXPECT_FALSE(reg.Link("shared").has_value());
  EXPECT_EQ(reg.Link("only2")->ID, "only2");
}

// One pass over a body finds what the three readings found apart: the first prose line as
// the summary, references outside code, and every closed code block with its line.
TEST(DocsBody, OnePassFindsTheSummaryReferencesAndBlocks) {
  const std::string body =
      "# Title\n"
      "\n"
      "```vns run check\n"
      "see [x](ref:in/code)\n"
      "```\n"
      "![pic](a.png)\n"
      "- The [first](ref:a) line, [again](ref:b).\n"
      "```\n"
      "```\n"
      "Later [c](ref:c)\n"
      "```text\n"
      "never closed";
  std::string sum;
  std::vector<std::string> refs;
  std::vector<docs::Snippet> blocks;
  docs::scanBody(body, &sum, &refs, &blocks);
  // The title, the code block and the image are passed over; the list marker is dropped and the
  // links are reduced to their text.
  EXPECT_EQ(sum, "The first line, again.");
  // "in/code" is missing because it stands inside a fence, while "c", after the summary line, is
  // still found.
  EXPECT_EQ(refs, (std::vector<std::string>{"a", "b", "c"}));
  // The empty block counts; the last one, which is not closed, does not.
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(std::tuple(blocks[0].Lang, blocks[0].Code, blocks[0].Line, blocks[0].Run, blocks[0].Check),
            std::tuple("vns", "see [x](ref:in/code)", int64_t(3), true, true));
  EXPECT_EQ(std::tuple(blocks[1].Lang, blocks[1].Code, blocks[1].Line), std::tuple("", "", int64_t(8)));
  // The single readings agree with the pass.
  EXPECT_EQ(docs::summary(body), sum);
  EXPECT_EQ(docs::refs(body), refs);
  EXPECT_EQ(docs::snippets(body).size(), 2u);
  EXPECT_EQ(docs::summary(""), "");
}

// One carriage return goes per line feed, the one directly before it: "\r\r\n" keeps its first. A
// lone one stays, even at the end.
TEST(DocsBody, OnlyCarriageReturnsBeforeLineFeedsAreDropped) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\r\nb\r\n", "a\nb\n"}, {"a\rb", "a\rb"}, {"\r\r\n", "\r\n"}, {"x\r", "x\r"}, {"", ""}};
  for (const auto& [in, want] : cases) EXPECT_EQ(docs::normalizeNewlines(in), want) << in;
}

// The ID index holds views of the entries' IDs: entries added past the list's room move
// (short IDs live inside their strings), and every ID must still find its own entry,
// a second one with a taken ID still be refused.
TEST(DocsRegistry, TheIDIndexFollowsTheEntriesWhenTheListGrows) {
  // Built without Assemble, so no room is reserved and the list has to grow several times on the
  // way to 300 entries.
  docs::Registry reg;
  auto& st = reg.state();
  for (int i = 0; i < 300; ++i) {
    docs::Entry e;
    // Even numbers give short IDs, which may live inside the string object, and odd ones long IDs
    // on the heap, so both ways of moving a string are covered.
    e.ID = (i % 2 == 0 ? "p" : "a/long/identifier/that/lives/on/the/heap/") + std::to_string(i);
    ASSERT_TRUE(docs::add(st, std::move(e)));
  }
  for (int i = 0; i < 300; ++i) {
    const std::string id = (i % 2 == 0 ? "p" : "a/long/identifier/that/lives/on/the/heap/") + std::to_string(i);
    const docs::Entry* e = reg.Find(id);
    ASSERT_NE(e, nullptr) << id;
    EXPECT_EQ(e->ID, id);
  }
  docs::Entry again;
  // 42 is even, so this ID was taken in the loop above.
  again.ID = "p42";
  EXPECT_FALSE(docs::add(st, std::move(again)));
  EXPECT_EQ(reg.Len(), 300);
}

// Trimming reads ASCII bytes as they are and decodes the rest: Unicode spaces go, an
// invalid byte stays and ends the trim.
TEST(DocsText, TrimDropsUnicodeSpaceAndKeepsInvalidBytes) {
  // The byte 0x1f is not a space and stays. Its literal is split from the "a", which would
  // otherwise be read as another hex digit of the escape.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {" \t a b \n\r", "a b"},
      {"\u00a0\u2003a\u3000", "a"},
      {"\xff a \xfe", "\xff a \xfe"},
      {" \xff ", "\xff"},
      {"\u0085", ""},
      {"", ""},
      {"\x1f" "a", "\x1f" "a"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(docs::trimText(in), want) << in;
}
