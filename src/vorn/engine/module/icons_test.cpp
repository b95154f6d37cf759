#include "vorn/engine/module/icons.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/module_test.hpp"
#include "vorn/vfs/memfs/memfs.hpp"

namespace ui {
namespace schema = vorn::schema;
struct Button {
  float size;
  static void vorn_fields(schema::FieldList<Button>& f) { VORN_FIELD(size); }
};
}  // namespace ui

namespace errs = vorn::core::errs;
namespace mod = vorn::engine::module;
namespace schema = vorn::schema;
namespace vfs = vorn::vfs;
using mod::testing::fake;
using mod::testing::msgs;

namespace {

mod::FileTree files(std::initializer_list<const char*> paths) {
  auto m = std::make_shared<vfs::memfs::Files>();
  for (const char* p : paths) (*m)[p] = {};
  return std::make_shared<vfs::memfs::Source>(m);
}

// A tree whose folders cannot be listed.
struct unreadable final : vfs::Tree {
  errs::Result<vfs::Bytes> ReadFile(std::string_view) const override {
    return std::unexpected(errs::New("vfs.io", "device gone"));
  }
  errs::Result<std::vector<vfs::DirEntry>> ReadDir(std::string_view) const override {
    return std::unexpected(errs::New("vfs.io", "device gone"));
  }
};

mod::TemplateDesc tmpl(std::string name, std::string icon, std::string menu = "") {
  mod::TemplateDesc t;
  t.Name = std::move(name);
  t.Icon = std::move(icon);
  t.Menu = std::move(menu);
  t.Setup = mod::TemplateSetup([](vorn::scene::Scene&, vorn::scene::NodeHandle) {});
  return t;
}

TEST(IconFiles, NamesAreIdAtSizeXScale) {
  struct Case {
    const char* name;
    const char* id;  // null: not an icon file
  } cases[] = {
      {"body@16x1.png", "body"},  {"physics.body@32x2.png", "physics.body"}, {"a@-1x+2.png", "a"},
      {"x@1x1x1.png", nullptr},   {"body.png", nullptr},                    {"@16x1.png", nullptr},
      {"body@16.png", nullptr},   {"body@ax1.png", nullptr},                {"body@16x.png", nullptr},
      {"body@16x1.svg", nullptr}, {"b@d@16x1.png", nullptr},
  };
  for (const auto& c : cases) {
    auto id = mod::iconID(c.name);
    if (c.id) {
      ASSERT_TRUE(id) << c.name;
      EXPECT_EQ(*id, c.id);
    } else {
      EXPECT_FALSE(id) << c.name;
    }
  }
}

TEST(IconFiles, AtlasDescriptionsListTheirIconIds) {
  auto ids = mod::parseIconAtlas(
      R"({"atlases": [{"icons": [{"id": "cat.node"}, {"id": "engine.play"}, {"name": "x"}]}, {"icons": []}, 3]})");
  EXPECT_EQ(ids, (vorn::core::strs::StringSet{"cat.node", "engine.play"}));
  // Only an icon's own id counts: not one nested deeper, nor one outside the atlases.
  EXPECT_EQ(mod::parseIconAtlas(R"({"id": "top", "atlases": [{"id": "atlas", "icons": [{"id": "a", "meta": {"id": "b"},)"
                                R"( "list": [{"id": "c"}]}, [{"id": "d"}]]}], "other": [{"icons": [{"id": "e"}]}]})"),
            (vorn::core::strs::StringSet{"a"}));
  EXPECT_TRUE(mod::parseIconAtlas("{not json").empty());
  // A document that breaks after some ids gives none of them.
  EXPECT_TRUE(mod::parseIconAtlas(R"({"atlases": [{"icons": [{"id": "a"}, {"id": )").empty());
  EXPECT_TRUE(mod::parseIconAtlas(R"({"atlases": {}})").empty());
  EXPECT_TRUE(mod::parseIconAtlas(R"([{"atlases": [{"icons": [{"id": "a"}]}]}])").empty());
}

TEST(IconBuild, SourcesAreScannedIntoIconIds) {
  auto r = mod::testing::newRegistry();
  r->useBuiltinIcons({"cat.node", "engine.play"});
  auto physics = fake("physics");
  physics->reg = [](mod::Registry& r) {
    r.Icons(files({"icons/physics.body@16x1.png", "icons/physics.body@32x2.png", "cat.physics@16x1.png",
                   "readme.txt", "deep/a/b/physics.joint@16x1.png"}),
            "");
    r.Icons(files({"shape@16x1.png"}), "physics.");
    return errs::Status{};
  };
  ASSERT_TRUE(r->Add(physics));
  auto m = r->Build();
  ASSERT_TRUE(m) << m.error().Text();
  const auto& icons = (*m)->Icons();
  ASSERT_EQ(icons.size(), 2u);
  EXPECT_EQ(icons[0].IDs, (std::vector<std::string>{"cat.physics", "physics.joint", "physics.body"}));
  EXPECT_EQ(icons[1].IDs, (std::vector<std::string>{"physics.shape"}));
  EXPECT_TRUE((*m)->Warnings().empty());
}

TEST(IconBuild, ProblemsOfAnOrdinaryBuild) {
  auto r = mod::testing::newRegistry();
  r->useBuiltinIcons({"engine.play", "physics.engine_owned"});
  auto physics = fake("physics");
  physics->reg = [](mod::Registry& r) {
    r.Icons(files({"body@16x1.png", "physics.engine_owned@16x1.png", "physics.ok@16x1.png", "broken.png",
                   "dir/icon@16.png"}),
            "");
    r.Icons(files({"readme.md"}), "physics.");
    r.Icons(std::make_shared<unreadable>(), "physics.");
    auto button = schema::Register<ui::Button>(r.Schema());
    if (!button) return errs::Status(std::unexpected(button.error()));
    (*button)->Owner = "physics";
    (*button)->Icon = "physics.missing";
    r.declared()->comps.push_back(*button);
    r.Template(tmpl("Crate", "physics.ok"));
    r.Template(tmpl("Ghost", "engine.nowhere"));
    return errs::Status{};
  };
  auto other = fake("other");
  other->reg = [](mod::Registry& r) {
    r.Icons(files({"ok@16x1.png"}), "physics.");
    return errs::Status{};
  };
  ASSERT_TRUE(r->Add(physics));
  ASSERT_TRUE(r->Add(other));
  auto m = r->Build();
  ASSERT_FALSE(m);
  EXPECT_EQ(msgs(m.error()), (std::vector<std::string>{
                                 "icon body must be named physics.<name> or cat.physics",
                                 "icon physics.engine_owned is already provided by engine",
                                 "icon source with prefix physics. has no <id>@<size>x<scale>.png files",
                                 "icon source cannot be read: vfs.io: device gone",
                                 "icon physics.ok must be named other.<name> or cat.other",
                                 "icon source with prefix physics. has no <id>@<size>x<scale>.png files",
                                 "component ui.Button uses icon physics.missing, which no icon source provides",
                                 "template physics.ghost uses icon engine.nowhere, which no icon source provides",
                             }));
  auto ps = mod::testing::parts(m.error());
  EXPECT_EQ(mod::testing::field(ps[4], "module"), "other");
  EXPECT_EQ(r->declared()->warns, (std::vector<std::string>{
                                      "module physics: icon file broken.png is not named <id>@<size>x<scale>.png",
                                      "module physics: icon file dir/icon@16.png is not named <id>@<size>x<scale>.png",
                                  }));
}

TEST(IconBuild, ASecondProviderNamesTheFirst) {
  auto r = mod::testing::newRegistry();
  r->useBuiltinIcons({});
  auto a = fake("game");
  a->reg = [](mod::Registry& r) {
    r.Icons(files({"game.hero@16x1.png"}), "");
    r.Icons(files({"hero@16x1.png"}), "game.");
    return errs::Status{};
  };
  ASSERT_TRUE(r->Add(a));
  auto m = r->Build();
  ASSERT_FALSE(m);
  EXPECT_EQ(msgs(m.error()), (std::vector<std::string>{
                                 "icon game.hero is already provided by game",
                                 "icon source with prefix game. has no <id>@<size>x<scale>.png files",
                             }));
}

// An audit over a physics module with one used, one unused and one missing icon, a
// badly named file, and the editor's own uses.
class IconAudit : public ::testing::Test {
 protected:
  mod::AuditResult audit(const std::optional<std::vector<mod::IconUse>>& extra) {
    auto physics = std::make_shared<mod::testing::Fake>(mod::Info{.ID = "physics"});
    physics->reg = [](mod::Registry& r) {
      r.Icons(files({"physics.body@16x1.png", "physics.body@32x2.png", "physics.unused@16x1.png", "bad.png",
                     "cat.physics@16x1.png"}),
              "");
      r.Template(tmpl("Body", "physics.body", "Physics|2D"));
      r.Template(tmpl("Body Copy", "physics.body"));
      r.Template(tmpl("Joint", "physics.joint"));
      r.Icons(files({"nothing.txt"}), "physics.");
      return errs::Status{};
    };
    // The audit sees no engine icons, so the report holds only what this module and the
    // editor's uses bring.
    mod::Registry r(mod::testing::newTypes(), nullptr);
    r.useBuiltinIcons({});
    return mod::audit(r, extra, {physics});
  }
};

TEST_F(IconAudit, CollectsProblemsInsteadOfFailing) {
  auto res = audit(std::nullopt);
  ASSERT_FALSE(res.Err) << res.Err.Text();
  std::ostringstream out;
  EXPECT_EQ(res.Report.Write(out), 1);
  EXPECT_EQ(out.str(),
            "physics: template physics.joint uses icon physics.joint, which no icon source provides\n"
            "physics: icon physics.unused is not used by any component, template or editor view\n"
            "physics: icon file bad.png is not named <id>@<size>x<scale>.png\n"
            "physics: icon source with prefix physics. has no <id>@<size>x<scale>.png files\n");
}

TEST_F(IconAudit, TheEditorsUsesJoinTheReport) {
  std::vector<mod::IconUse> extra = {
      {"physics.unused", "editor", 24, "panel Physics | Debug"},
      {"editor.missing", "editor", 0, "toolbar"},
  };
  auto res = audit(extra);
  ASSERT_FALSE(res.Err) << res.Err.Text();
  std::ostringstream out;
  res.Report.Write(out);
  EXPECT_EQ(out.str(),
            "editor: toolbar uses icon editor.missing, which no icon source provides\n"
            "physics: template physics.joint uses icon physics.joint, which no icon source provides\n"
            "physics: icon file bad.png is not named <id>@<size>x<scale>.png\n"
            "physics: icon source with prefix physics. has no <id>@<size>x<scale>.png files\n");

  auto rows = res.Report.Rows();
  std::vector<std::string> got;
  for (const auto& r : rows) got.push_back(r.ID + " " + r.Owner + " " + std::to_string(r.Size) + " " + r.Status);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "cat.physics physics 16 ok",
                     "editor.missing editor 16 missing",
                     "physics.body physics 16 ok",
                     "physics.joint physics 16 missing",
                     "physics.unused physics 24 ok",
                 }));
  EXPECT_EQ(rows[2].UsedBy, (std::vector<std::string>{"template physics.body", "template physics.body copy"}));

  std::ostringstream json;
  ASSERT_TRUE(res.Report.WriteJSON(json));
  EXPECT_TRUE(json.str().starts_with(
            "[\n"
            "  {\n"
            "    \"id\": \"cat.physics\",\n"
            "    \"owner\": \"physics\",\n"
            "    \"size\": 16,\n"
            "    \"usedBy\": [\n"
            "      \"template menu Physics|2D\"\n"
            "    ],\n"
            "    \"status\": \"ok\"\n"
            "  },\n"))
      << json.str();
  EXPECT_TRUE(json.str().ends_with("    \"status\": \"ok\"\n  }\n]\n"));

  std::ostringstream md;
  res.Report.WriteMarkdown(md);
  EXPECT_EQ(md.str(),
            "# Icons\n"
            "\n"
            "Generated by `vorn icons list --out docs/icons.md` from the module registrations and the editor icon "
            "list; do not edit by hand.\n"
            "Sources are `<id>.svg` files in `engine/res/icons/src` and `modules/<id>/res/icons/src`; `make "
            "genicons` bakes them into the atlas.\n"
            "\n"
            "| Icon | Owner | Size | Used by | Status |\n"
            "|---|---|---|---|---|\n"
            "| `cat.physics` | physics | 16 | template menu Physics/2D | ok |\n"
            "| `editor.missing` | editor | 16 | toolbar | missing |\n"
            "| `physics.body` | physics | 16 | template physics.body; template physics.body copy | ok |\n"
            "| `physics.joint` | physics | 16 | template physics.joint | missing |\n"
            "| `physics.unused` | physics | 24 | panel Physics / Debug | ok |\n");
}

