/*
 * Checks the panel against an in-memory registry and fakes that record what it opens and
 * announces. The fixture wires these to one panel and can draw real frames through a test driver.
 * Show, Follow and RunBlock change the page at once, so many checks need no frame; a frame is
 * needed for what Draw itself does, namely opening the home page and noticing a language switch.
 * The last tests call the highlighting, icon and title functions directly.
 */
#include "vorn/editor/panels/docs/docs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "vorn/editor/core/context/types.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace docspanel_test {

namespace dp = vorn::editor::panels::docs;
namespace edocs = vorn::engine::docs;
namespace rt = vorn::ui::richtext;
namespace ctx = vorn::editor::core::context;
namespace services = vorn::editor::core::services;

// A registry of a few entries: a "start" group with the language guide and its two
// children, a "reference" group with a script module and a function in it.
class fakeRegistry final : public dp::Registry {
 public:
  // Public so that a test can alter the data; the icon test fills taskIcons this way.
  std::vector<edocs::Entry> entries;
  std::vector<edocs::GroupNav> groups;
  std::map<std::string, std::string> taskIcons, refIcons;

  // The data carries deliberate gaps and doubles: "missing" and "gone" are named but have no
  // entry, and two entries share the title "spawn". No entry is called "script", so Home has to
  // fall back to the first node of the first group.
  fakeRegistry() {
    auto add = [&](edocs::Entry e) { entries.push_back(std::move(e)); };
    // The body begins with blank lines and its own title, which StripTitle must drop, and holds a
    // code span and a runnable block for the link and run tests.
    add({.ID = "language", .Kind = edocs::Kind::Page, .Group = "start", .Title = "The language",
         .Body = "\n\n# The language\nUse `spawn()` to make things.\n\n```vns run\nprint(1)\n```\n",
         .Related = {"loops", "missing"}, .Translations = {{"ru", {.Title = "Язык", .Body = "# Язык\nТекст."}}}});
    add({.ID = "loops", .Parent = "language", .Kind = edocs::Kind::Page, .Group = "start", .Title = "Loops",
         .Summary = "for and while"});
    // Has field data, so its contents line shows type and default, and its title would not be
    // translated.
    add({.ID = "speed", .Parent = "language", .Kind = edocs::Kind::Field, .Group = "start", .Title = "maxSpeed",
         .Field = edocs::FieldInfo{.Type = "float", .Default = "5"}});
    // Has to stand before the function of the same title, because Link returns the first match.
    add({.ID = "vorn/spawn", .Kind = edocs::Kind::Module, .Group = "ref", .Title = "spawn"});
    // Fills path, line, stub and symbol so that both the stub link and the source link appear. The
    // signature has two lines to exercise the splitting.
    add({.ID = "scripts/game/player.spawn", .Parent = "vorn/spawn", .Kind = edocs::Kind::Function, .Owner = "game",
         .Group = "ref", .Title = "spawn", .Signature = "func spawn(x int)\n  -> Node",
         .Location = {.Path = "scripts/game/player.vns", .Line = 12, .Stub = "stub:game/player.vns", .Symbol = "spawn"}});
    // The two groups have different sections, which gives two headings, and just the first has a
    // Russian title.
    groups = {
        {edocs::Group{.ID = "start", .Title = "Start", .Section = "start", .Titles = {{"ru", "Начало"}}},
         {{"language", {{"loops", {}}, {"speed", {}}, {"gone", {}}}}}},
        {edocs::Group{.ID = "ref", .Title = "Script API", .Section = "reference"},
         {{"vorn/spawn", {{"scripts/game/player.spawn", {}}}}}},
    };
  }
  std::vector<edocs::GroupNav> GroupNavigation() const override { return groups; }
  // Accepts a target with or without "ref:", since Follow passes it on unstripped.
  std::optional<edocs::Entry> Resolve(std::string_view ref) const override {
    if (ref.starts_with("ref:")) ref.remove_prefix(4);
    return Get(ref);
  }
  // A case-sensitive match within the title, in entry order; a limit of zero or less means no
  // limit.
  std::vector<edocs::Entry> Search(std::string_view q, int64_t limit) const override {
    std::vector<edocs::Entry> out;
    for (const auto& e : entries)
      if (e.Title.find(q) != std::string::npos && (limit <= 0 || int64_t(out.size()) < limit)) out.push_back(e);
    return out;
  }
  // Drops a closing "()" and then needs an exact title. Text with spaces is refused, so a type
  // column such as "  float = 5" does not become a link.
  std::optional<edocs::Entry> Link(std::string_view text) const override {
    if (text.ends_with("()")) text.remove_suffix(2);
    if (text.empty() || text.find_first_of(" \t\n(") != std::string_view::npos) return std::nullopt;
    for (const auto& e : entries)
      if (e.Title == text) return e;
    return std::nullopt;
  }
  std::optional<edocs::Entry> Get(std::string_view id) const override {
    for (const auto& e : entries)
      if (e.ID == id) return e;
    return std::nullopt;
  }
  // Keeps entry order, so "language" gives "loops" before "speed".
  std::vector<edocs::Entry> Children(std::string_view id) const override {
    std::vector<edocs::Entry> out;
    for (const auto& e : entries)
      if (e.Parent == id) out.push_back(e);
    return out;
  }
  // Empty unless a test has set an icon for the ID.
  std::string NavigationTaskIcon(std::string_view id) const override {
    auto it = taskIcons.find(std::string(id));
    return it == taskIcons.end() ? std::string() : it->second;
  }
  std::string NavigationReferenceIcon(std::string_view id) const override {
    auto it = refIcons.find(std::string(id));
    return it == refIcons.end() ? std::string() : it->second;
  }
};

