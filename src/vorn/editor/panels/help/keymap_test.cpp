/*
 * Checks the keymap's rows and the position of its key column. The first test calls Build directly
 * on a small command registry, compares the full list, then repeats this for several queries. The
 * second draws the panel at two widths and looks for one known shortcut in the draw list. The
 * expected indices depend on the size and order of the panel's fixed key table, so a change to
 * that table has to be followed here.
 */
#include "vorn/editor/panels/help/keymap.hpp"

#include <gtest/gtest.h>

#include "vorn/editor/core/command/command.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::editor::panels::help {
namespace {

namespace cmd = vorn::editor::core::command;

// The commands are only listed in these tests, so this action just fills the field.
vorn::core::errs::Status kmNoop() { return {}; }

// "Run" (F5) and "Open" (Ctrl+O) under File, "Hinted" with only a key hint and no category,
// and "Bare" with neither keys nor hint.
std::unique_ptr<cmd::Registry> kmCommands() {
  // Registered in a different order than the one expected below, where Hinted comes first and Open
  // precedes Run. The panel does not sort, so that order comes from the registry.
  auto r = cmd::Registry::New();
  EXPECT_TRUE(r->Register({.ID = "file.run", .Name = "Run", .Category = "File", .Shortcut = {62, 0}, .Run = kmNoop}));
  EXPECT_TRUE(r->Register({.ID = "file.open", .Name = "Open", .Category = "File", .Shortcut = {18, cmd::ModPrimary}, .Run = kmNoop}));
  EXPECT_TRUE(r->Register({.ID = "x.hinted", .Name = "Hinted", .Hint = "Middle-drag", .Run = kmNoop}));
  EXPECT_TRUE(r->Register({.ID = "x.bare", .Name = "Bare", .Category = "File", .Run = kmNoop}));
  return r;
}

// Marks headers with "# ", so one comparison of strings covers order, grouping and the kind of
// each row.
std::vector<std::string> kmNames(const std::vector<KeymapRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back((r.Header ? "# " : "") + r.Name);
  return out;
}

TEST(Keymap, TheSearchMatchesNamesAndKeysAndHidesEmptyGroups) {
  auto r = kmCommands();
  Keymap k(r.get());
  // A reference to the panel's own rows. The loop below rebuilds them, so the checks on the full
  // list have to come first.
  const auto& all = k.Build();
  // One header plus 22 fixed keys fill indices 0 to 22, and the commands start at 23. The
  // assertion stops the test before the fixed indices below could run past the end.
  ASSERT_GE(all.size(), 23u);
  EXPECT_EQ(all[0].Name, "Code editor");
  EXPECT_TRUE(all[0].Header);
  EXPECT_EQ(all[22].Name, "Float a panel");
  EXPECT_EQ(all[19].Keys, "Ctrl+\\ / Ctrl+Shift+\\");
  const std::vector<std::string> names = kmNames(all);
  const std::vector<std::string> tail(names.begin() + 23, names.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"# Panels", "Hinted", "# File", "Open", "Run"}))
      << "a command without a category sorts first, into the Panels group; one with no keys is not listed";
  EXPECT_EQ(all[24].Keys, "Middle-drag");

  struct searchCase {
    const char* query;
    std::vector<std::string> rows;
  };
  const searchCase cases[] = {
      {"  F5 ", {"# File", "Run"}},
      {"ctrl+shift+k", {"# Code editor", "Delete line"}},
      {"file", {"# Code editor", "File structure", "Find / replace in file"}},  // not the group "File" itself
      {"middle", {"# Panels", "Hinted"}},
      {"nothing at all", {}},
  };
  for (const auto& c : cases) {
    // Each case replaces the whole query, so the cases don't depend on one another.
    k.SetQuery(c.query);
    EXPECT_EQ(kmNames(k.Build()), c.rows) << c.query;
  }
}

TEST(Keymap, KeysStartAtHalfTheWidthOrAt220) {
  auto r = kmCommands();
  Keymap k(r.get());
  k.SetQuery("ctrl+space");  // two rows: no scroll bar narrows them
  // One width on each side of the limit: half of 300 is 150, so 220 applies, while half of 600 is
  // 300.
  for (float w : {300.f, 600.f}) {
    ui::uitest::Driver drv(w, 400);
    auto& l = drv.Frame([&](ui::core::Context& c) {
      core::services::Frame f{&c, nullptr, drv.Time, true};
      k.Draw(f, {0, 0, w, 400});
    });
    bool found = false;
    for (const auto& cmd : l.Stream(0))
      if (cmd.kind == ui::draw::cmdText && l.TextOf(cmd) == "Ctrl+Space") {
        EXPECT_FLOAT_EQ(cmd.rect.X, std::max(w / 2, 220.f)) << w;
        found = true;
      }
    // Without this check the test would pass even if the shortcut were not drawn at all.
    EXPECT_TRUE(found) << w;
  }
}

}  // namespace
}  // namespace vorn::editor::panels::help
