// The agent's art side in a headless editor session: pixel-art documents read, captured
// and changed by operation batches that wait as cards and land as one undo step of the
// document; drawings applied as one undoable step; image variants from a registered
// generator (a fake one here: the system registers none) and imported from the bridge.
// The test plays the user: it decides the cards and answers the permission dialogs. The
// official MCP TypeScript SDK client plays the agent against the endpoint in one test.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <regex>

#include <nlohmann/json.hpp>

#include "cmd/vorn/cli/testing_test.hpp"
#include "vorn/app/agentui/backend/backend.hpp"
#include "vorn/app/edit/agentbridge/bridge.hpp"
#include "vorn/app/edit/agentbridge/host.hpp"
#include "vorn/app/edit/agentbridge/proposals.hpp"
#include "vorn/app/edit/agentbridge/variants.hpp"
#include "vorn/app/edit/edit.hpp"
#include "vorn/app/subsystems.hpp"
#include "vorn/art/art.hpp"
#include "vorn/art/batch.hpp"
#include "vorn/art/session.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/proc/proc.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/jobs.hpp"
#include "vorn/platform/sdl/xvfb_testing.hpp"
#include "vorn/project/project.hpp"

namespace vorn::cmd {
namespace {

namespace fs = std::filesystem;
namespace bridgens = vorn::app::edit::agentbridge;
namespace services = vorn::editor::core::services;
namespace errs = vorn::core::errs;
using namespace std::chrono_literals;
using nlohmann::json;

// A text that does not decode is recorded as a failure and gives an empty list, so the test goes
// on. A caller that takes element 0 therefore depends on its text being valid.
std::vector<art::Operation> agentArtOps(const std::string& text) {
  auto ops = art::DecodeOperations(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  EXPECT_TRUE(ops) << ops.error().Text();
  return ops ? *ops : std::vector<art::Operation>{};
}

// A filled rectangle over the whole 8 × 8 cel in one colour.
std::string agentArtFill(const std::string& cel, int r, int g, int b) {
  // The cel identifier is spliced in unescaped, so it must not hold quotes or backslashes. The
  // array has a single element, which is why a card made from it later reports "1 operations".
  return R"([{"kind":"rectangle","cel":")" + cel + R"(","points":[{"X":0,"Y":0},{"X":7,"Y":7}],"filled":true,
    "brush":{"size":1,"paint":{"color":{"R":)" + std::to_string(r) + R"(,"G":)" + std::to_string(g) + R"(,"B":)" +
         std::to_string(b) + R"(,"A":255}}}}])";
}

// Writes red and alpha into four-byte pixels: for pixel 3 these are bytes 12 and 15. Green and
// blue stay as Make left them, so the red value alone tells one test picture from another.
std::string agentArtPNG(int64_t w, int64_t h, uint8_t red) {
  art::Image img = art::Image::Make(w, h);
  for (int64_t i = 0; i < w * h; ++i) img.Pix[size_t(4 * i)] = red, img.Pix[size_t(4 * i + 3)] = 255;
  auto png = art::EncodePNG(img);
  EXPECT_TRUE(png);
  return std::string(png->begin(), png->end());
}

// The project's art: an 8 × 8 drawing of three frames and, when asked, a 2048 × 512 picture
// to pass as a reference and a blank square drawing assets/big.vnart of the given side.
void agentArtFiles(const std::string& root, int64_t bigSide, bool reference) {
  // The asserts in this helper leave only the helper, so each caller checks for a fatal failure
  // before it goes on.
  auto doc = art::New(8, 8, "rgba", {});
  ASSERT_TRUE(doc);
  // A new drawing starts with one frame. The two add-frame operations name it, which brings the
  // total to three.
  const std::string first = (*doc)->GetInfo().Frames[0].Id;
  // Propose prepares the change against the revision it is given and leaves the document alone
  // until Apply. The revision is read in the same call, so it cannot be stale.
  auto p = (*doc)->Propose(art::Background(), (*doc)->Revision(), "frames",
                           agentArtOps(R"([{"kind":"add-frame","frame":")" + first + R"(","durationMS":100},
                                           {"kind":"add-frame","frame":")" + first + R"(","durationMS":100}])"));
  ASSERT_TRUE(p) << p.error().Text();
  ASSERT_TRUE(p->Change->Apply());
  auto bytes = (*doc)->Encode();
  ASSERT_TRUE(bytes);
  clitest::WriteFile(root + "/assets/hero.vnart", std::string(bytes->begin(), bytes->end()));
  if (reference) clitest::WriteFile(root + "/assets/ref.png", agentArtPNG(2048, 512, 200));
  if (bigSide > 0) {
    auto big = art::New(bigSide, bigSide, "rgba", {});
    ASSERT_TRUE(big);
    auto data = (*big)->Encode();
    ASSERT_TRUE(data);
    clitest::WriteFile(root + "/assets/big.vnart", std::string(data->begin(), data->end()));
  }
}

// A generator that hands back what the test gave it and records what it was asked.
struct agentArtGenerator final : services::ImageGenerator {
  // Raw PNG bytes, one string per image. Generate returns them all whatever count was requested,
  // which lets a test hand back too many or none.
  std::vector<std::string> answer;
  // When not empty, Generate fails with this text, but only after the call was counted and any
  // wait has ended.
  std::string fail;
  bool waitForStop = false;
  // Atomic like the call counter, because Generate runs on a worker while the test thread looks
  // on.
  std::atomic<bool> sawStop = false;
  std::atomic<int> calls = 0;
  // Not guarded by a lock: tests read it only after the worker's result has been collected.
  services::ImageGeneration asked;
  errs::Result<std::vector<std::vector<uint8_t>>> Generate(const std::function<bool()>& canceled,
                                                           const services::ImageGeneration& g) override {
    // Counted before anything else, so a test can watch the counter to learn that a generation has
    // begun and is still running.
    ++calls;
    asked = g;
    while (waitForStop && !canceled()) std::this_thread::sleep_for(5ms);
    // Asked once more after the loop, so the flag is also set for a generator that was not told to
    // wait.
    sawStop = canceled();
    if (!fail.empty()) return std::unexpected(errs::Plain(fail));
    std::vector<std::vector<uint8_t>> out;
    for (const auto& a : answer) out.emplace_back(a.begin(), a.end());
    return out;
  }
  std::string Name() override { return "Fake Studio"; }
};

// Gives each test its own project directory and headless session. The test thread runs the
// editor's frames and acts as the user, while calls into the bridge are made from workers; the
// helpers below keep both sides moving.
class AgentArt : public ::testing::Test {
 protected:
  // The order matters: the art files must be on disk before the check that ensures their meta
  // files, and both must come before the project is loaded and opened.
  void SetUp() override {
    clitest::Captured r = clitest::Exec({"new", "game"}, d.path);
    ASSERT_EQ(r.code, 0) << r.err;
    root = d.path + "/game";
    // Both settings are read here, so a derived fixture has to set them in its constructor;
    // setting them after this SetUp has no effect.
    agentArtFiles(root, bigSide, reference);
    // A failed assert inside agentArtFiles returns only from that function, so without this line
    // setup would go on with missing files.
    ASSERT_FALSE(HasFatalFailure());
    r = clitest::Exec({"check", "--ensure-meta"}, root);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    systems = wire();
    auto proj = project::Load(root);
    ASSERT_TRUE(proj) << proj.error().Text();
    app::edit::Config cfg;
    cfg.Headless = true;
    // Passed by pointer. The member is declared before the session, so it is destroyed after it.
    cfg.Systems = &systems;
    cfg.Logger = core::log::New({});
    cfg.AgentBackend = app::agentui::backend::NewClaude();
    auto s = app::edit::Open(*proj, cfg);
    ASSERT_TRUE(s) << s.error().Text();
    sess = std::move(*s);
    ASSERT_TRUE(sess->Step());
    ed = sess->App->Context();
    auto b = sess->agentBridge();
    ASSERT_TRUE(b) << b.error().Text();
    bridge = *b;
  }
  void TearDown() override {
    // TearDown also runs when SetUp failed half way, in which case there may be no session to
    // close.
    if (sess) sess->Close();
  }

  // Each loop that waits for the bridge or for a client turns the editor through this method. A
  // failed step is recorded but leaves only this method, so the caller's loop goes on.
  void frame() {
    ASSERT_TRUE(sess->Step());
    sess->Engine()->Jobs()->WaitMain(5ms);
  }
  // Runs fn on a worker while the editor's frames go on; the user decides every card that
  // waits (apply or reject) and presses `button` in every permission dialog.
  template <class F>
  auto offMain(F fn, bool apply = true, int button = 0) {
    // The bridge call can block until a card or dialog is answered, and only this thread answers
    // them; made here directly, it would wait forever. The explicit async policy matters too: a
    // deferred future would never report ready and the loop would not end.
    auto f = std::async(std::launch::async, fn);
    while (f.wait_for(0s) != std::future_status::ready) {
      frame();
      // The same decision goes to whatever card is waiting, so a test that must look at a card
      // while it waits starts its own worker and does not use this method.
      for (const auto& p : bridge->Pending()) bridge->Decide(p->ID, apply);
      for (const auto& m : sess->App->Modals())
        if (m.kind == editor::shell::modalAsk) {
          // Kept so that tests can check both the wording of a question and how many were put to
          // the user.
          asked.push_back(m.ask.Message);
          sess->App->answer(button);
          // Answering may change the list being walked, so one pass answers one dialog and the
          // next pass looks at a fresh list.
          break;
        }
    }
    // Collects the result on the test thread, and would rethrow here an exception thrown on the
    // worker.
    return f.get();
  }
  // The bridge takes another JSON type than the tests build, so the value crosses over as text.
  static app::agent::Args args(json j) { return app::agent::Args(app::agent::Json::parse(j.dump())); }
  app::agent::RunResult run(const std::string& name, json a, bool apply = true) {
    // Capturing by reference is sound because offMain does not return before the worker has
    // finished.
    return offMain([&] { return bridge->Run(name, args(a)); }, apply);
  }
  // A failed run or one without a value gives null. Looking up a key in it gives null again, so
  // the comparison that follows fails instead of throwing.
  static json value(const app::agent::RunResult& r) {
    return r && (*r)->Value ? json::parse((*r)->Value->dump()) : json();
  }

  // The art editing document of the drawing, bound as the agent's first read binds it.
  std::shared_ptr<editor::core::artedit::Document> art() {
    // Gives null while the drawing has no open document. The helpers below use the result
    // unchecked, so a test first runs art.read on the drawing, which opens it.
    auto [id, ok] = ed->Pipeline->Lookup("assets/hero.vnart");
    EXPECT_TRUE(ok);
    auto* a = ed->Docs->AssetDoc(id);
    return a != nullptr ? editor::core::artedit::FromBinding(*a) : nullptr;
  }
  // Decimal text, the form in which the commands take and report revisions. It is read afresh on
  // each call, so a test that needs an older one must keep a copy.
  std::string revision() { return std::to_string(art()->Session->Document->Revision()); }
  // The argument indexes the list of cels, not the frames. The frames added by the helper have no
  // cels, so in the prepared drawing only index 0 exists.
  std::string cel(int frame = 0) { return art()->Session->Document->GetInfo().Cels[size_t(frame)].Id; }
  // The user's own edit of the drawing.
  void userFill(int r, int g, int b) {
    // Runs on the document directly, past the bridge: no card appears, but the revision moves and
    // the drawing becomes unsaved.
    for (const auto& op : agentArtOps(agentArtFill(cel(), r, g, b))) ASSERT_TRUE(art()->Execute(art::Background(), op));
  }
  std::array<uint8_t, 4> pixel() {
    // One inner pixel is enough because the fills cover the whole cel. An alpha of 0 means the
    // drawing is still blank there.
    auto shot = art()->TakeCapture(art()->Session->Frame, "");
    EXPECT_TRUE(shot);
    const uint8_t* p = shot->Image.At(3, 3);
    return {p[0], p[1], p[2], p[3]};
  }
  json apply(const std::string& rev, const std::string& ops, const std::string& label = "Paint it") {
    // The operations are embedded as a JSON array, not as a string holding JSON, hence the parse.
    return {{"file", "assets/hero.vnart"}, {"revision", rev}, {"label", label}, {"operations", json::parse(ops)}};
  }

  int64_t bigSide = 0;  // with a side, also a blank square drawing assets/big.vnart
  bool reference = false;  // also assets/ref.png
  clitest::Dir d;
  std::string root;
  app::Subsystems systems;
  std::unique_ptr<app::edit::Session> sess;
  editor::core::context::Editor* ed = nullptr;
  // Null until SetUp has got this far; it is fetched from the session and not owned here.
  bridgens::Bridge* bridge = nullptr;
  // Filled only by offMain. Tests that answer dialogs in a loop of their own leave no trace here.
  std::vector<std::string> asked;
};

TEST_F(AgentArt, ReadsTheDocumentAsTheEditorHoldsItInPages) {
  // This read also opens the drawing, which the art() calls below depend on.
  auto first = run("art.read", {{"file", "assets/hero.vnart"}});
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_EQ(value(first)["dirty"], false);
  // The user's unsaved frame shows in the next read.
  ASSERT_TRUE(art()->Execute(art::Background(), agentArtOps(R"([{"kind":"add-frame","durationMS":100}])")[0]));
  // The leading "./" checks that the path is normalised: the answer names the file without it.
  auto sum = value(run("art.read", {{"file", "./assets/hero.vnart"}, {"section", "summary"}}));
  EXPECT_EQ(sum["file"], "assets/hero.vnart");
  EXPECT_EQ(sum["revision"], revision());
  EXPECT_EQ(sum["dirty"], true);
  // Three frames from the prepared file and the one just added.
  EXPECT_EQ(sum["counts"]["frames"], 4);
  EXPECT_EQ(sum["counts"]["cels"], 1) << "frames added without cels";
  EXPECT_EQ(sum["canvas"], json({{"width", 8}, {"height", 8}, {"mode", "rgba"}, {"profile", "srgb"}})) << sum.dump();
  EXPECT_EQ(sum["activeFrame"], art()->Session->Frame);
  // The summary carries counts only; records come with the named sections.
  EXPECT_EQ(sum.count("items"), 0u);

  struct page {
    int offset, limit;
    size_t items;
    // The offset to ask for next, or -1 when nothing follows.
    int next;
  };
  // With four frames, offset 0 and limit 3 give three items and continue at 3; offset 3 gives the
  // last one and -1. An offset past the end is an empty page and not an error, and 1024 is
  // accepted as a limit while 1025 is refused below.
  for (const page& p : {page{0, 3, 3, 3}, page{3, 3, 1, -1}, page{9, 3, 0, -1}, page{0, 1024, 4, -1}}) {
    auto v = value(run("art.read", {{"file", "assets/hero.vnart"}, {"section", "frames"}, {"offset", p.offset}, {"limit", p.limit}}));
    EXPECT_EQ(v["items"].size(), p.items) << p.offset;
    EXPECT_EQ(v["total"], 4) << p.offset;
    EXPECT_EQ(v["nextOffset"], p.next) << p.offset;
    EXPECT_EQ(v["section"], "frames");
  }
  auto layers = value(run("art.read", {{"file", "assets/hero.vnart"}, {"section", "layers"}}));
  ASSERT_EQ(layers["items"].size(), 1u);
  EXPECT_EQ(layers["items"][0]["id"], art()->Session->Layer) << "records in the art model's JSON form";

  struct refusal {
    json a;
    std::string err;
  };
  // The scene file is refused for its extension, but HERO.VNART gets as far as the index and fails
  // there: the extension check ignores case and the index lookup does not.
  const std::vector<refusal> refusals = {
      {{{"file", "assets/hero.vnart"}, {"section", "bogus"}}, "art: unknown section \"bogus\""},
      {{{"file", "assets/hero.vnart"}, {"limit", 1025}}, "art: invalid page"},
      {{{"file", "assets/hero.vnart"}, {"offset", -1}}, "art: invalid page"},
      {{{"file", "scenes/main.vnscene"}}, "art: an .vnart source is required"},
      {{{"file", "assets/none.vnart"}}, "art: assets/none.vnart is not in the project asset index"},
      {{{"file", "assets/HERO.VNART"}}, "art: assets/HERO.VNART is not in the project asset index"},  // capitals pass
      {{{"file", "../elsewhere.vnart"}}, "the path is outside the project"},
  };
  for (const auto& r : refusals) {
    auto out = run("art.read", r.a);
    ASSERT_FALSE(out) << r.a.dump();
    // Matched as a part of the message, so text around the expected words does not matter.
    EXPECT_NE(out.error().Text().find(r.err), std::string::npos) << out.error().Text();
  }
}

TEST_F(AgentArt, CapturesTheUnsavedPixels) {
  ASSERT_TRUE(run("art.read", {{"file", "assets/hero.vnart"}}));
  // Blue is set apart from the other channels, so the check of channel 2 below also shows that the
  // channel order survives the PNG.
  userFill(10, 20, 250);
  auto shot = run("art.capture", {{"file", "assets/hero.vnart"}});
  ASSERT_TRUE(shot) << shot.error().Text();
  ASSERT_EQ((*shot)->Images.size(), 1u);
  EXPECT_EQ((*shot)->Images[0].Mime, "image/png");
  const std::string& png = (*shot)->Images[0].Data;
  auto img = art::DecodePNG(std::span(reinterpret_cast<const uint8_t*>(png.data()), png.size()));
  ASSERT_TRUE(img);
  EXPECT_EQ(img->Width, 8);
  EXPECT_EQ(img->At(3, 3)[2], 250) << "the stroke the user has not saved";
  auto v = value(shot);
  EXPECT_EQ(v["revision"], revision());
  EXPECT_EQ(v["frame"], art()->Session->Frame);
  EXPECT_EQ(v["channel"], "albedo");
  EXPECT_EQ(v["dirty"], true);
  EXPECT_EQ(v["width"], 8);
  // Another frame by its identifier: still empty.
  const std::string second = art()->Session->Document->GetInfo().Frames[1].Id;
  auto other = run("art.capture", {{"file", "assets/hero.vnart"}, {"frame", second}});
  ASSERT_TRUE(other) << other.error().Text();
  EXPECT_EQ(value(other)["frame"], second);
  // An identifier that names no frame is an error; the capture does not fall back to the active
  // frame.
  EXPECT_FALSE(run("art.capture", {{"file", "assets/hero.vnart"}, {"frame", "ffffffffffffffff"}}));
}

TEST_F(AgentArt, AnApprovedBatchIsOneUndoStepOfTheDocument) {
  ASSERT_TRUE(run("art.read", {{"file", "assets/hero.vnart"}}));
  // Both values are kept from before the batch, as the checks after approval compare against them.
  const std::string rev = revision();
  const int64_t undo0 = art()->Session->GetInfo().Undo;
  // While the card waits, the document stays as it was.
  auto pending = std::async(std::launch::async, [&] { return bridge->Run("art.apply", args(apply(rev, agentArtFill(cel(), 0, 200, 0)))); });
  while (bridge->Pending().empty()) frame();
  // The card is held past its decision, since its final state and its released change are checked
  // afterwards.
  auto card = bridge->Pending().front();
  EXPECT_TRUE(card->Destructive) << "auto-apply leaves art edits waiting";
  ASSERT_EQ(card->Preview->Changes.size(), 1u);
  EXPECT_EQ(card->Preview->Changes[0].Op, "art.edit");
  EXPECT_EQ(card->Preview->Changes[0].Node, "assets/hero.vnart");
  // For an art edit the preview shows the base revision as the old value, and the operation count
  // with the history label as the new one.
  EXPECT_EQ(card->Preview->Changes[0].Before, rev);
  EXPECT_EQ(card->Preview->Changes[0].After, "1 operations: Agent: Paint it");
  // This size is what the memory budget for waiting batches adds up.
  EXPECT_GT(card->Preview->Art->RetainedBytes(), 0);
  EXPECT_EQ(revision(), rev);
  EXPECT_EQ(pixel()[3], 0);
  bridge->Decide(card->ID, true);
  // The first worker still needs frames to finish, so its future is awaited on a second worker
  // while this thread keeps stepping.
  auto out = offMain([&] { return pending.get(); });
  ASSERT_TRUE(out) << out.error().Text();
  EXPECT_TRUE((*out)->OK);
  EXPECT_EQ(value(out)["revision"], revision());
  // The command reports the revision after the change, which the agent needs as the base for its
  // next batch.
  EXPECT_NE(revision(), rev);
  EXPECT_EQ(pixel()[1], 200);
  EXPECT_EQ(card->State, bridgens::StateApplied);
  EXPECT_EQ(card->Preview->Art, nullptr) << "committed once, then let go";
  EXPECT_EQ(art()->Session->GetInfo().Undo, undo0 + 1) << "one step of the document's own history";
  auto [labels, redo] = art()->History->Labels(1);
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels[0], "Agent: Paint it");
  // The card's Undo, while the step is the latest edit.
  ASSERT_TRUE(bridge->CanUndo(card->ID));
  // Undoing the card takes back the document's own step, so the pixel is blank again.
  ASSERT_TRUE(bridge->Undo(card->ID));
  EXPECT_EQ(pixel()[3], 0);
  EXPECT_EQ(card->State, bridgens::StateUndone);

  // After the user's own stroke the card no longer undoes.
  auto again = run("art.apply", apply(revision(), agentArtFill(cel(), 0, 0, 90)));
  ASSERT_TRUE(again) << again.error().Text();
  // Decided cards stay in the list, newest last, so the back is the batch just applied and not the
  // undone one.
  auto second = bridge->Proposals().back();
  EXPECT_TRUE(bridge->CanUndo(second->ID));
  userFill(1, 2, 3);
  // The user's stroke is now the latest step; undoing the card would take back that stroke and not
  // the agent's batch.
  EXPECT_FALSE(bridge->CanUndo(second->ID));
  EXPECT_EQ(bridge->Undo(second->ID).error().Text(), "this change is no longer the last step; undo it with Edit \u2192 Undo");
  // The refused undo changed nothing: red is still the 1 of the user's stroke.
  EXPECT_EQ(pixel()[0], 1);
}

TEST_F(AgentArt, StaleOrSpentProposalsAreRefused) {
  ASSERT_TRUE(run("art.read", {{"file", "assets/hero.vnart"}}));
  const std::string old = revision();
  // Moves the document on, so the revision kept above is out of date.
  userFill(5, 5, 5);
  // At an old revision: refused at once, no card.
  auto stale = run("art.apply", apply(old, agentArtFill(cel(), 9, 9, 9)));
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().Text(), "art: document revision changed");
  EXPECT_TRUE(bridge->Proposals().empty());

  // The document moved while the card waited.
  auto moved = std::async(std::launch::async, [&] { return bridge->Run("art.apply", args(apply(revision(), agentArtFill(cel(), 9, 9, 9)))); });
  while (bridge->Pending().empty()) frame();
  // The card was made at a valid revision and goes stale only now, so the approval itself has to
  // compare revisions again.
  userFill(6, 6, 6);
  bridge->Decide(bridge->Pending().front()->ID, true);
  auto late = offMain([&] { return moved.get(); });
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().Text(), "art: document revision changed");
  // The user's 6 stands; the approved batch would have left 9.
  EXPECT_EQ(pixel()[0], 6);

  // One prepared change commits once; a commit refused under Plan only used it up too.
  const auto* cmd = app::agent::Find("art.apply");
  auto prepare = [&] {
    // Makes the card on this thread with no run waiting on it, so the prepared change can be
    // committed by hand. The base revision is read on each call, because earlier commits move it.
    auto p = bridge->Cards().Preview(*cmd, args(apply(revision(), agentArtFill(cel(), 7, 7, 7))), "", false);
    EXPECT_TRUE(p) << (p ? "" : p.error().Text());
    return (*p)->Preview->Art;
  };
  auto once = prepare();
  ASSERT_TRUE(once->Commit());
  // The first commit also moved the revision, yet the message speaks of the spent change: that is
  // checked before the revision.
  EXPECT_EQ(once->Commit().error().Text(), "art: proposal has already been consumed");
  auto planned = prepare();
  bridge->SetPlanOnly(true);
  EXPECT_EQ(planned->Commit().error().Text(),
            "the user turned on Plan only: describe the changes and their order instead of making them");
  bridge->SetPlanOnly(false);
  // The setting is off again, but the refused attempt already used the change up, so it cannot be
  // held back and committed later.
  EXPECT_EQ(planned->Commit().error().Text(), "art: proposal has already been consumed");
  // A rejected card lets go of its change; a closed document refuses the commit.
  auto rejected = bridge->Pending().back();
  // The changes above were committed directly and not by deciding their cards, so a card is still
  // pending here to reject.
  bridge->Decide(rejected->ID, false);
  EXPECT_EQ(rejected->Preview->Art, nullptr);
  auto orphan = prepare();
  // The test still holds the prepared change after the document is gone, and the commit has to
  // notice that by itself.
  ASSERT_TRUE(ed->Docs->CloseAsset(art()->Asset->Asset, true));
  EXPECT_EQ(orphan->Commit().error().Text(), "art: document was closed or replaced while awaiting approval");
}

class AgentArtBudget : public AgentArt {
 protected:
  // The constructor runs before SetUp, which is when the side is read. At four bytes a pixel the
  // drawing takes 2048 × 2048 × 4 bytes, exactly 16 MiB.
  AgentArtBudget() { bigSide = 2048; }
};

// Waiting batches together hold at most 64 MiB: filling a 2048 × 2048 drawing holds more
// than 16 MiB a card, so a few cards fill the budget and the next is refused until one is
// rejected.
TEST_F(AgentArtBudget, WaitingBatchesStayWithinTheirMemoryBudget) {
  // The helpers of the base fixture are tied to hero.vnart, so the cel and the revision of the big
  // drawing are taken from this read.
  auto read = value(run("art.read", {{"file", "assets/big.vnart"}, {"section", "cels"}}));
  ASSERT_EQ(read["items"].size(), 1u) << read.dump();
  const std::string fill = R"([{"kind":"rectangle","cel":")" + read["items"][0]["id"].get<std::string>() +
                           R"(","points":[{"X":0,"Y":0},{"X":2047,"Y":2047}],"filled":true,
    "brush":{"size":1,"paint":{"color":{"R":1,"G":2,"B":3,"A":255}}}}])";
  // No card is committed in this test, so the one revision stays valid for all the previews.
  const json a = {{"file", "assets/big.vnart"}, {"revision", read["revision"]}, {"label", "Fill"}, {"operations", json::parse(fill)}};
  const auto* cmd = app::agent::Find("art.apply");
  int64_t held = 0;
  errs::Error refused;
  // Each card holds more than 16 MiB, so four would pass 64 MiB and at most three fit. Eight
  // rounds are therefore ample, and they keep the loop finite if no refusal comes.
  for (int i = 0; i < 8 && !refused; ++i) {
    auto p = bridge->Cards().Preview(*cmd, args(a), "", false);
    if (p) held += (*p)->Preview->Art->RetainedBytes();
    else refused = p.error();
  }
  ASSERT_TRUE(refused) << "never refused, " << held << " bytes held";
  EXPECT_EQ(refused.Text(), "art: pending proposals exceed memory budget; resolve existing proposals first");
  EXPECT_LE(held, int64_t(64) << 20);
  ASSERT_GE(bridge->Pending().size(), 2u);
  // The cards are identical, so the average is the size of one.
  const int64_t each = held / int64_t(bridge->Pending().size());
  // For example, cards of 17 MiB would stop at three: 51 MiB fits and 68 MiB does not. This
  // catches a budget that refuses too early, which the upper bound above cannot.
  EXPECT_GT(held + each, int64_t(64) << 20) << "refused only when the next card would not fit";
  bridge->Decide(bridge->Pending().front()->ID, false);
  EXPECT_TRUE(bridge->Cards().Preview(*cmd, args(a), "", false)) << "a rejected card gave its bytes back";
}

