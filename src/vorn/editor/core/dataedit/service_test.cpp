/*
 * Runs the data asset service against a temporary project with real files and an import pipeline,
 * and checks what it caches, asks, refuses and writes. A small importer passes data and table
 * files through unchanged, and a fake source hands the same file text to the data library while
 * counting reads. The tests write a file, raise the asset revision or reopen the project to make
 * the change visible, then call the service and look at documents, notices and queued questions.
 * Answers are given by calling the question's callback with a button index. The live tuning tests
 * add two assets that inherit from a third.
 */
#include "vorn/editor/core/dataedit/service.hpp"

#include <gtest/gtest.h>

#include "vorn/asset/builtin.hpp"
#include "vorn/asset/resolver.hpp"
#include "vorn/data/doc.hpp"
#include "vorn/data/library.hpp"
#include "vorn/data/test_types_test.hpp"
#include "vorn/editor/core/assetops/fixture_test.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace dataedit_service_test {

namespace dataedit = vorn::editor::core::dataedit;
namespace pl = vorn::asset::pipeline;
namespace errs = vorn::core::errs;
namespace schema = vorn::schema;
namespace document = vorn::editor::core::document;
using vorn::core::ids::AssetID;

// Data records and tables imported as they are.
class DataImporter : public pl::Importer {
 public:
  vorn::asset::ImportSettings Defaults() const override { return {}; }
  std::vector<std::string> Extensions() const override { return {".vndata", ".vntable"}; }
  std::string ID() const override { return "data"; }
  int64_t Version() const override { return 1; }
  errs::Result<std::shared_ptr<pl::Result>> Import(const pl::ImportContext& ctx) override {
    auto r = std::make_shared<pl::Result>();
    // The kind follows the path's extension, so anything that is not a table counts as data.
    r->Kind = ctx.Path.ends_with(".vntable") ? "table" : "data";
    const std::string text(ctx.Source.begin(), ctx.Source.end());
    // The base asset is recorded as a dependency of the data asset that inherits from it. Text
    // that does not parse, or names no base, adds nothing, and the import still succeeds with the
    // bytes as they are.
    if (auto d = vorn::data::ParseDoc(text, ctx.Path); d && !d->Base.IsZero()) r->Deps.push_back(d->Base);
    r->Artifacts.push_back(pl::Produced{.Kind = r->Kind, .Name = "", .Data = ctx.Source});
    return r;
  }
};

// The loader's imported artifacts, read here from the source files, counting the reads.
class Artifacts final : public vorn::asset::DataSource {
 public:
  // Returns the source text of an asset when its path has the given extension, and an empty string
  // otherwise. It must be set before the first read, since calling an empty std::function throws.
  std::function<std::string(AssetID, std::string_view)> read;
  int reads = 0;
  // The extension makes the two lookups exclusive: asking for the data of a table's ID gives null,
  // and so does asking for the table of a data asset.
  vorn::asset::Blob Data(const AssetID& id) override { return blob(id, ".vndata"); }
  vorn::asset::Blob Table(const AssetID& id) override { return blob(id, ".vntable"); }

 private:
  vorn::asset::Blob blob(const AssetID& id, std::string_view ext) {
    // Counted before the lookup, so a request that finds nothing counts too. The type name test
    // relies on this when it asks for a text file.
    ++reads;
    std::string s = read(id, ext);
    if (s.empty()) return nullptr;
    return std::make_shared<const vorn::vfs::Bytes>(s.begin(), s.end());
  }
};

// The test data types with hp and speed of game.Enemy tunable during Play.
std::shared_ptr<vorn::scene::Types> LiveTypes() {
  auto r = schema::NewRegistry();
  EXPECT_TRUE(schema::RegisterEnum<game::Tier>(*r, "game.Tier", {{"Common", 0}, {"Rare", 1}}));
  auto e = schema::RegisterData<game::Enemy>(*r);
  EXPECT_TRUE(e) << e.error().Text();
  EXPECT_TRUE(schema::RegisterData<game::Item>(*r));
  // The flag is set through the descriptors of the registered type while the registry is still
  // open; Freeze comes last.
  for (auto& f : (*e)->Fields)
    if (f.Name == "hp" || f.Name == "speed") f.Flags |= schema::FlagLiveTune;
  EXPECT_TRUE(r->Freeze());
  return vorn::scene::NewTypes(r);
}

