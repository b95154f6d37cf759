/*
 * Checks the translation code end to end: catalogue text goes through Parse into a Catalog, Add,
 * Load or Defer puts it in a Bundle, and SetLanguage decides which texts Tr, TrN and Lookup then
 * show. Most tests build a Bundle of their own and so cannot disturb one another. The ones that go
 * through Apply, the free Tr or Note change the process-wide bundle and set it back to "en" before
 * they end. They also depend on VORN_LANG, which overrides the value given to Apply.
 */
#include "vorn/i18n/i18n.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "vorn/vfs/memfs/memfs.hpp"

namespace vorn::i18n {
namespace {

// A parse failure is recorded as a test failure and yields an empty Catalog, so the calling test
// runs on instead of dereferencing a result that holds an error.
Catalog parsed(std::string_view src, std::string_view name = "t.vntext") {
  auto c = Parse(src, name);
  EXPECT_TRUE(c) << c.error().Text();
  return c ? *c : Catalog{};
}

// A bundle with one Russian catalogue.
struct ruBundle {
  Bundle b;
  // The messages are wrapped in a Russian head, so a test writes just its msg blocks. EXPECT is
  // used because the fatal ASSERT macros return from the function and cannot stand in a
  // constructor.
  explicit ruBundle(std::string_view msgs) {
    EXPECT_TRUE(b.Add(parsed("messages lang=\"ru\" {\n" + std::string(msgs) + "\n}"), ""));
    b.SetLanguage("ru");
  }
};

TEST(I18n, EnglishTextAndPlaceholders) {
  Bundle b;
  EXPECT_EQ(b.Tr("diag.VNS1001", "This character cannot appear here."), "This character cannot appear here.");
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"unknown command {name}", "unknown command run"},
      {"{name} and {name}", "run and run"},
      {"{}", "{}"},
      {"{with space}", "{with space}"},
      {"{1st}", "{1st}"},
      {"{n2}", "7"},
      {"{missing}", "{missing}"},
      {"a { b", "a { b"},
      {"{{n2}}", "{7}"},
      {"{{name}", "{run"},
  };
  // Two arguments are named "n2" and the first one wins, so "{n2}" gives "7" and not "second". In
  // "{{n2}}" the outer braces are plain text around a placeholder, which gives "{7}". Braces that
  // match no argument stay in the text as written.
  Arg args[] = {Str("name", "run"), Int("n2", 7), Str("n2", "second")};
  for (const auto& c : cases) EXPECT_EQ(b.Tr("k", c.text, args), c.want) << c.text;
  EXPECT_EQ(b.Tr("k", "{x}", {Real("x", 0.5)}), "0.5");
  // With two digits 0.666... is rounded to "0.67"; without a precision, 0.5 above prints in its
  // shortest form.
  EXPECT_EQ(b.Tr("k", "{x}", {Real("x", 2.0 / 3, 2)}), "0.67");
  EXPECT_EQ(b.Tr("k", "{x}", {Int("x", -12)}), "-12");
}