TEST(IconReport, EmptyReportsAndUnusedRows) {
  mod::IconReport rep;
  std::ostringstream out;
  EXPECT_EQ(rep.Write(out), 0);
  EXPECT_EQ(out.str(), "");
  rep.owners = {{"game.hero", "game"}};
  std::ostringstream json;
  ASSERT_TRUE(rep.WriteJSON(json));
  EXPECT_EQ(json.str(),
            "[\n  {\n    \"id\": \"game.hero\",\n    \"owner\": \"game\",\n    \"size\": 16,\n    \"usedBy\": null,\n"
            "    \"status\": \"unused\"\n  }\n]\n");
  std::ostringstream md;
  rep.WriteMarkdown(md);
  EXPECT_TRUE(md.str().ends_with("| `game.hero` | game | 16 | \xE2\x80\x94 | unused |\n"));
}

TEST(IconAuditRun, BuiltinIconsAreReportedUnusedOnlyWithAnEditorList) {
  auto run = [](std::optional<std::vector<mod::IconUse>> extra) {
    mod::Registry r(mod::testing::newTypes(), nullptr);
    r.useBuiltinIcons({"engine.play", "engine.stop"});
    auto res = mod::audit(r, extra, {});
    EXPECT_FALSE(res.Err) << res.Err.Text();
    return res.Report;
  };
  auto quiet = run(std::nullopt);
  EXPECT_TRUE(quiet.Problems.empty());
  EXPECT_EQ(quiet.owners.at("engine.play"), "engine");

  auto listed = run(std::vector<mod::IconUse>{{"engine.play", "editor", 16, "toolbar play"}});
  std::ostringstream out;
  listed.Write(out);
  EXPECT_EQ(out.str(), "engine: icon engine.stop is not used by any component, template or editor view\n");

  auto refused = mod::AuditUses(std::vector<mod::IconUse>{}, mod::testing::newTypes(), nullptr,
                                {fake("game"), fake("game")});
  EXPECT_EQ(refused.Err.Text(), "engine.module: module game is registered twice module=game");
  auto failed = mod::AuditUses(std::nullopt, mod::testing::newTypes(), nullptr, {fake("game", {"ghost"})});
  EXPECT_EQ(failed.Err.Msg(), "module game requires ghost, which is not registered");
}

}  // namespace