// Keeps the locations in call order instead of opening anything.
class fakeNav final : public services::Navigation {
 public:
  std::vector<ctx::Location> opened;
  void Open(const ctx::Location& l) override { opened.push_back(l); }
};

// Records notices with their level; questions are dropped.
class fakeNotes final : public services::Notices {
 public:
  std::vector<std::pair<ctx::Level, std::string>> got;
  void Ask(ctx::Question) override {}
  void Notify(ctx::Level l, std::string t) override { got.emplace_back(l, std::move(t)); }
};

// Makes the tree readable in one comparison: a space per level of depth and "# " before a section
// heading, so "  Loops" is a row at depth 2.
std::vector<std::string> dtTitles(const std::vector<dp::Row>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(std::string(r.Depth, ' ') + (r.Head ? "# " : "") + r.Title);
  return out;
}

// Joins the spans. A code block keeps its text in Lines and gives an empty string here.
std::string dtText(const rt::Block& b) {
  std::string s;
  for (const auto& sp : b.Spans) s += sp.Text;
  return s;
}

class DocsPanel : public ::testing::Test {
 protected:
  // Declared before the panel because its initialiser uses them and it holds plain pointers to two
  // of them; members are destroyed in reverse, so the panel goes first.
  std::shared_ptr<fakeRegistry> reg = std::make_shared<fakeRegistry>();
  fakeNav nav;
  fakeNotes notes;
  dp::Panel panel{reg, &nav, &notes};
  vorn::ui::uitest::Driver drv{900, 500};
  // Draws one frame, with the panel filling the driver's whole area.
  vorn::ui::draw::List& frame() {
    return drv.Frame([&](vorn::ui::core::Context& c) {
      services::Frame f{&c, nullptr, drv.Time, true};
      panel.Draw(f, {0, 0, 900, 500});
    });
  }
};

TEST_F(DocsPanel, TheTreeOpensTheCurrentEntrysGroupAndSearchesReplaceIt) {
  frame();
  EXPECT_EQ(panel.Current(), "language") << "the first page";
  EXPECT_EQ(panel.BackSize(), 0u);
  // navigate opened the group of the home page but not the page's own row, so its children are
  // still hidden, and the second group stays closed.
  EXPECT_EQ(dtTitles(panel.Rows()), (std::vector<std::string>{"# Getting started", "Start", " The language", "# Reference",
                                                              "Script API"}));
  panel.Toggle("language");
  EXPECT_EQ(dtTitles(panel.Rows()), (std::vector<std::string>{"# Getting started", "Start", " The language", "  Loops",
                                                              "  maxSpeed", "# Reference", "Script API"}))
      << "a node whose entry is missing is left out";
  // SetQuery raises no flag; the new rows come from Rows comparing the query with the one last
  // shown.
  panel.SetQuery("spawn");
  EXPECT_EQ(dtTitles(panel.Rows()), (std::vector<std::string>{"spawn  \u00b7  module", "spawn  \u00b7  function"}));
  EXPECT_EQ(panel.Rows()[0].Icon, "code.block") << "a script library module";
}