TEST(I18nParse, Catalogue) {
  Catalog c = parsed(R"~(messages version=1 lang="ru" {
  msg "a.b" {
    text = "А"
    context = "a note"
  }
  msg "items" {
    one = "{n} штука"
    few = "{n} штуки"
    many = "{n} штук"
    one = "last wins"
  }
  other "ignored" {}
  msg "odd" {
    text = 5
  }
})~");
  EXPECT_EQ(c.Lang, "ru");
  // The block of another kind leaves no trace, while "odd" is kept although its text is a number;
  // that text reads as empty below.
  EXPECT_EQ(c.Order, (std::vector<std::string>{"a.b", "items", "odd"}));
  EXPECT_EQ(c.Msgs.at("a.b").Text, "А");
  EXPECT_EQ(c.Msgs.at("a.b").Context, "a note");
  EXPECT_FALSE(c.Msgs.at("a.b").HasPlural);
  EXPECT_EQ(*c.Msgs.at("items").Plural[FormOne], "last wins");
  // A form the block does not give stays unset rather than empty, which is how TrN can tell that
  // it has to fall back.
  EXPECT_FALSE(c.Msgs.at("items").Plural[FormOther]);
  EXPECT_EQ(c.Msgs.at("odd").Text, "");
  // The language may also be a bare word without quotes.
  EXPECT_EQ(parsed("messages lang=ru {}").Lang, "ru");

  // Errors about the head carry the document name alone; errors inside the block add the line. The
  // unknown field stands after two line breaks, hence "f:3", and a duplicate is reported at its
  // second declaration.
  struct Case {
    const char* src;
    const char* want;
  } bad[] = {
      {"catalog lang=\"ru\" {}", "f: want a messages block, got \"catalog\""},
      {"messages {}", "f: messages has no lang"},
      {"messages lang=\"\" {}", "f: messages has no lang"},
      {"messages lang=ru {\n  msg {}\n}", "f:2: msg without a key"},
      {"messages lang=ru {\n  msg \"k\" {\n    txt = \"x\"\n  }\n}", "f:3: unknown field \"txt\" in msg \"k\""},
      {"messages lang=ru {\n  msg \"k\" {}\n  msg \"k\" {}\n}", "f:3: msg \"k\" declared twice"},
  };
  for (const auto& c : bad) {
    auto r = Parse(c.src, "f");
    // Fatal, because the next line reads the error, which a successful result does not have.
    ASSERT_FALSE(r) << c.src;
    EXPECT_EQ(r.error().Text(), c.want) << c.src;
  }
  EXPECT_FALSE(Parse("messages lang=ru {", "f"));  // the reader's own error
}

TEST(I18n, EnglishNeverConsultsACatalogue) {
  Bundle b;
  // Development mode is on so that a consulted catalogue would show up: "other" is in no
  // catalogue, yet no problem may be recorded for it while the language is "en".
  b.SetDev(true);
  ASSERT_TRUE(b.Add(parsed(R"~(messages lang="en" { msg "k" { text = "catalogue" } })~"), ""));
  EXPECT_EQ(b.Tr("k", "call site"), "call site");
  EXPECT_EQ(b.Tr("other", "call site"), "call site");
  EXPECT_TRUE(b.TakeProblems().empty());
}

TEST(I18n, TranslationAndMissingTexts) {
  ruBundle r(R"~(msg "k" { text = "перевод" }
msg "empty" { text = "" }
msg "p" { text = "{who} и {gone}" })~");
  EXPECT_EQ(r.b.Tr("k", "english"), "перевод");
  EXPECT_EQ(r.b.Lookup("k", "english"), "перевод");
  // An empty translation counts as none, so the English text is shown.
  EXPECT_EQ(r.b.Tr("empty", "english"), "english");
  // Switched on after the lookups above, so the list below covers just the calls that follow.
  r.b.SetDev(true);
  EXPECT_EQ(r.b.Tr("missing", "english"), "english");
  // Repeated on purpose: the same problem for the same key is recorded once, as the expected list
  // with one entry per key shows.
  EXPECT_EQ(r.b.Tr("missing", "english"), "english");
  EXPECT_EQ(r.b.Tr("p", "x", {Str("who", "я")}), "я и {gone}");
  EXPECT_EQ(r.b.Tr("p", "x", {Str("who", "я")}), "я и {gone}");
  EXPECT_EQ(r.b.TakeProblems(), (std::vector<Problem>{{"I18N001", "missing", "no ru text for missing"},
                                                      {"I18N003", "p", "placeholder {gone} has no value"}}));
  // Taking the problems empties the list.
  EXPECT_TRUE(r.b.TakeProblems().empty());
  EXPECT_EQ(r.b.In("ru", "k", "english"), "перевод");
  EXPECT_EQ(r.b.In("en", "k", "english"), "english");
  // A language without a catalogue gives the English text as well.
  EXPECT_EQ(r.b.In("de", "k", "english"), "english");
  EXPECT_EQ(r.b.In("ru", "empty", "english"), "english");
}