TEST_F(AgentArt, OutsideAgentsApplyAtOnceUnderTheirName) {
  auto read = offMain([&] { return bridge->RunVia("via CLI", true, "art.read", args({{"file", "assets/hero.vnart"}})); });
  ASSERT_TRUE(read) << read.error().Text();
  const std::string rev = value(read)["revision"];
  auto out = offMain([&] {
    // The spaces around the label are there to show that it is trimmed before it reaches the
    // history.
    return bridge->RunVia("via CLI", true, "art.apply", args(apply(rev, agentArtFill(cel(), 40, 0, 0), "  Recolour  ")));
  });
  ASSERT_TRUE(out) << out.error().Text();
  EXPECT_EQ(pixel()[0], 40);
  auto [labels, redo] = art()->History->Labels(1);
  ASSERT_FALSE(labels.empty());
  // The caller's name takes the place of the "Agent" prefix, so the user can tell in the history
  // who made the step.
  EXPECT_EQ(labels[0], "via CLI: Recolour");
}

TEST_F(AgentArt, AnApprovedDrawingIsOneUndoableStep) {
  // A drawing creates files and edits no art document, so its undo step lands in the history of
  // the active scene.
  auto* scene = sess->App->Documents()->Active();
  ASSERT_NE(scene, nullptr);
  // Two frames: the PNG, its sidecar with the frames and the flipbook clip, all one step.
  const json dot = {{"path", "assets/dot.png"}, {"grid", "idle:\nrr\nrr\nrun:\nr.\n.r"}, {"palette", "r=#ff0000"}, {"scale", 1}};
  // The grid names two frames, idle and run. The file's stem joined with the frame's name gives
  // the "dot_run" looked for in the sidecar below.
  auto drawn = run("asset.pixels", dot);
  ASSERT_TRUE(drawn) << drawn.error().Text();
  EXPECT_FALSE((*drawn)->DryRun);
  EXPECT_EQ((*drawn)->Drawing, nullptr);
  ASSERT_FALSE((*drawn)->Files.empty());
  EXPECT_EQ((*drawn)->Files[0], "assets/dot.png");
  // None of the three existed before, so undoing the step has to remove them all, not just the
  // picture.
  const std::vector<std::string> made = {"assets/dot.png", "assets/dot.png.meta", "assets/dot.vnanim"};
  for (const auto& f : made) EXPECT_TRUE(fs::exists(root + "/" + f)) << f;
  EXPECT_NE(clitest::ReadFile(root + "/assets/dot.png.meta").find("dot_run"), std::string::npos);
  auto [labels, redo] = scene->History.Labels(1);
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels[0], "Agent: Draw assets/dot.png");
  auto card = bridge->Proposals().back();
  EXPECT_EQ(card->Preview->Drawing, nullptr) << "a drawing is applied once";
  ASSERT_TRUE(bridge->CanUndo(card->ID));
  ASSERT_TRUE(bridge->Undo(card->ID));
  for (const auto& f : made) EXPECT_FALSE(fs::exists(root + "/" + f)) << f;

  // A drawn file changed on disk afterwards is not undone over.
  ASSERT_TRUE(run("asset.pixels", dot));
  auto later = bridge->Proposals().back();
  ASSERT_TRUE(bridge->CanUndo(later->ID));
  // A different picture under the same name. The card's undo becomes unavailable from the file's
  // content alone, without a step in any history.
  clitest::WriteFile(root + "/assets/dot.png", agentArtPNG(2, 2, 9));
  EXPECT_FALSE(bridge->CanUndo(later->ID));

  // Nor is an unsaved editor buffer of the drawn asset drawn over.
  auto [id, known] = ed->Pipeline->Lookup("assets/dot.png");
  ASSERT_TRUE(known);
  auto open = ed->DocumentForAsset(id);
  // Opening the asset gives it a document whose binding can be made to report unsaved edits, which
  // is simpler than making a real edit.
  ASSERT_TRUE(open) << open.error().Text();
  (*open)->Binding.Dirty = [] { return true; };
  const std::string onDisk = clitest::ReadFile(root + "/assets/dot.png");
  json over = dot;
  // Replacing is allowed explicitly, so the file already being there cannot be the reason for the
  // refusal.
  over["replace"] = true;
  auto refused = run("asset.pixels", over);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "assets/dot.png has unsaved edits; save or discard them first");
  // The refusal has to come before anything is written.
  EXPECT_EQ(clitest::ReadFile(root + "/assets/dot.png"), onDisk);
  (*open)->Binding.Dirty = nullptr;
}

