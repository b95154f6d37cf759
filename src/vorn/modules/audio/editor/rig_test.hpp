// What the audio editor's tests share: a project folder with imported sounds, the asset
// pipeline with the audio importer, a document manager, a headless engine whose audio
// module plays through the headless output stepped by hand, a UI driver and the editor
// hub over all of them, with peak sources whose answers the test sets.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vorn/asset/importers/audio/audio.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/audio/codec/fixtures_test.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/jobs/jobs.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/audio/editor/parts.hpp"
#include "vorn/modules/audio/fixture_test.hpp"
#include "vorn/platform/headless/audio.hpp"
#include "vorn/project/project.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/ui/draw/draw.hpp"
#include "vorn/ui/theme/theme.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::modules::audio::editor::audedtest {

namespace fs = std::filesystem;
namespace pl = vorn::asset::pipeline;
namespace docns = vorn::editor::core::document;

// The asset database as the hub asks it.
class hubPipeline final : public vorn::editor::core::context::Pipeline {
 public:
  // Keeps only a reference, so the pipeline must outlive this adapter; Rig declares pipe before
  // hub, and members are destroyed in reverse order.
  explicit hubPipeline(pl::Pipeline& p) : pipe_(p) {}
  std::pair<AssetID, bool> Lookup(std::string_view path) override { return pipe_.Lookup(path); }
  std::pair<std::string, bool> PathOf(AssetID id) override { return pipe_.PathOf(id); }
  // Narrows the pipeline's entry to its kind and name. An unknown id gives an empty record and
  // false, never a failure.
  std::pair<EntryInfo, bool> Entry(AssetID id) override {
    auto e = pipe_.Entry(id);
    if (!e) return {{}, false};
    return {EntryInfo{e->Kind, e->Name}, true};
  }
  uint64_t Revision() override { return rev; }
  std::pair<asset::SourceMeta, bool> MetaOf(AssetID id) override {
    auto m = pipe_.MetaOf(id);
    if (!m) return {{}, false};
    return {*m, true};
  }
  // Changes only when a test sets it: scans and imports made through the pipeline leave it as it
  // is.
  uint64_t rev = 0;

 private:
  pl::Pipeline& pipe_;
};

// Peak sources whose answers the test sets; every request is counted.
struct fakePeaks final : peakSource, stereoPeakSource, monoWindowPeakSource, stereoWindowPeakSource {
  // The answers are spans over these vectors, not copies, so resizing or reassigning one
  // invalidates the spans already handed out.
  std::vector<float> mono, stereo, monoWin, stereoWin;
  // While false, each answer is an empty list marked not final, which the peakAnswer contract
  // reads as "still being computed".
  bool done = true;
  bool offerWindows = true;
  // The window last asked for, shared by the mono and stereo calls; -1 means that no window was
  // requested yet.
  int64_t lastStart = -1, lastEnd = -1;
  // The column count is ignored here and in the three calls below: the answer is as long as the
  // test's vector.
  peakAnswer Peaks(const AssetID&, int64_t) override { return {done ? std::span<const float>(mono) : std::span<const float>(), done}; }
  peakAnswer StereoPeaks(const AssetID&, int64_t) override { return {done ? std::span<const float>(stereo) : std::span<const float>(), done}; }
  peakAnswer MonoPeaksWindow(const AssetID&, int64_t a, int64_t b, int64_t) override {
    lastStart = a, lastEnd = b;
    return {done ? std::span<const float>(monoWin) : std::span<const float>(), done};
  }
  peakAnswer StereoPeaksWindow(const AssetID&, int64_t a, int64_t b, int64_t) override {
    lastStart = a, lastEnd = b;
    return {done ? std::span<const float>(stereoWin) : std::span<const float>(), done};
  }
  // With offerWindows false the two window sources are null, which is how a thumbnail source
  // without window support looks to the clip editor.
  peakSources sources() {
    return {this, this, offerWindows ? this : nullptr, offerWindows ? this : nullptr};
  }
};

// A sine of the given frames as a 16-bit WAV file.
inline std::vector<uint8_t> sineWav(int64_t frames, int channels, int rate, float amp = 0.5f) {
  // Samples are interleaved and each channel gets the same value. The phase grows by 0.05 radians
  // a frame, so the pitch follows the rate: about 382 Hz at 48000 Hz.
  std::vector<float> s(size_t(frames * channels));
  for (int64_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) s[size_t(i * channels + c)] = amp * float(std::sin(double(i) * 0.05));
  return vorn::audio::testfix::Wav16(s, channels, rate);
}

