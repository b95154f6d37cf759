/*
 * Runs edits against a real project file, an in-memory project and a one-field settings section.
 * After each Do or Undo the tests compare the block heads, the live value and often the file text,
 * since these three must agree. The Fixture owns all of them, and its edit method hands out
 * commands that point back into it.
 */
#include "vorn/editor/core/projectedit/projectedit.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "vorn/engine/module/sections.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"
#include "vorn/project/project.hpp"

namespace vorn::editor::core::projectedit {
namespace {

namespace errs = vorn::core::errs;
namespace mod = vorn::engine::module;
namespace vntext = vorn::format::vntext;

// A section "physics" (formerly "oldphys") whose value is its "steps" field, default 4,
// which must be positive.
std::shared_ptr<const mod::Section> stepsSection() {
  auto s = std::make_shared<mod::Section>();
  s->ID = "physics";
  s->Former = {"oldphys"};
  s->def = [] { return mod::SectionValue(std::make_shared<int64_t>(4)); };
  // A missing field reads as 4, the same as the default. Zero decodes without complaint and is
  // left for validate to refuse.
  s->decode = [](const vntext::Node& n) -> errs::Result<mod::SectionValue> {
    const auto* v = n.Field("steps");
    return mod::SectionValue(std::make_shared<int64_t>(v ? v->Int() : 4));
  };
  s->encode = [](const mod::SectionValue& v) {
    vntext::Node n;
    n.Head = "physics";
    n.SetField("steps", vntext::Int(*mod::SectionAs<int64_t>(v)));
    return n;
  };
  s->validate = [](const mod::SectionValue& v) -> errs::Status {
    if (*mod::SectionAs<int64_t>(v) <= 0) return std::unexpected(errs::New("physics.bad_steps", "steps must be positive"));
    return {};
  };
  return s;
}

// Dereferences the parse result without a check, so it is meant for well-formed text only.
vntext::Node block(std::string_view text) { return *vntext::Parse(text, "t"); }

// Gives each test its own folder, named after the process and the running test, so that test
// programs running side by side do not share files. It must be built inside a test, as the name
// comes from the current one.
struct Fixture {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vorn-pe-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  project::Project p;
  mod::Sections secs{{stepsSection()}};
  int changed = 0;

