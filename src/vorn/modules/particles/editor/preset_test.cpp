// The particle preset panel over a real preset document: quick-field drags as undo steps of
// the text, edits the preset would not read refused, closing with and without saving, the
// scroll limits, and the question that creates a preset from a template; the preset card.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/preview/preview.hpp"
#include "vorn/editor/core/services/installed.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/modules/particles/editor/preset.hpp"
#include "vorn/modules/particles/editor/types_test.hpp"
#include "vorn/asset/loader/loader.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/editor/core/offscreen/offscreen.hpp"
#include "vorn/gpu/gl33/egl_testing.hpp"
#include "vorn/gpu/gl33/gl33.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/res/res.hpp"
#include "vorn/render/rt/rt.hpp"
#include "vorn/render/testing/png_test.hpp"
#include "vorn/ui/theme/theme.hpp"
#include "vorn/ui/uitest/uitest.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::modules::particles::editor {
namespace {

namespace fs = std::filesystem;
namespace docns = vorn::editor::core::document;
namespace vt = vorn::format::vntext;

// The window and the rectangle given to Draw share this size, and field() takes its x from the
// width, so the three must change together.
constexpr float kPanelW = 420, kPanelH = 1400;

// Puts a real preset file under a temporary root, opens it through a document manager and shows it
// in a panel made by the adapter. Tests drive the panel with frame() and read the result back from
// the document's text, not from the panel's own copy.
class PresetPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run at the same time out of each other's directory.
    root = fs::temp_directory_path() / ("vorn-preset-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root / "fx");
    auto spark = PresetSource("Fire");
    ASSERT_TRUE(spark);
    std::ofstream(root / "fx/spark.vnpreset") << *spark;
    // The id is two halves of sixteen hex digits, 9 and 9, matching the {9, 9} requested below and
    // looked up again by the closing test.
    std::ofstream(root / "fx/spark.vnpreset.meta")
        << "meta version=1 {\n  id=\"00000000000000090000000000000009\"\n  importer=\"preset\"\n  settings {}\n}\n";
    drv.Ctx().Theme = ui::theme::Editor();
    ed.UI = &drv.Ctx();
    docns::Options o;
    o.Root = root.string();
    o.Types = particleEditorTypes();
    ASSERT_NE(o.Types, nullptr);
    docs = std::make_unique<docns::Manager>(std::move(o));
    ed.Docs = docs.get();
    // OpenAsset needs a handler for the "preset" kind. This one does nothing on opening;
    // TextSource is what the tests rely on for the document's Source, through which they read and
    // undo the text.
    docns::Handler h;
    h.ID = "particles.preset";
    h.Kinds = {"preset"};
    h.Caps = {uint8_t(docns::CapView.Bits | docns::CapEditSource.Bits)};
    h.TextSource = true;
    h.Open = [](docns::AssetDocument&) { return core::errs::Status{}; };
    ASSERT_TRUE(docs->Handlers().Register(std::move(h)));
    docns::AssetRequest req;
    req.Asset = {9, 9};
    req.Path = "fx/spark.vnpreset";
    req.Kind = "preset";
    auto [d, err] = docs->OpenAsset(req);
    ASSERT_NE(d, nullptr) << err.Text();
    ASSERT_NE(d->Source, nullptr);
    doc = d;
    a = std::make_shared<adapter>();
    a->ed = &ed;
    panel = a->openPanel(*doc);
  }
  // The panel and the adapter keep raw pointers to the document and the editor context, so they
  // are released before the manager that owns the document; the files go last.
  void TearDown() override {
    panel.reset();
    a.reset();
    docs.reset();
    fs::remove_all(root);
  }
  // Draws one frame at the driver's current time. Input queued on the driver beforehand is seen by
  // the panel only here.
  void frame() {
    drv.Frame([&](ui::core::Context& c) {
      vorn::editor::core::services::Frame f{&c, nullptr, drv.Time, true};
      panel->Draw(f, {0, 0, kPanelW, kPanelH});
    });
  }
  // The middle of the value part of quick field i (0 "rate" … 6 "drag").
  std::pair<float, float> field(int i) const {
    const ui::core::Context& c = const_cast<ui::uitest::Driver&>(drv).Ctx();
    // Needs a frame drawn before, since fieldsTop starts at 0. Three quarters across falls in the
    // value part; each later field lies one row height plus one spacing lower, and half a row
    // reaches its middle.
    return {kPanelW * 0.75f, panel->fieldsTop + float(i) * (c.Theme.RowHeight + c.Theme.Spacing) + c.Theme.RowHeight / 2};
  }
  std::string text() const { return doc->Source->Code->Bytes(); }
  // Parses the current text afresh. An absent field gives -1; a text without the component is
  // reported as a failure and also gives -1 instead of dereferencing null.
  float fieldOf(std::string_view name) const {
    auto n = particleNode(text(), "t");
    EXPECT_TRUE(n);
    const vt::Value* v = n ? n->component->Field(name) : nullptr;
    return v != nullptr ? float(v->AsFloat()) : -1;
  }

