/*
 * Checks the option parser through its public methods, mostly with tables of words and expected
 * results. Each row gets a new fixture, because parsing changes option values in place and a
 * shared set would carry them into the next row. Messages and list layout are compared as exact
 * text, so rewording an error or changing a tab in the option list fails here.
 */
#include "vorn/app/flags/flags.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace vorn::app::flags {
namespace {

// Member order matters: set keeps a reference to out, and the pointers come from set, so each must
// be constructed after what it uses.
struct flagsFixture {
  std::ostringstream out;
  Set set{"run", out};
  bool* headless = set.Bool("headless", false, "run without a window");
  int64_t* frames = set.Int("frames", 0, "run a fixed number of frames");
  uint64_t* seed = set.Uint("seed", 1, "random seed of both runs");
  std::string* scene = set.String("scene", "", "load this scene file instead of the main scene");
  bool* v = set.Bool("v", false, "list passing tests too");
};

TEST(Flags, ParsesValuesInEveryForm) {
  struct tc {
    std::vector<std::string> words;
    bool headless;
    int64_t frames;
    uint64_t seed;
    std::string scene;
    std::vector<std::string> rest;
  };
  // In the third row 0x10 is read in base 16 and gives 16. In the fourth, "rest" ends the options,
  // so frames stays 0 although "-frames 3" follows.
  const tc cases[] = {
      {{}, false, 0, 1, "", {}},
      {{"-headless", "--frames", "120"}, true, 120, 1, "", {}},
      {{"--frames=-5", "-seed=0x10"}, false, -5, 16, "", {}},
      {{"--headless=false", "-scene", "a b.vnscene", "rest", "-frames", "3"}, false, 0, 1, "a b.vnscene",
       {"rest", "-frames", "3"}},
      {{"-headless", "--", "-frames", "3"}, true, 0, 1, "", {"-frames", "3"}},
      {{"-", "-frames"}, false, 0, 1, "", {"-", "-frames"}},  // a lone dash is a word
      {{"--scene="}, false, 0, 1, "", {}},
  };
  for (const auto& c : cases) {
    flagsFixture f;
    ASSERT_TRUE(f.set.Parse(c.words)) << f.out.str();
    EXPECT_EQ(*f.headless, c.headless);
    EXPECT_EQ(*f.frames, c.frames);
    EXPECT_EQ(*f.seed, c.seed);
    EXPECT_EQ(*f.scene, c.scene);
    EXPECT_EQ(f.set.Args(), c.rest);
    EXPECT_TRUE(f.out.str().empty());
  }
}

TEST(Flags, ErrorsWriteTheMessageAndTheOptionList) {
  struct tc {
    std::vector<std::string> words;
    std::string message;
  };
  // Twenty nines exceed even uint64_t, so that row is refused while its digits are read, before
  // the int64_t limit is tested. The seed "-1" is refused for its sign, hence a parse error and
  // not a range error.
  const tc cases[] = {
      {{"-nope"}, "flag provided but not defined: -nope"},
      {{"--frames"}, "flag needs an argument: -frames"},
      {{"-frames", "ten"}, "invalid value \"ten\" for flag -frames: parse error"},
      {{"-frames", "99999999999999999999"}, "invalid value \"99999999999999999999\" for flag -frames: value out of range"},
      {{"-seed=-1"}, "invalid value \"-1\" for flag -seed: parse error"},
      {{"-headless=maybe"}, "invalid boolean value \"maybe\" for -headless: parse error"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"-=1"}, "bad flag syntax: -=1"},
  };
  for (const auto& c : cases) {
    flagsFixture f;
    Parsed p = f.set.Parse(c.words);
    EXPECT_EQ(p.Outcome, Outcome::error);
    EXPECT_EQ(p.Message, c.message);
    // Compares the first line only; the extra character is the newline after the message.
    EXPECT_EQ(f.out.str().substr(0, c.message.size() + 1), c.message + "\n");
    EXPECT_NE(f.out.str().find("Usage of run:\n"), std::string::npos);
  }
}

TEST(Flags, HelpPrintsTheSortedOptionListOnly) {
  for (std::string word : {"-h", "--help", "-help"}) {
    flagsFixture f;
    EXPECT_EQ(f.set.Parse(std::vector<std::string>{word}).Outcome, Outcome::help);
    // The options come in name order, not the fixture's, and seed alone shows a default because
    // the others are false, zero or empty.
    EXPECT_EQ(f.out.str(),
              "Usage of run:\n"
              "  -frames int\n"
              "    \trun a fixed number of frames\n"
              "  -headless\n"
              "    \trun without a window\n"
              "  -scene string\n"
              "    \tload this scene file instead of the main scene\n"
              "  -seed uint\n"
              "    \trandom seed of both runs (default 1)\n"
              "  -v\tlist passing tests too\n");
  }
}

// Asked-for help goes to the help output; a mistake keeps the set's own output.
TEST(Flags, HelpGoesToTheHelpOutputAndErrorsStayOnTheSetsOutput) {
  flagsFixture f;
  std::ostringstream help;
  f.set.HelpTo(help);
  EXPECT_EQ(f.set.Parse(std::vector<std::string>{"--help"}).Outcome, Outcome::help);
  EXPECT_TRUE(help.str().starts_with("Usage of run:\n  -frames int\n")) << help.str();
  EXPECT_EQ(f.out.str(), "");
  // The same set parses again, and this time its own output receives text, so the check that it is
  // empty has to come before.
  EXPECT_EQ(f.set.Parse(std::vector<std::string>{"--nope"}).Outcome, Outcome::error);
  EXPECT_TRUE(f.out.str().starts_with("flag provided but not defined: -nope\nUsage of run:\n")) << f.out.str();
  EXPECT_EQ(help.str().find("-nope"), std::string::npos);
}

TEST(Flags, DefaultsShownOnlyWhenNotTheZeroValue) {
  std::ostringstream out;
  // The name does not appear in the expected text, since PrintDefaults writes no heading.
  Set s("test --determinism", out);
  s.Bool("determinism", true, "run the main scene twice");
  s.String("name", "x y", "a name");
  s.Int("every", 60, "frames between hash checkpoints");
  s.PrintDefaults();
  EXPECT_EQ(out.str(),
            "  -determinism\n    \trun the main scene twice (default true)\n"
            "  -every int\n    \tframes between hash checkpoints (default 60)\n"
            "  -name string\n    \ta name (default \"x y\")\n");
}

}  // namespace
}  // namespace vorn::app::flags