constexpr const char* kGoblin = "assets/data/goblin.vndata";
constexpr const char* kItems = "assets/data/items.vntable";

// Builds the text of a game.Enemy asset. Record("hp=40") has no base, and the base attribute
// appears in the header when a non-zero ID is passed. Tests compare whole files with this text, so
// its spacing matters.
std::string Record(std::string_view body, AssetID base = {}) {
  std::string s = "data version=1 type=\"game.Enemy\"";
  if (!base.IsZero()) s += " base=asset(\"" + base.String() + "\")";
  return s + " {\n  " + std::string(body) + "\n}\n";
}
// The rows are inserted as given, so the caller supplies the indentation and the final newline of
// the last row.
std::string Rows(std::string_view rows) {
  return "table version=1 type=\"game.Item\" {\n" + std::string(rows) + "}\n";
}

class DataService : public assetops_fixture::Project {
 protected:
  void SetUp() override {
    Project::SetUp();
    // The importer has to be registered and both files written before reopen, so that the project
    // picks the files up as assets and id() can name them.
    ASSERT_TRUE(reg_->Register(std::make_shared<DataImporter>()));
    put(kGoblin, Record("hp=40"));
    put(kItems, Rows("  row \"sword\" {\n    price=10\n  }\n"));
    reopen();
    ed_.Types = LiveTypes();
    // The pipeline is looked up through the fixture at each call, not captured here, so the source
    // follows a later reopen. Files are read straight from disk, so a changed file is seen without
    // an import.
    src.read = [this](AssetID id, std::string_view ext) -> std::string {
      auto [path, ok] = pipe_->PathOf(id);
      return ok && path.ends_with(ext) ? read(path) : std::string();
    };
    svc = std::make_unique<dataedit::Service>(&ed_);
    svc->Source = [this] { return &src; };
    // The descriptors belong to the registry inside ed_.Types. They are fetched once and stay
    // usable as long as those types are kept.
    hp = ed_.Types->Schema()->ByName("game.Enemy")->Field("hp");
    price = ed_.Types->Schema()->ByName("game.Item")->Field("price");
  }
  void TearDown() override {
    // The service holds a pointer to the editor and is bound to its open asset documents, so it
    // goes before the base fixture takes the project down.
    svc.reset();
    Project::TearDown();
  }
  // An asset batch was applied: cached documents are compared with their files again.
  void batch() { ++ed_.AssetRev; }
  // Asks the service each time instead of keeping the pointer, because that request is what
  // compares the file after a batch. A failure is reported and gives null.
  dataedit::Doc* goblin() {
    auto d = svc->Doc(id(kGoblin));
    EXPECT_TRUE(d) << d.error().Text();
    return d ? *d : nullptr;
  }
  dataedit::Table* items() {
    auto t = svc->Table(id(kItems));
    EXPECT_TRUE(t) << t.error().Text();
    return t ? *t : nullptr;
  }
  // Opens the editor's own document for the asset, the object whose Binding the service fills in.
  document::AssetDocument* openAsset(const char* path, const char* kind) {
    auto d = docs_->AcquireAsset({.Asset = id(path), .Path = path, .Kind = kind});
    EXPECT_TRUE(d) << d.error().Text();
    return d ? *d : nullptr;
  }
  // Collects the texts of one level in the order of the notices, so a test can check both the
  // wording and how often a warning was given.
  std::vector<std::string> noticesAt(vorn::editor::core::context::Level l) const {
    std::vector<std::string> out;
    for (const auto& n : ed_.Notices())
      if (n.Level == l) out.push_back(n.Text);
    return out;
  }
  static schema::Value Int(int64_t v) { return schema::Value{.Kind = schema::Kind::Int32, .I = v}; }

