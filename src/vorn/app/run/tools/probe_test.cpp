/*
 * Tests the probe of a play test in three groups: input statements and their injection,
 * assertions, and screenshots. Tables of cases pin the exact schedules, values and error texts.
 * Two fakes take the place of the running game: an injector that records what it receives and a
 * document whose nodes and fields the test sets. No engine runs here, so the tests hand the frame
 * numbers to frame, run and finish themselves. Only the last test touches the disk, in a temporary
 * folder of its own.
 */
#include "vorn/app/run/tools/probe.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include "vorn/app/subsystems.hpp"
#include "vorn/format/image/image.hpp"
#include "vorn/platform/clip/clip.hpp"

namespace vorn::app::run::tools {
namespace {

namespace errs = vorn::core::errs;
namespace image = vorn::format::image;

// A failed parse is reported with EXPECT and yields an empty schedule, because ASSERT needs a
// function that returns void.
std::vector<inject> probeParse(std::string_view s) {
  auto r = parseInput(s);
  EXPECT_TRUE(r.has_value()) << r.error().Text();
  return r ? *r : std::vector<inject>{};
}

// A range is released one frame after its last: "10-20 press Jump" presses at 10 and releases at
// 21, so Jump is down for the 11 steps that make frames 11 to 21. A press without a range is
// released at the next frame, while hold, release and axis without one give a single entry.
// Release gains nothing from a range: "5-9 release Fire" yields just the entry at 5.
TEST(ProbeInput, Schedules) {
  struct Case {
    std::string script;
    std::vector<inject> want;
  };
  const Case cases[] = {
      {"", {}},
      {" ; ;\n  ;", {}},
      {"0 press Jump", {{0, "Jump", 1}, {1, "Jump", 0}}},
      {"10-20 press Jump", {{10, "Jump", 1}, {21, "Jump", 0}}},
      {"30 hold Left", {{30, "Left", 1}}},
      {"30-40 hold Left", {{30, "Left", 1}, {41, "Left", 0}}},
      {"5-9 release Fire", {{5, "Fire", 0}}},
      {"0-59 axis MoveX -0.5", {{0, "MoveX", -0.5f}, {60, "MoveX", 0}}},
      {"7 axis MoveX 0.25 extra words", {{7, "MoveX", 0.25f}}},
      {"0 press A;0 press B", {{0, "A", 1}, {1, "A", 0}, {0, "B", 1}, {1, "B", 0}}},
      {"1 press A\n2 release A ignored", {{1, "A", 1}, {2, "A", 0}, {2, "A", 0}}},
  };
  // The order of entries counts: statements keep their written order and are not sorted by frame,
  // so A's release at 1 comes before B's press at 0. Values compare exactly, which works because
  // -0.5 and 0.25 have exact binary forms.
  for (const auto& c : cases) EXPECT_EQ(probeParse(c.script), c.want) << c.script;
}

// The failing statement is quoted before the reason, so a long script shows where it broke. "-1"
// is refused as a frame, not read as a range without a start, and "3-2" fails because it ends
// before it begins.
TEST(ProbeInput, Errors) {
  const std::pair<std::string, std::string> cases[] = {
      {"3-2 press A", "input \"3-2 press A\": 3-2 is not a range of frames"},
      {"-1 press A", "input \"-1 press A\": -1 is not a frame"},
      {"x press A", "input \"x press A\": x is not a frame"},
      {"1 axis A", "input \"1 axis A\": axis needs a value"},
      {"1 axis A fast", "input \"1 axis A fast\": fast is not a number"},
      {"1 tap A", "input \"1 tap A\": tap is not press, hold, release or axis"},
      {"1 press", "input \"1 press\": use <frame> press|hold|release <Action> or <frame> axis <Action> <value>"},
      // The statement is quoted as cut, blanks kept; earlier good statements are dropped.
      {"0 press A; 2 press", "input \" 2 press\": use <frame> press|hold|release <Action> or <frame> axis <Action> "
                              "<value>"},
  };
  for (const auto& [script, want] : cases) {
    auto r = parseInput(script);
    ASSERT_FALSE(r.has_value()) << script;
    EXPECT_EQ(r.error().Text(), want);
  }
}

class probeFakeInput final : public app::Injector {
 public:
  std::vector<std::pair<std::string, float>> got;
  std::string failOn;
  bool Has(std::string_view) const override { return true; }
  errs::Status InjectP(int player, int64_t tick, std::string_view action, float x, float y) override {
    // Probe input goes to player 0 at tick 0, and the value travels in x alone, for buttons and
    // axes alike.
    EXPECT_EQ(player, 0);
    EXPECT_EQ(tick, 0);
    EXPECT_EQ(y, 0);
    // Returning before got grows keeps a refused action out of the record, so the test can tell
    // refused from accepted.
    if (action == failOn) return std::unexpected(errs::Plain("no action " + std::string(action)));
    got.emplace_back(std::string(action), x);
    return {};
  }
};

TEST(ProbeInput, InjectsTheFramesEntriesAndStopsAtTheFirstFailure) {
  probeFakeInput in;
  // Frame 1 holds three entries in this order: the releases that "press A" and "press C" add, then
  // the written release of B. A failure on A therefore has two later entries to hold back.
  injector inj{probeParse("0 press A; 0 hold B; 0 press C; 1 release B"), &in};
  ASSERT_TRUE(inj.frame(0));
  EXPECT_EQ(in.got, (std::vector<std::pair<std::string, float>>{{"A", 1}, {"B", 1}, {"C", 1}}));
  in.got.clear();
  in.failOn = "A";
  auto st = inj.frame(1);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "no action A");
  EXPECT_TRUE(in.got.empty());  // B and C of the same frame were not injected
}

// A running scene as a map from "node.path" to the value's literal and number.
class probeFakeDoc final : public app::Document {
 public:
  struct field {
    std::string text;
    bool numeric = false;
    double num = 0;
  };
  std::map<std::string, field, std::less<>> fields;
  std::vector<std::string> nodes;
  // The key of the latest Read. The ReadValue handed out carries nothing, so Text and Number look
  // the field up by this key and answer for the last read only.
  std::string last;