// The official SDK client plays the agent over the endpoint; the test applies every card
// and allows every question until the client is done.
TEST_F(AgentArt, TheSDKClientDrawsAndImportsThroughTheEndpoint) {
  auto generator = std::make_shared<agentArtGenerator>();
  generator->answer = {agentArtPNG(2, 2, 33)};
  // Has to be in place before the client starts, as the script asks for a variant and imports it.
  ed->ImageGenerator = generator;
  core::proc::Spec s;
  s.Program = "node";
  s.Args = {std::string(VORN_MCP_CLIENT) + "/art.mjs", bridge->URL(), bridge->Token(), "assets/hero.vnart"};
  s.Dir = VORN_MCP_CLIENT;
  s.Stdout = core::proc::Stream::Null;
  // Keeps the last 64 KiB of the client's messages, for the failure text and for the check of its
  // progress below.
  s.Stderr = core::proc::Stream::Ring;
  s.RingBytes = 65536;
  auto child = core::proc::Child::Start(std::move(s));
  ASSERT_TRUE(child) << child.error().Text();
  std::optional<core::proc::Exit> exit;
  // The wait is for a process and not a future, so offMain does not fit and the loop repeats its
  // work: run a frame, decide the cards, answer one dialog. After 120 seconds it gives up.
  for (const auto until = std::chrono::steady_clock::now() + 120s; !exit && std::chrono::steady_clock::now() < until;) {
    frame();
    for (const auto& p : bridge->Pending()) bridge->Decide(p->ID, true);
    for (const auto& m : sess->App->Modals())
      if (m.kind == editor::shell::modalAsk) {
        sess->App->answer(0);
        break;
      }
    // A zero wait only polls, so the editor's frames are not held up by the client.
    exit = (*child)->WaitFor(0s);
  }
  // A client that ran out of time is stopped, so it does not outlive the test.
  if (!exit) (*child)->Kill();
  ASSERT_TRUE(exit && exit->OK()) << (*child)->Stderr();
  // The exit code alone would not show that the script got as far as the import, so its own
  // message is looked for as well.
  EXPECT_NE((*child)->Stderr().find("art: a generated variant was imported"), std::string::npos) << (*child)->Stderr();
  // The green value here and the label below are what art.mjs sends; a change in the script has to
  // be matched here.
  EXPECT_EQ(pixel()[1], 180);
  auto [labels, redo] = art()->History->Labels(1);
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels[0], "Agent: Green");
  EXPECT_TRUE(fs::exists(root + "/assets/cat.png"));
}