  // Declared before the service because the service's Source returns its address.
  Artifacts src;
  std::unique_ptr<dataedit::Service> svc;
  const schema::FieldDescriptor* hp = nullptr;
  const schema::FieldDescriptor* price = nullptr;
};

TEST_F(DataService, ReadsTheFileOncePerAssetRevisionAndBindsTheOpenAssetDocument) {
  // The asset document is opened before the service has read the file, so binding has to happen
  // when the data document is created.
  document::AssetDocument* open = openAsset(kGoblin, "data");
  dataedit::Doc* d = goblin();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Path, kGoblin);
  EXPECT_EQ(d->Value(*hp).I, 40);
  // Within one asset revision the file is not read again, even when it changed.
  put(kGoblin, Record("hp=41"));
  EXPECT_EQ(goblin(), d);
  // The document remembers the bytes it was read from, which is hp=40 although the file now says
  // 41.
  EXPECT_EQ(d->Disk, Record("hp=40"));

  // The editor's generic document actions reach the cached document.
  ASSERT_TRUE(open->Binding.Dirty);
  EXPECT_FALSE(open->Binding.Dirty());
  ASSERT_TRUE(d->Set(*hp, true, Int(7)));
  EXPECT_TRUE(open->Binding.Dirty());
  EXPECT_EQ(open->Binding.PreviewSource(), d->Bytes());
  EXPECT_EQ(open->Binding.PreviewRevision(), d->Edits());
  ASSERT_TRUE(open->Binding.Undo());
  EXPECT_EQ(d->Value(*hp).I, 40);
  ASSERT_TRUE(open->Binding.Redo());
  EXPECT_EQ(d->Value(*hp).I, 7);
  // Discarding drops the copy: the next request reads the file.
  open->Binding.Discard();
  // Discarding also takes the callbacks away, so the open document can no longer reach the dropped
  // copy.
  EXPECT_FALSE(bool(open->Binding.Save));
  EXPECT_EQ(svc->CachedDoc(id(kGoblin)), nullptr);
  // The new copy reads 41, the content written earlier in this test that the cached one had
  // ignored.
  EXPECT_EQ(goblin()->Value(*hp).I, 41);
}

TEST_F(DataService, AnOutsideChangeReplacesACleanDocumentAndWarnsOncePerContentOverADirtyOne) {
  using vorn::editor::core::context::LevelWarning;
  dataedit::Doc* d = goblin();
  ASSERT_TRUE(d->Set(*hp, true, Int(5)));
  // Set and Undo leave the document clean but with a redo step. That step later shows whether the
  // document was replaced or merely updated.
  ASSERT_TRUE(d->Undo());
  ASSERT_TRUE(d->CanRedo());
  put(kGoblin, Record("hp=50"));
  batch();
  dataedit::Doc* fresh = goblin();
  EXPECT_EQ(fresh->Value(*hp).I, 50);
  EXPECT_FALSE(fresh->CanRedo());  // a new document, its history gone
  EXPECT_TRUE(noticesAt(LevelWarning).empty());

  // From here on the document has unsaved edits, so an outside change must not replace it.
  ASSERT_TRUE(fresh->Set(*hp, true, Int(6)));
  const std::string warning = std::string(kGoblin) +
                              " changed on disk while it has unsaved changes. Resolve the conflict before saving, or "
                              "Revert to load the disk version.";
  // {outside content, warnings after reading it}
  const std::vector<std::pair<std::string, size_t>> steps = {
      {Record("hp=60"), 1}, {Record("hp=60"), 1}, {Record("hp=61"), 2}, {Record("hp=50"), 2}};
  // Traced: 60 warns, the same 60 again stays silent, 61 is new content and brings the second
  // warning. The last step puts back hp=50, the bytes this document was opened from, so there is
  // no conflict to report and the count stays at 2.
  for (const auto& [content, warnings] : steps) {
    put(kGoblin, content);
    batch();
    // The same pointer and the value 6 show that the edits survive each outside change.
    EXPECT_EQ(goblin(), fresh) << content;
    EXPECT_EQ(fresh->Value(*hp).I, 6);
    EXPECT_EQ(noticesAt(LevelWarning), std::vector<std::string>(warnings, warning)) << content;
  }
  // The save guard still sees the difference from the bytes it last read.
  EXPECT_EQ(fresh->Disk, Record("hp=50"));
}