TEST_F(DocsPanel, PagesComposeSignatureBodyLinksContentsAndRelated) {
  panel.Show("scripts/game/player.spawn", "");
  const auto& fn = panel.Page();
  // Title, kind line, signature and links are the least a function page has; stopping here keeps
  // the indexing below in range.
  ASSERT_GE(fn.size(), 4u);
  EXPECT_EQ(dtText(fn[0]), "spawn");
  EXPECT_EQ(dtText(fn[1]), "function \u00b7 game");
  ASSERT_EQ(fn[1].Spans.size(), 1u);
  EXPECT_EQ(fn[1].Spans[0].Style, rt::StyleDim) << "the kind and owner line is dimmed, not emphasised";
  EXPECT_EQ(fn[2].Lines, (std::vector<std::string>{"func spawn(x int)", "  -> Node"}));
  // Links come last because this entry has neither children nor related entries. Its three spans
  // are the stub link, the separator and the source link, hence index 2 for the source.
  const rt::Block& links = fn.back();
  ASSERT_EQ(links.Spans.size(), 3u);
  EXPECT_EQ(links.Spans[0].Target, "stub:game/player.vns#spawn");
  EXPECT_EQ(links.Spans[2].Target, "open:scripts/game/player.vns:12");

  // fn and links refer to the page being replaced here and must not be read after this.
  panel.Show("language", "");
  std::vector<std::string> texts;
  for (const auto& b : panel.Page()) texts.push_back(dtText(b));
  EXPECT_EQ(texts.front(), "The language");
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "The language"), 1) << "the body's title line is dropped";
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Loops \u2014 for and while"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "maxSpeed  float = 5"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Related guides"), texts.end());
  // The contents row reads "Loops" plus its summary, so the bare title can come from the related
  // list alone.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Loops"), 1) << "related entries that are missing are left out";
  // The body writes "spawn()" as code without a target, so the link can come just from the lookup
  // by name that ends compose.
  bool linked = false;
  for (const auto& b : panel.Page())
    for (const auto& s : b.Spans) linked = linked || (s.Text == "spawn()" && s.Target == "ref:vorn/spawn");
  EXPECT_TRUE(linked) << "a code span naming an entry links to it";
}

TEST_F(DocsPanel, LinksHistoryAndTheirRefusals) {
  // Opens the home page "language", which becomes the first back step below.
  frame();
  panel.Follow("ref:loops");
  EXPECT_EQ(panel.Current(), "loops");
  panel.Follow("loops");
  EXPECT_EQ(panel.BackSize(), 1u) << "the page already shown adds no step";
  panel.Back();
  EXPECT_EQ(panel.Current(), "language");
  EXPECT_EQ(panel.ForwardSize(), 1u);
  panel.Forward();
  EXPECT_EQ(panel.Current(), "loops");
  // Each of the 70 targets differs from the page shown at that moment, so each adds a step: with
  // the one already there that makes 71, cut to 64.
  for (int i = 0; i < 70; ++i) panel.Follow(i % 2 ? "language" : "speed");
  EXPECT_EQ(panel.BackSize(), 64u);

  struct linkCase {
    const char* target;
    const char* path;  // empty: nothing opened
    int64_t line;
    const char* symbol = "";
  };
  // The second and third rows have a colon that does not split: no number follows it, or nothing
  // stands before it. The refused rows cover absolute paths, climbing at the front and in the
  // middle, and a stub without the ".vns" ending.
  const linkCase cases[] = {
      {"open:scripts/a.vns:12", "scripts/a.vns", 12},
      {"open:x:y", "x:y", 1},
      {"open::5", ":5", 1},
      {"open:/etc/passwd:1", "", 0},
      {"open:../outside.vns:3", "", 0},
      {"open:scripts/../../outside.vns", "", 0},
      {"stub:game/player.vns#spawn", "stub:game/player.vns", 1, "spawn"},
      {"stub:/etc/passwd#x", "", 0},
      {"stub:notes.txt", "", 0},
  };
  // Both recorders are cleared for each case, so exactly one location or one warning can be
  // required.
  for (const auto& c : cases) {
    nav.opened.clear();
    notes.got.clear();
    panel.Follow(c.target);
    if (std::string_view(c.path).empty()) {
      EXPECT_TRUE(nav.opened.empty()) << c.target;
      ASSERT_EQ(notes.got.size(), 1u) << c.target;
      EXPECT_EQ(notes.got[0].first, ctx::LevelWarning) << c.target;
      continue;
    }
    ASSERT_EQ(nav.opened.size(), 1u) << c.target;
    EXPECT_EQ(nav.opened[0].Path, c.path) << c.target;
    EXPECT_EQ(nav.opened[0].Line, c.line) << c.target;
    EXPECT_EQ(nav.opened[0].Col, 1) << c.target;
    EXPECT_EQ(nav.opened[0].Symbol, c.symbol) << c.target;
  }
  notes.got.clear();
  // A web address reaches the notices unchanged and at info level, unlike the warnings above.
  panel.Follow("https://example.org/x");
  ASSERT_EQ(notes.got.size(), 1u);
  EXPECT_EQ(notes.got[0], (std::pair<ctx::Level, std::string>{ctx::LevelInfo, "https://example.org/x"}));
  notes.got.clear();
  panel.Follow("ref:nowhere");
  ASSERT_EQ(notes.got.size(), 1u);
  // The "ref:" of the target is left out of the message.
  EXPECT_EQ(notes.got[0].second, "No documentation entry nowhere");
}

