// "Duplicate for This Object" over a real project: a drawing shared by three objects, one
// with an animation player whose clip shows the drawing, one with an animator whose
// controller plays that clip and a clip of another drawing.
#include "vorn/asset/importers/animctrl/animctrl.hpp"
#include "vorn/editor/core/history/commands/commands.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/modules/animation/animation.hpp"
#include "vorn/modules/render2d/editor/art_project_test.hpp"
#include "vorn/modules/render2d/editor/parts.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"

namespace vorn::modules::render2d::editor::artfiles {
namespace {

namespace anm = vorn::modules::animation;
namespace artsrc = vorn::asset::importers::artsource;

// The animation module asks for the scripting module, whose types these scenes never use.
struct artDupScriptStandIn final : engine::module::Module {
  engine::module::Info Info() const override { return {.ID = "script", .Version = "1"}; }
  core::errs::Status Register(engine::module::Registry&) override { return {}; }
};

// Builds the component types the scenes need. Returns null if the base types cannot be made, which
// `SetUp` turns into a failed assertion.
std::shared_ptr<scene::Types> artDupTypes() {
  auto t = engine::base::NewTypes();
  if (!t) return nullptr;
  engine::module::Registry r(*t, nullptr);
  EXPECT_TRUE(r.Add(std::make_shared<engine::base::Core>()));
  EXPECT_TRUE(r.Add(render2d::New()));
  EXPECT_TRUE(r.Add(std::make_shared<artDupScriptStandIn>()));
  EXPECT_TRUE(r.Add(std::make_shared<anm::Module>()));
  auto built = r.Build();
  EXPECT_TRUE(built) << built.error().Text();
  return *t;
}

// Three objects share the hero drawing through their sprites. Object 0 also plays the walk clip,
// object 1 also uses the controller, and object 2 has the sprite alone, so each test can pick the
// chain of references it needs and use the others to check that nothing else moved.
class ArtDuplicate : public Project {
 protected:
  void seed() override {
    // The controller file needs this importer to get an asset ID, which `SetUp` asserts before
    // going on.
    ASSERT_TRUE(importers->Register(std::make_shared<asset::importers::animctrl::Importer>()));
    put("assets/hero.vnart", drawing(8, 8));
    put("assets/other.vnart", drawing(4, 4));
    // A colour PNG cut into two slices.
    put("assets/tiles.png", halvesPNG());
    asset::SourceMeta m;
    // Fixed IDs, so the tests can name the PNG (1), its red slice (2) and its blue slice (3)
    // without looking them up.
    m.ID = AssetID{0x711e, 1};
    m.Importer = "texture";
    // A setting made on purpose, so the PNG test can see that the filter reaches the new drawing's
    // meta file.
    m.Settings.Set("filter", format::vntext::String("nearest"));
    m.Subs.push_back({.Name = "red", .ID = AssetID{0x711e, 2}, .Rect = {0, 0, 16, 16}});
    m.Subs.push_back({.Name = "blue", .ID = AssetID{0x711e, 3}, .Rect = {16, 0, 16, 16}});
    put("assets/tiles.png.meta", asset::MarshalSourceMeta(m));
  }
  // The walk clip's file is later compared with this text byte for byte, to show that the shared
  // clip was not rewritten.
  static std::string clip(AssetID frame) {
    return "anim length=1 {\n  frames fps=8 {\n    sprites=[asset(\"" + frame.String() + "\")]\n  }\n}\n";
  }
  void SetUp() override {
    Project::SetUp();
    heroFrame = frameOf("assets/hero.vnart");
    put("assets/anim/walk.vnanim", clip(heroFrame));
    put("assets/anim/idle.vnanim", clip(frameOf("assets/other.vnart")));
    // The clips need asset IDs before the controller's text can name them, hence one scan here and
    // another once the controller is written.
    rescan();
    put("assets/anim/hero.vnctrl", "controller {\n  state \"Walk\" clip=asset(\"" + idOf("assets/anim/walk.vnanim").String() +
                                       "\") {}\n  state \"Idle\" clip=asset(\"" +
                                       idOf("assets/anim/idle.vnanim").String() + "\") {}\n}\n");
    rescan();
    ASSERT_FALSE(idOf("assets/anim/hero.vnctrl").IsZero());
    auto types = artDupTypes();
    ASSERT_TRUE(types);
    sc = std::shared_ptr<scene::Scene>(scene::New(types));
    // Every object starts on the same frame texture, added directly and not through the history.
    for (int i = 0; i < 3; ++i) {
      const scene::NodeHandle n = sc->Create2D(sc->Root(), "obj" + std::to_string(i));
      scene::Add<SpriteRenderer>(*sc, n)->Sprite.SetAssetRefID(heroFrame);
      nodes.push_back(sc->ID(n));
    }
    scene::Add<anm::AnimationPlayer>(*sc, sc->Handle(nodes[0]))->Clip.SetAssetRefID(idOf("assets/anim/walk.vnanim"));
    scene::Add<anm::Animator>(*sc, sc->Handle(nodes[1]))
        ->Controller.SetAssetRefID(idOf("assets/anim/hero.vnctrl"));
    auto d = docs->New("scenes/main.vnscene", sc);
    ASSERT_TRUE(d) << d.error().Text();
    scene = *d;
    // The action works on the active document, so the scene has to be the active one.
    docs->SetActive(scene->ID);
  }
  // Returns the texture ID of a drawing's first frame. For the hero drawing it also stores the
  // frame's own ID in `firstFrame`, which `copiedFrame` depends on.
  AssetID frameOf(const std::string& rel) {
    const std::string bytes = get(rel);
    auto d = art::Decode(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), {});
    EXPECT_TRUE(d);
    const std::string id = (*d)->GetInfo().Frames[0].Id;
    if (rel == "assets/hero.vnart") firstFrame = id;
    return pipe->Lookup(rel + "#frame_" + id + "_albedo").first;
  }
  AssetID spriteOf(int i) { return scene::Get<SpriteRenderer>(*sc, sc->Handle(nodes[i]))->Sprite.AssetRefID(); }
  AssetID clipOf(int i) { return scene::Get<anm::AnimationPlayer>(*sc, sc->Handle(nodes[i]))->Clip.AssetRefID(); }
  AssetID controllerOf(int i) {
    return scene::Get<anm::Animator>(*sc, sc->Handle(nodes[i]))->Controller.AssetRefID();
  }
  // The proposed path of the queued question, left queued.
  std::string proposal() {
    // Taking the questions empties the queue, so the question is put back for the later `answer`
    // call.
    auto qs = ed.TakeQuestions();
    EXPECT_EQ(qs.size(), 1u);
    if (qs.empty()) return "";
    std::string v = qs[0].Values.empty() ? "" : qs[0].Values[0];
    ed.Ask(std::move(qs[0]));
    return v;
  }
  // The frame texture of the new drawing at the path.
  AssetID copiedFrame(const std::string& rel) {
    // Works because a copy keeps the frame IDs inside the drawing; only the drawing's asset ID
    // differs, and with it the texture ID computed from both.
    return artsrc::StableID(idOf(rel), "frame_" + firstFrame + "_albedo");
  }