  errs::Status Node(std::string_view a) override {
    for (const auto& n : nodes)
      if (n == a) return {};
    return std::unexpected(errs::Plain("no node at this path"));
  }
  errs::Result<app::ReadValue> Read(std::string_view a, std::string_view p) override {
    last = std::string(a) + "." + std::string(p);
    // Checked before a value is handed out, since the [] in Text and Number would quietly add an
    // empty field for an unknown key.
    if (!fields.contains(last)) return std::unexpected(errs::Plain("node has no " + std::string(p)));
    return app::ReadValue{};
  }
  std::string Text(const app::ReadValue&) override { return fields[last].text; }
  std::pair<bool, double> Number(const app::ReadValue&) override {
    return {fields[last].numeric, fields[last].num};
  }
};

// The two speeds lie on either side of the tolerance of "~=": 9.005 is 0.005 away from 9 and
// passes, 9.02 is 0.02 away and fails. Text values carry their quotes, and NaN counts as a number.
probeFakeDoc probeDoc() {
  probeFakeDoc d;
  d.nodes = {"Player"};
  d.fields["Player.Motion2D.maxSpeed"] = {"9.005", true, 9.005};
  d.fields["Player.Motion2D.fast"] = {"9.02", true, 9.02};
  d.fields["Player.Motion2D.grounded"] = {"true", false, 0};
  d.fields["Player.Name.text"] = {"\"Hero\"", false, 0};
  d.fields["Player.Motion2D.nan"] = {"NaN", true, std::nan("")};
  return d;
}

// A number field needs a number to compare with, and the ordering operators need a number field;
// otherwise eval returns an error beside the value. Text matches with or without its quotes. NaN
// follows the floating point rules: "==" is false and "!=" true. For exists and gone the value is
// the state found, so a failed "gone Player" reports "exists".
TEST(ProbeChecks, Evaluates) {
  struct Case {
    std::string assert_;
    bool ok;
    std::string value, error;
  };
  const Case cases[] = {
      {"Player.Motion2D.maxSpeed ~= 9", true, "9.005", ""},
      {"Player.Motion2D.fast ~= 9", false, "9.02", ""},
      {"Player.Motion2D.maxSpeed > 9", true, "9.005", ""},
      {"Player.Motion2D.maxSpeed <= 9", false, "9.005", ""},
      {"Player.Motion2D.maxSpeed == 9.005", true, "9.005", ""},
      {"Player.Motion2D.maxSpeed != 9.005", false, "9.005", ""},
      {"Player.Motion2D.maxSpeed == fast", false, "9.005", "Motion2D.maxSpeed is a number; fast is not"},
      {"Player.Motion2D.nan == 1", false, "NaN", ""},
      {"Player.Motion2D.nan != 1", true, "NaN", ""},
      {"Player.Motion2D.grounded == true", true, "true", ""},
      {"Player.Motion2D.grounded != true", false, "true", ""},
      {"Player.Motion2D.grounded < 1", false, "true",
       "Motion2D.grounded is not a number; compare it with == or !="},
      {"Player.Name.text == Hero", true, "\"Hero\"", ""},
      {"Player.Name.text == \"Hero\"", true, "\"Hero\"", ""},
      {"Player.Name.text == Hero Two", false, "\"Hero\"", ""},
      {"Player.Missing.x == 1", false, "", "node has no Missing.x"},
      {"exists Player", true, "exists", ""},
      {"gone Player", false, "exists", ""},
      {"gone Enemy", true, "gone", ""},
      {"@0 exists  Player ", true, "exists", ""},
  };
  auto doc = probeDoc();
  for (const auto& c : cases) {
    auto checks = parseChecks(std::vector<std::string>{c.assert_});
    ASSERT_TRUE(checks.has_value()) << c.assert_ << ": " << checks.error().Text();
    ASSERT_EQ(checks->size(), 1u);
    // eval ignores the frame of the check, so the "@0" case needs no run; deciding when a check is
    // due is left to run.
    auto [ok, value, err] = (*checks)[0].eval(doc);
    EXPECT_EQ(ok, c.ok) << c.assert_;
    EXPECT_EQ(value, c.value) << c.assert_;
    EXPECT_EQ(err ? err.Text() : "", c.error) << c.assert_;
  }
}

TEST(ProbeChecks, ParseErrors) {
  // Shared by three cases: an unknown operator, a missing value, and exists without a node.
  const std::string usage =
      "use <Node>.<path> <op> <value> with op one of ~= == != <= >= < >, or exists|gone <Node>";
  const std::pair<std::string, std::string> cases[] = {
      {"@-3 exists Player", "assert \"@-3 exists Player\": @-3 is not a frame"},
      {"@x Player.a.b == 1", "assert \"@x Player.a.b == 1\": @x is not a frame"},
      {"Player == 1", "assert \"Player == 1\": Player names no field; write Node.Component.field or "
                      "Node.transform.position.y"},
      {"Player.a.b =~ 1", "assert \"Player.a.b =~ 1\": " + usage},
      {"Player.a.b ==", "assert \"Player.a.b ==\": " + usage},
      {"exists", "assert \"exists\": " + usage},
  };
  for (const auto& [text, want] : cases) {
    // The blank entry in front must be skipped without an error, or the message would be about it
    // and not about the text under test.
    auto r = parseChecks(std::vector<std::string>{"  ", text});
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error().Text(), want);
  }
  // The blank entry leaves no check, so three strings give two. The text is trimmed but keeps its
  // "@60", and the node ends at the first dot, which leaves further dots to the path.
  auto ok = parseChecks(std::vector<std::string>{"", " @60 Player.transform.position.y > 2 ", "gone Enemy"});
  ASSERT_TRUE(ok.has_value());
  ASSERT_EQ(ok->size(), 2u);
  const auto& c = (*ok)[0];
  EXPECT_EQ(c.text, "@60 Player.transform.position.y > 2");
  EXPECT_EQ(c.frame, 60);
  EXPECT_EQ(c.node, "Player");
  EXPECT_EQ(c.path, "transform.position.y");
  EXPECT_EQ(c.op, ">");
  EXPECT_EQ(c.want, "2");
  EXPECT_EQ((*ok)[1].exists, "gone");
  EXPECT_EQ((*ok)[1].node, "Enemy");
  EXPECT_EQ((*ok)[1].frame, -1);
}

