/*
 * Drives the settings panel frame by frame with simulated input and compares four places an edit
 * can reach: the panel's working copy, the live module sections, the settings store and
 * project.vorn on disk. The fixture holds the shared project record, four sections and four
 * settings, and a test builds a panel over them before drawing a frame. Helpers find a label among
 * the drawn text, act on the field to its right and draw more frames so the panel takes in the
 * input. Because positions come from what was drawn, the page holding the label has to be shown
 * first.
 */
#include "vorn/editor/panels/projectsettings/projectsettings.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "vorn/editor/core/context/types.hpp"
#include "vorn/engine/module/codec.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/engine/settings/settings_test.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/schema/native.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace psettings_test {

namespace ps = vorn::editor::panels::projectsettings;
namespace mod = vorn::engine::module;
namespace errs = vorn::core::errs;
namespace vntext = vorn::format::vntext;
namespace st = vorn::engine::settings;
namespace stt = vorn::engine::settings::testing;
namespace services = vorn::editor::core::services;
using vorn::core::mathx::Vec2;

// The defaults matter to the tests: a maxFrameDelta of 4 is both the untouched live value and the
// value that makes a stored block disappear. The last two fields carry the hidden and noeditor
// tags, so the search index can be checked for leaving them out.
struct Tuning {
  int32_t maxFrameDelta = 4;
  float gravity = 9.5f;
  int32_t secret = 0;
  int32_t internal = 0;
  static void vorn_fields(vorn::schema::FieldList<Tuning>& f) {
    VORN_FIELD(maxFrameDelta, "maxFrameDelta,min=1,doc=Steps a frame may take");
    VORN_FIELD(gravity, "gravity,display=Fall Speed");
    VORN_FIELD(secret, "secret,hidden");
    VORN_FIELD(internal, "internal,noeditor");
  }
};

// The registry is a function-local static, so it is built once and kept for the whole run. The
// sections below hold the returned descriptor as a raw pointer, which relies on that lifetime.
const vorn::schema::TypeDescriptor* tuningType() {
  static auto reg = [] {
    auto r = vorn::schema::NewRegistry();
    EXPECT_TRUE(vorn::schema::RegisterStruct<Tuning>(*r));
    return r;
  }();
  return reg->ByNativeType<Tuning>();
}

// A section over Tuning whose maxFrameDelta must stay at most 100.
std::shared_ptr<const mod::Section> tuningSection(std::string id, std::vector<std::string> former, int64_t order) {
  // The callbacks capture the ID and the descriptor by value, so they do not depend on this
  // function's locals after it returns.
  auto s = std::make_shared<mod::Section>();
  s->ID = id;
  s->Former = std::move(former);
  s->Title = "Tuning " + id;
  s->Order = order;
  s->Owner = id;
  s->Type = tuningType();
  const auto* t = s->Type;
  s->def = [] { return mod::SectionValue(std::make_shared<Tuning>()); };
  s->decode = [t](const vntext::Node& n) -> errs::Result<mod::SectionValue> {
    auto v = std::make_shared<Tuning>();
    // Decoding fills a fresh Tuning, so fields the block leaves out are expected to keep their
    // defaults, and a decoding error is passed on instead of a half-filled value.
    if (auto ok = mod::decodeFields(*t, v.get(), n); !ok) return std::unexpected(ok.error());
    return mod::SectionValue(v);
  };
  s->encode = [t, id](const mod::SectionValue& v) {
    vntext::Node n;
    n.Head = id;
    if (auto p = mod::SectionAs<Tuning>(v)) mod::encodeFields(*t, p.get(), n);
    return n;
  };
  s->validate = [id](const mod::SectionValue& v) -> errs::Status {
    auto p = mod::SectionAs<Tuning>(v);
    if (!p) return std::unexpected(errs::New("test.type", "wrong type"));
    // The limit is inclusive: 100 passes, 101 is refused. The ID leads the message so a test can
    // tell which of two refused sections was reported.
    if (p->maxFrameDelta > 100) return std::unexpected(errs::New("test.range", id + ": too many steps"));
    return {};
  };
  return s;
}