  std::shared_ptr<scene::Scene> sc;
  docns::SceneDocument* scene = nullptr;
  std::vector<vorn::core::ids::NodeID> nodes;
  AssetID heroFrame;
  std::string firstFrame;
};

// A PNG sprite: the PNG becomes a drawing of its slices, or, drawn on as a draft, the
// draft's current pixels; the object shows its slice's frame of the new drawing.
TEST_F(ArtDuplicate, APNGSpriteBecomesTheObjectsOwnDrawing) {
  const AssetID blue{0x711e, 3};
  // Set on the component itself, so the scene's history version stays as it is.
  scene::Get<SpriteRenderer>(*sc, sc->Handle(nodes[2]))->Sprite.SetAssetRefID(blue);
  const std::string png = get("assets/tiles.png"), meta = get("assets/tiles.png.meta");
  struct Case {
    const char* name;
    int step;  // 0 as it is, 1 drawn on as a draft, 2 that draft saved as its linked drawing
    size_t frames;
  } cases[] = {{"the PNG as it is", 0, 2}, {"its draft with a frame added", 1, 3}, {"linked to that drawing", 2, 3}};
  std::string linkedMeta = meta;
  // The cases build on each other and must run in this order: the draft of the second is what the
  // third saves.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.step == 1) {
      ASSERT_TRUE(editSourceArt(ed, blue));
      stroke(*plugin->docks->active);
    }
    if (c.step == 2) {
      // Saving the draft does not finish at once, because it has no drawing file yet. The answer
      // below supplies the path, and the PNG's meta file then changes to hold the link.
      auto st = ed.SaveAsset(docs->AssetDoc(AssetID{0x711e, 1}));
      ASSERT_FALSE(st);
      answer(0, {"assets/tiles.vnart"});
      ASSERT_TRUE(exists("assets/tiles.vnart")) << lastNotice();
      // Read again after the link is made, so the comparison below detects changes by the
      // duplication and not by the save.
      linkedMeta = get("assets/tiles.png.meta");
    }
    auto st = askDuplicateSpriteSource(&ed, nodes[2], blue);
    ASSERT_TRUE(st) << st.error().Text();
    const std::string path = proposal();
    ASSERT_TRUE(path.starts_with("assets/tiles copy")) << path;
    answer(0);
    ASSERT_TRUE(exists(path)) << lastNotice();
    const std::string bytes = get(path);
    auto d = art::Decode(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), {});
    ASSERT_TRUE(d);
    const art::Info info = (*d)->GetInfo();
    ASSERT_EQ(info.Frames.size(), c.frames);
    // Red is slice 0 and blue slice 1, so the sprite must land on the second frame. Falling back
    // to the first frame would show the wrong half.
    EXPECT_EQ(spriteOf(2), artsrc::StableID(idOf(path), "frame_" + info.Frames[1].Id + "_albedo"))
        << "the blue slice's frame";
    auto made = asset::ParseSourceMeta(get(path + ".meta"), "m");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->Settings.String("filter", ""), "nearest");
    // The PNG and its meta file were only guarded, never written, and must be unchanged in all
    // three cases.
    EXPECT_EQ(get("assets/tiles.png"), png);
    EXPECT_EQ(get("assets/tiles.png.meta"), linkedMeta);
    EXPECT_EQ(spriteOf(0), heroFrame) << "other objects keep theirs";
    // Back to the blue slice, since the next round is refused if the object no longer shows the
    // sprite it is asked about.
    scene::Get<SpriteRenderer>(*sc, sc->Handle(nodes[2]))->Sprite.SetAssetRefID(blue);
  }
}