class AgentVariants : public AgentArt {
 protected:
  AgentVariants() { reference = true; }
  void SetUp() override {
    AgentArt::SetUp();
    // Shared with the editor, so the test can set the answers and read the record between calls.
    gen = std::make_shared<agentArtGenerator>();
    ed->ImageGenerator = gen;
  }
  app::agent::RunResult generate(json a, int button = 0) {
    // Calls the variants service directly. Button 0 allows the generation and 1 declines it.
    return offMain([&] { return bridge->Variants().Generate(args(a)); }, true, button);
  }
  std::shared_ptr<agentArtGenerator> gen;
};

TEST_F(AgentVariants, RefusesBadRequestsBeforeAskingTheUser) {
  struct refusal {
    json a;
    std::string err;
  };
  // The price limit has to be stated even when it is zero: leaving it out is refused here, while 0
  // passes in the next test. The count may be left out. A prompt of only white space counts as
  // missing.
  const std::vector<refusal> refusals = {
      {{{"prompt", "a cat"}}, "supply a prompt and a maximum total cost in USD cents"},
      {{{"prompt", "a cat"}, {"maxCents", 10001}}, "supply a prompt and a maximum total cost in USD cents"},
      {{{"prompt", " \n\t "}, {"maxCents", 5}}, "supply a prompt and a maximum total cost in USD cents"},
      {{{"prompt", std::string(6001, 'x')}, {"maxCents", 5}}, "supply a prompt and a maximum total cost in USD cents"},
      {{{"prompt", "a cat"}, {"maxCents", 5}, {"count", 4}}, "generate 1 to 3 variants"},
      {{{"prompt", "a cat"}, {"maxCents", 5}, {"count", 0}}, "generate 1 to 3 variants"},
      {{{"prompt", "a cat"}, {"maxCents", 5}, {"references", {"a", "b", "c", "d"}}}, "at most three project image references"},
      {{{"prompt", "a cat"}, {"maxCents", 5}, {"references", {1}}}, "invalid reference"},
      {{{"prompt", "a cat"}, {"maxCents", 5}, {"references", {"assets/none.png"}}}, "unknown project asset \"assets/none.png\""},
  };
  for (const auto& r : refusals) {
    auto out = generate(r.a);
    ASSERT_FALSE(out) << r.a.dump();
    EXPECT_EQ(out.error().Text(), r.err) << r.a.dump();
  }
  EXPECT_TRUE(asked.empty()) << "nothing was asked of the user";
  // The refusals came neither from the user nor from the generator, so the request itself was
  // checked first.
  EXPECT_EQ(gen->calls, 0);
  ed->ImageGenerator = nullptr;
  EXPECT_EQ(generate({{"prompt", "a cat"}, {"maxCents", 5}}).error().Text(),
            "no external image generator connected; asset_paint and asset_pixels are available");
  // An empty request gets the same answer as a good one: the missing generator is noticed before
  // the arguments are looked at.
  EXPECT_EQ(generate({}).error().Text(), "no external image generator connected; asset_paint and asset_pixels are available");
}

