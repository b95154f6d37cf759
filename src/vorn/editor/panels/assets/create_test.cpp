/*
 * Drives the panel's create actions from start to finish: a test picks an action by key, takes the
 * question it queued, submits typed answers, and then looks at the files, notices, selection and
 * navigation. The fixture runs real file and pipeline services on a project folder and puts small
 * recorders in place of navigation, import and the scene hooks. Refused answers are recognised by
 * the error notices added since a remembered count. The cases inside a test share one project, so
 * files made by an earlier case are still there for the later ones.
 */
#include <gtest/gtest.h>

#include "vorn/data/doc.hpp"
#include "vorn/data/test_types_test.hpp"
#include "vorn/editor/core/animedit/service.hpp"
#include "vorn/editor/core/assetfiles/files.hpp"
#include "vorn/editor/core/assetops/fixture_test.hpp"
#include "vorn/editor/core/services/installed.hpp"
#include "vorn/editor/panels/assets/assets.hpp"
#include "vorn/editor/panels/assets/internal.hpp"

namespace vorn::editor::panels::assets {
namespace {

namespace ctxns = vorn::editor::core::context;
namespace pl = vorn::asset::pipeline;

// Animation and data files imported as they are.
class createdFiles final : public pl::Importer {
 public:
  // The four extensions cover what the animation and data flows write. Registering this importer
  // lets the pipeline take those files in as assets, which the tests need in order to look up
  // their ids and compare them with the selection.
  vorn::asset::ImportSettings Defaults() const override { return {}; }
  std::vector<std::string> Extensions() const override { return {".vnanim", ".vnctrl", ".vndata", ".vntable"}; }
  std::string ID() const override { return "created"; }
  int64_t Version() const override { return 1; }
  // Hands the source bytes on unchanged as a single artifact, so no content can make the import
  // fail.
  errs::Result<std::shared_ptr<pl::Result>> Import(const pl::ImportContext& ctx) override {
    auto r = std::make_shared<pl::Result>();
    r->Kind = "data";
    r->Artifacts.push_back(pl::Produced{.Kind = r->Kind, .Name = "", .Data = ctx.Source});
    return r;
  }
};

// Scenes and prefabs written as an empty text, opened nowhere.
class sceneHooks final : public core::services::SceneFiles {
 public:
  // Has to be set before a scene or prefab action is submitted, because calling an empty
  // std::function throws. SetUp points it at the fixture's put.
  std::function<void(const std::string&)> write;
  errs::Status NewScene(std::string_view path) override {
    write(std::string(path));
    return {};
  }
  errs::Status NewPrefab(std::string_view path) override {
    write(std::string(path));
    return {};
  }
};

// Records the locations instead of opening anything, so a test can see what would have been opened
// last.
class opened final : public services::Navigation {
 public:
  std::vector<ctxns::Location> at;
  void Open(const ctxns::Location& loc) override { at.push_back(loc); }
};

// The panel made by make() holds raw pointers to these members, so it must not outlive the
// fixture; the tests keep it in a local variable.
class AssetCreation : public assetops_fixture::Project {
 protected:
  // The base SetUp comes first because the registry and project folder used here belong to it. The
  // importer and the extra folders are in place before reopen(), so the reopened project starts
  // with both.
  void SetUp() override {
    Project::SetUp();
    ASSERT_TRUE(reg_->Register(std::make_shared<createdFiles>()));
    for (const char* dir : {"scripts/enemies", "native/src"}) fs::create_directories(dir_ / dir);
    reopen();
    files_ = std::make_unique<core::assetfiles::Files>(&ed_);
    scenes_.write = [this](const std::string& p) { put(p, "scene version=1 {}\n"); };
  }
  // With everything false, the schema and import hook stay unset and their actions drop out. The
  // scene hooks live in the shared ed_ and are not cleared here, so a test that wants a panel
  // without them has to reset ed_.NewFiles itself.
  std::unique_ptr<Panel> make(bool everything) {
    Deps d;
    d.Files = files_.get();
    d.Pipeline = pipe_.get();
    d.Notices = &ed_;
    d.Nav = &nav_;
    if (everything) {
      d.Schema = schema_.get();
      d.ImportFile = [this](std::string_view folder) { imported.emplace_back(folder); };
      ed_.NewFiles = &scenes_;
    }
    auto p = std::make_unique<Panel>(std::move(d));
    p->refresh();
    return p;
  }
  // Runs the create action of the key for the folder the panel shows.
  void run(Panel& p, std::string_view key) {
    // The list is built anew on each call, as the panel does, so it reflects the services and data
    // types of that moment.
    for (auto& a : p.FileCreateActions())
      if (a.Key == key) {
        // A true status shows just that the flow started; its outcome appears after the question
        // is submitted. A failed assertion here leaves this helper, not the test that called it.
        ASSERT_TRUE(a.Run({}));
        return;
      }
    FAIL() << "no action " << key;
  }
  // The one queued question, confirmed with the texts.
  ctxns::Question confirm(std::vector<std::string> values) {
    // EXPECT is used because gtest's fatal assertions need a function that returns void. Submit
    // runs right here, so its files and notices are in place on return, and the question is handed
    // back for its title and fields to be checked.
    auto qs = ed_.TakeQuestions();
    EXPECT_EQ(qs.size(), 1u);
    if (qs.empty()) return {};
    qs[0].Submit(values);
    return qs[0];
  }
  // Takes the notice count from before the action, so errors left by earlier cases are not counted
  // again.
  std::vector<std::string> errors(size_t from) const {
    std::vector<std::string> out;
    for (size_t i = from; i < ed_.Notices().size(); ++i)
      if (ed_.Notices()[i].Level == ctxns::LevelError) out.push_back(ed_.Notices()[i].Text);
    return out;
  }