TEST_F(DataService, SavingOverAnOutsideChangeAsksAndKeepMineThenWritesTheLocalVersion) {
  struct Case {
    const char* name;
    bool deleted;
    int answer;
  };
  for (const Case& c : {Case{"changed, keep mine", false, 1}, Case{"deleted, keep mine", true, 1},
                        Case{"changed, reload", false, 0}, Case{"changed, cancel", false, 2}}) {
    SCOPED_TRACE(c.name);
    // Drops the copy left by the previous case, so the file written next is read again without a
    // new asset revision.
    svc->RevertDoc(id(kGoblin));
    put(kGoblin, Record("hp=40"));
    dataedit::Doc* d = goblin();
    ASSERT_TRUE(d->Set(*hp, true, Int(9)));
    if (c.deleted)
      std::filesystem::remove(dir_ / kGoblin);
    else
      put(kGoblin, Record("hp=70"));
    // A deleted file is compared as empty content, which differs from the bytes read earlier and
    // so counts as an outside change.
    const std::string outside = c.deleted ? "" : Record("hp=70");

    // The save does not wait for an answer. It fails at once, leaves the file alone and queues a
    // question that is answered below.
    auto st = svc->SaveDoc(*d);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), "editor.document: source changed on disk; resolve the conflict before saving");
    EXPECT_EQ(exists(kGoblin) ? read(kGoblin) : "", outside);
    auto qs = ed_.TakeQuestions();
    ASSERT_EQ(qs.size(), 1u);
    EXPECT_EQ(qs[0].Title, "File changed on disk");
    EXPECT_EQ(qs[0].Buttons, (std::vector<std::string>{"Reload", "Keep mine", "Cancel"}));
    // The answer is the index of the button: 0 reloads, 1 keeps the edits, 2 cancels.
    qs[0].Then(c.answer);
    if (c.answer == 1) EXPECT_EQ(lastNotice(), "Your edits are kept in the document. Save to apply them.");
    if (c.answer == 0) {
      EXPECT_EQ(svc->CachedDoc(id(kGoblin)), nullptr);
      continue;
    }
    // Keep mine and cancel both leave the very same document in place. They differ in the next
    // save: after keep mine it writes, after cancel it is refused and asks again.
    EXPECT_EQ(svc->CachedDoc(id(kGoblin)), d);
    auto again = svc->SaveDoc(*d);
    if (c.answer == 2) {
      EXPECT_FALSE(again);
      EXPECT_EQ(ed_.TakeQuestions().size(), 1u);
      continue;
    }
    ASSERT_TRUE(again) << again.error().Text();
    EXPECT_EQ(read(kGoblin), d->Bytes());
    EXPECT_FALSE(d->Dirty());
    EXPECT_EQ(d->Disk, d->Bytes());
    // The save reimported the asset and set the document current: nothing is read back.
    EXPECT_EQ(d->Rev, ed_.AssetRev);
  }
}

