// The material tools over a real project: a pipeline with the shader importers, the
// document manager and the editor hub. Shader compiles of the current source are cached
// by the change stamp and turned into "SHD001" problems at their file and line; an edit
// gesture is one undo step; new sources are written byte for byte from their templates.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "vorn/asset/importers/material/material.hpp"
#include "vorn/asset/importers/shader/shader.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/modules/render2d/editor/material.hpp"
#include "vorn/project/project.hpp"
#include "vorn/scene/mutate/op.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/ui/draw/draw.hpp"
#include "vorn/ui/uitest/uitest.hpp"
#include "vorn/vfs/tempdir_test.hpp"

namespace vorn::modules::render2d::editor {
namespace {

namespace pl = vorn::asset::pipeline;
namespace ctxns = vorn::editor::core::context;
namespace docns = vorn::editor::core::document;
namespace ids = vorn::core::ids;

// Puts the real asset pipeline behind the narrower interface the editor uses, so the tools under
// test resolve true paths and identifiers. It holds a reference, so the pipeline has to outlive
// it.
class materialHubPipeline final : public ctxns::Pipeline {
 public:
  explicit materialHubPipeline(pl::Pipeline& p) : pipe_(p) {}
  std::pair<ids::AssetID, bool> Lookup(std::string_view path) override { return pipe_.Lookup(path); }
  std::pair<std::string, bool> PathOf(ids::AssetID id) override { return pipe_.PathOf(id); }
  // Reduces the pipeline's entry to the kind and name the editor asks for, and turns a missing
  // entry into a false flag.
  std::pair<EntryInfo, bool> Entry(ids::AssetID id) override {
    auto e = pipe_.Entry(id);
    if (!e) return {{}, false};
    return {EntryInfo{e->Kind, e->Name}, true};
  }
  uint64_t Revision() override { return pipe_.Revision(); }
  // Metadata is reported as absent for every asset; the tests reach .meta files as text documents
  // instead.
  std::pair<asset::SourceMeta, bool> MetaOf(ids::AssetID) override { return {{}, false}; }