  fs::path root;
  ui::uitest::Driver drv{kPanelW, kPanelH};
  vorn::editor::core::context::Editor ed;
  std::unique_ptr<docns::Manager> docs;
  docns::AssetDocument* doc = nullptr;
  std::shared_ptr<adapter> a;
  std::shared_ptr<presetPanel> panel;
};

// Mesa's software GL (or a GPU) with a renderer and an asset loader for the editor, for
// the pictures of the preview; none when there is no GL context.
struct presetGL {
  // Declared in order of dependence: the renderer uses the device and the file system, the loader
  // uses the device and the renderer's textures. Members are destroyed in reverse, so keep this
  // order.
  std::unique_ptr<gpu::Device> dev;
  std::unique_ptr<vfs::VFS> fs;
  std::unique_ptr<render::Renderer> rend;
  std::unique_ptr<asset::loader::Loader> loader;

  // Returns false quietly when there is no GL context, so the caller can skip. A device or
  // renderer that cannot be made also returns false, but records a test failure first.
  bool open() {
    using gpu::gl33::testing::GLContext;
    if (!GLContext::Get()) return false;
    auto d = gpu::gl33::Device::New(GLContext::Proc, false, nullptr);
    EXPECT_TRUE(d.has_value());
    if (!d) return false;
    dev = std::move(*d);
    // Mounts the renderer's own resources read-only; the renderer gets this file system and no
    // project files.
    auto v = vfs::New({vfs::Mount{.Scheme = "engine", .Root = "e", .ReadOnly = true, .Source = render::res::NewSource()}});
    fs = std::move(*v);
    auto made = render::Renderer::New(*dev, fs.get(), nullptr, dev->Caps(), {});
    EXPECT_TRUE(made.has_value());
    if (!made) return false;
    rend = std::move(*made);
    loader = asset::loader::New(*dev, rend->Textures(), core::log::New({}));
    return true;
  }
  // The device's frame opens before the renderer's, and end() closes them the other way round.
  // Anything that draws must run between the two calls.
  void begin(int64_t side) {
    gpu::Frame& f = dev->BeginFrame(side, side);
    (void)rend->BeginFrame(&f, side, side, 1);
  }
  void end() {
    rend->EndFrame();
    dev->EndFrame();
  }
  // The n × n corner of the texture, RGBA8.
  std::vector<uint8_t> read(gpu::Texture t, int64_t n) {
    std::vector<uint8_t> px(size_t(n * n * 4));
    EXPECT_TRUE(dev->ReadPixels(t, 0, 0, n, n, px).has_value());
    return px;
  }
  // Teardown follows the dependences backwards. The null checks matter because open() may have
  // stopped before making the renderer or even the device.
  ~presetGL() {
    loader.reset();
    if (rend) rend->Close();
    if (dev) dev->Close();
  }
};