TEST_F(AgentVariants, ChecksWhatTheGeneratorReturns) {
  const std::string ok = agentArtPNG(4, 4, 1);
  struct row {
    std::vector<std::string> images;
    int count;
    std::string err;  // empty: accepted
  };
  // Four images are too many for a request of three, and none is too few for one. The size limit
  // lies between 4096 × 1024, which is 4194304 pixels and accepted, and 4096 × 1025, which is
  // 4198400 and refused.
  const std::vector<row> rows = {
      {{ok, ok, ok, ok}, 3, "invalid generator output count"},
      {{}, 1, "invalid generator output count"},
      {{agentArtPNG(4096, 1025, 1)}, 1, "generated PNG exceeds input limits or is invalid"},
      {{"not a png at all"}, 1, "generated PNG exceeds input limits or is invalid"},
      {{agentArtPNG(4096, 1024, 1)}, 1, ""},
  };
  for (const auto& r : rows) {
    gen->answer = r.images;
    auto out = generate({{"prompt", "tile"}, {"maxCents", 0}, {"count", r.count}});
    if (r.err.empty()) {
      ASSERT_TRUE(out) << out.error().Text();
      EXPECT_EQ((*out)->Images.size(), 1u);
    } else {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error().Text(), r.err);
    }
  }
  gen->fail = "the provider is over its quota";
  // The generator's own error text reaches the agent unchanged.
  EXPECT_EQ(generate({{"prompt", "tile"}, {"maxCents", 0}}).error().Text(), "the provider is over its quota");
  // Five rows and the failing request make six questions. The user is asked before the output is
  // known, so requests that fail later count too.
  EXPECT_EQ(asked.size(), rows.size() + 1) << "every request asks";
}

