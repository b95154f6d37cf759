// The audio module's documentation: its folder is registered, every problem code has a
// page in both languages whose example scene raises it, and the guide scenes and the
// try-outs load strictly and play with their scripts, doing what their texts say.
#include <set>

#include <nlohmann/json.hpp>

#include "vorn/engine/module/docscheck_test.hpp"
#include "vorn/modules/audio/fixture_test.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/script/runtime/runtime.hpp"

namespace vorn::modules::audio {
namespace {

namespace dc = vorn::engine::module::docscheck;
using audiotest::World;

// Reads one page or scene from the module's embedded files. The tests treat an empty string as a
// missing document.
std::string audioDoc(const std::string& path) { return dc::Read(embedded(), "res/docs/" + path); }

// Loads a documentation scene into the world's scene, strictly: every component and
// field it writes exists.
void loadDoc(World& w, const std::string& path) {
  // The ASSERT macros return from this helper alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE
  // to stop the test as well.
  const std::string text = audioDoc(path);
  ASSERT_FALSE(text.empty()) << path;
  auto got = scene::sceneio::LoadInto(*w.s, w.s->Root(), text, path,
                                      scene::sceneio::LoadOptions{.Strict = true, .KeepIDs = true}, nullptr);
  ASSERT_FALSE(got.Err) << path << ": " << got.Err.Text();
  w.s->Flush();
}

// Reads one field of the script instance of the given type on the named node. A missing instance
// or field records a failure and yields an empty value, so the remaining checks of the case still
// run.
script::vm::Value exported(World& w, const char* node, const char* type, const char* field) {
  auto rt = w.world->ServiceAny("script.runtime")->As<script::runtime::Runtime>();
  auto id = rt->InstanceOf(w.s->Find(w.s->Root(), node), type);
  EXPECT_TRUE(id) << node;
  if (!id) return {};
  auto v = rt->Field(*id, field);
  EXPECT_TRUE(v) << field;
  return v ? *v : script::vm::Value{};
}

TEST(AudioDocs, TheFolderIsRegistered) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open(false));
  dc::CheckDocsFolder(*w.manifest, "audio");
}

// Checks the front matter of both pages against the table, then loads the example scene of the
// scene-scoped codes and counts the problems it raises.
TEST(AudioDocs, EveryCodeHasAPageInBothLanguagesAndSceneCodesAnExampleThatRaisesIt) {
  struct page {
    const char* code;
    const char* severity;
    const char* title;
    const char* scope;
  };
  // The table is the expected side: changing a code's severity, title or scope in a page means
  // changing its row here too.
  for (const page& p : {
           page{"AUD001", "error", "The sound file cannot be decoded", "asset"},
           page{"AUD002", "warning", "Loop points outside the sound", "asset"},
           page{"AUD003", "warning", "Audio Source 2D has nothing to play", "scene"},
           page{"AUD004", "info", "Spatial sound without a listener", "scene"},
           page{"AUD005", "warning", "More than one active listener", "scene"},
           page{"AUD006", "error", "The Audio Event cannot play", "asset"},
       }) {
    SCOPED_TRACE(p.code);
    const std::string code = p.code;
    const std::string en = audioDoc("diagnostics/" + code + ".md"), ru = audioDoc("diagnostics/" + code + ".ru.md");
    ASSERT_FALSE(en.empty());
    ASSERT_FALSE(ru.empty());
    auto fmEN = dc::FrontMatter(en), fmRU = dc::FrontMatter(ru);
    EXPECT_EQ(fmEN["code"], code);
    EXPECT_EQ(fmRU["code"], code);
    EXPECT_EQ(fmEN["severity"], p.severity);
    // The title is compared on the English page alone, because the Russian one carries a
    // translation.
    EXPECT_EQ(fmEN["title"], p.title);
    EXPECT_EQ(fmEN["scope"], p.scope);
    EXPECT_EQ(fmRU["scope"], p.scope);
    EXPECT_TRUE(dc::Cyrillic(fmRU["title"] + dc::Body(ru))) << "the Russian page is translated";
    EXPECT_NE(dc::Body(en).find("Fix."), std::string::npos);
    // Codes of asset scope end here, which leaves AUD003, AUD004 and AUD005 to be checked with an
    // example scene.
    if (std::string(p.scope) != "scene") continue;
    EXPECT_EQ(fmEN["example"], code + ".vnscene");
    EXPECT_EQ(fmRU["example"], code + ".vnscene");
    // A fresh world for each code, so nodes of one example cannot add problems to the next.
    World w;
    ASSERT_NO_FATAL_FAILURE(w.Open());
    ASSERT_NO_FATAL_FAILURE(loadDoc(w, "diagnostics/" + code + ".vnscene"));
    const auto codes = dc::ProblemCodes(w.manifest->Hooks(), *w.s);
    // Neither zero nor two passes. Other codes raised by the same scene are not looked at.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), code), 1) << "the example raises its code once";
  }
}