TEST_F(DocsPanel, RunBlocksReplaceTheirOutput) {
  // The count goes into the output text so that the first result can be told from the second.
  int runs = 0;
  panel.Run = [&](std::string_view script) {
    ++runs;
    return std::vector<std::string>{std::string(script) + " -> " + std::to_string(runs)};
  };
  panel.Show("language", "");
  // Finds the example by kind and language, since its index depends on the blocks composed before
  // it. The page has neither signature nor example field, so the body's block is the one match.
  int code = -1;
  for (size_t i = 0; i < panel.Page().size(); ++i)
    if (panel.Page()[i].Kind == rt::KindCode && panel.Page()[i].Lang == "vns") code = int(i);
  ASSERT_GE(code, 0);
  const size_t before = panel.Page().size();
  panel.RunBlock(code);
  panel.RunBlock(code);
  // The first run inserts a block and the second finds it right below the code, so the page grows
  // by one.
  EXPECT_EQ(panel.Page().size(), before + 1) << "the second run replaces the first output";
  EXPECT_EQ(panel.Page()[size_t(code) + 1].Lang, "output");
  EXPECT_EQ(panel.Page()[size_t(code) + 1].Lines, (std::vector<std::string>{"print(1) -> 2"}));
}

TEST_F(DocsPanel, ShowSearchesWhenTheReferenceIsUnknownAndTheLanguageSwitchRecomposes) {
  // The reference fails, so the trimmed text is searched and its first hit is shown.
  panel.Show("nowhere", "  Loops ");
  EXPECT_EQ(panel.Current(), "loops");
  EXPECT_EQ(panel.Query(), "Loops");
  panel.Show("language", "");
  EXPECT_EQ(panel.Query(), "") << "a resolved reference clears the search";
  frame();
  auto& bundle = vorn::i18n::Default();
  // The language bundle is shared by the whole process, so the old language is kept here and set
  // back below for the tests that follow.
  const std::string was = bundle.Language();
  bundle.SetLanguage("ru");
  frame();
  EXPECT_EQ(dtText(panel.Page()[0]), "Язык");
  EXPECT_EQ(panel.Current(), "language") << "no navigation";
  // Row 0 is the section heading, so the first group is row 1.
  EXPECT_EQ(dtTitles(panel.Rows())[1], "Начало");
  bundle.SetLanguage(was);
  frame();
  EXPECT_EQ(dtText(panel.Page()[0]), "The language");
}

