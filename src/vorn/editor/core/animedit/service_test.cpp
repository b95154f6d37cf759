#include "vorn/editor/core/animedit/service.hpp"

#include <gtest/gtest.h>

#include <map>

#include "vorn/core/check/check.hpp"
#include "vorn/core/stats/metrics.hpp"
#include "vorn/editor/core/animedit/registry.hpp"
#include "vorn/editor/core/assetops/fixture_test.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/schema/registry.hpp"

namespace animedit_service_test {

namespace ae = vorn::editor::core::animedit;
namespace errs = vorn::core::errs;
namespace document = vorn::editor::core::document;
using vorn::core::ids::NodeID;

// Files held in memory, counting writes; a write can be made to fail after it landed.
class MemFiles final : public ae::Files {
 public:
  std::map<std::string, std::string, std::less<>> files;
  int writes = 0;
  bool staleNext = false;
  errs::Result<std::string> Read(std::string_view rel) override {
    auto it = files.find(rel);
    if (it == files.end()) return std::unexpected(errs::New("vfs.not_found", "no " + std::string(rel)));
    return it->second;
  }
  errs::Status Write(std::string_view rel, std::string_view data) override {
    ++writes;
    files[std::string(rel)] = std::string(data);
    if (staleNext) {
      staleNext = false;
      return std::unexpected(errs::Wrap("editor.anim_stale", std::string(rel) + " was written, but its re-import failed",
                                        errs::Plain("importer refused")));
    }
    return {};
  }
};

constexpr const char* kClip = "assets/walk.vnanim";
const NodeID kPlayer = *vorn::core::ids::ParseNodeID("11111111111111111111111111111111");

// Position from (0, 0) to (10, 0) and the sprite's alpha from 0 to 1 over one second,
// with tracks that cannot bind: a missing node, a kind that does not fit, root motion.
std::string WalkClip(std::string_view loop = "once", std::string_view events = "") {
  return "anim version=1 length=1 loop=" + std::string(loop) +
         " {\n"
         "  track prop=\"transform.position\" kind=vec2 {\n"
         "    key t=0 v=[0, 0] interp=linear {}\n    key t=1 v=[10, 0] interp=linear {}\n  }\n"
         "  track prop=\"stage.Sprite.alpha\" kind=float32 {\n"
         "    key t=0 v=0 interp=linear {}\n    key t=1 v=1 interp=linear {}\n  }\n"
         "  track \"Ghost\" prop=\"transform.rotation\" kind=float32 {\n    key t=0 v=1 {}\n  }\n"
         "  track prop=\"stage.Sprite.alpha\" kind=vec2 {\n    key t=0 v=[1, 1] {}\n  }\n"
         "  track prop=\"transform.position\" kind=vec2 root=true {\n    key t=0 v=[0, 0] {}\n  }\n" +
         std::string(events) + "}\n";
}

class AnimEditing : public assetops_fixture::Project {
 protected:
  void SetUp() override {
    Project::SetUp();
    put("scenes/main.vnscene", std::string(edit_fixture::kScene));
    auto d = docs_->Open("scenes/main.vnscene");
    ASSERT_TRUE(d) << d.error().Text();
    doc = *d;
    files.files[kClip] = WalkClip();
    reg = std::make_unique<ae::Registry>(&files, [this](std::string s) { notes.push_back(std::move(s)); });
  }
  void TearDown() override {
    reg.reset();
    Project::TearDown();
  }
  ae::Service& on(ae::Mode m = ae::ModePreview) {
    ae::Service& s = reg->For(*doc);
    EXPECT_TRUE(s.SetClip(kClip));
    s.SetTarget(kPlayer);
    s.SetMode(m);
    return s;
  }
  vorn::scene::Scene& scene() { return *doc->Scene(); }
  vorn::scene::NodeHandle player() { return scene().Handle(kPlayer); }
  float alpha() {
    vorn::scene::propref::Resolver r(&scene(), nullptr);
    auto ref = r.ResolveAny(player(), "stage.Sprite.alpha");
    EXPECT_TRUE(ref) << ref.error().Text();
    vorn::scene::propref::Lanes l{};
    if (ref) r.Read(*ref, player(), l);
    return l.V[0];
  }