  std::shared_ptr<vorn::schema::Registry> schema_ = game::dataRegistry();
  std::unique_ptr<core::assetfiles::Files> files_;
  sceneHooks scenes_;
  opened nav_;
  std::vector<std::string> imported;
};

// Covers both places a name can fail: "2x" on its first character, "my-pkg" and "a b" further in.
TEST(AssetNames, PackageNamesAndTypeShortNames) {
  for (auto [name, ok] : {std::pair{"_util", true}, {"enemies2", true}, {"", false}, {"2x", false}, {"my-pkg", false},
                          {"a b", false}})
    EXPECT_EQ(ValidIdent(name), ok) << name;
  EXPECT_EQ(TypeShort("game.Enemy"), "Enemy");
  EXPECT_EQ(TypeShort("Plain"), "Plain");
}

TEST_F(AssetCreation, TheActionsInTheirOrderWithDataTypesAndHooks) {
  auto keys = [](Panel& p) {
    std::vector<std::string> out;
    for (const auto& a : p.FileCreateActions()) out.push_back(a.Key);
    return out;
  };
  auto all = make(true);
  // The fixed entries come first, then a data and a table entry for one type before the next type
  // begins.
  EXPECT_EQ(keys(*all), (std::vector<std::string>{"file.scene", "file.prefab", "file.script", "file.script_package",
                                                  "file.animation", "file.controller", "file.import",
                                                  "file.data.game.Enemy", "file.table.game.Enemy",
                                                  "file.data.game.Item", "file.table.game.Item"}));
  // Seven fixed entries take indexes 0 to 6, so 7 is the data entry of the first type and 8 its
  // table.
  EXPECT_EQ(all->FileCreateActions()[7].Name, "Data: Enemy (.vndata)\u2026");
  EXPECT_EQ(all->FileCreateActions()[8].Category, "Files");
  // make(true) set this pointer in the shared ed_; without the reset the second panel would still
  // offer scenes and prefabs.
  ed_.NewFiles = nullptr;
  auto bare = make(false);
  EXPECT_EQ(keys(*bare), (std::vector<std::string>{"file.script", "file.script_package", "file.animation",
                                                   "file.controller"}));
  // Source folders create into "assets".
  all->SetFolder("native/src");
  // Import is the simplest probe for the target folder, as its hook receives the folder directly
  // and no question has to be answered.
  run(*all, "file.import");
  EXPECT_EQ(imported, std::vector<std::string>{"assets"});
}

TEST_F(AssetCreation, TheNamePromptProposesAFreeNameAndChecksTheAnswer) {
  // With these two names taken, the first free proposal is "untitled 3". The scenes made below
  // have other names, so the proposal stays the same in every case.
  put("scenes/untitled.vnscene", "scene version=1 {}\n");
  put("scenes/untitled 2.vnscene", "scene version=1 {}\n");
  auto p = make(true);
  p->SetFolder("scenes");
  struct Case {
    const char* typed;
    const char* wantFile;  // empty: refused with the error
    const char* error;
  } cases[] = {
      {"  ", "", " is not a valid file name"},
      {".hidden", "", ".hidden is not a valid file name"},
      {"a/b", "", "a/b is not a valid file name"},
      {"a\\b", "", "a\\b is not a valid file name"},
      {"untitled", "", "scenes/untitled.vnscene already exists"},
      {" my level ", "scenes/my level.vnscene", nullptr},
      {"boss.vnscene", "scenes/boss.vnscene", nullptr},
  };
  // A refused answer ends its flow, so each case starts the action again and gets a fresh
  // question.
  for (const auto& c : cases) {
    const size_t before = ed_.Notices().size();
    run(*p, "file.scene");
    // Taken by hand rather than through confirm(), so the proposed values and buttons are checked
    // before the answer is submitted.
    auto qs = ed_.TakeQuestions();
    ASSERT_EQ(qs.size(), 1u);
    EXPECT_EQ(qs[0].Title, "New scene");
    EXPECT_EQ(qs[0].Values, std::vector<std::string>{"untitled 3"});
    EXPECT_EQ(qs[0].Buttons, (std::vector<std::string>{"Create", "Cancel"}));
    qs[0].Submit({c.typed});
    if (c.error != nullptr) {
      const auto e = errors(before);
      ASSERT_EQ(e.size(), 1u) << c.typed;
      // Compares the end of the text, which leaves room for anything before it. For the blank
      // answer the name is trimmed to nothing, so the expected ending begins with the space that
      // follows it.
      EXPECT_TRUE(e[0].ends_with(c.error)) << e[0];
    } else {
      EXPECT_TRUE(errors(before).empty()) << c.typed;
      EXPECT_TRUE(exists(c.wantFile)) << c.wantFile;
    }
  }
  EXPECT_FALSE(exists("scenes/boss.vnscene.vnscene")) << "a typed extension is kept once";
}

TEST_F(AssetCreation, AClipAControllerAndDataFilesAreWrittenSelectedOpenedAndUndoable) {
  auto p = make(true);
  p->SetFolder("assets");
  // A search that matches none of the new files, so each creation starts with a filter that would
  // hide its result.
  p->SetSearch("zzz");
  struct Case {
    const char* key;
    const char* title;
    const char* path;
  } cases[] = {
      {"file.animation", "New animation clip", "assets/untitled.vnanim"},
      {"file.controller", "New animation controller", "assets/untitled.vnctrl"},
      {"file.data.game.Enemy", "New Enemy data", "assets/untitled.vndata"},
      {"file.table.game.Item", "New Item table", "assets/untitled.vntable"},
  };
  for (const auto& c : cases) {
    run(*p, c.key);
    EXPECT_EQ(confirm({"untitled"}).Title, c.title);
    ASSERT_TRUE(exists(c.path)) << c.path << ": " << lastNotice();
    // The id comes from the pipeline, so a non-zero one shows that the file was taken in as an
    // asset and not merely written to disk.
    const AssetID made = id(c.path);
    ASSERT_FALSE(made.IsZero()) << c.path;
    EXPECT_EQ(p->Selection(), std::vector<AssetID>{made}) << c.path;
    EXPECT_EQ(p->Folder(), "assets");
    ASSERT_FALSE(nav_.at.empty());
    EXPECT_EQ(nav_.at.back().Path, c.path);
    EXPECT_EQ(nav_.at.back().Target, ctxns::TargetAsset);
    // Creating a file clears the search, so it is set again for the next case.
    p->SetSearch("zzz");
  }
  // The clip is compared byte for byte with its template. The data files are parsed back instead,
  // which checks their type without tying the test to the layout of the text.
  EXPECT_EQ(read("assets/untitled.vnanim"), core::animedit::NewClipText());
  auto doc = data::ParseDoc(read("assets/untitled.vndata"), "x");
  ASSERT_TRUE(doc) << doc.error().Text();
  EXPECT_EQ(doc->Type, "game.Enemy");
  auto table = data::ParseTable(read("assets/untitled.vntable"), "x");
  ASSERT_TRUE(table) << table.error().Text();
  EXPECT_EQ(table->Type, "game.Item");
  EXPECT_TRUE(table->Rows.empty());
  // Recorded in the asset undo log: undo deletes the newest again.
  ASSERT_TRUE(files_->Undo());
  // The table was the last case made, so a single undo removes it.
  EXPECT_FALSE(exists("assets/untitled.vntable"));
}

// Runs both script flows from inside and outside the scripts tree. The order matters at the end:
// "items" is first created with Sword, and asking for it again with Axe must then be refused. The
// expected paths also show the file name derived from the script name, "MainMenu" becoming
// "main_menu.vns".
TEST_F(AssetCreation, ScriptsGoIntoTheirPackageFolder) {
  auto p = make(true);
  struct Case {
    const char* folder;
    const char* key;
    std::vector<std::string> typed;
    const char* wantFile;  // empty: refused
    const char* error;
  } cases[] = {
      {"scripts/enemies", "file.script", {"Orc"}, "scripts/enemies/orc.vns", nullptr},
      {"assets", "file.script", {"ui", "MainMenu"}, "scripts/ui/main_menu.vns", nullptr},
      {"assets", "file.script", {"2d", "MainMenu"}, "", "2d is not a valid package name"},
      {"scripts/enemies", "file.script", {"Bad Name"}, "", "Bad Name is not a valid script name"},
      {"scripts/enemies", "file.script_package", {"bosses", "Dragon"}, "scripts/enemies/bosses/dragon.vns", nullptr},
      {"assets", "file.script_package", {"items", "Sword"}, "scripts/items/sword.vns", nullptr},
      {"assets", "file.script_package", {"items", "Axe"}, "", "scripts/items already exists"},
  };
  for (const auto& c : cases) {
    // Set for every case, because a successful creation moves the panel to the folder of the new
    // script.
    p->SetFolder(c.folder);
    const size_t before = ed_.Notices().size();
    run(*p, c.key);
    const ctxns::Question q = confirm(c.typed);
    // One field inside a package and two elsewhere, which shows that the folder picked the right
    // form of the question.
    EXPECT_EQ(q.Fields.size(), c.typed.size()) << c.folder << " " << c.key;
    if (c.error != nullptr) {
      const auto e = errors(before);
      ASSERT_EQ(e.size(), 1u) << c.folder << " " << c.key;
      EXPECT_TRUE(e[0].ends_with(c.error)) << e[0];
      continue;
    }
    // The streamed part is evaluated just when the expectation fails, and then there is at least
    // one error to index.
    EXPECT_TRUE(errors(before).empty()) << errors(before)[0];
    ASSERT_TRUE(exists(c.wantFile)) << c.wantFile;
    EXPECT_EQ(p->Selection(), std::vector<AssetID>{id(c.wantFile)}) << c.wantFile;
  }
  // "Bad Name" would become this file under the naming seen above, so its absence shows that the
  // refusal came before any write.
  EXPECT_FALSE(exists("scripts/enemies/bad_name.vns"));
  // The file name is lower case, but the script declared inside keeps the name as typed.
  EXPECT_NE(read("scripts/enemies/orc.vns").find("script Orc {"), std::string::npos);
}

}  // namespace
}  // namespace vorn::editor::panels::assets