TEST(I18n, RussianPluralForms) {
  // The last two digits decide before the last one: 21 ends in 1 and takes one, but 11 and 111 end
  // in 11 and take many; likewise 22 is few and 12 is many. The sign is ignored, so -2 counts as
  // 2.
  struct Case {
    int64_t n;
    Form want;
  } cases[] = {{1, FormOne},   {21, FormOne},   {101, FormOne}, {2, FormFew},    {3, FormFew},
               {4, FormFew},   {22, FormFew},   {104, FormFew}, {-2, FormFew},   {0, FormMany},
               {5, FormMany},  {11, FormMany},  {12, FormMany}, {14, FormMany},  {19, FormMany},
               {25, FormMany}, {111, FormMany}};
  for (const auto& c : cases) EXPECT_EQ(PluralForm("ru", c.n), c.want) << c.n;
  EXPECT_EQ(PluralForm("en", -1), FormOne);
  EXPECT_EQ(PluralForm("en", 0), FormOther);
  EXPECT_EQ(PluralForm("de", 2), FormOther);

  ruBundle r(R"~(msg "files" { one = "{n} файл" few = "{n} файла" many = "{n} файлов" }
msg "nofew" { one = "{n} раз" other = "{n} раза (other)" }
msg "onlyone" { one = "{n} один" }
msg "plain" { text = "не множественное" })~");
  EXPECT_EQ(r.b.TrN("files", 3, "{n} file", "{n} files"), "3 файла");
  EXPECT_EQ(r.b.TrN("files", 11, "{n} file", "{n} files"), "11 файлов");
  // 3 asks for few, which "nofew" lacks, so its other form is used. "onlyone" has neither few nor
  // other, so the next line falls back to the English plural.
  EXPECT_EQ(r.b.TrN("nofew", 3, "{n} time", "{n} times"), "3 раза (other)");
  EXPECT_EQ(r.b.TrN("onlyone", 3, "{n} time", "{n} times"), "3 times");
  // A message with a plain text but no plural forms is no translation for TrN; the English
  // singular is used for 1.
  EXPECT_EQ(r.b.TrN("plain", 1, "{n} thing", "{n} things"), "1 thing");
  // The form is chosen for 2, but the text shows the number with its sign.
  EXPECT_EQ(r.b.TrN("files", -2, "{n} file", "{n} files"), "-2 файла");
  // The caller's own "n" comes first and wins.
  EXPECT_EQ(r.b.TrN("files", 5, "", "", std::vector<Arg>{Str("n", "пять")}), "пять файлов");

  Bundle en;
  EXPECT_EQ(en.TrN("files", 1, "{n} file", "{n} files"), "1 file");
  EXPECT_EQ(en.TrN("files", -1, "{n} file", "{n} files"), "-1 file");
  EXPECT_EQ(en.TrN("files", 0, "{n} file", "{n} files"), "0 files");
}

TEST(I18n, AddLoadAndLanguages) {
  Bundle b;
  EXPECT_EQ(b.Languages(), std::vector<std::string>{"en"});
  auto files = std::make_shared<vfs::memfs::Files>();
  auto put = [&](std::string path, std::string text) { (*files)[path] = vfs::Bytes(text.begin(), text.end()); };
  put("cam/a.vntext", R"~(messages lang="ru" { msg "i18n.camera.x" { text = "первый" } })~");
  put("cam/b.vntext", R"~(messages lang="ru" { msg "i18n.camera.x" { text = "второй" } msg "i18n.camera.y" { text = "y" } })~");
  put("cam/c.vntext", R"~(messages lang="de" { msg "i18n.camera.x" { text = "erster" } })~");
  put("cam/readme.txt", "not a catalogue");
  vfs::memfs::Source tree(files);
  ASSERT_TRUE(b.LoadOnce("camera", &tree, "cam", "i18n.camera"));
  // "en" comes first though no English catalogue was loaded; "de" and "ru" follow in byte order,
  // not in the order the files were read.
  EXPECT_EQ(b.Languages(), (std::vector<std::string>{"en", "de", "ru"}));
  b.SetLanguage("ru");
  EXPECT_EQ(b.Tr("i18n.camera.x", "x"), "первый");  // name order: a before b
  EXPECT_EQ(b.Tr("i18n.camera.y", "y-en"), "y");
  // Sorted by bytes, so the Latin text precedes the Cyrillic one. The English "x" is absent
  // because it exists just at the call site, not in a catalogue.
  EXPECT_EQ(b.Translations("i18n.camera.x"), (std::vector<std::string>{"erster", "первый"}));

  // Prefix rules: the bare prefix and a key continuing its last word are outside.
  for (const char* key : {"i18n.camera", "i18n.cameraman.x"}) {
    Catalog c = parsed("messages lang=ru { msg \"" + std::string(key) + "\" {} }");
    auto st = b.Add(c, "i18n.camera");
    ASSERT_FALSE(st) << key;
    EXPECT_EQ(st.error().Text(), "ru catalog: key \"" + std::string(key) + "\" is outside i18n.camera.*");
  }

  // Once per source: a second call, even after a failed first one, loads nothing.
  put("bad/a.vntext", "messages {}");
  ASSERT_FALSE(b.LoadOnce("broken", &tree, "bad", ""));
  // Success here does not mean that texts were loaded: the failure is reported to the first caller
  // alone.
  EXPECT_TRUE(b.LoadOnce("broken", &tree, "bad", ""));
  // The name "camera" is already used up, so the missing folder is not looked at; Load, which
  // keeps no such record, fails on it below.
  EXPECT_TRUE(b.LoadOnce("camera", &tree, "missing-folder", ""));
  EXPECT_TRUE(b.LoadOnce("none", nullptr, "x", ""));
  EXPECT_FALSE(b.Load(tree, "missing-folder", ""));
}