// The n × n picture against the reference in the tree (VORN_UPDATE_IMAGES=1 rewrites it),
// within the rasteriser's tolerance; the particles must show.
void expectLikeReference(const std::vector<uint8_t>& px, uint32_t n, const std::string& name) {
  // Counts pixels with a colour channel above 60, ignoring alpha, and asks for more than 20 of
  // them apart from the comparison with the reference.
  int64_t lit = 0;
  for (size_t i = 0; i + 3 < px.size(); i += 4) lit += px[i] > 60 || px[i + 1] > 60 || px[i + 2] > 60;
  EXPECT_GT(lit, 20) << "no particles in " << name;
  // The last argument is a hundredth of the picture's byte count: 192 × 192 × 4 / 100 gives 1474,
  // and a side of 128 gives 655.
  render::testing::CompareWithReference("src/vorn/modules/particles/editor/testdata/" + name, n, n, px,
                                        int64_t(n) * n * 4 / 100);
}

TEST_F(PresetPanel, ThePreviewMatchesItsReferenceImage) {
  presetGL gl;
  if (!gl.open()) GTEST_SKIP() << gpu::gl33::testing::GLContext::Reason();
  ed.Renderer = gl.rend.get();
  ed.Runtime = gl.loader.get();
  // Thirty frames of 1/60 s from the first: the Fire preset at seed 42.
  for (int i = 0; i < 30; ++i) {
    frame();
    // No GL frame is open in this loop, so the drawing each panel frame queued is thrown away
    // while the simulation still advances.
    ed.DropRenderHooks();
  }
  // This frame's hooks are kept, and they run between begin and end below, where the device can
  // draw.
  frame();
  ASSERT_TRUE(panel->surf.ready()) << (ed.Notices().empty() ? "" : ed.Notices().back().Text);
  EXPECT_EQ(panel->v.sim->Seed(), 42u);
  gl.begin(256);
  ed.RunRenderHooks();
  gl.end();
  // Reads only the corner that holds the picture, as the texture behind a target may be larger
  // than the area drawn.
  expectLikeReference(gl.read(panel->surf.out->Get()->Texture, 192), 192, "preset-panel-fire.png");
  panel->dispose();  // its target goes back while the device lives
}

TEST(PresetThumbnail, ABuiltInPresetAtItsFixedSeedMatchesItsReferenceImage) {
  presetGL gl;
  if (!gl.open()) GTEST_SKIP() << gpu::gl33::testing::GLContext::Reason();
  vorn::editor::core::context::Editor ed;
  // There is no document manager here, so readPresetText falls back to the types of the editor
  // context.
  ed.Types = particleEditorTypes();
  ed.Renderer = gl.rend.get();
  ed.Runtime = gl.loader.get();
  auto a = std::make_shared<adapter>();
  a->ed = &ed;
  auto text = PresetSource("Explosion");
  ASSERT_TRUE(text);
  gl.begin(128);
  // Unlike the panel, which leaves its drawing to hooks, thumbnailOf renders before it returns, so
  // the call itself must sit inside the GL frame.
  auto s = a->thumbnailOf(*text, "Explosion.vnpreset", 128);
  gl.end();
  ASSERT_TRUE(s) << s.error().Text();
  ASSERT_TRUE(s->Close);
  // Undoes the packing in thumbnailOf: the low 32 bits are the texture's index, the high 32 its
  // generation.
  const gpu::Texture tex{uint32_t(s->Texture), uint32_t(s->Texture >> 32)};
  expectLikeReference(gl.read(tex, 128), 128, "thumbnail-explosion.png");
  // Gives the target back while the device still exists; until then the closure keeps the surface
  // alive.
  s->Close();
  // Without a drawing renderer there is no picture, and the card is used instead.
  ed.Renderer = nullptr;
  // No GL frame is needed, because prepare refuses before it touches a device.
  auto none = a->thumbnailOf(*text, "Explosion.vnpreset", 128);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "GPU preview unavailable");
}