// A section without a schema type: drawn only by a registered page.
std::shared_ptr<const mod::Section> plainSection(std::string id) {
  // Type stays unset, which is what keeps the automatic form away. The value is a bare int64_t
  // starting at 1, and a block without the field n decodes to that same 1.
  auto s = std::make_shared<mod::Section>();
  s->ID = id;
  s->Title = "Plain " + id;
  s->Order = 20;
  s->Owner = id;
  s->def = [] { return mod::SectionValue(std::make_shared<int64_t>(1)); };
  s->decode = [](const vntext::Node& n) -> errs::Result<mod::SectionValue> {
    const auto* f = n.Field("n");
    return mod::SectionValue(std::make_shared<int64_t>(f ? f->Int() : 1));
  };
  s->encode = [id](const mod::SectionValue& v) {
    vntext::Node n;
    n.Head = id;
    // The value is dereferenced without a check, so callers must pass one that holds an int64_t.
    n.SetField("n", vntext::Int(*mod::SectionAs<int64_t>(v)));
    return n;
  };
  s->validate = [](const mod::SectionValue&) -> errs::Status { return {}; };
  return s;
}

// Records notices in the order they arrive, so tests can count them and read their level and text.
// Questions are dropped without an answer.
class fakeNotices final : public services::Notices {
 public:
  std::vector<std::pair<vorn::editor::core::context::Level, std::string>> got;
  void Ask(vorn::editor::core::context::Question) override {}
  void Notify(vorn::editor::core::context::Level l, std::string text) override { got.emplace_back(l, std::move(text)); }
};

// Where a text was drawn (the first match at or below minY).
std::pair<Vec2, bool> drawnAt(vorn::ui::draw::List& l, std::string_view text, float minY = -1e9f) {
  // Layers are searched from 0 upward and the whole text must match, so "Setting" does not find
  // "Settings Registry". When a text is drawn twice on one layer, the earlier command wins.
  for (int layer = 0; layer < vorn::ui::draw::kLayers; ++layer)
    for (const auto& c : l.Stream(layer))
      if (c.kind == vorn::ui::draw::cmdText && l.TextOf(c) == text && c.rect.Y >= minY) return {{c.rect.X, c.rect.Y}, true};
  // The position is meaningless when the flag is false, so callers check the flag before clicking.
  return {{}, false};
}