  MemFiles files;
  std::vector<std::string> notes;
  std::unique_ptr<ae::Registry> reg;
  document::SceneDocument* doc = nullptr;
};

TEST_F(AnimEditing, PreviewPosesTheSceneAndNeverTheHistoryOrTheSavedText) {
  const std::string saved = document::Encode(*doc);
  ae::Service& s = on();
  s.SetTime(0.5f);
  const auto pose = scene().PresentationLocal(player());
  ASSERT_TRUE(pose.Has);
  EXPECT_FLOAT_EQ(pose.Local.Position.X, 5);
  EXPECT_FLOAT_EQ(pose.Local.Position.Y, 0);
  EXPECT_FLOAT_EQ(pose.Local.Scale.X, 1);  // an unkeyed part keeps the authored value
  EXPECT_FLOAT_EQ(scene().Local(player()).Position.X, 1);  // the node itself is untouched
  EXPECT_FLOAT_EQ(alpha(), 0.5f);
  EXPECT_EQ(s.Skipped(), (std::vector<std::string>{"Ghost: transform.rotation: the node is missing",
                                                   "stage.Sprite.alpha: the kind does not match the property"}));
  // The save guard takes the pose off while the document is encoded.
  {
    auto back = reg->SaveGuard(*doc);
    ASSERT_TRUE(back);
    EXPECT_EQ(document::Encode(*doc), saved);
    back();
  }
  EXPECT_FLOAT_EQ(alpha(), 0.5f);
  // A history step runs against authored values and the pose comes back after it.
  EXPECT_FALSE(doc->History.CanUndo());
  s.Close();
  EXPECT_FLOAT_EQ(alpha(), 0);
  EXPECT_FALSE(scene().PresentationLocal(player()).Has);
  EXPECT_FALSE(reg->SaveGuard(*doc));
}

TEST_F(AnimEditing, ThePlayheadFollowsTheLoopRules) {
  struct Case {
    const char* loop;
    float speed, from, dt, want;
    bool playing;
  };
  const Case cases[] = {
      {"once", 1, 1, 0.1f, 1, false},        // at its end: stops without moving
      {"once", -1, 0.05f, 0.1f, 0, false},   // backward: stops at 0
      {"once", 1, 0.25f, 0.5f, 0.75f, true},
      {"loop", -1, 0, 0.25f, 0.75f, true},   // wraps to just below the length
      {"loop", 1, 0.75f, 0.5f, 0.25f, true},
      {"pingPong", 1, 0.75f, 0.5f, 1.25f, true},  // the second half of the run
      {"pingPong", 1, 1.75f, 0.5f, 0.25f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.loop) + " from " + std::to_string(c.from) + " speed " + std::to_string(c.speed));
    files.files[kClip] = WalkClip(c.loop);
    ae::Service& s = on();
    s.SetSpeed(c.speed);
    s.Play();
    // SetTime clamps to the clip; the second half of a ping-pong run comes from Tick.
    if (c.from > 1) {
      s.SetTime(1);
      s.Tick(c.from - 1);
    } else {
      s.SetTime(c.from);
    }
    s.Tick(c.dt);
    EXPECT_NEAR(s.Time(), c.want, 1e-5);
    EXPECT_EQ(s.Playing(), c.playing);
    s.Close();
  }
  // The backward half of a ping-pong run mirrors the pose.
  files.files[kClip] = WalkClip("pingPong");
  ae::Service& s = on();
  s.Play();
  s.Tick(1.25f);
  EXPECT_FLOAT_EQ(alpha(), 0.75f);
}

TEST_F(AnimEditing, WithoutAClipTheServiceTakesAnyTimeAndDoesNotPlay) {
  ae::Service& s = reg->For(*doc);
  s.SetTime(-3);
  EXPECT_EQ(s.Time(), -3);
  s.Play();
  EXPECT_EQ(s.Mode(), ae::ModePreview);
  EXPECT_FALSE(s.Playing());
  ASSERT_FALSE(s.SetClip("assets/none.vnanim"));
  EXPECT_EQ(s.ClipPath(), "");
}

TEST_F(AnimEditing, OnlyPreviewEventsMakeMarksAndFlashes) {
  files.files[kClip] = WalkClip("once",
                                "  event t=0.25 name=\"step\" mode=preview {}\n"
                                "  event t=0.5 name=\"hit\" mode=gameplay {}\n"
                                "  event t=0.75 name=\"glow\" mode=presentation {}\n");
  ae::Service& s = on();
  s.Play();
  s.Tick(0.9f);
  std::vector<ae::Mark> marks;
  s.TakeMarks(marks);
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].Name, "step");
  EXPECT_FLOAT_EQ(marks[0].T, 0.25f);
  ASSERT_EQ(s.Flashes().size(), 1u);
  s.Tick(0.5f);
  s.Tick(0.5f);
  EXPECT_TRUE(s.Flashes().empty());  // faded
  EXPECT_TRUE(s.TakeMarks(marks).size() == 1u);
}