// SetUp builds the parts in order of dependence and TearDown takes them apart by hand where order
// matters. The rest relies on the member order below, since ed and main hold raw pointers to other
// members.
class Rig : public ::testing::Test {
 protected:
  static constexpr float kW = 420, kH = 900;
  Rig() : drv(kW, kH, 1) {}

  // A failed ASSERT leaves this method early with later members still null. A derived fixture
  // therefore checks HasFatalFailure before it uses them, and TearDown, which runs even then,
  // tests its pointers.
  void SetUp() override {
    static std::atomic<int> serial{0};
    // The process id separates test programs running at once and the serial separates the tests
    // within one, so no two share a folder.
    root = fs::temp_directory_path() / ("vorn-audioed-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    fs::create_directories(root / "assets");
    // 48000 mono frames at 48000 Hz last 1.0 s, the length the inspector tests expect to read;
    // b.wav has 24000 stereo frames, 0.5 s.
    put("assets/a.wav", sineWav(48000, 1, 48000));
    put("assets/b.wav", sineWav(24000, 2, 48000));
    proj.Root = root.string();
    proj.Module = "game";
    auto imp = std::make_shared<asset::importers::audio::Importer>();
    imp->DisableExternal = true;
    ASSERT_TRUE(importers->Register(imp));
    auto p = pl::Open(&proj, importers, vorn::core::log::New({}), {});
    ASSERT_TRUE(p) << p.error().Text();
    pipe = *p;
    ASSERT_TRUE(pipe->Scan());
    for (const char* path : {"assets/a.wav", "assets/b.wav"}) {
      auto [id, known] = pipe->Lookup(path);
      ASSERT_TRUE(known) << path;
      // Stored before serve is called, because serve files the artifact under ids[path].
      ids[path] = id;
      (void)pipe->Import({id});
      serve(path);
    }
    hub = std::make_unique<hubPipeline>(*pipe);

    auto t = engine::base::NewTypes();
    ASSERT_TRUE(t) << t.error().Text();
    types = *t;
    auto m = engine::module::Load(types, bindings, {std::make_shared<engine::base::Core>(), audio});
    ASSERT_TRUE(m) << m.error().Text();
    manifest = *m;
    // Frozen only after Load has had the type registry for the modules, and before the settings,
    // the world and the scene are made from it.
    ASSERT_TRUE(types->Schema()->Freeze());
    auto st = manifest->NewSettings();
    ASSERT_FALSE(st.Err) << st.Err.Text();
    settings = st.Store;
    // 1/32 s is exact in binary and equals the step that frame passes to TickWorld; at 48000 Hz it
    // spans 1500 sound frames.
    engine::Builder b({.Headless = true, .HeadlessFrameTime = 1.0 / 32, .Workers = 1});
    b.WithLogger(vorn::core::log::New({})).Use(manifest->Engine());
    auto e = b.Build();
    ASSERT_TRUE(e) << e.error().Text();
    eng = std::move(*e);
    engine::module::InitContext ctx;
    ctx.Engine = eng.get();
    ctx.Settings = settings.get();
    auto ok = manifest->Init(ctx);
    ASSERT_TRUE(ok) << ok.error().Text();
    settings->Start();
    scn = scene::New(types, &assets);
    // Attached as a play world, so tests can get the audio Service from the main world. The
    // returned function undoes this and is kept for TearDown.
    auto att = manifest->Attach({.World = eng->MainWorld(), .Scene = scn.get(), .Play = true});
    ASSERT_TRUE(att) << att.error().Text();
    detach = *att;

    docns::Options o;
    o.Root = root.string();
    o.Types = types;
    docs = std::make_unique<docns::Manager>(std::move(o));
    docns::Handler h;
    h.ID = "audio.clip";
    h.Kinds = {"audio"};
    h.Caps = {uint8_t(docns::CapView.Bits | docns::CapEditMetadata.Bits | docns::CapPreview.Bits)};
    // Accepts any document without doing work; the tests need only its metadata and the
    // capabilities above.
    h.Open = [](docns::AssetDocument&) { return vorn::core::errs::Status{}; };
    ASSERT_TRUE(docs->Handlers().Register(std::move(h)));

    drv.Ctx().Theme = ui::theme::Editor();
    ed.UI = &drv.Ctx();
    ed.Engine = eng.get();
    ed.Docs = docs.get();
    ed.Pipeline = hub.get();
    ed.Sources = pipe.get();
    ed.Project = &proj;
    ed.Types = types;
    main.ed = &ed;
    // Clips are decoded from the assets map and not from the project folder, so a changed file is
    // heard only after serve has run for it again.
    main.resolver = &assets;
    // Asks the fake anew at each call, so a test can switch offerWindows between two frames.
    main.peaksOf = [this](EditorCtx&) { return peaks.sources(); };
    main.now = [this] { return clock.load(); };
    main.workingAudio.runner = std::make_shared<vorn::editor::core::jobs::Runner>();
    // One runner serves both queues, so the single Join in TearDown waits for the tasks of both.
    main.analysis.runner = main.workingAudio.runner;
  }

  // Background requests hold raw pointers to the document manager, the pipeline and the module.
  // They are cancelled and joined first, and only then are those objects released; the world is
  // detached before the modules shut down.
  void TearDown() override {
    main.cancelWorkingAudio();
    main.cancelSourceAnalysis();
    if (main.workingAudio.runner) main.workingAudio.runner->Join();
    docs.reset();
    if (detach) detach();
    if (manifest) manifest->Shutdown();
    std::error_code ec;
    // The error code overload keeps a failed cleanup from throwing out of the fixture.
    fs::remove_all(root, ec);
  }

  void put(const std::string& rel, const std::vector<uint8_t>& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are on disk before a
    // following scan. The parent folder must exist already; SetUp makes only "assets".
    std::ofstream(root / rel, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     std::streamsize(bytes.size()));
  }
  // Writes, scans, imports and serves another sound; its id.
  AssetID addSound(const std::string& path, const std::vector<uint8_t>& bytes) {
    put(path, bytes);
    EXPECT_TRUE(pipe->Scan());
    auto [id, known] = pipe->Lookup(path);
    EXPECT_TRUE(known) << path;
    ids[path] = id;
    (void)pipe->Import({id});
    serve(path);
    return id;
  }
  void putText(const std::string& rel, const std::string& text) { std::ofstream(root / rel) << text; }
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  std::string readText(const std::string& rel) {
    std::ifstream f(root / rel);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  // Serves the source's imported artifact to the clip resolver.
  void serve(const std::string& path) {
    std::ifstream f(root / path, std::ios::binary);
    pl::Bytes src((std::istreambuf_iterator<char>(f)), {});
    // Builds the artifact from the bytes just read. Exactly one is expected, and it replaces what
    // the resolver held for this id.
    auto r = pipe->Preview(path, src, {});
    ASSERT_TRUE(r) << r.error().Text();
    ASSERT_EQ((*r)->Artifacts.size(), 1u);
    assets.audio[ids[path]] = std::make_shared<const vfs::Bytes>((*r)->Artifacts[0].Data);
  }

  // Null when the module has no output or one of another kind; callers check before they advance
  // it.
  platform::headless::Audio* headless() const { return dynamic_cast<platform::headless::Audio*>(audio->Output().get()); }

  // One editor frame: the output consumes a frame of sound, the world ticks, then the
  // clip editor draws at the top of the window (the document page fills it).
  void frame(const AssetID& id, bool document = false) {
    if (auto* h = headless()) h->advance();
    eng->TickWorld(eng->MainWorld(), 1 | 4, 1.0 / 32);
    drv.Frame([&](ui::core::Context& c) {
      // Set afresh in each frame, so the layout does not depend on where the previous frame left
      // the cursor. A width of 420 leaves a 400 wide column with 10 on both sides.
      ui::core::Cursor& k = c.Cursor();
      k.X = 10;
      k.Y = 10;
      k.W = kW - 20;
      k.RowH = 22;
      k.Space = 4;
      k.Pad = 4;
      main.clipInspectorView(ed, id, document, 0, 0, kW, kH);
    });
  }

  // A failure is recorded and gives null, and the test goes on: metaText turns null into empty
  // text, while editElsewhere needs a document with metadata.
  docns::AssetDocument* doc(const AssetID& id) {
    auto d = ed.DocumentForAsset(id);
    EXPECT_TRUE(d) << (d ? "" : d.error().Text());
    return d ? *d : nullptr;
  }
  // The metadata text of the asset's document.
  std::string metaText(const AssetID& id) {
    auto* d = doc(id);
    return d && d->Metadata ? d->Metadata->Code->Bytes() : std::string();
  }
  asset::ImportSettings metaSettings(const AssetID& id) {
    auto m = asset::ParseSourceMeta(metaText(id), "x.meta");
    EXPECT_TRUE(m);
    return m ? m->Settings : asset::ImportSettings{};
  }
  // Replaces the metadata text as another view would.
  void editElsewhere(const AssetID& id, const std::function<void(asset::ImportSettings&)>& fn) {
    // Goes round the clip editor and changes the shared document text, so settings the editor read
    // earlier no longer match. The whole record is parsed and written back, so fn needs to touch
    // only the settings.
    auto* d = doc(id);
    auto m = asset::ParseSourceMeta(d->Metadata->Code->Bytes(), d->Metadata->Path);
    ASSERT_TRUE(m);
    fn(m->Settings);
    d->Metadata->Code->ReplaceSnapshot(asset::MarshalSourceMeta(*m), false);
  }
  // Where the text was drawn last frame (its top left), or none.
  std::optional<ui::core::Vec2> textPos(std::string_view text) {
    ui::draw::List& l = drv.Ctx().List();
    for (int layer = 0; layer < 4; ++layer)
      for (const auto& cmd : l.Stream(layer))
        if (cmd.kind == ui::draw::cmdText && l.TextOf(cmd) == text) return ui::core::Vec2{cmd.rect.X, cmd.rect.Y};
    return std::nullopt;
  }
  // Whether any text drawn last frame holds the part (wrapped labels split their lines).
  bool textHas(std::string_view part) {
    ui::draw::List& l = drv.Ctx().List();
    for (int layer = 0; layer < 4; ++layer)
      for (const auto& cmd : l.Stream(layer))
        if (cmd.kind == ui::draw::cmdText && l.TextOf(cmd).find(part) != std::string_view::npos) return true;
    return false;
  }
  // Clicks the text drawn last frame, a frame to press and one to release.
  void clickText(std::string_view text, const AssetID& id, bool document = false) {
    // The position is looked up once, so the layout must stay put during the click. The frame
    // after Move lets the widget see the pointer over it before the press.
    auto p = textPos(text);
    ASSERT_TRUE(p) << text;
    drv.Move(p->X + 2, p->Y + 4);
    frame(id, document);
    drv.Press();
    frame(id, document);
    drv.Release();
    frame(id, document);
  }
  std::vector<std::string> notices() const {
    std::vector<std::string> out;
    for (const auto& n : ed.Notices()) out.push_back(n.Text);
    return out;
  }

  fs::path root;
  project::Project proj;
  std::shared_ptr<pl::ImporterRegistry> importers = pl::NewImporterRegistry();
  std::shared_ptr<pl::Pipeline> pipe;
  std::unique_ptr<hubPipeline> hub;
  std::map<std::string, AssetID> ids;
  std::shared_ptr<scene::Types> types;
  std::shared_ptr<script::bind::Registry> bindings = std::make_shared<script::bind::Registry>();
  std::shared_ptr<Module> audio = std::make_shared<Module>();
  std::shared_ptr<engine::module::Manifest> manifest;
  std::shared_ptr<engine::settings::Store> settings;
  std::unique_ptr<engine::Engine> eng;
  audiotest::Assets assets;
  std::unique_ptr<scene::Scene> scn;
  std::function<void()> detach;
  std::unique_ptr<docns::Manager> docs;
  ui::uitest::Driver drv;
  vorn::editor::core::context::Editor ed;
  fakePeaks peaks;
  // Starts at 1000 s in nanoseconds and moves only when a test sets it. Atomic, because a
  // background task may read the time while the test changes it.
  std::atomic<int64_t> clock{1'000'000'000'000};
  // Declared last and so destroyed first, while the editor, peaks and clock it points to or
  // captures still exist.
  plugin main;
};

}  // namespace vorn::modules::audio::editor::audedtest