  Fixture() {
    // Clears what an earlier aborted run may have left under the same name.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    p.Root = dir.string();
    p.Name = "t";
    p.Module = "t";
  }
  ~Fixture() { std::filesystem::remove_all(dir); }
  // Adds to the project in memory only; neither the file nor the live settings change.
  void add(std::string_view text) { p.Extra.push_back(std::make_shared<vntext::Node>(block(text))); }
  // Writes each block as its head, plus the steps value when it has one, such as "audio" or
  // "physics=5", so order and content compare in one go.
  std::vector<std::string> heads() const {
    std::vector<std::string> out;
    for (const auto& b : p.Extra) out.push_back(b->Head + (b->Field("steps") ? "=" + std::to_string(b->Field("steps")->Int()) : ""));
    return out;
  }
  int64_t live() const { return *mod::SectionAs<int64_t>(*secs.Get("physics")); }
  // A file that cannot be opened reads as empty text.
  std::string file() const {
    std::ifstream in(dir / "project.vorn");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The command borrows the project and the sections and its callback captures this fixture, so it
  // must not outlive it. Without text, After stays empty, which asks for the block's removal.
  std::unique_ptr<Edit> edit(std::optional<std::string_view> after) {
    auto e = std::make_unique<Edit>();
    e->Name = "Physics";
    e->Project = &p;
    e->Sections = &secs;
    e->ID = "physics";
    if (after) e->After = block(*after);
    e->Changed = [this] { ++changed; };
    return e;
  }
};

TEST(ProjectEdit, FormerHeadIsFoundAndReplacedInPlace) {
  Fixture f;
  f.add("audio {\n}\n");
  f.add("oldphys {\nsteps = 2\n}\n");
  auto e = f.edit("physics {\nsteps = 5\n}\n");
  ASSERT_TRUE(e->Do(nullptr));
  EXPECT_EQ(f.heads(), (std::vector<std::string>{"audio", "physics=5"}));
  ASSERT_TRUE(e->Undo(nullptr));
  // Undo puts back a copy of the captured node, so the old head returns as well as the old value.
  EXPECT_EQ(f.heads(), (std::vector<std::string>{"audio", "oldphys=2"}));
  EXPECT_EQ(f.live(), 2);
}

TEST(ProjectEdit, TwoBlocksBecomeOneUndoRedo) {
  Fixture f;
  f.add("audio {\n}\n");
  f.add("oldphys {\nsteps = 2\n}\n");
  f.add("input {\n}\n");
  f.add("physics {\nsteps = 3\n}\n");
  auto e = f.edit("physics {\nsteps = 7\n}\n");
  ASSERT_TRUE(e->Do(nullptr));
  EXPECT_EQ(f.heads(), (std::vector<std::string>{"audio", "physics=7", "input"})) << "one block, in the first one's place";
  EXPECT_EQ(f.live(), 7);
  EXPECT_NE(f.file().find("steps=7"), std::string::npos) << f.file();
  // The block under the current id wins over the former one: that is what comes back.
  ASSERT_TRUE(e->Undo(nullptr));
  EXPECT_EQ(f.heads(), (std::vector<std::string>{"audio", "physics=3", "input"}));
  EXPECT_EQ(f.live(), 3);
  ASSERT_TRUE(e->Do(nullptr));  // redo keeps the state captured first
  ASSERT_TRUE(e->Undo(nullptr));
  EXPECT_EQ(f.heads(), (std::vector<std::string>{"audio", "physics=3", "input"}));
  // Do, undo, redo and undo each report once.
  EXPECT_EQ(f.changed, 4);
  EXPECT_FALSE(e->Merge(*f.edit(std::nullopt)));
  EXPECT_EQ(e->Label(), "Physics");
}

TEST(ProjectEdit, UndoOfANewBlockFallsBackToDefaults) {
  Fixture f;
  auto e = f.edit("physics {\nsteps = 9\n}\n");
  ASSERT_TRUE(e->Do(nullptr));
  EXPECT_EQ(f.heads(), (std::vector<std::string>{"physics=9"}));
  // There was no block before, so undo decodes a null one: the block goes and the live value is
  // the default 4.
  ASSERT_TRUE(e->Undo(nullptr));
  EXPECT_TRUE(f.p.Extra.empty());
  EXPECT_EQ(f.live(), 4);
  EXPECT_EQ(f.file().find("physics"), std::string::npos);
}

TEST(ProjectEdit, RefusalsChangeNothing) {
  Fixture f;
  f.add("physics {\nsteps = 3\n}\n");
  // Puts a file on disk first, so there is text to compare after the refusal.
  ASSERT_TRUE(f.p.Save());
  const std::string before = f.file();
  // Zero fails validation while the block is decoded, which is before the project or the file is
  // touched.
  auto bad = f.edit("physics {\nsteps = 0\n}\n");
  EXPECT_EQ(bad->Do(nullptr).error().Text(), "physics.bad_steps: steps must be positive");
  EXPECT_EQ(f.file(), before) << "nothing written";
  EXPECT_EQ(f.heads(), (std::vector<std::string>{"physics=3"}));
  auto unknown = f.edit("nope {\n}\n");
  unknown->ID = "nope";
  EXPECT_EQ(unknown->Do(nullptr).error().Code(), "project.bad_file");
  // A failed write (project.vorn is a folder) restores the project's blocks and leaves
  // the live value.
  std::filesystem::remove(f.dir / "project.vorn");
  std::filesystem::create_directories(f.dir / "project.vorn" / "x");
  auto e = f.edit("physics {\nsteps = 8\n}\n");
  auto st = e->Do(nullptr);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Code(), "vfs.io");
  EXPECT_EQ(f.heads(), (std::vector<std::string>{"physics=3"}));
  // 4 and not 3: the block was added to the project alone, so the sections still hold their
  // default.
  EXPECT_EQ(f.live(), 4) << "the live value was never replaced";
  // The callback runs only at the end of a successful put, and all three edits were refused.
  EXPECT_EQ(f.changed, 0);
}

}  // namespace
}  // namespace vorn::editor::core::projectedit
