/*
 * Checks the name and format helpers from tables, then runs a Panel on a real slot store in a
 * temporary folder, with a fake persistence service that only records the slots it is given. Some
 * cases call the panel's actions directly and read the notices or questions they leave in the
 * editor context; the toolbar case sends clicks and keys through the driver and draws frames
 * between them. Play is simulated by one flag that decides whether the panel gets a service at
 * all.
 */
#include "vorn/editor/panels/saves/saves.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "vorn/contracts/persistence/persistence.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/platform/bootlog.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::editor::panels::saves {
namespace {

namespace fs = std::filesystem;

TEST(SavesNames, NextSlotPlaytimeAndSize) {
  // The greatest number counts, not the first gap: slot1 and slot3 give slot4, never slot2.
  // Leading zeros are read but not kept, so slot007 leads to slot8, and a name of another prefix
  // has no say, so run starts at 1 beside slot9.
  const struct {
    std::string_view prefix;
    std::vector<std::string> names;
    std::string want;
  } next[] = {
      {"", {}, "slot1"},
      {"slot", {"slot1", "slot3", "auto"}, "slot4"},
      {"slot", {"slot007"}, "slot8"},
      {"slot", {"slot"}, "slot1"},
      {"run", {"slot9"}, "run1"},
      {"slot", {"slot99999999999999999999"}, "slot1"},  // past 64 bits: no number
  };
  for (const auto& c : next) EXPECT_EQ(NextSlot(c.prefix, c.names), c.want) << c.prefix;
  // Rounding comes before the split into minutes: 59.6 becomes 60 and shows as 1:00, not 0:60.
  // 3725 is 3600 + 2 * 60 + 5, hence 1:02:05.
  const std::pair<double, std::string_view> times[] = {{59.6, "1:00"}, {3725, "1:02:05"}, {0, "0:00"}, {750, "12:30"}};
  for (const auto& [s, want] : times) EXPECT_EQ(Playtime(s), want) << s;
  // 1023 is the last size shown in bytes; 1536 / 1024 gives the 1.5.
  EXPECT_EQ(Size(1023), "1023 B");
  EXPECT_EQ(Size(1536), "1.5 KB");
}

// Queues saves and loads as the play world's save games do, and counts them.
struct fakeService final : contracts::persistence::Service {
  std::vector<std::string> saved, loaded;
  vorn::core::errs::Status Save(std::string_view slot) override {
    // A refused name is not recorded, so the saved list holds accepted calls only.
    if (!save::ValidSlot(slot))
      return std::unexpected(vorn::core::errs::New("platform.config", "slot name may use letters, digits, - and _"));
    // Nothing reaches the store here; the tests compare the calls, not files.
    saved.emplace_back(slot);
    return {};
  }
  vorn::core::errs::Status Load(std::string_view slot) override {
    loaded.emplace_back(slot);
    return {};
  }
  vorn::core::errs::Status Checkpoint() override { return {}; }
  void SetAutosave(double) override {}
};

class SavesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One folder a process: ctest runs the cases of this suite side by side.
    dir_ = fs::path(::testing::TempDir()) / ("vorn-saves-" + std::to_string(::getpid()));
    // Cases run in one process share this folder, so leftovers are removed before the store is
    // made on it.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    store_ = std::make_unique<save::Store>(dir_.string(), std::make_shared<platform::OSFiles>());
    panel_ = std::make_unique<Panel>(Deps{.Store = [this] { return store_.get(); },
                                          .Service = [this] { return playing_ ? &svc_ : nullptr; },
                                          .Label = {},
                                          .Notices = &ed_});
  }
  void TearDown() override { fs::remove_all(dir_); }
  void frame() {
    // The panel fills the driver's whole 800 by 400 area from the origin, so click positions in
    // the tests are panel positions too.
    drv_.Frame([&](ui::core::Context& c) {
      services::Frame f{&c, nullptr, drv_.Time, true};
      panel_->Draw(f, {0, 0, 800, 400});
    });
  }

  // Declaration order matters: members are destroyed in reverse, so the panel goes before the
  // editor, service and store that its Deps point to.
  fs::path dir_;
  std::unique_ptr<save::Store> store_;
  fakeService svc_;
  // Read each time the panel asks for the service, so a test can end Play after the panel is
  // built.
  bool playing_ = true;
  core::context::Editor ed_;
  std::unique_ptr<Panel> panel_;
  ui::uitest::Driver drv_{800, 400};
};