TEST_F(DataService, RefusesToSaveDuringPlayAndWithoutAPipeline) {
  dataedit::Doc* d = goblin();
  dataedit::Table* t = items();
  put("scenes/main.vnscene", std::string(edit_fixture::kScene));
  auto scene = docs_->Open("scenes/main.vnscene");
  ASSERT_TRUE(scene) << scene.error().Text();
  // The scene is released into a shared pointer, because the play copy and the test share it while
  // Play runs.
  std::shared_ptr<vorn::scene::Scene> running(stage::LoadKept(edit_fixture::kScene).Scene.release());
  docs_->SetPlay((*scene)->PlayCopy(running), nullptr);
  ASSERT_TRUE(svc->InPlay());
  // Neither document was edited, yet both saves are refused: the refusal does not depend on there
  // being unsaved changes.
  for (auto st : {svc->SaveDoc(*d), svc->SaveTable(*t)}) {
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), "editor.command: data assets are saved after Play");
  }
  // Play has to end first, so that the next refusal can come from the absent pipeline.
  docs_->ClearPlay();

  ed_.Sources = nullptr;
  for (auto st : {svc->SaveDoc(*d), svc->SaveTable(*t)}) {
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), "editor.document: the asset pipeline is not available");
  }
  // This ID is in no project, but the error names the pipeline: that check comes before the asset
  // is looked up.
  auto none = svc->Doc(AssetID{7, 7});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "editor.document: the asset pipeline is not available");
  ed_.Sources = pipe_.get();
  // The message shows the first eight hex digits of the ID's high half, here 12345678 out of
  // 1234567890abcdef.
  auto unknown = svc->Doc(AssetID{0x1234567890abcdefull, 7});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Text(), "editor.document: asset 12345678 is not in the project");
  svc->Source = [] { return nullptr; };
  // The cached copy is dropped so that the next request has to open the document and needs the
  // source.
  svc->RevertDoc(id(kGoblin));
  auto unmounted = svc->Doc(id(kGoblin));
  ASSERT_FALSE(unmounted);
  EXPECT_EQ(unmounted.error().Text(), "asset.not_mounted: data assets need a mounted asset loader");
}

TEST_F(DataService, TablesGoThroughTheCSVFileBesideThem) {
  dataedit::Table* t = items();
  ASSERT_NE(t, nullptr);
  // A named variable because the row list is passed as a span, which needs an address to point at.
  const size_t first = 0;
  ASSERT_TRUE(t->Set(std::span(&first, 1), *price, true, Int(12)));
  auto [out, err] = svc->ExportCSV(*t);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(out, "assets/data/items.csv");
  const std::string exported = read("assets/data/items.csv");
  EXPECT_NE(exported.find("12"), std::string::npos) << exported;  // unsaved edits included

  // A malformed file is refused with its place and changes nothing.
  put("assets/data/items.csv", "id,label,price\n\"sword,x,3\n");
  const std::string before = t->Bytes();
  auto [in, bad] = svc->ImportCSV(*t);
  // The path is returned along with the error, so a caller can tell which file was refused.
  EXPECT_EQ(in, "assets/data/items.csv");
  ASSERT_TRUE(bad);
  EXPECT_NE(bad.Text().find("line 2, column 1"), std::string::npos) << bad.Text();
  EXPECT_EQ(t->Bytes(), before);

  put("assets/data/items.csv", exported);
  // Undo takes the price back from 12 to 10. Without it the import would find 12 already there and
  // the check below would prove nothing.
  ASSERT_TRUE(t->Undo());
  auto [back, err2] = svc->ImportCSV(*t);
  ASSERT_FALSE(err2) << err2.Text();
  EXPECT_EQ(t->Value(0, *price).I, 12);
  // The import changes the document, not the table file; the file gets the new rows with this
  // save.
  ASSERT_TRUE(svc->SaveTable(*t));
  EXPECT_EQ(read(kItems), t->Bytes());

  std::filesystem::remove(dir_ / "assets/data/items.csv");
  auto [gone, missing] = svc->ImportCSV(*t);
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing.Text().starts_with("editor.document: cannot read assets/data/items.csv")) << missing.Text();
}