TEST_F(DocsPanel, WithoutARegistryOnlyTheNoteShows) {
  // A separate panel, since the fixture's own has a registry. Show returns at once and leaves the
  // current page empty.
  dp::Panel none(nullptr, &nav, &notes);
  none.Show("language", "x");
  EXPECT_EQ(none.Current(), "");
  auto& l = drv.Frame([&](vorn::ui::core::Context& c) {
    services::Frame f{&c, nullptr, drv.Time, true};
    none.Draw(f, {0, 0, 900, 500});
  });
  bool shown = false;
  // Looks through each layer, so the test does not depend on where the label is drawn.
  for (int layer = 0; layer < vorn::ui::draw::kLayers; ++layer)
    for (const auto& c : l.Stream(layer))
      shown = shown || (c.kind == vorn::ui::draw::cmdText && l.TextOf(c).find("not loaded") != std::string_view::npos);
  EXPECT_TRUE(shown);
}

TEST(DocsHighlight, TokensOfScriptLines) {
  // Turns token offsets back into text, which makes a wrong start or end visible in the failure
  // message.
  auto kinds = [](std::string_view lang, std::string_view line) {
    std::vector<std::string> out;
    for (const auto& t : dp::Highlight(lang, line))
      out.push_back(std::string(line.substr(size_t(t.Start), size_t(t.End - t.Start))) + "=" + t.Kind);
    return out;
  };
  struct hlCase {
    const char* lang;
    const char* line;
    std::vector<std::string> tokens;
  };
  // Among the edge cases, an empty language is read as script, an unclosed string runs to the end
  // of the line, a backslash does not escape the closing backquote, and "startGame" is not split
  // into the keyword "start".
  const hlCase cases[] = {
      {"vns", "var Speed float = 90 // turns", {"var=keyword", "Speed=type", "90=number", "// turns=comment"}},
      {"", "x = 0x1F + 1.5e3 + 2_000", {"0x1F=number", "1.5e3=number", "2_000=number"}},
      {"vns", R"(s = "a \" b" + "open)", {R"("a \" b"=string)", R"("open=string)"}},
      {"vns", "@export startGame start", {"@export=attr", "start=keyword"}},
      {"vns", "t = `raw \\` x", {"`raw \\`=string"}},
      {"output", "var x = 1", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(kinds(c.lang, c.line), c.tokens) << c.line;
}

TEST(DocsIcons, EntriesFieldsAndTreeRows) {
  fakeRegistry reg;
  struct fieldCase {
    const char* name;
    const char* type;
    const char* icon;
  };
  // Two of the float fields get different icons, so the name has a say and not just the type.
  for (const auto& c : {fieldCase{"maxSpeed", "float", "vec.velocity"}, fieldCase{"spriteSize", "vec2", "tool.scale"},
                        fieldCase{"visible", "bool", "ui.check"}, fieldCase{"angularDamp", "float", "vec.angular"},
                        fieldCase{"count", "int", "code.hints"}})
    EXPECT_EQ(dp::FieldIcon(c.name, c.type), c.icon) << c.name;
  EXPECT_EQ(dp::EntryIcon(reg, *reg.Get("speed")), "vec.velocity");
  EXPECT_EQ(dp::EntryIcon(reg, *reg.Get("loops")), "help.book");
  // "loops" has no icon of its own here, so the one set on its parent "language" must replace the
  // default book.
  reg.taskIcons["language"] = "help.start";
  EXPECT_EQ(dp::EntryIcon(reg, *reg.Get("loops")), "help.start") << "a page takes its parent's task icon";
  EXPECT_EQ(dp::EntryIcon(reg, *reg.Get("scripts/game/player.spawn")), "code.brackets");

  vorn::ui::uitest::Driver drv;
  auto& c = drv.Ctx();
  const float ind = c.Theme.Indent;
  // The width is computed from the theme's indent, so the case does not hang on one indent value.
  EXPECT_EQ(dp::TreeIcon(c, 3, "help.book", 3 * ind + ind + 4 + 47), "") << "no room at depth 3";
}

// Covers the three outcomes: a title followed by text, no title, where even the leading line
// breaks stay, and a title with nothing after it.
TEST(DocsText, StripTitle) {
  EXPECT_EQ(dp::StripTitle("\n\n# Title\nBody"), "Body");
  EXPECT_EQ(dp::StripTitle("\n\nBody"), "\n\nBody");
  EXPECT_EQ(dp::StripTitle("# Only"), "");
}

}  // namespace docspanel_test
