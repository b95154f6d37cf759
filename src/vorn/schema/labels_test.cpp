/*
 * Checks keys, English defaults, translated texts and search terms against an in-memory catalogue
 * that logs the keys it is asked for. The log lets a test tell a default returned after a failed
 * lookup from one returned with no lookup at all. Descriptors come from real registration where
 * tags and enumerations matter, and are filled in by hand where a few members are enough.
 */
#include "vorn/schema/labels.hpp"

#include <gtest/gtest.h>

#include <map>

#include "vorn/schema/test_types_test.hpp"

namespace schema = vorn::schema;

namespace game {
namespace {

// A catalogue of one language, with every language's texts for Translations.
struct FakeCatalog {
  std::map<std::string, std::string, std::less<>> texts;
  std::map<std::string, std::vector<std::string>, std::less<>> all;
  // Keys passed to Lookup, in call order, misses included.
  std::vector<std::string> asked;

  // Both functions hold this, so the FakeCatalog must outlive the result and stay at its address;
  // in return, texts changed later are seen by a catalogue made earlier.
  schema::Catalog catalog() {
    return schema::Catalog{
        [this](std::string_view key, std::string_view def) {
          asked.emplace_back(key);
          auto it = texts.find(key);
          // An empty text counts as missing, because Lookup promises non-empty texts only.
          return it != texts.end() && !it->second.empty() ? it->second : std::string(def);
        },
        [this](std::string_view key) {
          auto it = all.find(key);
          return it == all.end() ? std::vector<std::string>{} : it->second;
        },
    };
  }
};

TEST(Labels, Humanize) {
  // Only the first letter of the whole identifier is raised, hence Max speed; FOV has no
  // lower-case letter after a capital and stays whole; émigré starts with a letter of more than
  // one byte.
  const std::pair<const char*, const char*> cases[] = {
      {"maxSpeed", "Max Speed"},      {"max_speed", "Max speed"}, {"playOnStart", "Play On Start"},
      {"UVMin", "UV Min"},            {"FOV", "FOV"},             {"fov", "Fov"},
      {"anchorA", "Anchor A"},        {"position2D", "Position2 D"}, {"IDs", "I Ds"},
      {"_private", " private"},      {"", ""},                   {"émigré", "Émigré"},
      {"PostProcess", "Post Process"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(schema::Humanize(in), want) << in;
}

// One field per case: exposure has documentation but no tip, unused a display name but no
// documentation, mode an enumeration and no tag, mix a tip that differs from its documentation.
struct PostProcess {
  float exposure;
  int32_t unused;
  Mode mode;
  float mix;
  static void vorn_fields(schema::FieldList<PostProcess>& f) {
    VORN_FIELD(exposure, "exposure,doc=Brightness,category=Look");
    VORN_FIELD(unused, "unused,display=Not Used");
    VORN_FIELD(mode);
    VORN_FIELD(mix, "mix,tip=Blend amount,doc=How much of the effect");
  }
};

TEST(Labels, KeysAndCatalogTexts) {
  auto r = schema::NewRegistry();
  // The name given here becomes the middle part of the value keys, as in enum.game.Mode.On.
  ASSERT_TRUE(schema::RegisterEnum<Mode>(*r, "game.Mode", {{"Off", 0}, {"On", 1}}));
  auto d = schema::Register<PostProcess>(*r, {schema::Name("render2d.PostProcess")});
  ASSERT_TRUE(d);
  const schema::TypeDescriptor& t = **d;
  FakeCatalog fc;
  schema::Catalog c = fc.catalog();

  EXPECT_EQ(schema::TypeKey(t), "schema.render2d.PostProcess");
  EXPECT_EQ(schema::FieldKey(t, *t.Field("exposure")), "schema.render2d.PostProcess.exposure");
  EXPECT_EQ(schema::EnumKey("game.Mode", "On"), "enum.game.Mode.On");
  EXPECT_EQ(schema::Title(c, t), "Post Process");
  EXPECT_EQ(schema::TypeLabel(c, t), "render2d.PostProcess");  // no display name
  EXPECT_EQ(schema::Label(*t.Field("unused")), "Not Used");
  EXPECT_EQ(schema::Label(*t.Field("exposure")), "Exposure");

  // The mode label and the value Off are left out so that their English defaults show through a
  // filled catalogue.
  fc.texts = {
      {"schema.render2d.PostProcess", "Постобработка"},
      {"schema.render2d.PostProcess.exposure", "Экспозиция"},
      {"schema.render2d.PostProcess.exposure.doc", "Яркость"},
      {"schema.render2d.PostProcess.mix.doc", "Доля эффекта"},
      {"schema.render2d.PostProcess.unused.doc", "Не используется"},
      {"enum.game.Mode.On", "Вкл"},
      {"schema.category.Look", "Вид"},
  };
  EXPECT_EQ(schema::Title(c, t), "Постобработка");
  EXPECT_EQ(schema::FieldLabel(c, t, *t.Field("exposure")), "Экспозиция");
  EXPECT_EQ(schema::FieldLabel(c, t, *t.Field("mode")), "Mode");
  EXPECT_EQ(schema::FieldHelp(c, t, *t.Field("exposure")), "Яркость");
  // Without documentation the help is empty, whatever the catalogue holds.
  EXPECT_EQ(schema::FieldHelp(c, t, *t.Field("unused")), "");
  // A tooltip of its own is shown untranslated; one that is the documentation is translated.
  EXPECT_EQ(schema::FieldTip(c, t, *t.Field("mix")), "Blend amount");
  EXPECT_EQ(schema::FieldTip(c, t, *t.Field("exposure")), "Яркость");
  EXPECT_EQ(schema::EnumLabel(c, *t.Field("mode"), 1), "Вкл");
  EXPECT_EQ(schema::EnumLabel(c, *t.Field("mode"), 0), "Off");
  EXPECT_EQ(schema::CategoryLabel(c, "Look"), "Вид");
  // Cleared so that asked holds just the key of the next call: an empty category is still looked
  // up.
  fc.asked.clear();
  EXPECT_EQ(schema::CategoryLabel(c, ""), "");
  EXPECT_EQ(fc.asked, std::vector<std::string>{"schema.category."});

  // An enum field without an enumeration name labels values by their raw names.
  schema::FieldDescriptor raw;
  raw.Enum = {{"Fast", 0}};
  EXPECT_EQ(schema::EnumLabel(c, raw, 0), "Fast");

  // A display name makes the title and the type label; no catalogue gives English.
  schema::TypeDescriptor shown;
  shown.FullName = "render2d.PostProcess";
  shown.DisplayName = "Post FX";
  EXPECT_EQ(schema::TypeLabel(schema::Catalog{}, shown), "Post FX");
  EXPECT_EQ(schema::TypeDoc(schema::Catalog{}, shown), "");
  // The engine's bundle holds no text for this key: English.
  EXPECT_EQ(schema::Title(schema::EngineCatalog(), shown), "Post FX");
}

TEST(Labels, ScriptTypesIgnoreTheCatalogue) {
  schema::FieldDescriptor f;
  f.Name = "maxHealth";
  f.Kind = schema::Kind::Int64;
  f.Doc = "Health cap";
  auto d = schema::NewScriptType("Enemy", {}, {f});
  ASSERT_TRUE(d);
  const schema::TypeDescriptor& t = **d;
  FakeCatalog fc;
  // These are the very keys the type would use, so a lookup by mistake would change the texts
  // checked below.
  fc.texts = {{"schema.Enemy", "Враг"}, {"schema.Enemy.maxHealth", "Здоровье"}, {"schema.Enemy.maxHealth.doc", "x"}};
  schema::Catalog c = fc.catalog();
  EXPECT_EQ(schema::Title(c, t), "Enemy");
  EXPECT_EQ(schema::FieldLabel(c, t, t.Fields[0]), "Max Health");
  EXPECT_EQ(schema::FieldHelp(c, t, t.Fields[0]), "Health cap");
  EXPECT_TRUE(fc.asked.empty());
}

TEST(Labels, SearchNames) {
  schema::TypeDescriptor t;
  t.FullName = "camera.VirtualCamera2D";
  // After trimming and lower-casing, Camera repeats camera and CAMERA.virtualcamera2d repeats the
  // full name; the empty alias is dropped.
  t.SearchAliases = {"  camera ", "Camera", "CAMERA.virtualcamera2d", "", "lens"};
  FakeCatalog fc;
  // Virtual Camera 2D stays beside Virtual Camera2 D because their spaces differ, and only case is
  // ignored.
  fc.all["schema.camera.VirtualCamera2D"] = {"Virtual Camera 2D", "Виртуальная камера"};
  EXPECT_EQ(schema::SearchNames(fc.catalog(), t),
            (std::vector<std::string>{"camera.VirtualCamera2D", "Virtual Camera2 D", "camera", "lens",
                                      "Virtual Camera 2D", "Виртуальная камера"}));
}

}  // namespace
}  // namespace game