// Deferred texts are read a language at a time, when that language is first needed, and
// then keep the order they were given in against texts added later.
TEST(I18n, DeferredTextsAreReadWhenTheirLanguageIsNeeded) {
  using texts = std::vector<std::pair<std::string_view, std::string_view>>;
  // The German text is broken past its head: reading it would end the process.
  static constexpr std::string_view ru1 = R"~(messages lang="ru" { msg "k" { text = "первый" } })~";
  // The head differs from the one above, with another attribute first and an unquoted language, as
  // Defer has to find the language in either form.
  static constexpr std::string_view ru2 = R"~(messages version=1 lang=ru { msg "k" { text = "второй" } msg "j" { text = "j" } })~";
  static constexpr std::string_view de = R"~(messages lang="de" { msg "k" { text = )~";
  Bundle b;
  // The vector is a temporary, but the views in it point at string literals, which outlive the
  // bundle as Defer requires.
  ASSERT_TRUE(b.Defer(texts{{"ru1", ru1}, {"ru2", ru2}, {"de", de}}, ""));
  EXPECT_EQ(b.Languages(), (std::vector<std::string>{"en", "de", "ru"}));
  EXPECT_EQ(b.Tr("k", "en"), "en");
  // Reads both Russian texts and leaves the German one alone; reading that too would end the test
  // process here.
  EXPECT_EQ(b.In("ru", "k", "en"), "первый");
  // A later catalogue of a language read already does not displace the earlier texts.
  ASSERT_TRUE(b.Add(parsed(R"~(messages lang="ru" { msg "k" { text = "третий" } msg "i" { text = "i" } })~"), ""));
  b.SetLanguage("ru");
  EXPECT_EQ(b.Tr("k", "en"), "первый");
  EXPECT_EQ(b.Tr("j", "en"), "j");
  EXPECT_EQ(b.Tr("i", "en"), "i");
  EXPECT_EXIT(b.SetLanguage("de"), ::testing::ExitedWithCode(1), "i18n: de:1:");

  // A text whose head names no language is refused when it is given.
  auto st = b.Defer(texts{{"nolang", R"~(messages version=1 { })~"}}, "");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "nolang: messages has no lang");
}

// Views that keep translated texts rebuild them when the generation moves: on a switch of
// language and when the shown language gains messages, not when another one does.
TEST(I18n, TheGenerationMovesWhenTheShownTextsMayChange) {
  Bundle b;
  uint64_t g = b.Generation();
  // Tells whether the generation changed since the previous call, or since g was set for the first
  // one. The new value is stored in g each time, so a check does not see an earlier move again.
  auto moved = [&] {
    const uint64_t now = b.Generation();
    return std::exchange(g, now) != now;
  };
  // Counts as a move even though the bundle has no Russian catalogue yet.
  b.SetLanguage("ru");
  EXPECT_TRUE(moved());
  ASSERT_TRUE(b.Add(parsed(R"~(messages lang="de" { msg "k" { text = "d" } })~"), ""));
  EXPECT_FALSE(moved());
  ASSERT_TRUE(b.Add(parsed(R"~(messages lang="ru" { msg "k" { text = "р" } })~"), ""));
  EXPECT_TRUE(moved());
  EXPECT_EQ(b.Tr("k", "k"), "р");
  b.SetLanguage("en");
  EXPECT_TRUE(moved());
}