TEST(ProbeChecks, RunAndFinish) {
  auto doc = probeDoc();
  auto cs = parseChecks(std::vector<std::string>{"gone Player", "@100 exists Player", "@3 exists Player",
                                                 "Player.Motion2D.grounded == true", "Player.Missing.x == 1"});
  ASSERT_TRUE(cs.has_value());
  // These references stay valid because the vector is not resized after parsing.
  auto& any = (*cs)[0];
  auto& late = (*cs)[1];
  auto& at3 = (*cs)[2];
  auto& holds = (*cs)[3];
  auto& broken = (*cs)[4];
  for (int64_t n = 0; n <= 60; ++n) {
    // Flips the value after the check on it has held at frame 0. If run went on evaluating a
    // settled check, its result would turn false here.
    if (n == 5) doc.fields["Player.Motion2D.grounded"].text = "false";
    for (auto& c : *cs) c.run(doc, n);
  }
  // Without a frame: evaluated until it first holds; a check that never holds reports the
  // last frame and its last value.
  auto a = any.finish(60);
  EXPECT_FALSE(a.OK);
  EXPECT_EQ(a.Value, "exists");
  EXPECT_EQ(a.Frame, 60);
  EXPECT_EQ(a.Error, "");
  auto h = holds.finish(60);
  EXPECT_TRUE(h.OK);
  EXPECT_EQ(h.Frame, 0);  // first held at frame 0; later changes are not seen
  auto b = broken.finish(60);
  EXPECT_FALSE(b.OK);
  // An error settles a check at once: the missing field is recorded at frame 0, unlike a check
  // that merely fails to hold, which ends with the last frame.
  EXPECT_EQ(b.Frame, 0);
  EXPECT_EQ(b.Error, "node has no Missing.x");
  auto t = at3.finish(60);
  EXPECT_TRUE(t.OK);
  EXPECT_EQ(t.Frame, 3);
  EXPECT_EQ(t.Assert, "@3 exists Player");
  auto l = late.finish(60);
  EXPECT_FALSE(l.OK);
  EXPECT_EQ(l.Assert, "@100 exists Player");
  // Frame 100 was never reached, so there is no evaluation to report and finish builds this error
  // from the last frame.
  EXPECT_EQ(l.Error, "the run ended at frame 60 before frame 100");
}