TEST_F(AgentVariants, ApprovedVariantsAreKeptForTheConversationAndImported) {
  const std::string png = agentArtPNG(3, 2, 77);
  // The same bytes twice, to see how equal variants are identified.
  gen->answer = {png, png};
  auto out = generate({{"prompt", "  a cat  "}, {"maxCents", 25}, {"count", 2}, {"references", {"assets/ref.png"}}});
  ASSERT_TRUE(out) << out.error().Text();
  ASSERT_EQ(asked.size(), 1u);
  // The user sees what will be spent and sent: the count, the generator's name, the price limit,
  // the references and the trimmed prompt.
  EXPECT_NE(asked[0].find("Generate 2 image(s) with Fake Studio? Maximum total: 25 USD cents. References: assets/ref.png\na cat"),
            std::string::npos)
      << asked[0];
  EXPECT_EQ(gen->asked.Prompt, "a cat");
  EXPECT_EQ(gen->asked.MaxCents, 25);
  ASSERT_EQ(gen->asked.References.size(), 1u);
  auto ref = art::DecodePNG(gen->asked.References[0]);
  ASSERT_TRUE(ref);
  // The 2048 × 512 source is halved to 1024 × 256, keeping its proportions, so the last pixel is
  // at (1023, 255).
  EXPECT_EQ(ref->Width, 1024) << "the reference's source image as the agent sees it, at most 1024 a side";
  EXPECT_EQ(ref->Height, 256);
  EXPECT_EQ(ref->At(1023, 255)[0], 200);
  // The identifier is the hex SHA-256 of the PNG's bytes, so it can be worked out here
  // independently.
  const auto sum = core::digest::Of(png);
  const std::string id = core::strs::HexEncode(sum.data(), sum.size());
  auto v = value(out);
  EXPECT_EQ(v["variantIDs"], json({id, id})) << "identical images share their identifier";
  EXPECT_EQ(v["provider"], "Fake Studio");
  EXPECT_EQ((*out)->Images.size(), 2u);
  // The lookup gives the bytes and whether the identifier is known; the second part alone is used
  // once the conversation is over.
  EXPECT_EQ(bridge->Host().GeneratedImage(id), std::make_pair(png, true));

  auto imported = run("asset.import-variant", {{"variant", id}, {"path", "assets/cat.png"}});
  ASSERT_TRUE(imported) << imported.error().Text();
  const std::string written = clitest::ReadFile(root + "/assets/cat.png");
  // The pixels are compared and not the bytes, so the check does not depend on how the import
  // encodes the file.
  auto decoded = art::DecodePNG(std::span(reinterpret_cast<const uint8_t*>(written.data()), written.size()));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->Width, 3);
  EXPECT_EQ(decoded->At(1, 1)[0], 77);

  // A declined question calls no generator and keeps the variants.
  const int calls = gen->calls;
  EXPECT_EQ(generate({{"prompt", "a dog"}, {"maxCents", 1}}, 1).error().Text(), "user declined project operation");
  EXPECT_EQ(gen->calls, calls);
  EXPECT_TRUE(bridge->Host().GeneratedImage(id).second);
  // A new conversation leaves the old variants behind.
  bridge->RejectAll();
  EXPECT_FALSE(bridge->Host().GeneratedImage(id).second);
  // Imports to a new path, so the cat.png written above cannot be what causes the refusal.
  auto gone = run("asset.import-variant", {{"variant", id}, {"path", "assets/cat2.png"}});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().Text(), "variant is missing or belongs to a previous conversation");
}