TEST_F(PresetPanel, OneDragOfAQuickFieldIsOneUndoStepOfTheText) {
  frame();
  frame();
  ASSERT_GT(panel->fieldsTop, 0);
  EXPECT_EQ(panel->v.bad, "");
  const std::string original = text();
  const float rate = panel->v.cfg.Rate;
  auto [x, y] = field(0);
  // Presses at the middle of "rate" and then moves 10 units a frame, 40 in all, so several edits
  // happen under one gesture.
  drv.Move(x, y).Press();
  frame();
  for (int i = 1; i <= 4; ++i) {
    drv.Move(x + 10 * float(i), y);
    frame();
  }
  drv.Release();
  // The panel learns of the release only by drawing again; after this frame its gesture must be
  // empty, or a later drag could join this one.
  frame();
  EXPECT_NE(text(), original);
  EXPECT_GT(fieldOf("rate"), rate);
  EXPECT_FLOAT_EQ(panel->v.cfg.Rate, fieldOf("rate")) << "the preview reads the new text";
  EXPECT_EQ(panel->gesture, "");
  // A single undo has to pass over all the drag's edits. Had each move been its own step, the text
  // would stop at an intermediate rate.
  ASSERT_TRUE(doc->Source->Code->Undo());
  EXPECT_EQ(text(), original) << "the whole drag is one step";
  EXPECT_TRUE(doc->Dirty() || !doc->Source->Code->CanUndo());
}

TEST_F(PresetPanel, ChangesMergeOnlyIntoTheStepOfTheSameGesture) {
  frame();
  const std::string original = text();
  // "rate" twice under one gesture, then "spread" while the button is still down.
  ASSERT_TRUE(panel->change("rate", false, vt::Float32(20)));
  // With merge set, 21 replaces the 20 within the open step, so no undo ever lands on 20.
  ASSERT_TRUE(panel->change("rate", true, vt::Float32(21)));
  // Without merge a new step begins, which leaves two on the history: one for rate and one for
  // spread.
  ASSERT_TRUE(panel->change("spread", false, vt::Float32(1)));
  EXPECT_FLOAT_EQ(fieldOf("rate"), 21);
  ASSERT_TRUE(doc->Source->Code->Undo());
  EXPECT_FLOAT_EQ(fieldOf("rate"), 21) << "spread was its own step";
  ASSERT_TRUE(doc->Source->Code->Undo());
  EXPECT_EQ(text(), original);
  // A field the block lacks is appended.
  ASSERT_TRUE(panel->change("noiseStrength", false, vt::Float32(0.5f)));
  EXPECT_FLOAT_EQ(fieldOf("noiseStrength"), 0.5f);
}

TEST_F(PresetPanel, AValueThePresetWouldNotReadLeavesTheTextAsItWas) {
  frame();
  const std::string original = text();
  const uint64_t rev = doc->Source->Code->Rev();
  // The value is tried against the preset reader before the text is touched, and the error names
  // the field.
  auto st = panel->change("spread", false, vt::Float32(10));
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Text().find("spread"), std::string::npos) << st.error().Text();
  EXPECT_EQ(text(), original);
  // An unchanged revision shows that nothing was recorded, which equal text alone would not: an
  // edit that was taken back also leaves equal text.
  EXPECT_EQ(doc->Source->Code->Rev(), rev);
  // A text edited by hand into something unreadable keeps the last good preview.
  const float rate = panel->v.cfg.Rate;
  // Writes to the document directly, past the check in change(), so the unclosed block really
  // becomes the text and the next frame has to cope with it.
  doc->Source->Code->ReplaceSnapshot("scene version=1 {\n", false);
  frame();
  EXPECT_FALSE(panel->v.bad.empty());
  EXPECT_FLOAT_EQ(panel->v.cfg.Rate, rate);
  EXPECT_NE(panel->v.sim, nullptr);
}