TEST_F(AnimEditing, DrivenFieldsAreThoseOfAnAppliedPreview) {
  auto* t = scene().Registry()->ByName("stage.Sprite");
  const auto alphaID = t->Field("alpha")->ID, orderID = t->Field("order")->ID;
  ae::Service& s = reg->For(*doc);
  EXPECT_FALSE(s.Driven(kPlayer, t->ID, alphaID));
  on();
  EXPECT_TRUE(s.Driven(kPlayer, t->ID, alphaID));
  EXPECT_FALSE(s.Driven(kPlayer, t->ID, orderID));
  s.SetMode(ae::ModeRecord);
  EXPECT_FALSE(s.Driven(kPlayer, t->ID, alphaID));
}

TEST_F(AnimEditing, RestoreLeavesATransformAnotherWriterChanged) {
  ae::Service& s = on();
  s.SetTime(0.5f);
  auto mine = scene().PresentationLocal(player()).Local;
  mine.Rotation = 2;
  scene().SetPresentationLocal(player(), mine);
  s.Close();
  ASSERT_TRUE(scene().PresentationLocal(player()).Has);
  EXPECT_EQ(scene().PresentationLocal(player()).Local.Rotation, 2);
}

TEST_F(AnimEditing, DroppingAServiceTakesItsPoseOffAndForgetsIt) {
  ae::Service& s = reg->For(*doc);
  EXPECT_EQ(&reg->For(*doc), &s);
  on().SetTime(0.5f);
  EXPECT_EQ(reg->Find(*doc), &s);
  // What the shell does when the document closes.
  reg->Drop(doc->ID);
  EXPECT_EQ(reg->Find(*doc), nullptr);
  EXPECT_FLOAT_EQ(alpha(), 0);
  EXPECT_FALSE(scene().PresentationLocal(player()).Has);
  // StopAll switches every service off, as before Play starts.
  on().SetTime(0.5f);
  reg->StopAll();
  EXPECT_EQ(reg->For(*doc).Mode(), ae::ModeOff);
  EXPECT_FLOAT_EQ(alpha(), 0);
}

TEST_F(AnimEditing, AWarmPreviewTickAllocatesNothing) {
  ae::Service& s = on();
  s.Play();
  files.files[kClip] = WalkClip("loop");
  ASSERT_TRUE(s.SetClip(kClip));
  s.Play();
  for (int i = 0; i < 20; ++i) s.Tick(1.f / 60);
  const uint64_t before = vorn::core::stats::HeapAllocObjects();
  for (int i = 0; i < 200; ++i) s.Tick(1.f / 60);
  EXPECT_EQ(vorn::core::stats::HeapAllocObjects() - before, 0u);
}

// ---- file edits ----

namespace mutate = vorn::scene::mutate;

mutate::Op KeyOp(std::string path, std::string key, std::string value) {
  mutate::Op o;
  o.Kind = "anim-key-set";
  o.Path = std::move(path);
  o.Key = std::move(key);
  o.Text = std::move(value);
  return o;
}

std::unique_ptr<ae::FileEdit> KeyEdit(MemFiles& f, float t, float v, std::string name = "Set Key") {
  auto e = std::make_unique<ae::FileEdit>();
  e->Name = std::move(name);
  e->Rel = kClip;
  e->Files = &f;
  e->Tx = mutate::Tx{"", {KeyOp("stage.Sprite.alpha", std::to_string(t), std::to_string(v))}};
  return e;
}

TEST_F(AnimEditing, AFileEditWritesUndoesAndRedoesOnlyOverItsOwnBytes) {
  const std::string original = files.files[kClip];
  ae::Service& s = on();
  s.SetTime(1);
  auto e = KeyEdit(files, 1, 0.5f);
  e->Loaded = [&](std::string_view rel, std::string_view data) { reg->Loaded(rel, data); };
  ASSERT_TRUE(doc->History.Exec(std::move(e)));
  EXPECT_NE(files.files[kClip], original);
  EXPECT_FLOAT_EQ(alpha(), 0.5f);  // reloaded and posed again
  const std::string edited = files.files[kClip];
  ASSERT_TRUE(doc->History.Undo());
  EXPECT_EQ(files.files[kClip], original);
  EXPECT_FLOAT_EQ(alpha(), 1);
  // Another writer changed the file meanwhile: redo refuses and keeps the step.
  files.files[kClip] = original + "\n";
  auto st = doc->History.Redo();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(),
            std::string("editor.conflict: ") + kClip + " changed outside this step; reload it before undoing or redoing");
  EXPECT_TRUE(doc->History.CanRedo());
  files.files[kClip] = original;
  ASSERT_TRUE(doc->History.Redo());
  EXPECT_EQ(files.files[kClip], edited);
}

