/*
 * Checks how script attachments are read from scene text, reported on, saved and refused. The
 * first test takes one document through a lenient load, a save and a second load, then loads the
 * same text strictly. The second test skips the document and hands single values to scriptValue,
 * using the property descriptors of the shared mover type.
 */
#include <gtest/gtest.h>

#include "vorn/scene/sceneio/fixture_test.hpp"
#include "vorn/scene/sceneio/internal.hpp"

namespace stage {
namespace scripts_cases {

using H = scene::NodeHandle;
using scene::scriptcomp::Attachment;
using scene::scriptcomp::ScriptComponent;

// Wraps the given script blocks in a component on node N. Node T follows as its sibling, so a
// reference to Hex('2') has a real target. The blocks must end with a newline, as the closing
// brace is appended directly.
std::string withScripts(std::string_view scripts) {
  return "scene version=1 {\n  node \"" + Hex('1') + "\" name=\"N\" {\n    component \"engine.Script\" version=7 {\n" +
         std::string(scripts) + "    }\n  }\n  node \"" + Hex('2') + "\" name=\"T\" { }\n}\n";
}

TEST(Scripts, AttachmentsReadTypedKeptAndDropped) {
  const std::string text = withScripts(
      "      script \"stage.Walker\" enabled=1 {\n"
      "        velocity=3\n"
      "        steps=2.9\n"
      "        mode=Fly\n"
      "        skin=\"\"\n"
      "        follow=node(\"" + Hex('2') + "\")\n"
      "        gone=true\n"
      "        steps=-2.9\n"
      "      }\n"
      "      script \"mod.Ghost\" { a=1 b=\"x\" }\n"
      "      script \"stage.Mover\" { speed=1 }\n"
      "      widget { }\n");
  auto r = LoadKept(text);
  scene::Scene& s = *r.Scene;
  const H n = s.FirstChild(s.Root());
  const auto* sc = scene::Get<ScriptComponent>(s, n);
  ASSERT_TRUE(sc && sc->Attachments);
  // Three script blocks leave two attachments: the Walker block becomes stage.Mover, the later
  // stage.Mover block is dropped as its double, and mod.Ghost is kept.
  ASSERT_EQ(sc->Attachments->size(), 2u);
  const Attachment& mover = (*sc->Attachments)[0];
  EXPECT_EQ(mover.TypeName, "stage.Mover");  // the current name of a former one
  EXPECT_FALSE(mover.Enabled);                // an integer is no boolean
  // The value was written as velocity=3 and is found under speed. The dropped copy's speed=1 must
  // not leak in here.
  EXPECT_EQ(mover.Props.Get("speed")->F, 3.0);
  EXPECT_EQ(mover.Props.Get("steps")->I, -2);  // replaced in place by the second value
  EXPECT_EQ(mover.Props.Get("follow")->Node, s.ID(s.NextSibling(n)));
  EXPECT_EQ(mover.Props.Get("mode"), nullptr);
  EXPECT_EQ(r.Report.Unknown, std::vector<std::string>{"script mod.Ghost"});
  // The whole list is compared, so the order of the messages counts as well as their wording.
  EXPECT_EQ(Messages(r.Report), (std::vector<std::string>{
                                    "sceneio.parse: unknown enum value Fly for mode",
                                    "unknown property stage.Mover.gone kept as is",
                                    "script stage.Mover is attached twice, the second copy is dropped",
                                    "unknown block widget in engine.Script",
                                }));

  const std::string saved = sceneio::Save(s);
  // Declared properties come first, including dir, which the text never set, and mode, whose value
  // was refused. The undeclared gone follows them.
  const std::string want = "    component \"engine.Script\" version=1 {\n"
                           "      script \"stage.Mover\" enabled=false {\n"
                           "        speed=3\n"
                           "        steps=-2\n"
                           "        mode=Walk\n"
                           "        skin=asset(\"" + std::string(32, '0') + "\")\n"
                           "        follow=node(\"" + Hex('2') + "\")\n"
                           "        dir=[0, 0]\n"
                           "        gone=true\n"
                           "      }\n"
                           "      script \"mod.Ghost\" enabled=true {\n"
                           "        a=1\n"
                           "        b=\"x\"\n"
                           "      }\n"
                           "    }\n";
  EXPECT_NE(saved.find(want), std::string::npos) << saved;
  // Saved text must be a fixed point: loading and saving it again changes nothing.
  EXPECT_EQ(sceneio::Save(*LoadKept(saved).Scene), saved);

  // Under Strict the first problem, only a message in the lenient load, becomes the error of the
  // load.
  auto strict = sceneio::Load(text, "t", Shared().types, nullptr, {.Strict = true}, nullptr);
  EXPECT_EQ(strict.Err.Text(), "sceneio.parse: unknown enum value Fly for mode");
}

TEST(Scripts, PropertyValuesMustFitTheirKind) {
  const schema::TypeDescriptor& t = *Shared().mover;
  auto field = [&](std::string_view name) -> const schema::FieldDescriptor& { return *t.Field(name); };
  auto val = [](std::string_view src) { return *vt::ParseValue(src, "v"); };
  // The integer rows sit on either side of the int32 limit, 2147483647. The bad asset row has 31
  // digits where 32 are needed.
  const struct {
    std::string_view field;
    std::string src;
    bool ok;
  } cases[] = {
      {"steps", "2147483647", true},  {"steps", "2147483648", false},  // never the low bits
      {"steps", "\"3\"", false},      {"speed", "3", true},
      {"dir", "[1, 2]", true},        {"dir", "[1, 2, 3]", false},
      {"dir", "[1, true]", true},     {"skin", "asset(\"" + std::string(31, '0') + "\")", false},
      {"skin", "\"\"", true},         {"follow", "asset(\"" + Hex('1') + "\")", false},
      {"mode", "1.9", true},          {"mode", "\"Run\"", false},
  };
  for (const auto& c : cases) {
    auto v = sceneio::scriptValue(field(c.field), val(c.src));
    EXPECT_EQ(v.has_value(), c.ok) << c.field << " = " << c.src << (v ? "" : ": " + v.error().Text());
  }
  EXPECT_EQ(sceneio::scriptValue(field("steps"), val("2147483648")).error().Text(),
            "sceneio.parse: value does not fit script property steps");
}

}  // namespace scripts_cases
}  // namespace stage