// The rows run in order on the same panel and document: Cancel leaves it dirty, the refused save
// leaves it open with a broken text, and the last row repairs the text, saves and closes.
TEST_F(PresetPanel, ClosingADirtyPresetAsksAndOnlySavesAValidText) {
  frame();
  ASSERT_TRUE(panel->change("rate", false, vt::Float32(3)));
  ASSERT_TRUE(doc->Dirty());
  ASSERT_TRUE(doc->Source->ExplicitSave);
  ASSERT_TRUE(doc->Source->ValidateSave);
  struct row {
    int answer;
    bool breakText, open, dirty;
  };
  const row rows[] = {
      {2, false, true, true},  // Cancel
      {0, true, true, true},   // Save, refused by the validation
      {0, false, false, false},  // Save, then closed
  };
  for (const row& r : rows) {
    if (r.breakText) {
      // A text that no longer holds a preset fails the save's check.
      doc->Source->Code->ReplaceSnapshot("node \"x\" {\n}\n", false);
    } else if (!particleNode(text(), "t")) {
      // Takes back the broken text left by the row before, so that the edit with rate 3 is what
      // gets saved.
      ASSERT_TRUE(doc->Source->Code->Undo());
    }
    const size_t notices = ed.Notices().size();
    panel->RequestClose();
    auto qs = ed.TakeQuestions();
    ASSERT_EQ(qs.size(), 1u);
    EXPECT_EQ(qs[0].Title, "Unsaved particle preset");
    EXPECT_EQ(qs[0].Message, "fx/spark.vnpreset");
    ASSERT_EQ(qs[0].Buttons.size(), 3u);
    // Answers as a click would, by button index: 0 saves, 2 cancels.
    qs[0].Then(r.answer);
    EXPECT_EQ(!panel->closed, r.open) << "answer " << r.answer;
    EXPECT_EQ(docs->AssetDoc({9, 9}) != nullptr, r.open);
    // The document is read only while it is open; after a close the pointer must not be followed.
    if (r.open) {
      EXPECT_EQ(doc->Dirty(), r.dirty);
    }
    if (r.breakText) {
      EXPECT_GT(ed.Notices().size(), notices) << "the refusal is shown";
    }
  }
  EXPECT_TRUE(a->panels.empty());
  // Reads the file itself, which proves that the save reached the disk with the edited rate and
  // that the refused text did not stay there.
  std::ifstream in(root / "fx/spark.vnpreset");
  const std::string saved((std::istreambuf_iterator<char>(in)), {});
  auto n = particleNode(saved, "saved");
  ASSERT_TRUE(n);
  EXPECT_FLOAT_EQ(float(n->component->Field("rate")->AsFloat()), 3);
}

TEST_F(PresetPanel, ScrollingStaysWithinTheContent) {
  frame();
  frame();
  ASSERT_GT(panel->height, 0);
  // A short panel: the content is taller than the view.
  const float h = 200;
  auto draw = [&] {
    drv.Frame([&](ui::core::Context& c) {
      vorn::editor::core::services::Frame f{&c, nullptr, drv.Time, true};
      panel->Draw(f, {0, 0, kPanelW, h});
    });
  };
  // The pointer has to be over the panel for the wheel to scroll it.
  drv.Move(100, 100);
  for (int i = 0; i < 200; ++i) {
    drv.Wheel(-5);
    draw();
  }
  EXPECT_GT(panel->scroll, 0);
  // Two hundred turns go far past the end, so the offset must stop at content height minus view
  // height: content of 900 in this view of 200 would stop at 700.
  EXPECT_FLOAT_EQ(panel->scroll, std::max(panel->height - h, 0.0f));
  for (int i = 0; i < 200; ++i) {
    drv.Wheel(5);
    draw();
  }
  EXPECT_EQ(panel->scroll, 0);
}

// Creation of files the question submits, kept in memory.
struct presetFiles final : vorn::editor::core::services::AssetCreation {
  // Ids count up with the number of distinct paths; a path created twice replaces its bytes and
  // does not raise the count.
  core::errs::WithPartial<core::ids::AssetID> CreateFile(std::string_view path, std::string_view bytes) override {
    made[std::string(path)] = std::string(bytes);
    return {{1, uint64_t(made.size())}, {}};
  }
  // Runs the function straight away and undoes nothing if it fails.
  core::errs::Status Transaction(const std::function<core::errs::Status()>& fn) override { return fn(); }
  core::errs::Result<std::vector<core::ids::AssetID>> CreateSources(
      const std::vector<vorn::asset::pipeline::SourceEdit>&) override {
    return std::vector<core::ids::AssetID>{};
  }
  std::map<std::string, std::string> made;
};