TEST_F(AnimEditing, KeyChangesOfOneKeyInOneTransactionMerge) {
  const std::string original = files.files[kClip];
  auto& h = doc->History;
  auto tx = h.Begin("Drag Key");
  ASSERT_TRUE(tx->Exec(KeyEdit(files, 1, 0.5f)));
  ASSERT_TRUE(tx->Exec(KeyEdit(files, 1, 0.25f)));
  ASSERT_TRUE(tx->Exec(KeyEdit(files, 0, 0.1f)));  // another key: its own command
  EXPECT_EQ(tx->Len(), 2);
  tx->Commit();
  const int writes = files.writes;
  ASSERT_TRUE(h.Undo());
  EXPECT_EQ(files.files[kClip], original);
  EXPECT_EQ(files.writes, writes + 2);
}

TEST_F(AnimEditing, AWriteThatLandedIsKeptWhenWhatFollowsItFails) {
  std::vector<std::string> warned;
  auto e = KeyEdit(files, 1, 0.5f);
  e->Warn = [&](std::string w) { warned.push_back(std::move(w)); };
  files.staleNext = true;
  ASSERT_TRUE(doc->History.Exec(std::move(e)));
  EXPECT_TRUE(doc->History.CanUndo());
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_NE(warned[0].find("re-import failed"), std::string::npos);
  // An edit whose result has an error problem writes nothing.
  auto bad = std::make_unique<ae::FileEdit>();
  bad->Rel = kClip;
  bad->Files = &files;
  bad->Tx = mutate::Tx{"", {KeyOp("stage.Sprite.alpha", "x", "1")}};
  const int writes = files.writes;
  EXPECT_FALSE(doc->History.Exec(std::move(bad)));
  EXPECT_EQ(files.writes, writes);
}

TEST_F(AnimEditing, PipelineFilesKeepAnOpenTextOfTheClipConsistent) {
  const std::string rel = "assets/run.vnanim";
  put(rel, WalkClip());
  int batches = 0;
  ae::PipelineFiles pipe(pipe_.get(), [&](const auto&) { ++batches; });
  ae::DocumentFiles files(&pipe, docs_.get());
  // A path the pipeline does not know is only written.
  ASSERT_TRUE(files.Write(rel, WalkClip("loop")));
  EXPECT_EQ(read(rel), WalkClip("loop"));
  EXPECT_EQ(batches, 0);
  auto text = docs_->OpenScript(rel);
  ASSERT_TRUE(text) << text.error().Text();
  ASSERT_TRUE(files.Write(rel, WalkClip("pingPong")));
  EXPECT_EQ((*text)->Code->Bytes(), WalkClip("pingPong"));  // reloaded from the file
  // Unsaved text of the file: the timeline edit does not happen.
  (*text)->Code->Replace(0, 0, "// mine\n");
  auto st = files.Write(rel, WalkClip());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "animation source has unsaved or conflicting edits: " + rel +
                                   "; save or reload it before editing the timeline");
  EXPECT_EQ(read(rel), WalkClip("pingPong"));
  EXPECT_TRUE((*text)->Dirty());
}

}  // namespace animedit_service_test

// ---- recording ----

