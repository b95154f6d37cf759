// Audition of clips and events through the audio module's preview, with the variant pick
// injected; and the plug-in entry's registrations.
#include <gtest/gtest.h>

#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/editor/core/gizmo/gizmo.hpp"
#include "vorn/editor/core/shape/shape.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/editor/ext/inspect/inspect.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/modules/audio/editor/editor.hpp"
#include "vorn/modules/audio/editor/rig_test.hpp"
#include "vorn/modules/audio/preview_fixture_test.hpp"

namespace vorn::modules::audio::editor {
namespace {

using audedtest::Rig;
namespace docns = vorn::editor::core::document;

// The tests drive audition through the plug-in's own entry points, then compare its queries with
// what the audio module holds. Event records are written straight into the rig's asset table, and
// a step has to follow a start before the preview is checked as playing. The last test runs the
// plug-in's hook on freshly built registries and looks up what it registered.
class Audition : public Rig {
 protected:
  void SetUp() override {
    Rig::SetUp();
    // A fatal assertion in Rig::SetUp only leaves that function, so this check keeps the lookups
    // below from running on a half-built rig.
    if (HasFatalFailure()) return;
    a = ids["assets/a.wav"];
    b = ids["assets/b.wav"];
  }
  // Wraps the body in an audio.AudioEvent record and stores it under the id, replacing any record
  // already there.
  void event(const AssetID& id, const std::string& body) {
    const std::string doc = "data version=1 type=\"audio.AudioEvent\" {\n" + body + "\n}\n";
    assets.data[id] = std::make_shared<const vfs::Bytes>(doc.begin(), doc.end());
  }
  static std::string ref(const AssetID& id) { return "asset(\"" + id.String() + "\")"; }
  // A frame of sound and of the world, so the preview voice starts.
  void step() {
    // Without a headless output only the world is ticked.
    if (auto* h = headless()) h->advance();
    eng->TickWorld(eng->MainWorld(), 1 | 4, 1.0 / 32);
  }
  AssetID a, b;
};

TEST_F(Audition, AnEventPlaysTheVariantPickedAndReportsItselfPlayingNotItsClip) {
  const AssetID ev{0xe0, 1};
  // The empty variant is skipped: picks count only the clips.
  event(ev, "variants=[" + ref(AssetID{}) + ", " + ref(a) + ", " + ref(b) + "]\nloop=true");
  // Keeps the count offered to each pick. Three variants with one zero ID must give a single entry
  // of 2.
  std::vector<size_t> asked;
  main.pick = [&](size_t n) {
    asked.push_back(n);
    // Index 1 of the filtered list {a, b} is b. Had the empty variant been counted, the same index
    // would have given a.
    return size_t(1);
  };
  ASSERT_TRUE(main.playEvent(ed, ev));
  EXPECT_EQ(asked, std::vector<size_t>{2});
  step();
  EXPECT_EQ(audio->PreviewClip(), b);
  EXPECT_TRUE(previewInternals::state(*audio).previewLoop);
  EXPECT_EQ(main.eventPlaying(ed), ev);
  // The module is playing b at this point, but a recorded event makes the clip query answer with a
  // zero ID.
  EXPECT_TRUE(main.clipPlaying(ed).IsZero());

  // The same clip played through its own player: the clip plays, never looping.
  ASSERT_TRUE(main.playClip(ed, b));
  step();
  EXPECT_EQ(main.clipPlaying(ed), b);
  // The sound is still b, so only the cleared record can turn this answer from the event to
  // nothing.
  EXPECT_TRUE(main.eventPlaying(ed).IsZero());
  EXPECT_FALSE(previewInternals::state(*audio).previewLoop);

  main.stopAudition(ed);
  step();
  EXPECT_TRUE(main.clipPlaying(ed).IsZero());
  // A stop that succeeds clears the record as well as the sound.
  EXPECT_TRUE(main.aud.event.IsZero());
}

TEST_F(Audition, AnEventWithoutClipsFailsAndLeavesThePreviewAlone) {
  const AssetID ev{0xe0, 2}, good{0xe0, 3};
  // The only variant has a zero ID, so the filtered list is empty and playEvent returns before it
  // reaches Preview.
  event(ev, "variants=[" + ref(AssetID{}) + "]");
  event(good, "variants=[" + ref(a) + "]");
  ASSERT_TRUE(main.playEvent(ed, good));
  step();
  // A copy, so the comparison after the failed start is made against the state from before it.
  const audition before = main.aud;
  auto st = main.playEvent(ed, ev);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "the audio event has no clips");
  EXPECT_EQ(main.aud.event, before.event);
  EXPECT_EQ(audio->PreviewClip(), a);
  EXPECT_EQ(main.eventPlaying(ed), good);
  // A record without any module: stopping clears it and returns normally.
  ed.Engine = nullptr;
  main.stopAudition(ed);
  EXPECT_TRUE(main.aud.event.IsZero());
  EXPECT_EQ(main.playClip(ed, a).error().Text(), "the audio output is not open");
}

TEST_F(Audition, TheHookRegistersTheClipEditorPlayersAndTheRangesCommand) {
  namespace ws = vorn::editor::core::workspace;
  vorn::editor::core::command::Registry cmds;
  vorn::editor::ext::inspect::Registry insp;
  vorn::editor::ext::Gizmos gizmos;
  vorn::editor::ext::Shapes shapes;
  auto work = ws::Workspace::New("/proj", nullptr);
  // Stub state files: loads report that nothing was found, while removing and saving succeed
  // without doing anything.
  ws::StateFiles none;
  none.LoadLayout = [](std::string_view) { return std::pair<std::string, bool>{"", false}; };
  none.LoadWorkspaces = none.LoadLayout;
  none.RemoveLayout = [](std::string_view) { return errs::Status{}; };
  none.SaveWorkspaces = [](std::string_view, std::string_view) { return errs::Status{}; };
  work->Files = none;
  vorn::editor::ext::Registry reg(vorn::editor::ext::Deps{.Editor = &ed,
                                                          .Workspace = work.get(),
                                                          .Inspectors = &insp,
                                                          .Gizmos = &gizmos,
                                                          .Shapes = &shapes,
                                                          .Commands = &cmds,
                                                          .Schema = types->Schema()});
  docs->Handlers().Unregister("audio.clip");  // the rig's stand-in
  auto st = reg.Run("audio", Hook());
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_TRUE(ed.AssetViews.contains("audio"));
  EXPECT_TRUE(ed.AssetPlayers.contains("audio"));
  EXPECT_TRUE(ed.AssetPlayers.contains("audio.AudioEvent"));
  // Set when the loop meets the handler. Without it the expectations inside the loop would be
  // skipped unnoticed if no handler had this ID.
  bool handler = false;
  for (const auto& h : docs->Handlers().All())
    if (h.ID == "audio.clip") {
      handler = true;
      EXPECT_EQ(h.Extensions, (std::vector<std::string>{".wav", ".ogg", ".mp3"}));
      EXPECT_FALSE(h.Caps.Has(docns::CapEditSource));
      EXPECT_TRUE(h.Caps.Has(docns::CapEditMetadata));
    }
  EXPECT_TRUE(handler);
  EXPECT_TRUE(work->Has("audio.mixer"));
  EXPECT_TRUE(gizmos.Has(types->Schema()->ByName("audio.AudioSource2D")->ID));
  EXPECT_TRUE(gizmos.Has(types->Schema()->ByName("audio.AudioZone2D")->ID));
  EXPECT_TRUE(insp.Custom(types->Schema()->ByName("audio.AudioSource2D")->ID).second);
  // The ranges overlay is on once the hook has run. The command toggles it, so the first run turns
  // it off and the second turns it on again.
  EXPECT_TRUE(ed.Overlay.On("audio.ranges"));
  ASSERT_TRUE(cmds.Run("audio.ranges"));
  EXPECT_FALSE(ed.Overlay.On("audio.ranges"));
  ASSERT_TRUE(cmds.Run("audio.ranges"));
  EXPECT_TRUE(ed.Overlay.On("audio.ranges"));
}

}  // namespace
}  // namespace vorn::modules::audio::editor