 private:
  pl::Pipeline& pipe_;
};

// The parameter on line 6 has an initializer, which the shader language refuses.
constexpr std::string_view kBrokenShader =
    "#pragma vorn abi 1\n"
    "#pragma domain sprite\n"
    "#include \"engine/sprite.glsl\"\n"
    "\n"
    "#pragma material\n"
    "uniform float Opacity = 1.0;\n"
    "#pragma end\n"
    "\n"
    "void fragment() {\n"
    "    vorn_out = vorn_sample() * Opacity;\n"
    "}\n";

// Each test gets a fresh project on disk with two identical valid shaders and one include, scanned
// and imported before it starts. The editor has no UI and no asset creation service until a test
// supplies them.
class MaterialTools : public ::testing::Test {
 protected:
  void SetUp() override {
    // Creates the project root along the way, as a parent of the include folder.
    std::filesystem::create_directories(root + "/assets/shaders/include");
    proj.Root = root;
    proj.Module = "game";
    auto sh = asset::importers::shader::New();
    sh->DisableExternal();
    ASSERT_TRUE(importers->Register(sh));
    ASSERT_TRUE(importers->Register(asset::importers::shader::NewInclude()));
    ASSERT_TRUE(importers->Register(std::make_shared<asset::importers::material::Importer>()));
    // The sources must be on disk before the scan below, because that is where they become known
    // assets with identifiers.
    put("assets/shaders/glow.vnshader", std::string(kShaderTemplate));
    put("assets/shaders/plain.vnshader", std::string(kShaderTemplate));
    put("assets/shaders/include/common.glsl", "// common\n");
    auto p = pl::Open(&proj, importers, vorn::core::log::New({}), {});
    ASSERT_TRUE(p) << p.error().Text();
    pipe = *p;
    ASSERT_TRUE(pipe->Scan());
    ASSERT_TRUE(pipe->ImportAll());
    // The adapter can only be built once the pipeline is open, and the editor then receives plain
    // pointers to objects the fixture owns.
    hub = std::make_unique<materialHubPipeline>(*pipe);
    docns::Options o;
    o.Root = root;
    o.Types = scene::NewTypes(schema::NewRegistry());
    docs = std::make_unique<docns::Manager>(std::move(o));
    ed.Docs = docs.get();
    // The editor reaches the pipeline twice: directly for compiling sources, and through the
    // adapter for looking up paths.
    ed.Sources = pipe.get();
    ed.Pipeline = hub.get();
    m.ctx = &ed;
  }
  void TearDown() override {
    // The editor's pointer is cleared before the manager it points to is destroyed.
    ed.Docs = nullptr;
    docs.reset();
    // The pipeline is null if setup stopped at an earlier assertion, and teardown still runs then.
    if (pipe) pipe->Close();
  }
  void put(const std::string& rel, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(root + "/" + rel).parent_path());
    // Binary mode keeps line ends as they are, which the byte-for-byte comparisons rely on.
    std::ofstream(root + "/" + rel, std::ios::binary) << text;
  }
  // A file that cannot be read gives an empty string, so a test that depends on the content has to
  // check for that.
  std::string get(const std::string& rel) const {
    std::ifstream in(root + "/" + rel, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Drops the found flag of the lookup, so it is meant for paths that have already been scanned.
  AssetID idOf(const std::string& rel) const { return pipe->Lookup(rel).first; }
  // A failed open is recorded as a test failure and returned as null, so callers that go on must
  // check the pointer.
  docns::ScriptDocument* script(const std::string& rel) {
    auto d = docs->OpenScript(rel);
    EXPECT_TRUE(d) << (d ? "" : d.error().Text());
    return d ? *d : nullptr;
  }
  // Replaces a text document's whole text as an unsaved edit.
  void edit(const std::string& rel, std::string_view text) {
    docns::ScriptDocument* d = script(rel);
    ASSERT_NE(d, nullptr);
    // The change stays in the document, and the file on disk keeps its old bytes. This is how the
    // tests produce unsaved text.
    d->Code->Replace(0, d->Code->Len(), text);
  }
  // The text of the latest notice, or an empty string when there is none.
  std::string lastError() const {
    const auto& ns = ed.Notices();
    return ns.empty() ? std::string() : ns.back().Text;
  }

  // The order of these members matters. The temporary folder is built first, since root is derived
  // from it, and is removed last, after everything that uses its files. The tools under test come
  // last and so go before the editor they point to.
  vorn::vfs::testing::TempDir tmp;
  std::string root = tmp / "p";
  project::Project proj;
  std::shared_ptr<pl::ImporterRegistry> importers = pl::NewImporterRegistry();
  std::shared_ptr<pl::Pipeline> pipe;
  std::unique_ptr<materialHubPipeline> hub;
  std::unique_ptr<docns::Manager> docs;
  ctxns::Editor ed;
  materialsEditor m;
};

TEST_F(MaterialTools, ABrokenShaderIsOneSHD001AtItsLineUntilItCompilesAgain) {
  const AssetID glow = idOf("assets/shaders/glow.vnshader"), plain = idOf("assets/shaders/plain.vnshader");
  auto [first, ok] = m.schema(glow);
  ASSERT_TRUE(ok) << m.shaders[glow].err.Text();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->Schema, nullptr);
  ASSERT_NE(first->Schema->Param("Opacity"), nullptr);
  // The same pointer coming back shows that the draft was reused, as a second compile would have
  // made a new shader object.
  EXPECT_EQ(m.schema(glow).first, first) << "a second call with the same stamp compiled again";
  EXPECT_TRUE(m.diagnostics.empty());

  // Both texts are broken before either is compiled, so the two calls below run under one stamp
  // and each adds its own problem.
  edit("assets/shaders/glow.vnshader", kBrokenShader);
  edit("assets/shaders/plain.vnshader", kBrokenShader);
  EXPECT_FALSE(m.schema(glow).second);
  EXPECT_FALSE(m.schema(plain).second);
  ASSERT_EQ(m.diagnostics.size(), 2u);
  // Problems are appended in the order of compiling, and glow was asked for first.
  const auto& d = m.diagnostics[0];
  EXPECT_EQ(d.Code, "SHD001");
  EXPECT_EQ(d.Owner, "render2d");
  EXPECT_EQ(d.Severity, engine::problems::Error);
  EXPECT_FALSE(d.BlocksPlay);
  EXPECT_EQ(d.Subject.Asset, glow);
  EXPECT_EQ(d.Subject.File, "assets/shaders/glow.vnshader");
  EXPECT_EQ(d.Subject.Line, 6) << d.Message;
  EXPECT_NE(d.Message.find("expected uniform"), std::string::npos) << d.Message;

  // Mended (still unsaved): the next call recompiles, its problem goes, the other stays.
  const uint64_t rev = m.diagnosticRevision;
  edit("assets/shaders/glow.vnshader", kShaderTemplate);
  // Only glow is compiled again. The stamp has moved for plain too, but its problem stays until
  // plain itself is asked for.
  EXPECT_TRUE(m.schema(glow).second);
  ASSERT_EQ(m.diagnostics.size(), 1u);
  EXPECT_EQ(m.diagnostics[0].Subject.Asset, plain);
  EXPECT_GT(m.diagnosticRevision, rev);
}

// Every unsaved text a shader import reads moves the stamp: sources, includes and the
// metadata of shader sources; other unsaved texts and clean documents do not.
TEST_F(MaterialTools, TheStampCoversEveryUnsavedTextAShaderImportReads) {
  // These two files are written after the scan and are never scanned. That is enough here, because
  // the document manager opens them by path.
  put("assets/notes.txt", "x\n");
  put("assets/a.vnmat", "material version=1 shader=asset(\"" + idOf("assets/shaders/glow.vnshader").String() +
                            "\") {\n  params {}\n}\n");
  // The metadata file was not written by the fixture itself; it appeared when the project was set
  // up, so the test first makes sure that there is one.
  const std::string meta = get("assets/shaders/glow.vnshader.meta");
  ASSERT_FALSE(meta.empty());
  // One text to edit, its new content, and whether that edit must move the stamp.
  struct stampCase {
    std::string path, text;
    bool moves;
  };
  const stampCase cases[] = {
      {"assets/shaders/glow.vnshader", std::string(kBrokenShader), true},
      {"assets/shaders/include/common.glsl", "// changed\n", true},
      {"assets/shaders/glow.vnshader.meta", meta + "\n", true},
      {"assets/a.vnmat", "material version=1 {\n  params {}\n}\n", false},
      {"assets/notes.txt", "y\n", false},
  };
  for (const auto& c : cases) {
    const uint64_t before = m.stamp();
    // Opened before it is edited, to separate the effect of opening from that of changing.
    script(c.path);
    EXPECT_EQ(m.stamp(), before) << c.path << ": opening a clean document moved the stamp";
    edit(c.path, c.text);
    EXPECT_EQ(m.stamp() != before, c.moves) << c.path;
    docns::ScriptDocument* d = script(c.path);
    // The undo makes the document clean again, so it drops out of the hash and exactly the old
    // value must return. This also leaves every case starting from the same state.
    ASSERT_TRUE(d->Code->Undo());
    EXPECT_EQ(m.stamp(), before) << c.path << ": a clean document again still moves the stamp";
  }
  const uint64_t before = m.stamp();
  // Stands in for a finished import: no text is unsaved here, so the asset revision alone has to
  // move the stamp.
  ++ed.AssetRev;
  EXPECT_NE(m.stamp(), before) << "a new import batch left the stamp";
}

// An unsaved setting in a shader's metadata reaches the compile: the shader is compiled
// again with it instead of answering from the old draft.
TEST_F(MaterialTools, AnUnsavedShaderMetadataEditRecompiles) {
  const AssetID glow = idOf("assets/shaders/glow.vnshader");
  ASSERT_TRUE(m.schema(glow).second);
  // The stamp the draft was compiled under, which is replaced only when a new draft is stored.
  const uint64_t at = m.shaders[glow].revision;
  // The added line end leaves the metadata usable, so the shader must still compile and the
  // revision is what tells the two drafts apart.
  edit("assets/shaders/glow.vnshader.meta", get("assets/shaders/glow.vnshader.meta") + "\n");
  ASSERT_TRUE(m.schema(glow).second);
  EXPECT_NE(m.shaders[glow].revision, at);
}

TEST_F(MaterialTools, OneDragIsOneUndoStepAndAnUndoBetweenFramesStartsANewOne) {
  const AssetID glow = idOf("assets/shaders/glow.vnshader");
  const std::string src = materialTemplate(glow);
  put("assets/materials/a.vnmat", src);
  // The material was written after the fixture's scan, so it has no identifier until the project
  // is scanned again.
  ASSERT_TRUE(pipe->Scan());
  const AssetID a = idOf("assets/materials/a.vnmat");
  auto v = m.open(a);
  ASSERT_TRUE(v) << v.error().Text();
  materialView& view = **v;
  // Plays one frame of a drag on Opacity. The flags correspond to pressing (restart) and releasing
  // (end).
  auto frame = [&](double value, bool restart, bool end) {
    scene::mutate::Op op;
    op.Kind = "material-set";
    op.Path = "Opacity";
    op.Value = format::vntext::Float64(value);
    op.HasValue = true;
    m.mutate(view, "Opacity", true, restart, end, std::span<const scene::mutate::Op>(&op, 1));
  };
  // Three frames of one gesture: the first opens the undo step, the second and third merge into
  // it, and the last closes it.
  frame(0.6, true, false);
  frame(0.7, false, false);
  frame(0.8, false, true);
  EXPECT_EQ(lastError(), "");
  const std::string after = view.doc->Code->Bytes();
  EXPECT_NE(after.find("Opacity=0.8"), std::string::npos) << after;
  // One undo has to bring back the original bytes, and no second step may remain behind it.
  ASSERT_TRUE(view.doc->Code->Undo());
  EXPECT_EQ(view.doc->Code->Bytes(), src);
  EXPECT_FALSE(view.doc->Code->CanUndo()) << "a drag left more than one step";
  // Puts the first drag's result back, as the starting text for the next part.
  ASSERT_TRUE(view.doc->Code->Redo());

  // A second drag is a step of its own; an undo in the middle of it breaks the merge.
  frame(0.3, true, false);
  // The undo changes the text's revision in mid-drag. The next frame has the same name and no
  // restart, yet it must not merge, so undoing it alone returns to the text with 0.8.
  ASSERT_TRUE(view.doc->Code->Undo());
  frame(0.2, false, true);
  ASSERT_TRUE(view.doc->Code->Undo());
  EXPECT_EQ(view.doc->Code->Bytes(), after);

  // A refused operation is an error notice and leaves the text alone.
  const std::string before = view.doc->Code->Bytes();
  scene::mutate::Op bad;
  bad.Kind = "material-set";
  bad.Path = "Opacity";
  // A string where the shader declares a float, so the operation is refused.
  bad.Value = format::vntext::String("bright");
  bad.HasValue = true;
  m.mutate(view, "Opacity", true, true, true, std::span<const scene::mutate::Op>(&bad, 1));
  EXPECT_NE(lastError(), "");
  EXPECT_EQ(view.doc->Code->Bytes(), before);
}

// Through the UI: the material view shows the shader's parameter; dragging its field
// over several frames writes one undo step, and the view then shows the new value. Without
// a graphics device the preview says so.
TEST_F(MaterialTools, AParameterDragInTheMaterialViewIsOneUndoStep) {
  const AssetID glow = idOf("assets/shaders/glow.vnshader");
  const std::string src = "material version=1 shader=asset(\"" + glow.String() + "\") {\n  params {\n    Opacity=0.5\n  }\n}\n";
  put("assets/materials/a.vnmat", src);
  ASSERT_TRUE(pipe->Scan());
  const AssetID a = idOf("assets/materials/a.vnmat");
  ui::uitest::Driver drv{600, 900, 1};
  ed.UI = &drv.Ctx();
  // Draws the material view for one UI frame and hands back what was drawn.
  auto frame = [&] { return &drv.Frame([&](ui::core::Context&) { m.drawMaterial(ed, a); }); };
  // Looks through the four draw layers for the first text that contains the wanted one, and gives
  // null if none does. The result points into the list it was given.
  auto find = [](const ui::draw::List& l, std::string_view text) -> const ui::draw::Command* {
    for (int layer = 0; layer < 4; ++layer)
      for (const auto& c : l.Stream(layer))
        if (c.kind == ui::draw::cmdText && l.TextOf(c).find(text) != std::string_view::npos) return &c;
    return nullptr;
  };
  const ui::draw::List* l = frame();
  ASSERT_NE(find(*l, "Inherit shader"), nullptr) << "no blend combo";
  EXPECT_NE(find(*l, "Preview unavailable"), nullptr);
  EXPECT_NE(find(*l, "Reset to shader default"), nullptr) << "Opacity is set by the document";
  ASSERT_NE(find(*l, "Opacity"), nullptr);
  // The field shows the document's value; the drag starts on it.
  const ui::draw::Command* field = find(*l, "0.5");
  ASSERT_NE(field, nullptr);
  // The position is copied out now, a few pixels inside the text, because the following frames
  // draw anew.
  const float y = field->rect.Y + 6;
  const float x = field->rect.X + 4;
  // Every input gets a frame of its own, so the view sees the pointer arrive before the press, and
  // the press before the first move.
  drv.Move(x, y);
  frame();
  drv.Press();
  frame();
  // Six moves of 4 pixels each end 24 pixels to the right. Each is a separate frame and so a
  // separate chance to write an undo step by mistake.
  for (int i = 1; i <= 6; ++i) {
    drv.Move(x + float(i) * 4, y);
    frame();
  }
  drv.Release();
  frame();
  materialView& v = *m.views.at(a);
  const std::string after = v.doc->Code->Bytes();
  EXPECT_NE(after, src);
  // The test asks only that the old value is gone, not which one replaced it, so it does not
  // depend on how far a pixel moves the number.
  EXPECT_EQ(after.find("Opacity=0.5"), std::string::npos) << after;
  EXPECT_EQ(lastError(), "");
  ASSERT_TRUE(v.doc->Code->Undo());
  EXPECT_EQ(v.doc->Code->Bytes(), src);
  EXPECT_FALSE(v.doc->Code->CanUndo()) << "the drag wrote more than one step";
  // The driver is local to this test while the editor lives on until teardown, so its pointer is
  // taken back.
  ed.UI = nullptr;
}

TEST_F(MaterialTools, OpeningNeedsAPipelineAndAKnownAsset) {
  // An identifier that belongs to no asset. The message shows its short form, the leading eight
  // digits 1234abcd.
  auto missing = m.open(AssetID{0x1234abcd00000000ull, 1});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "material 1234abcd is unresolved");
  // From here the editor has no pipeline, though idOf() still works because it asks the fixture's
  // own.
  ed.Pipeline = nullptr;
  auto none = m.open(idOf("assets/shaders/glow.vnshader"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "material editing requires an asset pipeline");
  // Compiling is refused as well, with a false flag instead of an error.
  EXPECT_FALSE(m.schema(idOf("assets/shaders/glow.vnshader")).second);
}

// New sources: the dialog proposes a free path, the extension is checked, the bytes are
// the template's, and a material with its own shader makes both in one transaction.
TEST_F(MaterialTools, NewSourcesComeFromTheirTemplates) {
  // Fixed sizes catch an accidental change to a template, which comparing created files with the
  // same constants would not.
  EXPECT_EQ(kShaderIncludeTemplate.size(), 28u);
  EXPECT_EQ(kShaderTemplate.size(), 223u);
  std::map<std::string, std::string> created;
  int transactions = 0;
  // The low half of the identifiers handed out, counting up from 100 with each file written.
  uint64_t next = 100;
  // Hands each file to write and counts the transactions the creation runs in.
  struct recordingCreation final : vorn::editor::core::services::AssetCreation {
    recordingCreation(std::function<AssetID(std::string_view, std::string_view)> w, int& n)
        : write(std::move(w)), transactions(n) {}
    std::function<AssetID(std::string_view, std::string_view)> write;
    int& transactions;
    // Reports success for every file, with the identifier that the write function returns.
    errs::WithPartial<AssetID> CreateFile(std::string_view path, std::string_view bytes) override {
      return errs::WithPartial<AssetID>{write(path, bytes), errs::Error{}};
    }
    // Counts the call and runs the function directly. Nothing is rolled back if it fails.
    errs::Status Transaction(const std::function<errs::Status()>& fn) override {
      ++transactions;
      return fn();
    }
    errs::Result<std::vector<AssetID>> CreateSources(const std::vector<asset::pipeline::SourceEdit>&) override {
      return std::vector<AssetID>{};
    }
  } creation{[&](std::string_view path, std::string_view bytes) {
                created[std::string(path)] = std::string(bytes);
                // The file is also written to disk, so that the tools find it when they look
                // there. It is not scanned, which is why its identifier has to be invented.
                put(std::string(path), std::string(bytes));
                return AssetID{7, next++};
              },
              transactions};
  ed.Creation = &creation;
  // Plays the user filling in the one open dialog. Taking the questions empties the list, so each
  // answer belongs to the creation call just before it.
  auto answer = [&](std::vector<std::string> values) {
    auto qs = ed.TakeQuestions();
    ASSERT_EQ(qs.size(), 1u);
    ASSERT_TRUE(qs[0].Submit);
    qs[0].Submit(values);
  };

  // The proposal skips a taken name.
  m.createShaderIn("assets/shaders");
  {
    auto qs = ed.TakeQuestions();
    ASSERT_EQ(qs.size(), 1u);
    ASSERT_EQ(qs[0].Values.size(), 1u);
    EXPECT_EQ(qs[0].Values[0], "assets/shaders/material.vnshader");
    // Occupies the proposed name without answering the dialog, so the next proposal has to move on
    // to "material 2".
    put("assets/shaders/material.vnshader", "x");
  }
  m.createShaderIn("assets/shaders");
  EXPECT_EQ(ed.TakeQuestions().at(0).Values.at(0), "assets/shaders/material 2.vnshader");

  struct refusal {
    std::function<void()> ask;
    std::string path, error;
  };
  // The shader case differs from the right extension in letter case alone, so that check is strict
  // about case.
  const refusal refusals[] = {
      {[&] { m.createShaderIn("assets/shaders"); }, "assets/shaders/Glow.VNSHADER",
       "shader path must end with .vnshader"},
      {[&] { m.createShaderInclude("assets/shaders"); }, "assets/shaders/x.txt", "include path must end with .glsl"},
      {[&] { m.createMaterialIn(false, "assets/materials"); }, "assets/materials/a.mat",
       "material path must end with .vnmat"},
  };
  for (const auto& r : refusals) {
    r.ask();
    answer({r.path});
    EXPECT_EQ(lastError(), r.error);
  }
  // A refused path must be caught before anything is written.
  EXPECT_TRUE(created.empty());

  m.createShaderInclude("assets/shaders");
  // Spaces around the path are cut off, and here the extension is accepted in capitals, unlike the
  // shader's above.
  answer({"  assets/shaders/Common.GLSL "});
  EXPECT_EQ(created["assets/shaders/Common.GLSL"], kShaderIncludeTemplate);

  m.createMaterialIn(false, "assets/fx");
  // The shader takes the material's name but goes to assets/shaders, not to the folder of the
  // material.
  answer({"assets/fx/Glow.vnmat"});
  ASSERT_EQ(created.count("assets/shaders/Glow.vnshader"), 1u) << "the material's own shader";
  EXPECT_EQ(created["assets/shaders/Glow.vnshader"], kShaderTemplate);
  EXPECT_EQ(transactions, 1);
  // The new shader has become the current one. It must be written before the material, whose text
  // names its identifier: the include took 100, so the shader has 101.
  const AssetID glowShader = m.currentShader;
  EXPECT_EQ(created["assets/fx/Glow.vnmat"], materialTemplate(glowShader));
  // Both halves of the identifier are written with leading zeros, 16 digits each.
  EXPECT_EQ(materialTemplate(AssetID{0xab, 0xcd}),
            "material version=1 shader=asset(\"00000000000000ab00000000000000cd\") {\n  params {}\n}\n");

  // A material of an existing shader: a bad identifier and a shader that does not
  // compile are refused; a valid one is written into the material.
  m.createMaterialIn(true, "assets/materials");
  // An empty shader field is refused as a malformed identifier.
  answer({"assets/materials/m.vnmat", ""});
  EXPECT_NE(lastError().find("identifier must be 32 hex characters"), std::string::npos) << lastError();
  // Broken only in the open document, while the file on disk is still valid. The refusal below
  // shows that the unsaved text is what counts.
  edit("assets/shaders/plain.vnshader", kBrokenShader);
  const AssetID plain = idOf("assets/shaders/plain.vnshader");
  m.createMaterialIn(true, "assets/materials");
  answer({"assets/materials/m.vnmat", plain.String()});
  EXPECT_EQ(lastError(), "choose an existing, valid shader asset");
  const AssetID glow = idOf("assets/shaders/glow.vnshader");
  // Set by hand here; the dialog has to offer it as its second value.
  m.currentShader = glow;
  m.createMaterialIn(true, "assets/materials");
  {
    auto qs = ed.TakeQuestions();
    ASSERT_EQ(qs.at(0).Values.size(), 2u);
    EXPECT_EQ(qs[0].Values[1], glow.String()) << "the current shader is proposed";
    qs[0].Submit({"assets/materials/m.vnmat", glow.String()});
  }
  EXPECT_EQ(created["assets/materials/m.vnmat"], materialTemplate(glow));
  // The count covers the whole test: one transaction for the material with its own shader and one
  // for this material. The refused attempts added none.
  EXPECT_EQ(transactions, 2);
}

}  // namespace
}  // namespace vorn::modules::render2d::editor
