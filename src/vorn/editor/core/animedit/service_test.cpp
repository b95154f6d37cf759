#include "vorn/editor/core/animedit/service.hpp"

#include <gtest/gtest.h>

#include <map>

#include "vorn/core/check/check.hpp"
#include "vorn/core/stats/metrics.hpp"
#include "vorn/editor/core/animedit/registry.hpp"
#include "vorn/editor/core/assetops/fixture_test.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/anim/graph.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"
#include "vorn/scene/mutate/blocks.hpp"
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
  bool refuseNext = false;
  errs::Result<std::string> Read(std::string_view rel) override {
    auto it = files.find(rel);
    if (it == files.end()) return std::unexpected(errs::New("vfs.not_found", "no " + std::string(rel)));
    return it->second;
  }
  errs::Status Write(std::string_view rel, std::string_view data) override {
    if (refuseNext) {
      refuseNext = false;
      return std::unexpected(errs::New("vfs.io", "disk full"));
    }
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
    auto set = s.SetClip(kClip);
    EXPECT_TRUE(set) << (set ? "" : set.error().Text());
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

namespace animedit_service_test {

// Key editing: a two-second clip at ten frames a second with four position keys (the
// third with a tangent attribute that copying must carry) and one alpha key.
class KeyEditing : public AnimEditing {
 protected:
  static constexpr const char* kKeys =
      "anim version=1 length=2 fps=10 loop=once {\n"
      "  track prop=\"transform.position\" kind=vec2 {\n"
      "    key t=0 v=[0, 0] interp=linear {}\n"
      "    key t=0.5 v=[5, 0] interp=step {}\n"
      "    key t=0.75 v=[7.5, 0] interp=bezier tangent=free in=[1, 0] out=[2, 0] {}\n"
      "    key t=1 v=[10, 0] interp=linear {}\n"
      "  }\n"
      "  track prop=\"stage.Sprite.alpha\" kind=float32 {\n    key t=0 v=0.5 {}\n  }\n"
      "}\n";
  ae::Service& keys() {
    files.files[kClip] = kKeys;
    return on();
  }
  // The keys of a track as "t=v" words, read back from the clip the service reloaded.
  std::string times(ae::Service& s, int track) {
    std::string out;
    for (const auto& k : s.Clip()->Tracks[size_t(track)].Keys) out += (out.empty() ? "" : " ") + ae::TimeText(k.T);
    return out;
  }
  std::vector<std::string> labels() { return doc->History.Labels(10).first; }
};

TEST_F(KeyEditing, MovingKeysShiftsASelectionFromItsLeadingEdgeAndFailsAsAWhole) {
  ae::Service& s = keys();
  // Three adjacent keys moved right by their spacing: the latest leaves first.
  auto [moved, st] = s.MoveKeys({{0, 0.5f}, {0, 0.75f}, {0, 1}}, 0.25f);
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_EQ(moved, (std::vector<ae::KeyRef>{{0, 1.25f}, {0, 1}, {0, 0.75f}}));
  EXPECT_EQ(times(s, 0), "0 0.75 1 1.25");
  EXPECT_EQ(labels(), std::vector<std::string>{"Move Keys"});
  const std::string before = files.files[kClip];
  // Two keys beyond the end both land on the length: the whole step is refused.
  auto [back, fail] = s.MoveKeys({{0, 1}, {0, 1.25f}}, 5);
  ASSERT_FALSE(fail);
  EXPECT_NE(fail.error().Text().find("already has a key"), std::string::npos) << fail.error().Text();
  EXPECT_EQ(back, (std::vector<ae::KeyRef>{{0, 1}, {0, 1.25f}}));
  EXPECT_EQ(files.files[kClip], before);
  // Nothing to do makes no step: dt 0, no refs, a key clamped at 0, a bad track.
  for (auto [refs, dt] : std::vector<std::pair<std::vector<ae::KeyRef>, float>>{
           {{{0, 0.75f}}, 0}, {{}, 1}, {{{0, 0}}, -1}, {{{9, 0.5f}}, 1}}) {
    auto [same, ok] = s.MoveKeys(refs, dt);
    EXPECT_TRUE(ok);
    if (refs.size() == 1 && refs[0].Track == 0) EXPECT_EQ(same, refs);
  }
  EXPECT_EQ(labels().size(), 1u);
  ASSERT_TRUE(doc->History.Undo());
  EXPECT_EQ(times(s, 0), "0 0.5 0.75 1");
}

TEST_F(KeyEditing, DeletingAndReinterpolatingKeysTouchOnlyWhatTheyName) {
  ae::Service& s = keys();
  // The value text stays as written, only the interpolation changes.
  const std::string original = files.files[kClip];
  ASSERT_TRUE(s.SetInterp({{0, 0.5f}, {0, 0.6f}}, "bezier"));  // the missing key is passed over
  EXPECT_NE(files.files[kClip].find("key t=0.5 v=[5, 0] interp=bezier"), std::string::npos) << files.files[kClip];
  EXPECT_EQ(labels(), std::vector<std::string>{"Key Interpolation"});
  ASSERT_TRUE(doc->History.Undo());
  EXPECT_EQ(files.files[kClip], original);
  ASSERT_TRUE(doc->History.Redo());
  auto v = s.KeyValue(0, 0.75f);
  ASSERT_TRUE(v);
  EXPECT_FALSE(s.KeyValue(0, 0.6f));
  EXPECT_FALSE(s.KeyValue(7, 0));
  // A key already gone fails the whole step; the last key of a track takes the track.
  auto gone = s.RemoveKeys({{0, 0}, {0, 0.6f}});
  ASSERT_FALSE(gone);
  EXPECT_NE(gone.error().Text().find("nothing matches"), std::string::npos) << gone.error().Text();
  ASSERT_TRUE(s.RemoveKeys({{1, 0}}));
  EXPECT_EQ(s.Clip()->Tracks.size(), 1u);
  EXPECT_EQ(labels().front(), "Delete Keys");
}

TEST_F(KeyEditing, CopiedKeysPasteAtThePlayheadKeepingTheirSpacingAndAttributes) {
  ae::Service& s = keys();
  EXPECT_NE(s.PasteKeys().error().Text().find("copy keys first"), std::string::npos);
  ASSERT_EQ(s.CopyKeys({{0, 0.75f}, {0, 0.5f}, {0, 0.6f}}), 2);  // the missing key is passed over
  const auto& board = reg->Copied();
  ASSERT_EQ(board.size(), 2u);
  EXPECT_FLOAT_EQ(board[0].DT, 0);
  EXPECT_FLOAT_EQ(board[1].DT, 0.25f);
  EXPECT_EQ(board[1].Kind, "vec2");
  ASSERT_EQ(board[1].Attrs.size(), 4u);  // interp, tangent, in and out; t and v left out
  EXPECT_EQ(board[1].Attrs[1].Name, "tangent");
  s.SetTime(1.5f);
  ASSERT_TRUE(s.PasteKeys());
  EXPECT_EQ(times(s, 0), "0 0.5 0.75 1 1.5 1.75");
  EXPECT_NE(files.files[kClip].find("key t=1.75 v=[7.5, 0] interp=bezier tangent=free in=[1, 0] out=[2, 0]"), std::string::npos)
      << files.files[kClip];
  EXPECT_EQ(labels().front(), "Paste Keys");
  // Near the end both land on the length and the later one in board order wins.
  s.SetTime(2);
  ASSERT_TRUE(s.PasteKeys());
  EXPECT_EQ(s.KeyValue(0, 2)->List()[0].AsFloat(), 7.5);

  // Into another clip without the track: the track is made with the copied kind.
  files.files["assets/idle.vnanim"] = "anim version=1 length=1 {\n  track prop=\"stage.Sprite.alpha\" kind=float32 {\n"
                                      "    key t=0 v=1 {}\n  }\n}\n";
  ASSERT_TRUE(s.SetClip("assets/idle.vnanim"));
  ASSERT_TRUE(s.PasteKeys());
  ASSERT_EQ(s.Clip()->Tracks.size(), 2u);
  EXPECT_EQ(s.Clip()->Tracks[1].Property, "transform.position");
  EXPECT_EQ(s.Clip()->Tracks[1].Kind, 6);

  // Without a clip the missing preview comes first.
  ae::Service fresh(doc, &files, &reg->Copied());
  EXPECT_EQ(fresh.PasteKeys().error().Text(), ae::errNoPreview().Text());
  EXPECT_EQ(fresh.CopyKeys({{0, 0}}), 0);
  EXPECT_EQ(board.size(), 2u);
}

TEST_F(KeyEditing, KeyingFromTheSceneWritesAuthoredValuesThatDifferFromTheClip) {
  ae::Service& s = keys();
  // At 0.5 the clip holds position (5, 0); set the node's authored transform to match.
  s.SetTime(0.5f);
  auto t = scene().Local(player());
  t.Position = {5, 0};
  scene().SetLocal(player(), t);
  // Alpha is bound with its authored value, which differs from the clip's 0.5.
  auto [n, st] = s.KeyChanged(kPlayer);
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_EQ(n, 1);
  // Within 1e-5 is a match; 2e-5 in one lane is keyed at the playhead snapped to frames.
  t.Position = {5, 2e-5f};
  scene().SetLocal(player(), t);
  s.SetTime(0.52f);
  auto [n2, st2] = s.KeyChanged(kPlayer);
  ASSERT_TRUE(st2) << st2.error().Text();
  EXPECT_EQ(n2, 1);  // alpha now matches the key just written
  EXPECT_EQ(times(s, 0), "0 0.5 0.75 1");
  EXPECT_EQ(labels().front(), "Key Changed");
  // Set from scene writes at the ref's own time, not snapped.
  ASSERT_TRUE(s.SetFromScene({{0, 0.75f}, {5, 0}}));
  auto at = s.KeyValue(0, 0.75f);
  ASSERT_TRUE(at);
  EXPECT_FLOAT_EQ(float(at->List()[1].AsFloat()), 2e-5f);
  EXPECT_EQ(labels().front(), "Set Keys from Scene");
  s.Close();
  EXPECT_EQ(s.KeyChanged(kPlayer).second.error().Text(), ae::errNoPreview().Text());
  EXPECT_EQ(s.SetFromScene({{0, 0}}).error().Text(), ae::errNoPreview().Text());
}

TEST_F(KeyEditing, AOneLaneBindingKeysItsLaneAlone) {
  files.files[kClip] = "anim version=1 length=1 fps=10 {\n  track prop=\"transform.position.x\" kind=float32 {\n"
                       "    key t=0 v=0 {}\n  }\n}\n";
  ae::Service& s = on();
  ASSERT_TRUE(s.Skipped().empty()) << s.Skipped()[0];
  s.SetTime(0.31f);
  auto [n, st] = s.KeyChanged(kPlayer);
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_EQ(n, 1);
  EXPECT_NE(files.files[kClip].find("key t=0.3 v=1"), std::string::npos) << files.files[kClip];
}

}  // namespace animedit_service_test

namespace animedit_service_test {

TEST(AnimCreation, NewFilesAreTheSeedTextsAndDecodeAsSuch) {
  const std::string clip = ae::NewClipText();
  EXPECT_EQ(clip, "anim version=1 length=1 loop=loop {}\n");
  auto cn = vorn::format::vntext::Parse(clip, "new.vnanim");
  ASSERT_TRUE(cn);
  auto c = vorn::anim::Decode(&*cn);
  ASSERT_TRUE(c) << c.error().Text();
  EXPECT_EQ(c->Loop, vorn::anim::LoopLoop);
  EXPECT_FLOAT_EQ(c->Length, 1);
  EXPECT_TRUE(c->Tracks.empty());

  auto ctrl = ae::NewControllerText();
  ASSERT_TRUE(ctrl) << ctrl.error().Text();
  EXPECT_EQ(*ctrl, "controller version=1 entryPos=[-176, 0] anyPos=[-176, 110] {\n  entry=\"Idle\"\n"
                   "  state \"Idle\" pos=[0, 0] {}\n}\n");
  auto gn = vorn::format::vntext::Parse(*ctrl, "new.vnctrl");
  ASSERT_TRUE(gn);
  auto g = vorn::anim::DecodeGraph(&*gn);
  ASSERT_TRUE(g) << g.error().Text();
  ASSERT_EQ(g->G.States.size(), 1u);
  EXPECT_EQ(g->G.States[0].Name, "Idle");
  EXPECT_EQ(g->G.Entry, 0);
  EXPECT_EQ(vorn::format::vntext::Write(vorn::anim::EncodeGraph(g->G)), *ctrl);
}

class SpriteKeys : public KeyEditing {
 protected:
  static std::vector<vorn::core::ids::AssetID> sprites(int n) {
    std::vector<vorn::core::ids::AssetID> out;
    for (int i = 0; i < n; ++i) out.push_back(vorn::core::ids::AssetID{uint64_t(i + 1), 0x5eed});
    return out;
  }
  int spriteTrack(ae::Service& s) {
    const auto& tr = s.Clip()->Tracks;
    for (size_t i = 0; i < tr.size(); ++i)
      if (tr[i].Property == "SpriteRenderer.sprite") return int(i);
    return -1;
  }
};

TEST_F(SpriteKeys, AFlipbookAddsStepFramesTwelveASecondAndLengthensOnlyAShortClip) {
  files.files[kClip] = "anim version=1 length=1 {}\n";
  ae::Service& s = on();
  ASSERT_TRUE(s.FlipbookInto(sprites(6)));
  const int tr = spriteTrack(s);
  ASSERT_GE(tr, 0);
  EXPECT_EQ(s.Clip()->Tracks[size_t(tr)].Kind, 11);  // assetRef
  EXPECT_EQ(times(s, tr), "0 0.083333336 0.16666667 0.25 0.33333334 0.41666666");
  EXPECT_FLOAT_EQ(s.Clip()->Length, 1);
  EXPECT_NE(files.files[kClip].find("interp=step"), std::string::npos) << files.files[kClip];
  EXPECT_EQ(labels(), std::vector<std::string>{"Flipbook"});
  ASSERT_TRUE(s.FlipbookInto(sprites(24)));
  EXPECT_FLOAT_EQ(s.Clip()->Length, 2);
  EXPECT_EQ(s.Clip()->Tracks[size_t(tr)].Keys.size(), 24u);
}

TEST_F(SpriteKeys, DroppedSpritesKeyTheTrackFromTheDropTime) {
  files.files[kClip] = "anim version=1 length=1.6 {}\n";
  ae::Service& s = on();
  ASSERT_TRUE(s.FlipbookInto(sprites(1)));
  const int tr = spriteTrack(s);
  ASSERT_GE(tr, 0);
  ASSERT_TRUE(s.KeySprites(tr, sprites(3), 1.5f));
  EXPECT_EQ(times(s, tr), "0 1.5 1.5833334 1.6666666");
  EXPECT_FLOAT_EQ(s.Clip()->Length, 1.5f + 2.f / 12.f);
  EXPECT_EQ(labels().front(), "Key Sprites");
  ASSERT_TRUE(s.KeySprites(tr, sprites(1), 0.5f));
  EXPECT_FLOAT_EQ(s.Clip()->Length, 1.5f + 2.f / 12.f);
  EXPECT_EQ(labels().front(), "Key Sprite");
  const size_t steps = labels().size();
  EXPECT_TRUE(s.KeySprites(-1, sprites(2), 0));
  EXPECT_TRUE(s.KeySprites(tr, {}, 0));
  EXPECT_EQ(labels().size(), steps);
  s.Close();
  ae::Service fresh(doc, &files, &reg->Copied());
  EXPECT_EQ(fresh.KeySprites(0, sprites(1), 0).error().Text(), ae::errNoPreview().Text());
  EXPECT_EQ(fresh.FlipbookInto(sprites(1)).error().Text(), ae::errNoPreview().Text());
}

}  // namespace animedit_service_test

namespace animedit_service_test {

TEST(AnimView, RowsGroupTracksByTargetAndEventsReadTheirBlocks) {
  const char* text =
      "anim version=1 length=1 {\n"
      "  track \"Arm\" prop=\"transform.rotation\" kind=float32 {\n    key t=0 v=0 interp=step {}\n"
      "    key t=1 v=1 interp=bezier {}\n  }\n"
      "  track prop=\"transform.position\" kind=vec2 {\n    key t=0.5 v=[0, 0] {}\n  }\n"
      "  track \"Arm/Hand\" prop=\"stage.Sprite.visible\" kind=bool {\n    key t=0 v=true {}\n  }\n"
      "  track \"Arm\" prop=\"transform.scale\" kind=vec2 {\n    key t=0 v=[1, 1] {}\n  }\n"
      "  event t=0.25 name=\"step\" mode=preview {}\n"
      "  event t=0.5 name=\"odd\" mode=gameplay {}\n"
      "}\n";
  auto d = vorn::scene::mutate::AnimDocument::Load(text, "v.vnanim");
  ASSERT_TRUE(d) << d.error().Text();
  auto c = vorn::anim::Decode(&(*d)->Root());
  ASSERT_TRUE(c) << c.error().Text();
  // What the reader would refuse still reads as a row: no time, a mode it does not know.
  auto& odd = (*d)->Root().Blocks.back();
  odd.Attrs.erase(odd.Attrs.begin());
  *odd.Attr("mode") = vorn::format::vntext::String("sideways");
  const ae::View v = ae::BuildView(&*c, d->get());
  std::vector<std::string> rows;
  for (const ae::Row& r : v.Rows)
    rows.push_back(std::string(size_t(r.Depth) * 2, ' ') + r.Label + (r.Depth ? " #" + std::to_string(r.Track) : "") +
                   (r.Step ? " step" : ""));
  EXPECT_EQ(rows, (std::vector<std::string>{"This node", "  transform.position #1", "Arm", "  transform.rotation #0 step",
                                            "  transform.scale #3", "Arm/Hand", "  stage.Sprite.visible #2 step"}));
  EXPECT_EQ(v.Rows[3].Keys, (std::vector<float>{0, 1}));
  ASSERT_EQ(v.Events.size(), 2u);
  EXPECT_EQ(v.Events[0].Mode, 2);
  EXPECT_FLOAT_EQ(v.Events[0].T, 0.25f);
  EXPECT_EQ(v.Events[1].Index, 1);
  EXPECT_EQ(v.Events[1].Name, "odd");
  EXPECT_EQ(v.Events[1].Mode, 0);
  EXPECT_FLOAT_EQ(v.Events[1].T, 0);
  EXPECT_TRUE(ae::BuildView(nullptr, nullptr).Rows.empty());
}

TEST_F(AnimEditing, MotionPathsFollowTheParentAndDragKeysInItsSpace) {
  ae::Service& off = reg->For(*doc);
  EXPECT_EQ(off.PathTrack(kPlayer), (std::pair<int, bool>{-1, false}));
  ae::Service& s = on();
  auto [track, found] = s.PathTrack(kPlayer);
  ASSERT_TRUE(found);
  EXPECT_EQ(track, 0);
  std::vector<vorn::core::mathx::Vec2> points, keys;
  s.Path(kPlayer, track, points, keys);
  ASSERT_EQ(points.size(), 65u);
  EXPECT_FLOAT_EQ(points[32].X, 5);  // a root node's path is in its own numbers
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_FLOAT_EQ(keys[1].X, 10);

  // A child's path and its dragged keys are in the parent's space: Player sits at (1, 2).
  files.files[kClip] = "anim version=1 length=1 {\n  track \"Gun\" prop=\"transform.position\" kind=vec2 {\n"
                       "    key t=0 v=[0, 0] interp=linear {}\n    key t=1 v=[10, 0] interp=linear {}\n  }\n}\n";
  ASSERT_TRUE(s.SetClip(kClip));
  const NodeID gun = *vorn::core::ids::ParseNodeID("33333333333333333333333333333333");
  EXPECT_EQ(s.PathTrack(kPlayer).second, false);  // the player itself has no path now
  ASSERT_TRUE(s.PathTrack(gun).second);
  s.Path(gun, 0, points, keys);
  EXPECT_FLOAT_EQ(keys[1].X, 11);
  EXPECT_FLOAT_EQ(keys[1].Y, 2);
  ASSERT_TRUE(s.MovePathKey(gun, 0, 1, 21, 7));
  EXPECT_FLOAT_EQ(s.Clip()->Tracks[0].Keys[1].V.L[0], 20);
  EXPECT_FLOAT_EQ(s.Clip()->Tracks[0].Keys[1].V.L[1], 5);
  EXPECT_EQ(doc->History.Labels(5).first.front(), "Move Path Key");
  EXPECT_EQ(s.MovePathKey(gun, 0, 2, 0, 0).error().Text(), ae::errNoPreview().Text());
  // A parent flattened to nothing in one axis has no inverse: the drag does nothing.
  auto t = scene().Local(player());
  t.Scale = {0, 1};
  scene().SetLocal(player(), t);
  const size_t steps = doc->History.Labels(10).first.size();
  EXPECT_TRUE(s.MovePathKey(gun, 0, 1, 3, 3));
  EXPECT_EQ(doc->History.Labels(10).first.size(), steps);
}

TEST_F(AnimEditing, HoldingThePoseShowsAuthoredTransformsUntilReleased) {
  ae::Service& s = on(ae::ModeRecord);
  s.SetTime(0.5f);
  ASSERT_TRUE(scene().PresentationLocal(player()).Has);
  s.HoldPose(true);
  EXPECT_FALSE(scene().PresentationLocal(player()).Has);
  EXPECT_FLOAT_EQ(alpha(), 0.5f);  // other bound properties stay posed
  s.SetTime(0.75f);
  EXPECT_FALSE(scene().PresentationLocal(player()).Has);
  s.HoldPose(true);
  s.HoldPose(false);
  const auto pose = scene().PresentationLocal(player());
  ASSERT_TRUE(pose.Has);
  EXPECT_FLOAT_EQ(pose.Local.Position.X, 7.5f);
}

}  // namespace animedit_service_test

namespace animedit_service_test {

// A clip with a track of each lane shape: vec2, colour, a numeric integer and a bool.
constexpr const char* kCurveClip =
    "anim version=1 length=2 fps=30 loop=once {\n"
    "  track prop=\"transform.position\" kind=vec2 {\n"
    "    key t=0 v=[0, 0] interp=linear {}\n    key t=1 v=[10, 4] interp=linear {}\n"
    "    key t=2 v=[20, 8] interp=linear {}\n  }\n"
    "  track prop=\"stage.Sprite.tint\" kind=color {\n    key t=0 v=#ff000080 {}\n  }\n"
    "  track prop=\"stage.Sprite.order\" kind=int32 numeric=true {\n    key t=0 v=4 {}\n  }\n"
    "  track prop=\"stage.Sprite.visible\" kind=bool {\n    key t=0 v=true {}\n  }\n"
    "}\n";

TEST_F(AnimEditing, LanesAndLaneCurves) {
  files.files[kClip] = kCurveClip;
  ae::Service& s = on();
  EXPECT_EQ((std::vector<int>{s.Lanes(0), s.Lanes(1), s.Lanes(2), s.Lanes(3), s.Lanes(4)}),
            (std::vector<int>{2, 4, 1, 0, 0}));
  auto values = [](const vorn::core::curve::Curve& c) {
    std::vector<float> v;
    for (const auto& k : c.Keys) v.push_back(k.V);
    return v;
  };
  EXPECT_EQ(values(s.LaneCurve(0, 1)), (std::vector<float>{0, 4, 8}));
  EXPECT_EQ(values(s.LaneCurve(2, 0)), (std::vector<float>{4}));
  EXPECT_TRUE(s.LaneCurve(3, 0).Keys.empty());
}

// Each edit of a lane curve, run through the clip, writes the key text it should and keeps
// the key's other lanes; the operations are one history step.
TEST_F(AnimEditing, CurveEditsBecomeClipOperations) {
  namespace cv = vorn::core::curve;
  files.files[kClip] = kCurveClip;
  ae::Service& s = on();
  struct Case {
    const char* what;
    int track, lane;
    std::function<void(cv::Curve&)> edit;
    std::vector<std::string> kinds;  // the operations' kinds
    std::vector<std::string> want;   // in the clip afterwards
    std::vector<std::string> gone;   // no longer in the clip
  } cases[] = {
      {"lane 1 of a vec2 key", 0, 1, [](cv::Curve& c) { c.Keys[1].V = 6; }, {"anim-key-set"}, {"key t=1 v=[10, 6]"}, {}},
      {"sideways and up", 0, 1,
       [](cv::Curve& c) {
         c.Keys[1].T = 1.5f;
         c.Keys[1].V = 5;
       },
       {"anim-key-move", "anim-key-set"}, {"key t=1.5 v=[10, 5]"}, {"key t=1 "}},
      {"the second of three deleted", 0, 0, [](cv::Curve& c) { c.Keys.erase(c.Keys.begin() + 1); },
       {"anim-key-remove"}, {"key t=2 "}, {"key t=1 "}},
      {"the last deleted", 0, 0, [](cv::Curve& c) { c.Keys.pop_back(); }, {"anim-key-remove"}, {"key t=1 "}, {"key t=2 "}},
      {"two deleted remove only the first", 0, 0, [](cv::Curve& c) { c.Keys.erase(c.Keys.begin(), c.Keys.begin() + 2); },
       {"anim-key-remove"}, {"key t=1 ", "key t=2 "}, {"key t=0 v=[0, 0]"}},
      {"a key added between two", 0, 0,
       [](cv::Curve& c) {
         c.Keys.insert(c.Keys.begin() + 1, cv::Key{.T = 0.5f, .V = 7, .In = 0, .Out = 0, .Interp = cv::Interp::Bezier,
                                                   .Tangent = cv::Tangent::Auto});
       },
       {"anim-key-set"}, {"key t=0.5 v=[7, 2] tangent=auto"}, {}},
      {"a free tangent on a colour lane", 1, 2,
       [](cv::Curve& c) {
         c.Keys[0].Tangent = cv::Tangent::Free;
         c.Keys[0].In = 0.5f;
         c.Keys[0].Out = -0.5f;
       },
       {"anim-key-set"}, {"tangent=free in=[0, 0, 0.5, 0] out=[0, 0, -0.5, 0]"}, {}},
      {"an integer truncates", 2, 0, [](cv::Curve& c) { c.Keys[0].V = 2.7f; }, {"anim-key-set"}, {"key t=0 v=2 "}, {}},
      {"and toward zero", 2, 0, [](cv::Curve& c) { c.Keys[0].V = -2.7f; }, {"anim-key-set"}, {"key t=0 v=-2 "}, {}},
      {"an interpolation alone", 0, 0, [](cv::Curve& c) { c.Keys[2].Interp = cv::Interp::Step; }, {"anim-key-set"},
       {"key t=2 v=[20, 8] interp=step"}, {}},
      {"a track without lanes", 3, 0, [](cv::Curve&) {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    const cv::Curve base = s.LaneCurve(c.track, c.lane);
    cv::Curve edited = base;
    c.edit(edited);
    auto ops = s.CurveOps(c.track, c.lane, base, edited);
    std::vector<std::string> kinds;
    for (const auto& o : ops) kinds.push_back(o.Kind.Text());
    EXPECT_EQ(kinds, c.kinds) << c.what;
    if (ops.empty()) continue;
    auto st = s.EditClip("Edit Curve", std::move(ops));
    ASSERT_TRUE(st) << c.what << ": " << st.error().Text();
    const std::string text = files.files[kClip];
    for (const auto& w : c.want) EXPECT_NE(text.find(w), std::string::npos) << c.what << " wants " << w << "\n" << text;
    for (const auto& g : c.gone) EXPECT_EQ(text.find(g), std::string::npos) << c.what << " keeps " << g << "\n" << text;
    ASSERT_EQ(doc->History.Cursor(), 1) << c.what;
    ASSERT_TRUE(doc->History.Undo());
    ASSERT_EQ(files.files[kClip], kCurveClip) << c.what;
  }
}

}  // namespace animedit_service_test

namespace animedit_service_test {

// A key step starts from the clip the service holds only while the file still has those
// bytes: after an outside change it edits what the file holds, and the service then shows
// the step's result.
TEST_F(AnimEditing, AKeyStepEditsWhatTheFileHolds) {
  ae::Service& s = on();
  files.files[kClip] = WalkClip("loop");  // written by someone else, not told to the service
  vorn::scene::mutate::Op op;
  op.Kind = "anim-key-set";
  op.Path = "stage.Sprite.alpha";
  op.Key = "0.5";
  op.Text = "0.25";
  ASSERT_TRUE(s.EditClip("Key", {op}));
  const std::string& text = files.files[kClip];
  EXPECT_NE(text.find("loop=loop"), std::string::npos) << "the outside change is kept\n" << text;
  EXPECT_NE(text.find("key t=0.5 v=0.25"), std::string::npos) << text;
  ASSERT_NE(s.Clip(), nullptr);
  EXPECT_EQ(s.Clip()->Loop, vorn::anim::LoopLoop) << "the service holds the step's clip";
  EXPECT_EQ(s.Clip()->Tracks[1].Keys.size(), 3u);
  // The next step starts from the held document and sees the first one.
  op.Key = "0.75";
  ASSERT_TRUE(s.EditClip("Key", {op}));
  EXPECT_NE(files.files[kClip].find("key t=0.5 v=0.25"), std::string::npos);
  EXPECT_NE(files.files[kClip].find("key t=0.75 v=0.25"), std::string::npos);
}

// The step edits the service's own clip document in place: whenever it fails (a refused
// write, an operation that does not apply, an error problem), the service must hold that
// document exactly as before, and the next step starts from it.
TEST_F(AnimEditing, AFailedKeyStepLeavesTheHeldClipAsItWas) {
  ae::Service& s = on();
  const std::string original = files.files[kClip];
  ASSERT_NE(s.Source(), nullptr);
  const std::string held = s.Source()->Bytes();
  const auto key = [](const char* t, const char* v) {
    vorn::scene::mutate::Op op;
    op.Kind = "anim-key-set";
    op.Path = "stage.Sprite.alpha";
    op.Key = t;
    op.Text = v;
    return op;
  };
  struct Case {
    const char* name;
    std::vector<vorn::scene::mutate::Op> ops;
    bool refuse;
  };
  const std::vector<Case> cases{
      {"the write is refused", {key("0.5", "0.25")}, true},
      {"a value that does not fit the track", {key("0.5", "0.25"), key("0.75", "\"x\"")}, false},
      {"a key outside the clip", {key("0.5", "0.25"), key("3", "1")}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files.refuseNext = c.refuse;
    EXPECT_FALSE(s.EditClip("Key", c.ops));
    EXPECT_EQ(files.files[kClip], original);
    ASSERT_NE(s.Source(), nullptr);
    EXPECT_EQ(s.Source()->Bytes(), held);
    EXPECT_EQ(s.Clip()->Tracks[1].Keys.size(), 2u);
    EXPECT_FALSE(doc->History.CanUndo());
  }
  ASSERT_TRUE(s.EditClip("Key", {key("0.25", "0.5")}));
  const std::string& text = files.files[kClip];
  EXPECT_NE(text.find("key t=0.25 v=0.5"), std::string::npos) << text;
  EXPECT_EQ(text.find("t=0.75"), std::string::npos) << text;
  EXPECT_EQ(text.find("v=0.25"), std::string::npos) << text;
}

// The held document is what the next step edits: undo and redo, which write their bytes,
// must leave the service holding those bytes' document, or the next step would bring an
// undone key back.
TEST_F(AnimEditing, AfterUndoAndRedoTheNextKeyStepEditsWhatTheFileHolds) {
  ae::Service& s = on();
  const auto key = [](const char* t) {
    vorn::scene::mutate::Op op;
    op.Kind = "anim-key-set";
    op.Path = "stage.Sprite.alpha";
    op.Key = t;
    op.Text = "0.125";
    return op;
  };
  ASSERT_TRUE(s.EditClip("Key", {key("0.25")}));
  ASSERT_TRUE(doc->History.Undo());
  ASSERT_TRUE(s.EditClip("Key", {key("0.75")}));
  EXPECT_EQ(files.files[kClip].find("t=0.25"), std::string::npos) << "the undone key came back\n" << files.files[kClip];
  EXPECT_NE(files.files[kClip].find("key t=0.75 v=0.125"), std::string::npos) << files.files[kClip];
  ASSERT_TRUE(doc->History.Undo());
  ASSERT_TRUE(doc->History.Redo());
  ASSERT_TRUE(s.EditClip("Key", {key("0.5")}));
  const std::string& text = files.files[kClip];
  EXPECT_NE(text.find("key t=0.5 v=0.125"), std::string::npos) << text;
  EXPECT_NE(text.find("key t=0.75 v=0.125"), std::string::npos) << "the redone key is kept\n" << text;
  EXPECT_EQ(s.Clip()->Tracks[1].Keys.size(), 4u);
}

}  // namespace animedit_service_test