TEST(PresetCreation, ThePathMustBeAPresetAndTheTemplateABuiltInOne) {
  vorn::editor::core::context::Editor ed;
  // Without a creation service the question is refused at once with an error, before any path is
  // asked for.
  auto st = askCreatePreset(&ed, "assets");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "particle preset creation requires project asset services");
  presetFiles files;
  ed.Creation = &files;
  struct row {
    const char* path;
    const char* name;
    const char* notice;  // empty: created
  };
  // The extension must end the whole path, so a directory called "assets.vnpreset" does not count.
  // Template names are matched with their case, which is why "dust" is unknown while "Dust" works.
  const row rows[] = {
      {"assets/a.vnpreset", "Dust", ""},
      {" assets/b.VNPRESET ", " HitFlash ", ""},  // trimmed; any case; a template the hint omits
      {"assets/c.txt", "Dust", "Preset path must end with .vnpreset."},
      {"assets/d", "Dust", "Preset path must end with .vnpreset."},
      {"assets.vnpreset/e", "Dust", "Preset path must end with .vnpreset."},
      {"assets/f.vnpreset", "dust", "unknown particle preset \"dust\""},
  };
  for (const row& r : rows) {
    const size_t before = files.made.size();
    // Passes the two answers directly, path first and template second, without going through the
    // question's window.
    createPresetAnswer(&ed, {r.path, r.name});
    if (*r.notice == 0) {
      EXPECT_EQ(files.made.size(), before + 1) << r.path;
    } else {
      EXPECT_EQ(files.made.size(), before) << r.path;
      ASSERT_FALSE(ed.Notices().empty());
      EXPECT_EQ(ed.Notices().back().Text, r.notice) << r.path;
    }
  }
  // The file is stored under the trimmed path, with the extension's case as typed, and holds the
  // template's text unchanged.
  EXPECT_EQ(files.made.at("assets/b.VNPRESET"), *PresetSource("HitFlash"));
}

TEST(PresetCard, LinesFollowTheComponentWithItsDefaults) {
  struct row {
    const char* body;
    std::vector<std::string> lines;
  };
  // Defaults stand in only for absent fields. A rate that is a string reads as 0.0 and not as 8.0,
  // a colorOverLife that is no list counts 0 keys, and a pool of 300.7 is cut to 300.
  const row rows[] = {
      {"", {"PARTICLES", "point  8.0/s", "Pool: 64", "GPU unavailable"}},
      {"shape=circle\n rate=12\n maxParticles=300.7\n colorOverLife=[{ time=0 color=#ffffffff }, { time=1 color=#00000000 }]",
       {"PARTICLES", "circle  12.0/s", "Pool: 300", "Gradient: 2 keys", "GPU unavailable"}},
      {"rate=\"x\"\n colorOverLife=3", {"PARTICLES", "point  0.0/s", "Pool: 64", "Gradient: 0 keys", "GPU unavailable"}},
  };
  for (const row& r : rows) {
    const std::string text = std::string("prefab version=1 {\n node \"a\" {\n  component \"particles.ParticleSystem2D\" {\n ") +
                             r.body + "\n  }\n }\n}\n";
    auto n = particleNode(text, "card.vnpreset");
    ASSERT_TRUE(n) << n.error().Text() << text;
    std::vector<std::string> got;
    for (const cardLine& l : presetCardLines(*n->component)) got.push_back(l.text);
    EXPECT_EQ(got, r.lines) << r.body;
  }
  // A readable text with some other component gives the no-visualizer error, which callers tell
  // apart from a parse error.
  auto none = particleNode("prefab version=1 {\n node \"a\" {\n  component \"render2d.Sprite2D\" {\n  }\n }\n}\n", "x");
  ASSERT_FALSE(none);
  EXPECT_TRUE(vorn::editor::core::preview::IsNoVisualizer(none.error()));
}

}  // namespace
}  // namespace vorn::modules::particles::editor
