/*
 * Runs the panel against a real recorder, scene and world; only the selection is faked. The cases
 * add records straight to the recorder, change the panel's public settings, and then call Check,
 * Sync or Export as the shell would. Settings reach the recorder only through those calls, so the
 * order of setting, call and record matters in each case.
 */
#include "vorn/editor/panels/events/events.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <fstream>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/fixture_test.hpp"

namespace vorn::editor::panels::events {
namespace {

namespace fs = std::filesystem;
using K = recorder::Kind;
using vorn::core::ids::NodeID;

// Keeps just enough to serve the panel: Select stores the nodes and Selected returns them, so a
// test can also set the list directly.
struct fakeSelection final : services::Selection {
  std::vector<NodeID> nodes;
  void AddToSelection(std::span<const NodeID>) override {}
  bool IsSelected(NodeID) override { return false; }
  void Select(std::span<const NodeID> n) override { nodes.assign(n.begin(), n.end()); }
  std::span<const NodeID> Selected() override { return nodes; }
  core::selection::Service* SelectionState() override { return nullptr; }
  void ToggleSelection(NodeID) override {}
};

// Members are destroyed in reverse order, so the panel goes before the world, selection and editor
// it points to, and the recorder outlives the world that holds its address.
class EventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One folder a process: ctest runs the cases of this suite side by side.
    root_ = fs::path(::testing::TempDir()) / ("vorn-events-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    scene_ = std::shared_ptr<scene::Scene>(scene::New(stage::Shared().types));
    hero_ = scene_->ID(scene_->Create(scene_->Root(), "Hero"));
    imp_ = scene_->ID(scene_->Create(scene_->Root(), "Imp"));
    scene_->Flush();
    world_ = engine::NewWorld("play");
    world_->SetService("scene", scene_);
    world_->Recorder = &rec_;
    panel_ = std::make_unique<Panel>(
        Deps{.World = [this] { return world_.get(); }, .Selection = &sel_, .Notices = &ed_, .Root = root_.string()});
  }
  void TearDown() override { fs::remove_all(root_); }
  // The same number is stamped as frame and as tick, which is why the exported lines read "frame 1
  // tick 1".
  void add(K k, NodeID owner, std::string_view name, std::string_view detail = "", uint64_t frame = 1) {
    rec_.Stamp(world_->ID(), frame, frame);
    rec_.Add(k, owner, {}, name, detail);
  }
  // Syncs first, so the names reflect the settings at the moment of the call.
  std::vector<std::string> names() {
    panel_->Sync();
    std::vector<std::string> out;
    for (const auto* r : panel_->View()) out.push_back(r->Name);
    return out;
  }

  fs::path root_;
  recorder::Recorder rec_{4096};
  std::shared_ptr<scene::Scene> scene_;
  NodeID hero_, imp_;
  std::unique_ptr<engine::World> world_;
  core::context::Editor ed_;
  fakeSelection sel_;
  std::unique_ptr<Panel> panel_;
};

TEST_F(EventsTest, BreaksOnShownKindsAndText) {
  EXPECT_FALSE(panel_->Check().second);  // off
  panel_->Break = true;
  // A break works only on records added after the settings have reached the recorder, so this call
  // has to come before the fault.
  EXPECT_FALSE(panel_->Check().second);  // arms the recorder
  add(K::Fault, hero_, "Boom");
  EXPECT_EQ(panel_->Check(), (std::pair<std::string, bool>{"fault Boom", true}));
  EXPECT_FALSE(panel_->Check().second);  // once
  // A kind switched off neither shows nor breaks; animation and custom always break.
  panel_->Show[uint8_t(K::Signal)] = false;
  // Sends the mask without Signal; without this call the next record would still meet the old
  // mask.
  panel_->Check();
  add(K::Signal, hero_, "hit");
  EXPECT_FALSE(panel_->Check().second);
  add(K::Custom, hero_, "mark");
  EXPECT_EQ(panel_->Check().first, "custom mark");
  // The text may stand in the detail; it is case-sensitive.
  panel_->BreakText = "Door";
  // Hands the new text to the recorder before the two events that test it.
  panel_->Check();
  add(K::Event, imp_, "open", "the door");
  EXPECT_FALSE(panel_->Check().second);
  add(K::Event, imp_, "open", "the Door");
  EXPECT_EQ(panel_->Check().first, "event open");
  // Replayed records never break and stay hidden unless asked for.
  rec_.SetReplaying(true);
  // The detail contains "Door" and the kind is shown, so replaying is the one thing that keeps
  // this record from breaking.
  add(K::Event, imp_, "again", "Door");
  rec_.SetReplaying(false);
  EXPECT_FALSE(panel_->Check().second);
  const auto hidden = names();
  EXPECT_EQ(std::count(hidden.begin(), hidden.end(), "again"), 0);
  panel_->Replayed = true;
  const auto shown = names();
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "again"), 1);
  // "hit" was recorded, but the Signal kind is still switched off.
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "hit"), 0);
}

TEST_F(EventsTest, FiltersByFrameSearchAndSelectedNodes) {
  // Three records over two frames, so that the frame filter has something to drop and something to
  // keep.
  add(K::Event, hero_, "jump", "", 120);
  add(K::Event, imp_, "Growl", "", 121);
  add(K::Spawn, imp_, "Imp", "", 121);
  EXPECT_EQ(names(), (std::vector<std::string>{"jump", "Growl", "Imp"}));
  panel_->Focus(121);
  EXPECT_EQ(names(), (std::vector<std::string>{"Growl", "Imp"}));
  panel_->Focus(0);
  panel_->Search = "  GROWL ";  // trimmed, any case
  EXPECT_EQ(names(), std::vector<std::string>{"Growl"});
  panel_->Search.clear();
  // Selected nodes: only their events are kept from now on; the counts see every one and
  // what was recorded before stays listed.
  sel_.nodes = {hero_};
  panel_->Selected = true;
  // Passes the node filter to the recorder before the next two events; a filter sent later would
  // not remove "ignored".
  panel_->Sync();
  add(K::Event, imp_, "ignored");
  add(K::Event, hero_, "land");
  // The four are jump, Growl, ignored and land: the recorder counts an event even if the node
  // filter drops it. Imp is a spawn and is counted under its own kind.
  EXPECT_EQ(rec_.Counts()[uint8_t(K::Event)], 4u);
  EXPECT_EQ(names(), (std::vector<std::string>{"jump", "Growl", "Imp", "land"}));
}

TEST_F(EventsTest, ExportWritesOneLinePerRecordEscaped) {
  // Covers a line break in the name and both a backslash and a tab in the detail, each of which
  // must come out as an escape on a single line.
  add(K::Fault, hero_, "Boom\nnext line", "a\\b\tc");
  add(K::Signal, imp_, "ok");
  panel_->Sync();
  panel_->Export();
  std::ifstream in(root_ / ".vorn/user/events.log");
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text,
            "frame 1  tick 1  fault  Hero  Boom\\nnext line  a\\\\b\\tc\n"
            "frame 1  tick 1  signal  Imp  ok\n");
  EXPECT_EQ(ed_.LastNotice().first.Text, "Event log written to " + (root_ / ".vorn/user/events.log").string());
  // Nothing visible: an empty file, and still its path.
  panel_->Show.fill(false);
  panel_->Sync();
  panel_->Export();
  std::ifstream again(root_ / ".vorn/user/events.log");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), "");
  EXPECT_EQ(OneLine("\x7f\x01"), "\\x7f\\x01");
}

}  // namespace
}  // namespace vorn::editor::panels::events