TEST_F(ArtDuplicate, OneObjectGetsItsOwnDrawingAndClipAndOneUndoRestoresItsReferences) {
  const AssetID walk = idOf("assets/anim/walk.vnanim");
  ASSERT_TRUE(askDuplicateSpriteSource(&ed, nodes[0], heroFrame));
  EXPECT_EQ(proposal(), "assets/hero copy.vnart");
  answer(0);
  ASSERT_TRUE(exists("assets/hero copy.vnart")) << lastNotice();
  EXPECT_EQ(get("assets/hero copy.vnart"), get("assets/hero.vnart")) << "a drawing that is not open: its file's bytes";
  // Computed from the new file's ID and the known frame, independently of the references the
  // action wrote.
  const AssetID frame = copiedFrame("assets/hero copy.vnart");
  EXPECT_EQ(spriteOf(0), frame);
  // The name joins the new drawing's stem with the clip's, and the file lies beside the drawing
  // rather than in "assets/anim".
  ASSERT_TRUE(exists("assets/hero copy-walk.vnanim"));
  EXPECT_EQ(clipOf(0), idOf("assets/hero copy-walk.vnanim"));
  // The copied clip must name the new frame; a plain copy of the file would still show the shared
  // drawing.
  EXPECT_NE(get("assets/hero copy-walk.vnanim").find(frame.String()), std::string::npos);
  EXPECT_EQ(get("assets/anim/walk.vnanim"), clip(heroFrame)) << "the shared clip is untouched";
  EXPECT_EQ(spriteOf(1), heroFrame) << "other objects keep the shared drawing";
  EXPECT_EQ(spriteOf(2), heroFrame);
  // Object 0 has no route to the idle clip, so no copy of it may appear.
  EXPECT_FALSE(exists("assets/hero copy-idle.vnanim"));
  // One undo step brings both references back; the copies stay.
  ASSERT_TRUE(scene->History.Undo());
  EXPECT_EQ(spriteOf(0), heroFrame);
  // The clip was set in the same history step as the sprite, so it comes back with the same undo.
  EXPECT_EQ(clipOf(0), walk);
  EXPECT_TRUE(exists("assets/hero copy.vnart"));

  // The animator's controller is copied because its walk clip is; the idle clip shows
  // another drawing and stays shared. The typed extension's case does not matter.
  const AssetID idle = idOf("assets/anim/idle.vnanim");
  ASSERT_TRUE(askDuplicateSpriteSource(&ed, nodes[1], heroFrame));
  // The first copy survived the undo, so the proposal has to avoid its name.
  EXPECT_EQ(proposal(), "assets/hero copy 2.vnart");
  // Spaces around the path are dropped, while the capitals stay in the file name. The clip and
  // controller names then start with "Hero Two".
  answer(0, {"  assets/Hero Two.VNART "});
  ASSERT_TRUE(exists("assets/Hero Two.VNART")) << lastNotice();
  EXPECT_EQ(spriteOf(1), copiedFrame("assets/Hero Two.VNART"));
  ASSERT_TRUE(exists("assets/Hero Two-hero.vnctrl"));
  ASSERT_TRUE(exists("assets/Hero Two-walk.vnanim"));
  EXPECT_EQ(controllerOf(1), idOf("assets/Hero Two-hero.vnctrl"));
  const std::string ctrl = get("assets/Hero Two-hero.vnctrl");
  // The copied controller must name the copied walk clip and the shared idle clip, and no longer
  // the shared walk clip.
  EXPECT_NE(ctrl.find(idOf("assets/Hero Two-walk.vnanim").String()), std::string::npos);
  EXPECT_NE(ctrl.find(idle.String()), std::string::npos);
  EXPECT_EQ(ctrl.find(walk.String()), std::string::npos);
}