TEST(I18n, ResolveAndApply) {
  const std::vector<std::string> avail{"en", "de", "ru"};
  EXPECT_EQ(Resolve("auto", std::vector<std::string>{"ru_RU.UTF-8"}, avail), "ru");
  // French is not available and is passed over; "DE-at" matches "de" because the part before the
  // separator is compared without regard to case.
  EXPECT_EQ(Resolve("", std::vector<std::string>{"fr-FR", "DE-at"}, avail), "de");
  EXPECT_EQ(Resolve("auto", {}, avail), "en");
  EXPECT_EQ(Resolve("pt", {}, avail), "pt");  // kept, though there is no catalogue

  const char* old = std::getenv("VORN_LANG");
  // Copied before setenv, which may invalidate the pointer getenv returned.
  std::string saved = old ? old : "";
  setenv("VORN_LANG", "auto", 1);
  int asked = 0;
  // "auto" from the environment replaces the "ru" passed in. Both ways end in "ru", so the count
  // of locale calls is what proves that the override took effect.
  EXPECT_EQ(Apply("ru", [&] {
              ++asked;
              return std::vector<std::string>{"ru-RU"};
            }),
            "ru");
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Default().Language(), "ru");
  EXPECT_EQ(Tr("settings.keep", "Keep"), "Оставить");
  EXPECT_EQ(TrN("settings.revert_in", 3, "Reverting in {n} second", "Reverting in {n} seconds"),
            "Возврат через 3 секунды");
  unsetenv("VORN_LANG");
  // An explicit language needs no locales, so the null function is not called.
  EXPECT_EQ(Apply("en", nullptr), "en");
  EXPECT_EQ(Tr("settings.keep", "Keep"), "Keep");
  if (old) setenv("VORN_LANG", saved.c_str(), 1);
}

TEST(I18n, NoteRemembersEnglish) {
  // A value in the environment would override the languages this test applies.
  unsetenv("VORN_LANG");
  Apply("en", nullptr);
  EXPECT_EQ(Note("settings.keep", "Keep"), "Keep");
  EXPECT_EQ(EnglishOf("Keep"), "Keep");
  Apply("ru", nullptr);
  EXPECT_EQ(Note("settings.keep", "Keep"), "Оставить");
  EXPECT_EQ(EnglishOf("Оставить"), "Keep");
  // The table starts afresh past 256 entries.
  for (int i = 0; i < 256; ++i) Note("k" + std::to_string(i), "text " + std::to_string(i));
  EXPECT_EQ(EnglishOf("Оставить"), "Keep");  // still there: 257 entries so far
  // The noted translation and the 256 texts of the loop make 257 entries. That is past the limit,
  // so this call starts the table afresh, and EnglishOf then returns its argument because "Keep"
  // is forgotten.
  Note("k.last", "one more");
  EXPECT_EQ(EnglishOf("Оставить"), "Оставить");
  // The process-wide bundle keeps its language between tests, so it is set back.
  Apply("en", nullptr);
}

TEST(I18n, TextAndConcurrentLookups) {
  EXPECT_EQ((Text{"", "plain"}).String(), "plain");
  Apply("ru", nullptr);
  EXPECT_EQ((Text{"setting.category.Audio", "Audio"}).String(), "Звук");
  // Readers on other threads see a whole table while catalogues are added.
  Bundle b;
  b.SetLanguage("ru");
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      // Before the first Add the key is missing and gives "en"; afterwards it gives the Russian
      // text. Anything else would mean that the reader saw a half-built table.
      auto t = b.Tr("k", "en");
      EXPECT_TRUE(t == "en" || t == "ру") << t;
    }
  });
  // Each round brings a new key, x0 to x199, so the table has to grow while it is being read; "k"
  // is repeated and keeps its first text.
  for (int i = 0; i < 200; ++i)
    ASSERT_TRUE(b.Add(parsed("messages lang=ru { msg \"k\" { text = \"ру\" } msg \"x" + std::to_string(i) +
                             "\" {} }"),
                      ""));
  // Must come before join, since the reader loops until it sees the flag. The thread uses b and
  // stop by reference and has to end before they are destroyed.
  stop = true;
  reader.join();
  Apply("en", nullptr);
}

}  // namespace
}  // namespace vorn::i18n