// Red follows x and green follows y, both wrapping at 256, so a box taken from the wrong place
// changes the average. Alpha is 10 so that 255 in the result proves it was overwritten.
image::Image probeGradient(int w, int h) {
  image::Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.Set(x, y, image::RGBA{uint8_t(x % 256), uint8_t(y % 256), uint8_t((x + y) % 7), 10});
  return img;
}

TEST(ProbeShot, ScaleDownAveragesBoxes) {
  auto src = probeGradient(1920, 1080);
  // A target wider than the source, and a width of 0 below, must leave the size alone.
  auto same = scaleDown(src, 4000);
  EXPECT_EQ(same.Width(), 1920);
  EXPECT_EQ(scaleDown(src, 0).Height(), 1080);
  // From 1920 to 640 is a factor of 3, so the height becomes 1080 / 3 = 360 and each result pixel
  // covers a box of 3 by 3.
  auto small = scaleDown(src, 640);
  ASSERT_EQ(small.Width(), 640);
  ASSERT_EQ(small.Height(), 360);
  // Two corners and two inner points. For (100, 200) the source columns 300 to 302 hold red 44, 45
  // and 46; over three rows that sums to 405, and 405 / 9 = 45.
  for (auto [x, y] : {std::pair{0, 0}, std::pair{5, 7}, std::pair{639, 359}, std::pair{100, 200}}) {
    unsigned r = 0, g = 0, b = 0;
    for (int dy = 0; dy < 3; ++dy)
      for (int dx = 0; dx < 3; ++dx) {
        auto p = src.At(3 * x + dx, 3 * y + dy);
        r += p.R;
        g += p.G;
        b += p.B;
      }
    auto got = small.At(x, y);
    // The average is cut, not rounded: blue at (100, 200) sums to 33, and 33 / 9 must give 3.
    EXPECT_EQ(got, (image::RGBA{uint8_t(r / 9), uint8_t(g / 9), uint8_t(b / 9), 255})) << x << "," << y;
  }
  // Narrower than the box: empty spans widen to one row and column.
  auto tall = scaleDown(probeGradient(3, 1), 2);
  EXPECT_EQ(tall.Width(), 2);
  // In proportion the height would be two thirds of a row; it must not drop to 0.
  EXPECT_EQ(tall.Height(), 1);
}

TEST(ProbeShot, WritesTheFullImageAndKeepsAReducedCopy) {
  // The process id keeps test processes that run side by side apart, and the removal clears what
  // an earlier process with the same id may have left.
  auto root = std::filesystem::temp_directory_path() / ("vorn-probe-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  auto [s, err] = shot(root.string(), "main-s1", 60, 8, probeGradient(32, 16));
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(s.Path, ".vorn/cache/runs/main-s1-f60.png");
  EXPECT_EQ(s.Frame, 60);
  EXPECT_EQ(s.Width, 8);
  EXPECT_EQ(s.Height, 4);
  // Path is relative to the root, so it is joined before reading. The file must have the full
  // width of 32, the PNG in memory the reduced 8.
  auto full = platform::clip::DecodeImage(
      [&] {
        std::ifstream f(root / s.Path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
      }());
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->Width(), 32);
  auto small = platform::clip::DecodeImage(s.PNG);
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(small->Width(), 8);

  // A file where the folder should be: the error comes back with the frame set.
  std::filesystem::remove_all(root / ".vorn");
  // The temporary stream closes at the end of this statement, so the file is in place before shot
  // runs.
  std::ofstream(root / ".vorn") << "x";
  auto [bad, berr] = shot(root.string(), "main-s1", 2, 8, probeGradient(4, 4));
  EXPECT_TRUE(berr);
  EXPECT_EQ(bad.Frame, 2);
  // Path stays empty on this failure, so the record names no image that was not written.
  EXPECT_TRUE(bad.Path.empty());
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace vorn::app::run::tools