namespace animedit_record_test {

using animedit_service_test::AnimEditing;
using animedit_service_test::kClip;
using animedit_service_test::kPlayer;
using vorn::core::ids::NodeID;
namespace ae = vorn::editor::core::animedit;
namespace hc = vorn::editor::core::history::commands;
namespace mutate = vorn::scene::mutate;

class Recording : public AnimEditing {
 protected:
  std::unique_ptr<hc::SetTransform> move(NodeID n, float x) {
    auto h = scene().Handle(n);
    auto before = scene().Local(h);
    auto after = before;
    after.Position.X = x;
    return std::make_unique<hc::SetTransform>(n, before, after);
  }
  std::unique_ptr<hc::Mutation> setField(NodeID n, std::string path, std::string text) {
    mutate::Op o;
    o.Kind = "set";
    o.Node = "#" + n.String();
    o.Path = std::move(path);
    o.Text = std::move(text);
    mutate::Env env;
    env.Types = edit_fixture::Types();
    return std::make_unique<hc::Mutation>("Set", env, mutate::Tx{"Set", {o}});
  }
};

TEST_F(Recording, ATransformDragBecomesOneRecordKeyStepAtTheSnappedPlayhead) {
  files.files[kClip] = "anim version=1 length=1 fps=30 {\n"
                       "  track prop=\"transform.position\" kind=vec2 {\n    key t=0 v=[0, 0] interp=linear {}\n  }\n}\n";
  const std::string original = files.files[kClip];
  ae::Service& s = on(ae::ModeRecord);
  s.SetTime(0.51f);
  // A gizmo drag: one transaction of several moves.
  auto tx = doc->History.Begin("Move");
  ASSERT_TRUE(tx->Exec(move(kPlayer, 6)));
  ASSERT_TRUE(tx->Exec(move(kPlayer, 7)));
  tx->Commit();
  EXPECT_EQ(doc->History.Labels(5).first, std::vector<std::string>{"Record Key"});
  EXPECT_FLOAT_EQ(scene().Local(player()).Position.X, 1);  // the authored value stays
  EXPECT_NE(files.files[kClip].find("key t=0.5 v=[7, 2]"), std::string::npos) << files.files[kClip];
  EXPECT_FLOAT_EQ(scene().PresentationLocal(player()).Local.Position.X, 7);
  ASSERT_TRUE(doc->History.Undo());
  EXPECT_EQ(files.files[kClip], original);
}

TEST_F(Recording, KeyTimesFallOnFramesAsTheirShortestText) {
  struct Case {
    const char* fps;
    float t;
    const char* want;
  };
  for (const Case& c : {Case{"30", 0.51f, "0.5"}, Case{"30", 1.f / 30, "0.033333335"}, Case{"0", 0.51f, "0.51"},
                        Case{"24", 0, "0"}}) {
    files.files[kClip] = "anim version=1 length=1 fps=" + std::string(c.fps) + " {}\n";
    ae::Service& s = on();
    s.SetTime(c.t);
    EXPECT_EQ(s.KeyTime(), c.want) << c.fps << " " << c.t;
    s.Close();
  }
}

TEST_F(Recording, EditsOutsideTheAnimatedSubtreeAndOtherRefusalsFollowTheirRules) {
  const NodeID enemy = *vorn::core::ids::ParseNodeID("22222222222222222222222222222222");
  // Without a clip, every move is refused, animated or not.
  ae::Service& s = reg->For(*doc);
  s.SetMode(ae::ModeRecord);
  EXPECT_TRUE(doc->History.Exec(move(enemy, 3)));
  EXPECT_FALSE(doc->History.CanUndo());
  EXPECT_EQ(notes.back(), "editor.command: open a clip and turn on Preview first");
  s.Close();

  on(ae::ModeRecord);
  ASSERT_TRUE(doc->History.Exec(move(enemy, 3)));  // not below the animated node: moves
  EXPECT_FLOAT_EQ(scene().Local(scene().Handle(enemy)).Position.X, 3);
  // A field no track animates gets a track of its own kind.
  ASSERT_TRUE(doc->History.Exec(setField(kPlayer, "stage.Sprite.order", "5")));
  EXPECT_NE(files.files[kClip].find("kind=int32"), std::string::npos) << files.files[kClip];
  const size_t notesBefore = notes.size();
  EXPECT_TRUE(doc->History.Exec(setField(kPlayer, "stage.Sprite.label", "\"x\"")));
  ASSERT_EQ(notes.size(), notesBefore + 1);
  EXPECT_TRUE(notes.back().ends_with(" cannot be animated")) << notes.back();
  reg->For(*doc).AutoKey = false;
  const std::string clip = files.files[kClip];
  EXPECT_TRUE(doc->History.Exec(move(kPlayer, 9)));
  EXPECT_EQ(notes.back(), "Auto Key is off: press K or the Key button next to the field");
  EXPECT_EQ(files.files[kClip], clip);
  auto st = reg->For(*doc).Key(enemy, "transform.rotation", 4, vorn::schema::Value{.Kind = vorn::schema::Kind::Float32});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "editor.command: the node is not the animated node or below it");
}

}  // namespace animedit_record_test