TEST_F(SavesTest, SavingSuggestsTheNextNameOfTheSamePrefix) {
  panel_->SetSlotName("run5", true);
  panel_->SaveNow();
  EXPECT_EQ(svc_.saved, std::vector<std::string>{"run5"});
  EXPECT_EQ(panel_->SlotName(), "run6");
  EXPECT_EQ(panel_->Selected(), "run5");
  EXPECT_EQ(ed_.LastNotice().first.Text, "Saving to run5");
  // A name without digits keeps the prefix.
  panel_->SetSlotName("boss", true);
  panel_->SaveNow();
  EXPECT_TRUE(panel_->SlotName().starts_with("run")) << panel_->SlotName();
  // An invalid name is the service's error; without Play, saving and loading say so.
  panel_->SetSlotName("a b", true);
  panel_->SaveNow();
  EXPECT_EQ(ed_.LastNotice().first.Text, "platform.config: slot name may use letters, digits, - and _");
  // The name is still the invalid "a b", yet the notice is about Play: with no service the name
  // check is not reached.
  playing_ = false;
  panel_->SaveNow();
  EXPECT_EQ(ed_.LastNotice().first.Text, "Saving works during Play");
  panel_->Load("run5");
  EXPECT_EQ(ed_.LastNotice().first.Text, "Start Play to load a save");
}

TEST_F(SavesTest, OnlyEnterOrTheButtonWritesASlot) {
  frame();
  const float h = drv_.Ctx().Theme.RowHeight;
  const float fieldY = drv_.Ctx().Theme.Padding + h / 2;
  // Type a name and click the Save button: the field loses its focus to the button, which
  // writes the slot once.
  drv_.Click(30, fieldY);
  frame();
  drv_.Type("hero1");
  frame();
  auto& c = drv_.Ctx();
  const float pad = c.Theme.Padding, W = 800 - 2 * pad;
  // Repeats the toolbar's layout, so a change of its widths or gaps must be made here too. The
  // save button is measured by "Overwrite", whatever label it shows. With pad 8, bw 80 and rw 70,
  // W is 784, the field ends at 8 + 626 = 634, and the button's middle is 634 + 4 + 40 = 678.
  const float bw = c.TextSize("Overwrite").X + 14, rw = c.TextSize("Refresh").X + 14;
  const float saveX = pad + (W - bw - rw - 8) + 4 + bw / 2;
  drv_.Click(saveX, fieldY);
  frame();
  frame();
  // Exactly one entry: a second would mean that losing the focus had written the slot as well.
  EXPECT_EQ(svc_.saved, std::vector<std::string>{"hero1"});
  // Losing the focus to the panel's background only updates the name.
  drv_.Click(30, fieldY);
  frame();
  drv_.Type("other");
  frame();
  drv_.Click(400, 300);
  frame();
  frame();
  EXPECT_EQ(panel_->SlotName(), "other");
  EXPECT_EQ(svc_.saved.size(), 1u);
  // Enter writes it.
  drv_.Click(30, fieldY);
  frame();
  drv_.Key(40);
  frame();
  EXPECT_EQ(svc_.saved, (std::vector<std::string>{"hero1", "other"}));
}

TEST_F(SavesTest, DeletingAsksAndClearsTheSelection) {
  ASSERT_TRUE(store_->Write("slot1", std::vector<uint8_t>{'x'}, {}));
  frame();
  panel_->Select("slot1");
  panel_->Remove("slot1");
  auto q = ed_.TakeQuestions();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].Message, "Delete the save in slot slot1?");
  // The callback gets the index of the pressed button; the same one is run twice, first to cancel
  // and then to confirm with 0.
  q[0].Then(1);  // Cancel
  EXPECT_TRUE(store_->Exists("slot1"));
  q[0].Then(0);
  EXPECT_FALSE(store_->Exists("slot1"));
  EXPECT_EQ(panel_->Selected(), "");
}

}  // namespace
}  // namespace vorn::editor::panels::saves