// Shared setup for the tests: a project record whose root is a temporary directory, the sections,
// a started store and the UI driver. No panel exists until make() runs or a test assigns one.
class ProjectSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process ID and the test name make the directory distinct, so test processes running side
    // by side do not write to the same project.vorn.
    dir = std::filesystem::temp_directory_path() /
          ("vorn-ps-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Leftovers of an earlier run under the same name are removed first, because some tests check
    // that project.vorn does not exist.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    proj.Root = dir.string();
    proj.Name = "Game";
    proj.Module = "game";
    volume = stt::Reg(store, [] {
      auto d = stt::D("audio.volume", vorn::schema::Kind::Float64);
      d.Default = stt::F64(1);
      d.HasMin = d.HasMax = true;
      d.Max = 1;
      d.Category = "audio";
      // A device that cannot go that quiet: refused only when applied, after the checks.
      d.Apply = [](const vorn::schema::Value& v) -> errs::Status {
        // The bound itself is accepted: 0.2 passes and 0.19 is refused.
        if (v.F < 0.2) return std::unexpected(errs::New("test.device", "the device refuses so low a volume"));
        return {};
      };
      return d;
    }());
    mute = stt::Reg(store, stt::D("audio.mute", vorn::schema::Kind::Bool));
    assist = stt::Reg(store, [] {
      auto d = stt::D("tuning.assist", vorn::schema::Kind::Bool);
      d.Validate = [](const vorn::schema::Value& v) -> errs::Status {
        // Only the off state passes, and Validate, unlike the volume's Apply, refuses during the
        // checks. Switching assist on therefore stops an apply before the file is written.
        if (v.I != 0) return std::unexpected(errs::New("test.assist", "assist is not allowed"));
        return {};
      };
      return d;
    }());
    // The one setting registered with FlagUser. It is a player setting, so the tests expect it in
    // the registry and expect no defaults page for its owner "display".
    vsync = stt::Reg(store, stt::D("display.vsync", vorn::schema::Kind::Bool, st::FlagUser));
    store.Freeze();
    store.Start();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Replaces the current panel, so a reference from an earlier call dangles after this one. The
  // project record, sections and store carry over, which lets a test open a second panel on the
  // state the first one left.
  ps::Panel& make(bool withStore = true, std::vector<services::SettingsPage> regPages = {}) {
    pages = std::move(regPages);
    panel = std::make_unique<ps::Panel>(ps::Deps{.Project = &proj,
                                                 .Sections = &secs,
                                                 .Settings = withStore ? &store : nullptr,
                                                 .Pages = [this] { return pages; },
                                                 .Notices = &notes});
    return *panel;
  }
  // Draws one frame of the panel at the given size and returns the driver's draw list. The default
  // size equals the driver's own 700 by 500.
  vorn::ui::draw::List& frame(float w = 700, float h = 500) {
    return drv.Frame([&](vorn::ui::core::Context& c) {
      services::Frame f{&c, nullptr, drv.Time, true};
      panel->Draw(f, {0, 0, w, h});
    });
  }
  std::string file() const {
    std::ifstream in(dir / "project.vorn");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Appends a block to the shared record in memory and leaves the file alone. The parse result is
  // dereferenced unchecked, so the text has to be valid.
  void put(std::string_view block) { proj.Extra.push_back(std::make_shared<vntext::Node>(*vntext::Parse(block, "t"))); }
  // Reads the value the section currently has live, not the panel's draft. The ID has to name a
  // section built by tuningSection.
  std::shared_ptr<Tuning> live(std::string_view id) { return mod::SectionAs<Tuning>(*secs.Get(id)); }
  // Drags the field right of a label by dx pixels over several frames.
  void drag(std::string_view label, float dx) {
    auto [at, found] = drawnAt(frame(), label);
    // A fatal assertion leaves only this helper, not the calling test, so the test goes on with
    // nothing dragged.
    ASSERT_TRUE(found) << label;
    // The label is the left part of the row: 200 pixels to its right lies in the field, and 6 down
    // from the text's top stays within the row.
    const float x = at.X + 200, y = at.Y + 6;
    drv.Move(x, y).Press();
    frame();
    // The pointer moves in quarters with a frame after each: a dx of 40 visits 10, 20, 30 and 40.
    // The value thus changes over several frames, which is what the one-step-per-gesture undo test
    // needs.
    for (int i = 1; i <= 4; ++i) {
      drv.Move(x + dx * float(i) / 4, y);
      frame();
    }
    drv.Release();
    frame();
    frame();
  }
  // Types a value into the field right of a label and commits it with Enter.
  void typeInto(std::string_view label, std::string_view text) {
    auto [at, found] = drawnAt(frame(), label);
    ASSERT_TRUE(found) << label;
    drv.Click(at.X + 200, at.Y + 6);
    frame();
    // Selecting the old content first makes the typed text replace it instead of being added to
    // it.
    drv.Key(4, 2);  // Ctrl+A
    frame();
    drv.Type(text);
    frame();
    drv.Key(40);  // Enter
    frame();
    frame();
  }
  void click(std::string_view text) {
    auto [at, found] = drawnAt(frame(), text);
    ASSERT_TRUE(found) << text;
    drv.Click(at.X + 2, at.Y + 6);
    frame();
    frame();
  }

  std::filesystem::path dir;
  vorn::project::Project proj;
  // Orders are 10, 20, 30 and 20. "art" and "bare" have no schema type, so they get a page only
  // when a test registers one.
  mod::Sections secs{{tuningSection("physics", {"oldphys"}, 10), plainSection("art"), tuningSection("zoo", {}, 30),
                      plainSection("bare")}};
  st::Store store;
  st::Key volume = 0, mute = 0, assist = 0, vsync = 0;
  fakeNotices notes;
  std::vector<services::SettingsPage> pages;
  // Declared after the record, sections, store and notices it points to. Members are destroyed in
  // reverse order, so the panel goes before them.
  std::unique_ptr<ps::Panel> panel;
  vorn::ui::uitest::Driver drv{700, 500};
};

TEST_F(ProjectSettings, PagesComeFromSectionsRegisteredPagesAndOwnersWithDefaults) {
  int drawn = 0;
  // One registered page names a real section and the other names "nowhere". The second must not
  // add an entry to the page list.
  auto& p = make(true, {{.Section = "art", .Label = {"", "Art Style"}, .Draw = [&](mod::SectionValue&) {
                           ++drawn;
                           return false;
                         }},
                        {.Section = "nowhere", .Draw = [](mod::SectionValue&) { return false; }}});
  // "bare" has neither a type nor a page; the owners "audio" and "tuning" have project
  // settings and no section page, so each gets a defaults page.
  EXPECT_EQ(p.PageIDs(), (std::vector<std::string>{"project", "physics", "art", "zoo", "defaults/audio",
                                                   "defaults/tuning", "registry"}));
  click("Art Style");
  EXPECT_EQ(p.Page(), "art");
  EXPECT_GT(drawn, 0) << "the registered page draws the section's draft";

  // This destroys the panel that p refers to, so the checks below go through the member instead.
  make(false);
  EXPECT_EQ(panel->PageIDs(), (std::vector<std::string>{"project", "physics", "zoo"}))
      << "without a store: no registry, no defaults pages, and a page-less untyped section is left out";
}

TEST_F(ProjectSettings, ADragIsOneUndoStepAndUndoBackToTheAppliedStateIsClean) {
  auto& p = make();
  p.Show("physics");
  // The drag spans several drawn frames that each may change the value, yet the single Undo below
  // must bring back the applied state.
  drag("Max Frame Delta", 40);
  EXPECT_TRUE(p.IsDirty());
  EXPECT_EQ(p.Title(), "Project Settings *");
  EXPECT_TRUE(p.CanUndo());
  ASSERT_TRUE(p.Undo());
  EXPECT_FALSE(p.IsDirty()) << "the whole drag was one step";
  EXPECT_EQ(p.Title(), "Project Settings");
  EXPECT_FALSE(p.CanUndo());
  ASSERT_TRUE(p.Redo());
  EXPECT_TRUE(p.IsDirty());
  EXPECT_EQ(live("physics")->maxFrameDelta, 4) << "nothing is live before Apply";
  p.ApplyNow();
  EXPECT_FALSE(p.IsDirty());
  EXPECT_FALSE(p.CanUndo() || p.CanRedo()) << "Apply starts a new history";
  // The exact value depends on how far a pixel moves the field, so the test only asks for more
  // than the default 4.
  EXPECT_GT(live("physics")->maxFrameDelta, 4);
  EXPECT_NE(file().find("physics"), std::string::npos) << file();
  ASSERT_EQ(notes.got.size(), 1u);
  EXPECT_EQ(notes.got[0].second, "Saved project.vorn, settings apply on the next Play");
}

TEST_F(ProjectSettings, ProjectFieldsClampAndTwoTextEditsAreTwoSteps) {
  auto& p = make();
  // A new panel opens on the project page, so no Show is needed before the field can be found.
  drag("Width", -5000);
  EXPECT_EQ(p.Working()->Window.Width, 64) << "the width stops at 64";
  // Two committed text edits, one after the other, are two steps.
  typeInto("Name", "Alpha");
  typeInto("Title", "Beta");
  EXPECT_EQ(p.Working()->Name, "Alpha");
  EXPECT_EQ(p.Working()->Window.Title, "Beta");
  ASSERT_TRUE(p.Undo());
  EXPECT_EQ(p.Working()->Window.Title, "");
  EXPECT_EQ(p.Working()->Name, "Alpha");
  ASSERT_TRUE(p.Undo());
  // Three undos match three steps: the width drag, the name and the title. The last one takes back
  // the drag and leaves the form clean.
  ASSERT_TRUE(p.Undo());
  EXPECT_FALSE(p.IsDirty());
}

TEST_F(ProjectSettings, ApplyWritesBlocksInSectionOrderAndADefaultValueLosesItsBlock) {
  // The stored block sits under a former ID between two foreign blocks.
  put("before {\n  a = 1\n}\n");
  put("oldphys {\n  maxFrameDelta = 7\n}\n");
  put("after {\n  b = 2\n}\n");
  // The live value has to agree with the stored block, as after loading a project. Extra[1] is the
  // oldphys block, so physics starts live at 7 instead of the default 4.
  ASSERT_TRUE(secs.Set("physics", secs.Decode("physics", proj.Extra[1].get()).Value));
  auto& p = make();
  frame();
  p.Show("zoo");
  typeInto("Max Frame Delta", "12");
  p.Show("physics");
  typeInto("Max Frame Delta", "27");
  p.ApplyNow();
  ASSERT_TRUE(p.Error().empty()) << p.Error();
  std::vector<std::string> heads;
  for (const auto& b : proj.Extra) heads.push_back(b->Head);
  EXPECT_EQ(heads, (std::vector<std::string>{"before", "physics", "after", "zoo"}))
      << "the old block is replaced in place under the current ID; a new block is appended in section order";
  // Back to the default: the block goes.
  EXPECT_EQ(live("physics")->maxFrameDelta, 27);
  EXPECT_EQ(live("zoo")->maxFrameDelta, 12);
  p.Show("physics");
  // 4 is the default of maxFrameDelta, so the section no longer needs a block and only the foreign
  // blocks and zoo stay.
  typeInto("Max Frame Delta", "4");
  p.ApplyNow();
  ASSERT_TRUE(p.Error().empty()) << p.Error();
  heads.clear();
  for (const auto& b : proj.Extra) heads.push_back(b->Head);
  EXPECT_EQ(heads, (std::vector<std::string>{"before", "after", "zoo"}));
  EXPECT_EQ(file().find("physics"), std::string::npos) << file();
}

TEST_F(ProjectSettings, ApplyChecksEverythingBeforeItWrites) {
  struct applyCase {
    const char* name;
    std::function<void(ps::Panel&)> edit;
    const char* error;
  };
  const applyCase cases[] = {
      {"a draft its module refuses",
       [&](ps::Panel& p) {
         p.Show("physics");
         // 500 is above the section's limit of 100, so its validate callback refuses the draft.
         typeInto("Max Frame Delta", "500");
       },
       "physics: too many steps"},
      {"the first refused draft in section order is reported",
       [&](ps::Panel& p) {
         // zoo is edited first on purpose. Its order is 30 and that of physics is 10, so the
         // expected message shows that the report follows section order, not the order of the
         // edits.
         p.Show("zoo");
         typeInto("Max Frame Delta", "500");
         p.Show("physics");
         typeInto("Max Frame Delta", "500");
       },
       "physics: too many steps"},
      {"a project value the store refuses",
       [&](ps::Panel& p) {
         p.Show("defaults/tuning");
         auto [at, found] = drawnAt(frame(), "Assist");
         // On failure this leaves only the lambda. The check for a dirty form after the edit then
         // stops the test.
         ASSERT_TRUE(found);
         drv.Click(at.X + 200, at.Y + 6);
         frame();
         frame();
       },
       "assist is not allowed"},
  };
  for (const auto& c : cases) {
    // Each case starts without a file and with a new panel. A failed apply must not change the
    // shared state, so the cases do not affect each other.
    std::filesystem::remove(dir / "project.vorn");
    auto& p = make();
    c.edit(p);
    ASSERT_TRUE(p.IsDirty()) << c.name;
    p.ApplyNow();
    EXPECT_NE(p.Error().find(c.error), std::string::npos) << c.name << ": " << p.Error();
    EXPECT_FALSE(std::filesystem::exists(dir / "project.vorn")) << c.name << ": nothing is written";
    EXPECT_TRUE(p.IsDirty()) << c.name << ": the edits stay";
    EXPECT_EQ(live("physics")->maxFrameDelta, 4) << c.name;
  }
}

// A failure after the write (here the store applying the new layer) leaves the shared
// record as the file on disk is, so no later writer of the project puts the old one back;
// the form stays dirty and the next Apply writes again.
TEST_F(ProjectSettings, AfterTheWriteTheSharedRecordIsWhatIsOnDisk) {
  auto& p = make();
  p.Show("physics");
  typeInto("Max Frame Delta", "9");
  p.Show("defaults/audio");
  // The long drag to the left takes the volume from 1 to below 0.2. The checks let that pass and
  // only the setting's Apply callback refuses it, which puts the failure after the write.
  drag("Volume", -400);
  ASSERT_TRUE(p.IsDirty());
  p.ApplyNow();
  EXPECT_NE(p.Error().find("refuses so low a volume"), std::string::npos) << p.Error();
  ASSERT_TRUE(std::filesystem::exists(dir / "project.vorn"));
  EXPECT_EQ(proj.Encode(), file()) << "the shared record is the file";
  EXPECT_NE(file().find("maxFrameDelta=9"), std::string::npos);
  EXPECT_EQ(live("physics")->maxFrameDelta, 9) << "the checked drafts are live";
  // The drafts and the store part ways here: the section value is live, while the refused volume
  // leaves no project value behind.
  EXPECT_FALSE(store.ProjectValue(volume).has_value()) << "the store kept its layer";
  EXPECT_TRUE(p.IsDirty());
}

TEST_F(ProjectSettings, RefreshReloadsWhenCleanAndKeepsOnlyTheUsersEditsWhenDirty) {
  auto& p = make();
  p.Refresh();  // never drawn: nothing happens
  frame();
  // Clean: the new file shows.
  proj.Name = "Renamed";
  // The test renames the shared record directly, as if the project had been reloaded. With no
  // edits pending, the panel drops its old copy without a notice.
  p.Refresh();
  EXPECT_EQ(p.Working()->Name, "Renamed");
  EXPECT_TRUE(notes.got.empty());
  // Dirty: the user edits zoo and looks at physics; an agent then changes physics and the
  // window title on disk.
  p.Show("physics");
  // Drawing the page gives the panel the chance to make a draft of physics with the value 4. That
  // draft is never edited, so it must not overwrite the 9 that arrives later.
  frame();
  p.Show("zoo");
  drag("Max Frame Delta", 20);
  // The outside change is played in memory on both sides a reload would touch: the live section,
  // and the record with its block and window title.
  auto agent = std::make_shared<Tuning>();
  agent->maxFrameDelta = 9;
  ASSERT_TRUE(secs.Set("physics", mod::SectionValue(agent)));
  put("physics {\n  maxFrameDelta = 9\n}\n");
  proj.Window.Title = "From the agent";
  p.Refresh();
  ASSERT_EQ(notes.got.size(), 1u);
  EXPECT_EQ(notes.got[0].first, vorn::editor::core::context::LevelWarning);
  EXPECT_EQ(p.Working()->Window.Title, "From the agent") << "untouched fields come from the new file";
  EXPECT_TRUE(p.IsDirty());
  p.ApplyNow();
  ASSERT_TRUE(p.Error().empty()) << p.Error();
  // Had the whole set of drafts been applied, this would be 4 again.
  EXPECT_EQ(live("physics")->maxFrameDelta, 9) << "the untouched section's stale draft is not written back";
  EXPECT_GT(live("zoo")->maxFrameDelta, 4) << "the user's edit is applied";
  EXPECT_NE(file().find("maxFrameDelta=9"), std::string::npos) << file();
  EXPECT_NE(file().find("From the agent"), std::string::npos) << file();
}

TEST_F(ProjectSettings, DefaultsStoreOnlyValuesThatDifferFromTheDefault) {
  auto& p = make();
  p.Show("defaults/audio");
  auto l = &frame();
  EXPECT_TRUE(drawnAt(*l, "Volume").second) << "the volume and its mute share one row";
  drag("Volume", -60);
  ASSERT_TRUE(p.IsDirty());
  p.ApplyNow();
  ASSERT_TRUE(p.Error().empty()) << p.Error();
  ASSERT_TRUE(store.ProjectValue(volume).has_value());
  // The distance of the drag does not fix an exact value. It must be below the default 1 but not
  // below 0.2, or the apply above would have failed.
  EXPECT_LT(store.ProjectValue(volume)->F, 1);
  EXPECT_NE(file().find("defaults"), std::string::npos) << file();
  // Dragging back up to the default removes the value.
  drag("Volume", 600);
  // Moving 600 pixels right runs into the maximum of 1, which is also the default. The project
  // value is therefore dropped instead of being stored as 1.
  EXPECT_TRUE(p.IsDirty());
  p.ApplyNow();
  EXPECT_FALSE(store.ProjectValue(volume).has_value());
  EXPECT_EQ(file().find("defaults"), std::string::npos) << file();
}

TEST_F(ProjectSettings, TheIndexFindsFieldsAndAHitSwitchesPageHighlightsAndScrolls) {
  auto& p = make(true, {{.Section = "art", .Label = {"", "Art Style"}, .Draw = [](mod::SectionValue&) { return false; },
                         .Keywords = {{"", "Palette"}}}});
  const auto refs = p.Index();
  // Returns the first hit with that label. "Fall Speed" exists in both physics and zoo, and the
  // detail checked below expects the physics one, whose order is lower.
  auto find = [&](std::string_view label) -> const ps::Ref* {
    for (const auto& r : refs)
      if (r.Label == label) return &r;
    return nullptr;
  };
  for (const char* label : {"Name", "Width", "Startup Scene", "Max Frame Delta", "Fall Speed", "Palette", "Vsync"})
    EXPECT_NE(find(label), nullptr) << label;
  EXPECT_EQ(find("Secret"), nullptr) << "hidden fields are not offered";
  EXPECT_EQ(find("Internal"), nullptr) << "noeditor fields are not offered";
  ASSERT_NE(find("Fall Speed"), nullptr);
  // The detail is made of the panel title and the page title, and a setting's hit also carries its
  // path, as the Vsync check shows.
  EXPECT_EQ(find("Fall Speed")->Detail, "Project Settings \u203a Tuning physics");
  ASSERT_NE(find("Vsync"), nullptr);
  EXPECT_EQ(find("Vsync")->Page, "registry");
  EXPECT_EQ(find("Vsync")->Detail, "Project Settings \u203a Settings Registry \u00b7 player setting display.vsync");
  ASSERT_NE(find("Assist"), nullptr);
  EXPECT_EQ(find("Assist")->Page, "defaults/tuning");

  // A short panel, so the field lies below the fold.
  p.FocusRef(*find("Fall Speed"));
  EXPECT_EQ(p.Page(), "physics");
  // At a height of 60 the form cannot show its fields at once, so an offset above 0 means the
  // panel scrolled by itself.
  auto& l = frame(700, 60);
  frame(700, 60);
  EXPECT_GT(p.ScrollOffset(), 0) << "the highlighted field is scrolled into view ";
  (void)l;
  bool lit = false;
  auto& l2 = frame(700, 60);
  // The highlight is recognised by its opacity alone: a rounded rectangle on the lowest layer with
  // an alpha between 0.23 and 0.33.
  for (const auto& cmd : l2.Stream(0))
    if (cmd.kind == vorn::ui::draw::cmdRoundRect && std::abs(cmd.color.A - 0.28f) < 0.05f) lit = true;
  EXPECT_TRUE(lit) << "the field is highlighted";
}

TEST_F(ProjectSettings, ANarrowPanelSwitchesPagesWithACombo) {
  auto& p = make();
  // The two widths sit on both sides of the switch: 419 gives the combo and 420 the navigation
  // column. "Tuning zoo" is not the current page, so its title shows only in the column.
  for (float w : {419.f, 420.f}) {
    auto& l = frame(w, 400);
    // The navigation column lists every page title; the narrow combo shows only the current one.
    EXPECT_EQ(drawnAt(l, "Tuning zoo").second, w >= 420) << w;
  }
  // Choose the registry through the combo.
  frame(419, 400);
  const auto& th = drv.Ctx().Theme;
  // The middle of the second row: one padding, one full row, one spacing and half a row. With a
  // padding of 8, rows of 24 and a spacing of 4 that would be 48.
  const float comboY = th.Padding + th.RowHeight + th.Spacing + th.RowHeight / 2;
  drv.Click(100, comboY);
  frame(419, 400);
  auto& open = frame(419, 400);
  // The project page is current, so this title can only come from the opened list.
  auto [at, found] = drawnAt(open, "Settings Registry");
  ASSERT_TRUE(found);
  drv.Click(at.X + 2, at.Y + 6);
  frame(419, 400);
  frame(419, 400);
  EXPECT_EQ(p.Page(), "registry");
}

TEST_F(ProjectSettings, TheRegistryFiltersByPathTitleAndCategory) {
  auto& p = make();
  p.Show("registry");
  struct filterCase {
    const char* query;
    std::vector<const char*> shown, hidden;
  };
  // The first case is the unfiltered view. "AUDIO" shows that case is ignored, and headings such
  // as "Display" must vanish when nothing below them matches.
  const filterCase cases[] = {
      {"", {"Volume", "Vsync", "Assist"}, {"No setting matches"}},
      {"AUDIO", {"Volume", "Mute", "Audio"}, {"Vsync", "Display"}},
      {"vsync", {"Vsync", "Display"}, {"Volume", "Audio"}},
      {"nothing here", {"No setting matches"}, {"Volume"}},
  };
  for (const auto& c : cases) {
    auto [at, found] = drawnAt(frame(), "Setting");
    ASSERT_TRUE(found);
    drv.Click(at.X + 50, at.Y - 10);  // the search row above the header
    frame();
    drv.Key(4, 2);
    frame();
    // Typing an empty query changes nothing, so the old text has to be deleted explicitly for a
    // case to start from an empty field.
    drv.Key(42);  // Backspace
    frame();
    drv.Type(c.query);
    frame();
    auto& l = frame();
    for (const char* s : c.shown) EXPECT_TRUE(drawnAt(l, s).second) << c.query << ": " << s;
    for (const char* s : c.hidden) EXPECT_FALSE(drawnAt(l, s).second) << c.query << ": " << s;
  }
  // Searching is not an edit, so the form stays clean.
  EXPECT_FALSE(p.IsDirty());
}

TEST_F(ProjectSettings, WithoutAProjectOnlyTheLabelIsDrawn) {
  // Built by hand because make() always passes the project record. The store is missing here as
  // well.
  panel = std::make_unique<ps::Panel>(ps::Deps{.Sections = &secs, .Notices = &notes});
  auto& l = frame();
  EXPECT_TRUE(drawnAt(l, "No project").second);
  EXPECT_FALSE(drawnAt(l, "Apply").second);
  EXPECT_FALSE(panel->CanUndo());
  // With nothing to undo, Undo succeeds and does nothing instead of reporting an error.
  EXPECT_TRUE(panel->Undo());
}

}  // namespace psettings_test