TEST_F(ArtDuplicate, AChangeBeforeConfirmingWritesNothing) {
  const std::string before = get("assets/hero.vnart");
  // Each case does something between the question and its answer or types an unusable path. An
  // empty `notice` means that some message must appear, whatever its wording.
  struct Case {
    const char* name;
    std::string typed;
    std::function<void()> meanwhile;
    std::string notice;
  } cases[] = {
      {"scene edited", "assets/a.vnart",
       [&] {
         namespace hc = vorn::editor::core::history::commands;
         const schema::TypeDescriptor* t = sc->Types()->Schema()->ByName("engine.SpriteRenderer");
         ASSERT_NE(t, nullptr);
         // Edits object 2, not the object being duplicated. The answer is still refused, because
         // any history step changes the version that was recorded.
         ASSERT_TRUE(scene->History.Exec(hc::SetField(*sc, nodes[2], *t, *t->Field("sprite"), "Sprite",
                                                      schema::Asset(frameOf("assets/other.vnart")))));
       },
       "The selected object's sprite changed. Open the action again."},
      {"wrong extension", "assets/a.png", [] {}, "The editable source must use .vnart."},
      {"the path exists", "assets/other.vnart", [] {}, ""},
      {"a guarded file changed on disk", "assets/b.vnart",
       [&] { put("assets/hero.vnart.meta", get("assets/hero.vnart.meta") + "\n"); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string other = get("assets/other.vnart");
    ASSERT_TRUE(askDuplicateSpriteSource(&ed, nodes[0], heroFrame));
    // Runs after the plan has been read and before it is confirmed, the gap which the checks in
    // the submit step cover.
    c.meanwhile();
    answer(0, {c.typed});
    if (!c.notice.empty()) EXPECT_EQ(lastNotice(), c.notice);
    EXPECT_FALSE(lastNotice().empty());
    EXPECT_EQ(spriteOf(0), heroFrame);
    // Only "assets/other.vnart" may exist afterwards, since it was there before; its bytes are
    // compared below.
    EXPECT_FALSE(exists(c.typed) && c.typed != "assets/other.vnart");
    // Looks for clip copies too, as a refused transaction must not leave part of the set behind.
    EXPECT_FALSE(exists("assets/a-walk.vnanim") || exists("assets/b-walk.vnanim"));
    EXPECT_EQ(get("assets/other.vnart"), other);
    // Clears the notice, so the next case cannot pass on a message left over from this one.
    ed.Notify(ctxns::LevelInfo, "");
  }
  EXPECT_EQ(get("assets/hero.vnart"), before);
}

TEST_F(ArtDuplicate, AnOpenDrawingIsCopiedWithItsUnsavedPixelsUntilItChangesAgain) {
  auto p = openPanel("assets/hero.vnart");
  ASSERT_TRUE(p && p->model);
  // The action needs the scene to be the active document, also while the drawing is open in a
  // panel.
  docs->SetActive(scene->ID);
  art::Session& s = *p->model->Session;
  art::Brush b;
  b.Size = 1;
  b.Paint.Color = {255, 0, 0, 255};
  // One complete gesture: each call ends what it began, so the drawing is left changed but not
  // busy.
  auto stroke = [&](art::Point at) {
    ASSERT_TRUE(s.BeginGesture("pencil", at, false, b));
    ASSERT_TRUE(s.EndGesture());
  };
  stroke({1, 1});
  // A gesture in progress refuses the action.
  ASSERT_TRUE(s.BeginGesture("pencil", {2, 2}, false, b));
  // Refused when the action is opened, before any question is queued, because a gesture is still
  // in progress.
  auto busy = askDuplicateSpriteSource(&ed, nodes[0], heroFrame);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().Text(), "art: finish or cancel the current gesture before duplicating");
  ASSERT_TRUE(s.EndGesture());
  // A stroke after the question makes the snapshot stale.
  ASSERT_TRUE(askDuplicateSpriteSource(&ed, nodes[0], heroFrame));
  // Moves the drawing past the revision recorded in the plan, so the snapshot held by the question
  // no longer matches the document.
  stroke({3, 3});
  answer(0, {"assets/stale.vnart"});
  EXPECT_EQ(lastNotice(), "art: document revision changed");
  EXPECT_FALSE(exists("assets/stale.vnart"));
  // Unchanged until confirmed: the copy holds the unsaved strokes, the file does not.
  ASSERT_TRUE(askDuplicateSpriteSource(&ed, nodes[0], heroFrame));
  // No stroke falls between question and answer this time, so the revision still matches and the
  // files are written.
  answer(0, {"assets/fresh.vnart"});
  ASSERT_TRUE(exists("assets/fresh.vnart")) << lastNotice();
  const std::string copy = get("assets/fresh.vnart");
  auto d = art::Decode(std::span(reinterpret_cast<const uint8_t*>(copy.data()), copy.size()), {});
  ASSERT_TRUE(d);
  // The strokes were never saved, so equal bytes would mean the file had been copied instead of
  // the open document.
  EXPECT_NE(copy, get("assets/hero.vnart"));
  // Drawing on a frame does not change its ID, so the expected texture can still be computed from
  // the hero's first frame.
  EXPECT_EQ(spriteOf(0), copiedFrame("assets/fresh.vnart"));
}

TEST_F(ArtDuplicate, TheActionNeedsAnEditableSceneAndTheObjectsCurrentSprite) {
  // A valid drawing, but not the one object 0 shows: the request gets as far as the comparison
  // with the object's bindings and fails there.
  auto other = askDuplicateSpriteSource(&ed, nodes[0], frameOf("assets/other.vnart"));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().Text(), "The selected object's sprite changed. Open the action again.");
  // A clip is not a source image, so this is refused earlier, before any document is opened.
  auto none = askDuplicateSpriteSource(&ed, nodes[0], idOf("assets/anim/walk.vnanim"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "Duplicate for This Object requires an editable scene and a project image.");
  // Both refusals came back as errors, and neither may leave a question waiting for the user.
  EXPECT_TRUE(ed.TakeQuestions().empty());
}

}  // namespace
}  // namespace vorn::modules::render2d::editor::artfiles