TEST(DataServiceCSV, PathReplacesTheExtensionOfTheFileName) {
  // A dot in a directory name is no extension, so data.v2/enemies gets .csv appended, and of
  // several extensions just the last one is replaced.
  const std::pair<const char*, const char*> cases[] = {
      {"data/enemies.vntable", "data/enemies.csv"},
      {"data/enemies", "data/enemies.csv"},
      {"data.v2/enemies", "data.v2/enemies.csv"},
      {"data/enemies.old.vntable", "data/enemies.old.csv"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(dataedit::CSVPath(in), want) << in;
}

TEST_F(DataService, TypeNamesAreCachedPerAssetRevision) {
  put("assets/notes.txt", "plain");
  // The text file has to become a known asset before id() can name it. Its type is then asked for
  // and not found.
  reopen();
  const std::vector<std::tuple<const char*, std::string, bool>> cases = {
      {kGoblin, "game.Enemy", true}, {kItems, "game.Item", true}, {"assets/notes.txt", "", false}};
  for (const auto& [path, type, found] : cases) EXPECT_EQ(svc->TypeOf(id(path)), std::pair(type, found)) << path;
  const int reads = src.reads;
  // The second round must add no reads, not even for the text file: "has no type" is remembered
  // like a type name.
  for (const auto& [path, type, found] : cases) EXPECT_EQ(svc->TypeOf(id(path)), std::pair(type, found)) << path;
  EXPECT_EQ(src.reads, reads);
  batch();
  EXPECT_FALSE(svc->TypeOf(id("assets/notes.txt")).second);
  // After the revision moved, asking for the text file alone reads again, so the remembered misses
  // were dropped as well.
  EXPECT_GT(src.reads, reads);
}

TEST_F(DataService, InspectedForgetsDeletedAssetsButKeepsBuiltins) {
  // Taken while the file exists, because the ID is used again after the asset is gone.
  const AssetID goblinID = id(kGoblin);
  svc->Inspect(goblinID);
  EXPECT_EQ(svc->Inspected(), goblinID);
  // A builtin ID has no project file, so it must not be mistaken for a deleted asset.
  const AssetID builtin{vorn::asset::BuiltinHigh, 3};
  svc->Inspect(builtin);
  EXPECT_EQ(svc->Inspected(), builtin);
  svc->Inspect(goblinID);
  std::filesystem::remove(dir_ / kGoblin);
  reopen();
  EXPECT_EQ(svc->Inspected(), AssetID{});
  svc->Inspect(goblinID);
  EXPECT_EQ(svc->Inspected(), AssetID{});  // zeroed on reading, not only once
  svc->Clear();
  // A project asset is labelled by its file name without the extension, and an unknown ID by the
  // first eight hex digits of its high half.
  EXPECT_EQ(svc->AssetLabel(id(kItems)), "items");
  EXPECT_EQ(svc->AssetLabel(AssetID{0xabcdef0123456789ull, 1}), "abcdef01");
}

// Goblin (hp 40) is the base of orc, which inherits hp, and of troll, which sets it.
class LiveTuning : public DataService {
 protected:
  void SetUp() override {
    // The base setup comes first: it imports the goblin, whose ID is written into the two heirs
    // below.
    DataService::SetUp();
    put("assets/data/orc.vndata", Record("xp=3", id(kGoblin)));
    put("assets/data/troll.vndata", Record("hp=80", id(kGoblin)));
    reopen();
    svc->OnLive = [this] { ++lives; };
  }
  // Reads hp through its descriptor from the record the running game uses, not from the editor
  // document, so it shows live changes before anything is saved.
  int64_t liveHp(const char* path) {
    auto r = svc->LiveRecord(id(path));
    EXPECT_TRUE(r) << r.error().Text();
    schema::Value v;
    if (r) hp->Get((*r)->Ptr.get(), v);
    return v.I;
  }
  // Ends the Play and takes the one question out of the queue, so a later check of the queue
  // starts empty. Without a question it returns an empty one after the failed expectation.
  vorn::editor::core::context::Question stop() {
    svc->PlayStopped();
    auto qs = ed_.TakeQuestions();
    EXPECT_EQ(qs.size(), 1u);
    return qs.empty() ? vorn::editor::core::context::Question{} : std::move(qs[0]);
  }
  int lives = 0;
};

TEST_F(LiveTuning, ReachesTheRecordAndItsHeirsAndDiscardPutsTheValuesFromBeforePlayBack) {
  // Three changes of one field in a row, which must be remembered as one, holding the value from
  // before the first.
  for (int v : {50, 60, 70}) ASSERT_TRUE(svc->LiveSet(id(kGoblin), *hp, Int(v)));
  EXPECT_EQ(lives, 3);
  EXPECT_EQ(liveHp(kGoblin), 70);
  EXPECT_EQ(liveHp("assets/data/orc.vndata"), 70);
  EXPECT_EQ(liveHp("assets/data/troll.vndata"), 80);  // it sets hp itself
  EXPECT_EQ(svc->LiveChanges(), 2u);                   // goblin and orc, once each

  auto q = stop();
  EXPECT_EQ(q.Title, "Live data changes");
  // The count leaves the orc out although its record changed too, since that value is merely
  // inherited: LiveChanges is 2, the question says 1.
  EXPECT_EQ(q.Message, "1 field(s) in 1 data asset(s) were tuned during Play. Keep them in the assets?");
  EXPECT_EQ(q.Buttons, (std::vector<std::string>{"Keep", "Discard"}));
  EXPECT_EQ(svc->LiveChanges(), 0u);  // the next Play starts afresh
  // Discard brings back 40, the value from before Play, not 60, the one before the last change.
  q.Then(1);
  EXPECT_EQ(liveHp(kGoblin), 40);
  EXPECT_EQ(liveHp("assets/data/orc.vndata"), 40);
  EXPECT_EQ(read(kGoblin), Record("hp=40"));

  // Nothing tuned: nothing asked.
  svc->PlayStopped();
  EXPECT_TRUE(ed_.TakeQuestions().empty());
}

TEST_F(LiveTuning, KeepWritesOnlyTheTunedAssetsAndAValueEqualToTheBaseRemovesTheOwnOne) {
  // The orc's text is captured first, to prove later that keeping a change of its base does not
  // write the heir.
  const std::string orc = read("assets/data/orc.vndata");
  const schema::FieldDescriptor* speed = ed_.Types->Schema()->ByName("game.Enemy")->Field("speed");
  ASSERT_TRUE(svc->LiveSet(id(kGoblin), *speed, schema::Value{.Kind = schema::Kind::Float32, .F = 2.5}));
  // The troll's own 80 is tuned to 40, the same value the goblin has, which sets up the case of an
  // own value that is no longer needed.
  ASSERT_TRUE(svc->LiveSet(id("assets/data/troll.vndata"), *hp, Int(40)));
  auto q = stop();
  EXPECT_EQ(q.Message, "2 field(s) in 2 data asset(s) were tuned during Play. Keep them in the assets?");
  q.Then(0);
  // The orc inherits the speed: its file stays as it was.
  EXPECT_EQ(read("assets/data/orc.vndata"), orc);
  dataedit::Doc* g = goblin();
  EXPECT_EQ(g->Value(*speed).F, 2.5);
  EXPECT_FALSE(g->Dirty());
  EXPECT_TRUE(g->CanUndo());  // an ordinary, undoable step
  EXPECT_NE(read(kGoblin).find("speed=2.5"), std::string::npos) << read(kGoblin);
  // The troll's 40 is what it inherits from the goblin: its own value goes.
  EXPECT_EQ(read("assets/data/troll.vndata").find("hp="), std::string::npos) << read("assets/data/troll.vndata");
  EXPECT_EQ(lastNotice(), "Kept the live changes in assets/data/troll.vndata");
  // Before the question was answered every record was put back first.
  EXPECT_EQ(liveHp("assets/data/troll.vndata"), 80);
}

TEST_F(LiveTuning, RefusesFieldsThatAreNotLiveAndValuesTheFieldRefuses) {
  const schema::FieldDescriptor* xp = ed_.Types->Schema()->ByName("game.Enemy")->Field("xp");
  // The value has the kind Int64 and fits the field's number type; the refusal comes from the
  // missing live flag, which LiveTypes gives to hp and speed.
  auto st = svc->LiveSet(id(kGoblin), *xp, schema::Value{.Kind = schema::Kind::Int64, .I = 1});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "editor.command: xp is not a live field, change it after Play");
  // A refused change must not call OnLive.
  EXPECT_EQ(lives, 0);
  svc->Source = [] { return nullptr; };
  auto none = svc->LiveSet(id(kGoblin), *hp, Int(1));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "asset.not_mounted: data assets need a mounted asset loader");
}

}  // namespace dataedit_service_test
