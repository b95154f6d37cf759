/*
 * Checks the text and value helpers of setting descriptions: labels made from IDs, exact equality,
 * display text, zero values and translated lookups. The translation test depends on process-wide
 * state, namely the cached message keys and the active language, so the order of its steps
 * matters.
 */
#include "vorn/engine/settings/desc.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "vorn/engine/settings/settings_test.hpp"
#include "vorn/i18n/i18n.hpp"

namespace settings = vorn::engine::settings;
namespace schema = vorn::schema;
using schema::Kind;
using namespace vorn::engine::settings::testing;

namespace {

TEST(SettingsDesc, PathLabelAndHumanize) {
  auto d = D("accessibility.reducedMotion", Kind::Bool);
  EXPECT_EQ(d.Path(), "reducedMotion");
  EXPECT_EQ(d.Label(), "Reduced Motion");
  EXPECT_EQ(D("display.window.mode", Kind::Enum).Label(), "Mode");
  auto other = D("display.x", Kind::Bool);
  other.ID = "audio.volume";  // not under its owner: the whole ID
  EXPECT_EQ(other.Path(), "audio.volume");
  other.Title = "Loudness";
  EXPECT_EQ(other.Label(), "Loudness");
  // Digits and underscores start no new word, and the Cyrillic case needs whole characters to be
  // decoded, not bytes.
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {{"screenShake", "Screen Shake"}, {"mode", "Mode"}, {"uiScale", "Ui Scale"},
               {"x2_y", "X2_y"},                {"", ""},         {"язык", "Язык"}};
  for (const auto& c : cases) EXPECT_EQ(settings::humanize(c.in), c.want) << c.in;
}

TEST(SettingsDesc, EqualAndPlain) {
  const double nan = std::nan("");
  EXPECT_FALSE(settings::Equal(F64(nan), F64(nan)));
  EXPECT_TRUE(settings::Equal(L({}), L({})));
  // The numbers match but the kinds differ, which is enough to be unequal.
  EXPECT_FALSE(settings::Equal(I64(1), En(1)));
  EXPECT_TRUE(settings::Equal(L({"a", "b"}), L({"a", "b"})));
  EXPECT_FALSE(settings::Equal(L({"a"}), L({"a", "b"})));

  // Floats keep four significant digits, so 0.123456 rounds to 0.1235 and 1000000 turns to
  // exponent form.
  struct Case {
    schema::Value v;
    const char* want;
  } cases[] = {
      {B(false), "Off"},
      {B(true), "On"},
      {F64(0.123456), "0.1235"},
      {F64(1000000), "1e+06"},
      {schema::Value{.Kind = Kind::Vec2, .V = {0.5f, 2}}, "0.5, 2"},
      {schema::Value{.Kind = Kind::Color, .C = {1, 0.5f, 0.25f, 1}}, "1 0.5 0.25 1"},
      {L({"Space", "W"}), "Space, W"},
      {En(3), "3"},
      {S("text"), "text"},
  };
  for (const auto& c : cases) EXPECT_EQ(settings::plain(c.v), c.want) << c.want;
}

TEST(SettingsDesc, ZeroValues) {
  auto e = D("display.mode", Kind::Enum);
  // The choices hold Int64 values, yet the zero value must be Enum 2: the first choice's number
  // under the setting's own kind.
  e.Choices = {C("a", I64(2)), C("b", I64(5))};
  EXPECT_EQ(settings::zeroOf(e).I, 2);
  EXPECT_EQ(settings::zeroOf(e).Kind, Kind::Enum);
  EXPECT_EQ(settings::zeroOf(D("a.b", Kind::List)).Kind, Kind::List);
  EXPECT_EQ(settings::zeroOf(D("a.b", Kind::Color)).Kind, Kind::Color);
}

TEST(SettingsDesc, TranslatedTexts) {
  auto d = D("display.window.mode", Kind::Enum);
  d.Category = "Display";
  EXPECT_EQ(d.Help(), "");  // no Doc, no lookup
  d.Doc = "How the window shows.";
  EXPECT_EQ(d.Help(), "How the window shows.");
  EXPECT_EQ(d.Text(), "Mode");
  EXPECT_EQ(d.ChoiceText(C("", I64(0), "Label only")), "Label only");
  EXPECT_EQ(d.ChoiceText(C("fullscreen", I64(0))), "fullscreen");
  // Only the key of a choice is cached, so a new Label shows at once, unlike a new Title below.
  EXPECT_EQ(d.ChoiceText(C("fullscreen", I64(0), "Full screen")), "Full screen");

  // The English title is taken once per ID: a later Title does not change it.
  d.Title = "Window mode";
  EXPECT_EQ(d.Text(), "Mode");

  vorn::i18n::Apply("ru", nullptr);
  EXPECT_EQ(settings::CategoryText("Display"), "Экран");
  EXPECT_EQ(settings::CategoryText("Nonesuch"), "Nonesuch");
  // The language is shared by the whole process; going back to English also shows that the cached
  // category key does not pin the Russian text.
  vorn::i18n::Apply("en", nullptr);
  EXPECT_EQ(settings::CategoryText("Display"), "Display");
  EXPECT_EQ(settings::String(settings::LayerSession), "session");
  EXPECT_EQ(settings::String(settings::Layer(7)), "");
}

}  // namespace
