/*
 * Exercises the two ways a translation reaches a documentation entry: a page file with a language
 * suffix beside the English page, and a callback that supplies texts for generated entries and
 * groups. Each case builds its own registry from page texts and reads the result back through
 * Find, Search or Groups. A translation that belongs to no page shows up in Problems, while
 * differences from the English page are asked for per language through LangProblems.
 */
#include <gtest/gtest.h>

#include "vorn/engine/docs/docs_fixture_test.hpp"

namespace docs = vorn::engine::docs;
using docs::testing::FromPages;
using docs::testing::HasProblem;
using docs::testing::Page;

namespace {

// The expected messages below count on this text: it has two headings and one code block, so
// adding either here changes "0 of 1" and "the English page has 2".
const std::string kEnglish =
    Page("id: guide\ngroup: start\norder: 1",
         "# Moving\n\nMove the player with the arrows.\n\n## Code\n\n```vns\nMove(1)\n```\n\nSee [the body](ref:guide).");

}  // namespace

TEST(DocsTranslations, PageFilesAttachTitleSummaryAndSource) {
  auto reg = FromPages({
      {"guide.md", kEnglish},
      {"guide.ru.md", Page("id: guide\nsearch_names: [движение]",
                           "# Движение\n\nДвигайте игрока стрелками. Вторая фраза.\n\n## Код\n\n```vns\nMove(1)\n```")},
      {"ghost.ru.md", Page("id: ghost", "Никто.")},
  });
  const docs::Entry* e = reg.Find("guide");
  ASSERT_NE(e, nullptr);
  const auto& t = e->Translations.at("ru");
  EXPECT_EQ(t.Title, "Движение");
  // The Russian paragraph has two sentences and only the first becomes the summary.
  EXPECT_EQ(t.Summary, "Двигайте игрока стрелками.");
  EXPECT_EQ(t.Source, "game/docs/guide.ru.md");
  EXPECT_EQ(t.Line, 1);
  EXPECT_EQ(reg.Search("движение", 1).at(0).ID, "guide") << "translated search names are searched";
  EXPECT_TRUE(HasProblem(reg.Problems(), "game:ghost.ru.md", "translation of ghost, which no page declares"));
  // The stray ghost page is a registry problem, not a language problem, and leaving out the
  // English page's link is no difference either.
  EXPECT_TRUE(reg.LangProblems("ru", true).empty());
}

TEST(DocsTranslations, LanguageCheckFindsWhatDiffersFromTheEnglishPage) {
  struct Case {
    const char* name;
    std::string ru;  // empty: no translation file
    const char* message;
  };
  const Case cases[] = {
      {"code blocks differ",
       Page("id: guide", "# Движение\n\nТекст.\n\n## Код\n\n```vns\nMove(2)\n```"),
       "the code blocks differ from the English page (0 of 1 match in order)"},
      {"headings differ", Page("id: guide", "# Движение\n\nТекст.\n\n```vns\nMove(1)\n```"),
       "1 headings, the English page has 2"},
      {"broken link", Page("id: guide", "# Д\n\n## К\n\n```vns\nMove(1)\n```\n\n[x](ref:nowhere)"),
       "broken link ref:nowhere"},
      {"missing", "", "no ru translation (game/docs/guide.ru.md)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    docs::testing::PageFiles files = {{"guide.md", kEnglish}};
    // An empty text must add no file at all, because the last case is about a translation that
    // does not exist.
    if (!c.ru.empty()) files.push_back({"guide.ru.md", c.ru});
    auto reg = FromPages(files);
    auto list = reg.LangProblems("ru", true);
    EXPECT_TRUE(HasProblem(list, "guide", c.message)) << (list.empty() ? "none" : list[0].Message);
    // In strict mode even the missing translation counts as an error, so this holds for the last
    // case too.
    for (const auto& p : list) EXPECT_TRUE(p.Error);
  }
  // Without strict, a missing translation is a warning; faults stay errors.
  auto reg = FromPages({{"guide.md", kEnglish}});
  ASSERT_EQ(reg.LangProblems("ru", false).size(), 1u);
  EXPECT_FALSE(reg.LangProblems("ru", false)[0].Error);
}

TEST(DocsTranslations, CatalogueTextsLocalizeGeneratedEntriesAndGroups) {
  auto reg = FromPages({{"guide.md", kEnglish}},
                       {vorn::engine::module::Info{.ID = "audio", .Builtin = true, .DisplayName = "Audio"}});
  docs::Entry code;
  code.ID = "AUD001";
  code.Kind = docs::Kind::Code;
  code.Summary = "The clip is missing.";
  code.Diag.emplace();
  code.Diag->Fix = "Pick a clip.";
  ASSERT_TRUE(docs::add(reg.state(), std::move(code)));
  // The transparent comparator lets find take the string_view key without building a string.
  const std::map<std::string, std::string, std::less<>> ru = {
      {"diag.AUD001", "Клип не найден."},
      {"diag.AUD001.fix", "Выберите клип."},
      {"docs.fix", "Исправление:"},
      {"docs.group.start", "Начало"},
  };
  reg.Localize("ru", [&](std::string_view key, std::string_view en) {
    auto it = ru.find(key);
    return it == ru.end() ? std::string(en) : it->second;
  });
  const auto& t = reg.Find("AUD001")->Translations.at("ru");
  EXPECT_EQ(t.Summary, "Клип не найден.");
  // The body is put together from the summary, a blank line and the translated label in front of
  // the fix.
  EXPECT_EQ(t.Body, "Клип не найден.\n\nИсправление: Выберите клип.");
  EXPECT_EQ(t.Fix, "Выберите клип.");
  bool found = false;
  for (const auto& g : reg.Groups())
    if (g.ID == "start") {
      found = true;
      EXPECT_EQ(g.Titles.at("ru"), "Начало");
    }
  // Without this flag the test would pass when no group has the ID start, since the loop would
  // check nothing.
  EXPECT_TRUE(found);
  // A text the catalogue leaves English adds no translation.
  EXPECT_FALSE(reg.Find("guide")->Translations.contains("ru"));
}