TEST(AudioDocs, ManualAndReferenceComeInBothLanguages) {
  for (const char* stem : {"audio", "api"}) {
    const std::string en = audioDoc(std::string(stem) + ".md"), ru = audioDoc(std::string(stem) + ".ru.md");
    ASSERT_FALSE(en.empty()) << stem;
    auto fmEN = dc::FrontMatter(en), fmRU = dc::FrontMatter(ru);
    // Both languages of a page share one id, so a translation must keep it unchanged.
    EXPECT_EQ(fmEN["id"], fmRU["id"]) << stem;
    // The page names its try scene in its front matter, and that path is read from the same docs
    // folder.
    EXPECT_FALSE(audioDoc(fmEN["try"]).empty()) << stem << ": its try scene exists";
    EXPECT_TRUE(dc::Cyrillic(dc::Body(ru))) << stem;
  }
  // The reference names every function of the library.
  const std::string api = audioDoc("api.md");
  // The search puts a backtick before the name and keeps the opening bracket. That way "Play(" is
  // not satisfied by "PlayWith(", nor "BusVolume(" by "SetBusVolume(".
  for (const char* fn : {"Play(", "PlayWith(", "PlayAt(", "PlayEvent(", "PlayEventAt(", "Music(", "StopMusic(",
                         "BusVolume(", "SetBusVolume(", "Mute(", "Builtin(", "ListenerPosition(", "WorldBusGain(",
                         "Pause("})
    EXPECT_NE(api.find(std::string("`") + fn), std::string::npos) << fn;
}

// Each guide and try scene with its script: it loads strictly, plays without a fault, is
// heard, and shows what its text promises.
TEST(AudioDocs, GuidesAndTriesPlayAndDoWhatTheySay) {
  // One case is a scene, its script, a run length and a check made after the last frame. At 1/32 s
  // a frame, 160 frames are 5 seconds, 112 are 3.5 and 96 are 3.
  struct tc {
    const char* scene;
    const char* script;
    int frames;  // at 1/32 s
    std::function<void(World&)> check;
  };
  const std::vector<tc> cases = {
      {"audio-source.vnscene", "audio-source.vns", 160,
       [](World& w) {
         // The two counters are compared separately: a ring that started but had not ended by the
         // last frame would leave the second one short.
         EXPECT_EQ(exported(w, "Bell", "game.trydemo.Bell", "rung").Int(), 3);
         EXPECT_EQ(exported(w, "Bell", "game.trydemo.Bell", "finished").Int(), 3) << "every ring ended by itself";
         EXPECT_TRUE(w.service()->SourcePlaying(w.s->Find(w.s->Root(), "Music"))) << "the music plays on its own";
       }},
      {"audio-listener.vnscene", "audio-listener.vns", 96,
       [](World& w) {
         const float x = exported(w, "Player", "game.trydemo.Walker", "heardAt").Float();  // X is the first lane
         // The bound works out to 0, so the position heard must have a positive X.
         EXPECT_GT(x, -10 + 4 * 2.5f) << "the listener walked and is heard where it is";
       }},
      {"audio-zone.vnscene", "audio-zone.vns", 112,
       [](World& w) {
         EXPECT_FLOAT_EQ(exported(w, "Player", "game.trydemo.Explorer", "musicGain").Float(), 0.2f)
             << "inside the cave the zone turns the music down";
       }},
      {"try/AudioSource2D.vnscene", "try/AudioSource2D.vns", 96,
       [](World& w) { EXPECT_EQ(exported(w, "Clicker", "game.trydemo.Clicker", "clicks").Int(), 4); }},
      {"try/AudioListener2D.vnscene", "try/AudioListener2D.vns", 64, [](World&) {}},
      {"try/AudioZone2D.vnscene", "try/AudioZone2D.vns", 96,
       [](World& w) {
         EXPECT_EQ(w.service()->WorldBusGain(BusAmbience), 0.0f) << "after 3 s the walker is in the house: silence";
       }},
  };
  // Each case gets its own world. The scene is loaded before its scripts, and both are in place
  // before the first frame runs.
  for (const tc& c : cases) {
    SCOPED_TRACE(c.scene);
    World w;
    ASSERT_NO_FATAL_FAILURE(w.Open());
    ASSERT_NO_FATAL_FAILURE(loadDoc(w, c.scene));
    const std::string src = audioDoc(c.script);
    ASSERT_FALSE(src.empty());
    ASSERT_NO_FATAL_FAILURE(w.Scripts(src, "game/trydemo"));
    for (int i = 0; i < c.frames; ++i) w.Frame();
    // The streamed message is evaluated just when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(w.faults.empty()) << w.faults.front();
    // This and the fault check apply to every case. They are all that try/AudioListener2D is held
    // to, as its own check is empty.
    EXPECT_GT(w.peak(), 0.01f) << "the scene is heard";
    c.check(w);
  }
}

// Ties three things together for each component: its schema entry, its demo contract and the
// absence of the older description file.
TEST(AudioDocs, EveryComponentHasADemoContractThatFitsItsTry) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open(false));
  std::set<std::string> demoIDs;
  for (const char* type : {"AudioSource2D", "AudioListener2D", "AudioZone2D"}) {
    SCOPED_TRACE(type);
    // The schema knows the components under the module's prefix, as in "audio.AudioZone2D".
    const auto* desc = w.types->Schema()->ByName(std::string("audio.") + type);
    ASSERT_NE(desc, nullptr);
    EXPECT_TRUE(audioDoc(std::string("try/") + type + ".json").empty()) << "no description in the old form";
    // The contract is checked against the component's descriptor, and the call returns the demo's
    // id for the uniqueness check.
    const std::string demo = dc::CheckDemoContract(audioDoc(std::string("try/") + type + ".demo.json"), *desc);
    // insert reports false in second when an earlier component already used the id.
    EXPECT_TRUE(demoIDs.insert(demo).second) << "demo ids are unique";
  }
}

}  // namespace
}  // namespace vorn::modules::audio