TEST_F(AgentVariants, AConversationEndedDuringGenerationStopsTheGenerator) {
  // Together these keep the generator busy until it is told to stop and then make it fail with a
  // text that can only come from it.
  gen->waitForStop = true;
  gen->fail = "stopped";
  auto f = std::async(std::launch::async,
                      [&] { return bridge->Variants().Generate(args({{"prompt", "x"}, {"maxCents", 1}})); });
  // The generator is called only after the user allows it, so the loop answers the question and
  // ends once the call has been counted. offMain would not return until the generation was over.
  while (gen->calls == 0) {
    frame();
    for (const auto& m : sess->App->Modals())
      if (m.kind == editor::shell::modalAsk) {
        sess->App->answer(0);
        break;
      }
  }
  // Makes the generator's cancel check turn true, which ends its wait; without it the worker would
  // never finish.
  bridge->RejectAll();
  auto out = offMain([&] { return f.get(); });
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().Text(), "stopped");
  // Read after the worker's result was collected, so the generator has surely set it.
  EXPECT_TRUE(gen->sawStop);
}


// The real editor program under a private X server with Mesa: the agent command line in
// the project reaches the open drawing through the editor's proxy, reads it, changes it
// at once (outside agents' writes do not wait by default), reads the change back and
// captures it into a PNG, unsaved: the drawing's file on disk stays as it was.
TEST(AgentArtProgram, TheCommandLineChangesTheRunningEditorsDrawing) {
  const std::string& display = platform::sdl::testing::XDisplay::Display();
  // Without a display the real program cannot open its window, so the test is skipped with the
  // reason and does not fail.
  if (display.empty()) GTEST_SKIP() << platform::sdl::testing::XDisplay::Reason();
  clitest::Dir d;
  ASSERT_EQ(clitest::Exec({"new", "game"}, d.path).code, 0);
  const std::string root = d.path + "/game";
  agentArtFiles(root, 0, false);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  ASSERT_EQ(clitest::Exec({"check", "--ensure-meta"}, root).code, 0);
  // Taken after the check and before the editor starts: the bytes the file must still have at the
  // end.
  const std::string saved = clitest::ReadFile(root + "/assets/hero.vnart");
  // The editor and the command line get the same environment. The configuration directory lies
  // inside the test's own, so the user's settings play no part.
  std::map<std::string, std::string> env = {{"DISPLAY", display}, {"LIBGL_ALWAYS_SOFTWARE", "1"},
                                            {"SDL_AUDIODRIVER", "dummy"}, {"XDG_CONFIG_HOME", d.path}};
  // Filled while the editor runs and judged after it has ended, so a failed expectation cannot
  // skip the signal that stops it.
  clitest::Captured before, applied, after, shot, again;
  const std::string shotPath = d.path + "/shot.png";
  clitest::Captured r = clitest::Exec({"edit", root, "-hidden"}, d.path, env, 180, [&](pid_t pid) {
    auto named = [&] { return clitest::ReadFile(root + "/.vorn/editor.lock").find("\nproxy=") != std::string::npos; };
    // Waits up to 2400 × 50 ms, two minutes, for the lock file to name the proxy. If it never
    // does, the commands below still run and their output shows the failure.
    for (int i = 0; i < 2400 && !named(); ++i) std::this_thread::sleep_for(50ms);
    before = clitest::Exec({"art", "read", "assets/hero.vnart", "--section", "cels", "--json"}, root, env);
    // Parsing without exceptions gives a discarded value for bad output, so the block below is
    // skipped and the editor is still told to stop.
    const json b = json::parse(before.out, nullptr, false);
    if (b.is_object() && b.contains("value")) {
      const std::string cel = b["value"]["items"][0]["id"];
      applied = clitest::Exec({"art", "apply", "assets/hero.vnart", "--revision", b["value"]["revision"], "--label", "Fill",
                               "--operations", agentArtFill(cel, 0, 0, 160), "--json"},
                              root, env);
      after = clitest::Exec({"art", "read", "assets/hero.vnart", "--json"}, root, env);
      shot = clitest::Exec({"art", "capture", "assets/hero.vnart", "--out", shotPath}, root, env);
      // Repeats the capture to the same path on purpose; the refusal and the untouched file are
      // checked below.
      again = clitest::Exec({"art", "capture", "assets/hero.vnart", "--out", shotPath}, root, env);
    }
    ::kill(pid, SIGTERM);
  });
  ASSERT_EQ(before.code, 0) << before.out << before.err;
  EXPECT_EQ(applied.code, 0) << applied.out << applied.err;
  const json a = json::parse(after.out, nullptr, false);
  ASSERT_TRUE(a.is_object()) << after.out << after.err;
  EXPECT_EQ(a["value"]["dirty"], true) << a.dump();
  // A fresh command sees the new revision, so the change lives in the running editor and not in
  // the process that sent it.
  EXPECT_NE(a["value"]["revision"], json::parse(before.out)["value"]["revision"]);
  EXPECT_EQ(shot.code, 0) << shot.out << shot.err;
  const std::string png = clitest::ReadFile(shotPath);
  auto img = art::DecodePNG(std::span(reinterpret_cast<const uint8_t*>(png.data()), png.size()));
  ASSERT_TRUE(img) << "the capture the command line wrote";
  EXPECT_EQ(img->At(3, 3)[2], 160) << "the unsaved fill";
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.err.find("vorn: art: cannot create capture: "), std::string::npos) << again.err;
  EXPECT_EQ(clitest::ReadFile(shotPath), png) << "an existing capture file is never written over";
  // Only the owner may read and write the capture, mode 0600.
  EXPECT_EQ(fs::status(shotPath).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // The editor treats the termination signal as a request to quit and ends with code 0, even with
  // the drawing unsaved.
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(clitest::ReadFile(root + "/assets/hero.vnart"), saved) << "the change waits in the editor, unsaved";
}

}  // namespace
}  // namespace vorn::cmd
