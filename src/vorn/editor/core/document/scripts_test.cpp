/*
 * Runs Manager's script documents against real files in a temporary project, from opening through
 * saving, outside changes and closing. The tests change files behind the manager's back and then
 * check which side wins: clean text follows the disk, edited text becomes a conflict, and a save
 * is refused until that is settled. Events sent by the manager collect in events_, which shows
 * whether a save or a reload was announced. Document pointers belong to the manager and are used
 * only while the document is open.
 */
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/document/project_fixture_test.hpp"

namespace vorn::editor::core::document {
namespace {

namespace fs = std::filesystem;
using edit_fixture::MsgOf;

class ScriptDocs : public docs_fixture::Project {
 protected:
  void SetUp() override {
    Project::SetUp();
    // The base set-up has to come first, since put writes beneath the root it prepares.
    put("scripts/a.vns", "fn a() {}\n");
    m_ = make();
  }
  // Sets access and modification time to a fixed second. The texts swapped below have equal
  // length, so without a distinct time a quick rewrite could look unchanged to
  // CheckExternalScripts.
  void stamp(const std::string& rel, int s) {
    struct timeval tv[2] = {{1000000 + s, 0}, {1000000 + s, 0}};
    ASSERT_EQ(::utimes((root_ / rel).c_str(), tv), 0);
  }
  ScriptDocument* open(std::string_view p) {
    auto d = m_->OpenScript(p);
    // EXPECT and not ASSERT, because gtest's fatal checks need a function returning void. A failed
    // open then gives null.
    EXPECT_TRUE(d) << d.error().Text();
    return d ? *d : nullptr;
  }
  std::unique_ptr<Manager> m_;
};

TEST_F(ScriptDocs, OpeningChecksPathAndContent) {
  ScriptDocument* a = open("scripts/a.vns");
  // The same pointer comes back, not a second document for another spelling.
  EXPECT_EQ(open("scripts/../scripts/a.vns"), a);
  EXPECT_EQ(a->Name(), "a");
  EXPECT_FALSE(a->Code->GLSL);
  // The length is given because a string built from the bare literal would end at the NUL.
  put("zero.vns", std::string("a\0b", 3));
  // This file really exists, so the refusal below comes from the path check and not from a missing
  // file.
  put("../outside.vns", "x");
  struct Case {
    const char* path;
    const char* msg;
  };
  const Case cases[] = {
      {"../outside.vns", "source path must stay inside the project"},
      {"/etc/passwd", "source path must stay inside the project"},
      {"c:/x.vns", "source path must stay inside the project"},
      {"zero.vns", "binary source cannot be opened in the text editor"},
      {"missing.vns", "cannot read the script"},
  };
  for (const Case& c : cases) {
    auto r = m_->OpenScript(c.path);
    ASSERT_FALSE(r) << c.path;
    // Only the outermost message is compared: for missing.vns the error from opening the file is
    // wrapped inside this one.
    EXPECT_EQ(MsgOf(r.error()), c.msg) << c.path;
  }
  // A link inside the project that leads outside is not followed.
  fs::create_symlink(root_.parent_path() / "outside.vns", root_ / "link.vns");
  // The name itself passes the path check, so it is the confined open that has to stop at the
  // link.
  auto linked = m_->ReadSource("link.vns");
  ASSERT_FALSE(linked);
  EXPECT_EQ(MsgOf(linked.error()), "cannot open project source");
  // It lies outside root_, so the test removes it itself.
  fs::remove(root_.parent_path() / "outside.vns");

  put("shaders/glow.vnshader", "void main() {}\n");
  ScriptDocument* glow = open("shaders/glow.vnshader");
  EXPECT_EQ(glow->Name(), "glow.vnshader");
  EXPECT_TRUE(glow->Code->GLSL);
  EXPECT_TRUE(ShaderText("x/Y.FRAG"));
  EXPECT_NE(a->ID, glow->ID);
}

// Bounded reads of outside files (image sources): the size is refused before reading,
// only regular files inside the project are read.
TEST_F(ScriptDocs, BoundedSourceReadsRefuseLargeAndIrregularFiles) {
  put("img/ten.png", "0123456789");
  fs::create_directories(root_ / "img/dir.png");
  struct boundedCase {
    const char* path;
    int64_t limit;
    const char* bytes;  // null: Over
    const char* msg;    // set: an error
  };
  // The file has 10 bytes: limit 10 still returns them all, while 9 and 0 give Over. A directory
  // is an error and not Over, even though it opens.
  const boundedCase cases[] = {
      {"img/ten.png", 10, "0123456789", nullptr},
      {"img/ten.png", 9, nullptr, nullptr},
      {"img/ten.png", 0, nullptr, nullptr},
      {"img/dir.png", 100, nullptr, "cannot open project source"},
      {"../ten.png", 100, nullptr, "source path must stay inside the project"},
      {"img/missing.png", 100, nullptr, "cannot open project source"},
  };
  for (const auto& k : cases) {
    auto r = m_->ReadSourceAtMost(k.path, k.limit);
    if (k.msg != nullptr) {
      ASSERT_FALSE(r) << k.path;
      EXPECT_EQ(MsgOf(r.error()), k.msg) << k.path;
      continue;
    }
    ASSERT_TRUE(r) << k.path << " " << r.error().Text();
    EXPECT_EQ(r->Over, k.bytes == nullptr) << k.path << " " << k.limit;
    // Over comes with no bytes at all, not with a shortened text.
    EXPECT_EQ(r->Bytes, k.bytes != nullptr ? k.bytes : "") << k.path << " " << k.limit;
  }
}

TEST_F(ScriptDocs, SaveWritesEvenWhenCleanAndRefusesReadOnly) {
  ScriptDocument* a = open("scripts/a.vns");
  ASSERT_TRUE(m_->SaveScript(a));
  EXPECT_EQ(a->SavedEdits, 1u);
  // Opening sent nothing; the one event is from the save.
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].Kind, EventSourceSaved);
  EXPECT_EQ(events_[0].Path, "scripts/a.vns");
  // With the cursor at the start, the typed line lands before the existing text.
  a->Code->SetCursor(0, false);
  a->Code->Type("// x\n");
  EXPECT_TRUE(m_->Dirty());
  int checked = 0;
  a->ValidateSave = [&](std::string_view text) -> vorn::core::errs::Status {
    checked++;
    if (text.find("bad") != std::string_view::npos) return std::unexpected(vorn::core::errs::Plain("bad text"));
    return {};
  };
  ASSERT_TRUE(m_->SaveAll());
  // SaveAll runs the document's own validator, once.
  EXPECT_EQ(checked, 1);
  EXPECT_EQ(slurp("scripts/a.vns"), "// x\nfn a() {}\n");
  a->Code->Type("bad");
  // The validator's error arrives unwrapped, and nothing is written.
  EXPECT_EQ(m_->SaveScript(a).error().Text(), "bad text");
  a->ReadOnly = true;
  // The text still contains "bad", so this message shows that read-only is tested before the
  // validator.
  EXPECT_EQ(MsgOf(m_->SaveScript(a).error()), "source document is read-only");
}

TEST_F(ScriptDocs, OutsideChanges) {
  ScriptDocument* a = open("scripts/a.vns");
  // Clean: reloaded.
  put("scripts/a.vns", "fn b() {}\n");
  // Old and new text are both 10 bytes long; only the time tells them apart.
  stamp("scripts/a.vns", 1);
  auto r = m_->CheckExternalScripts();
  EXPECT_EQ(r.first, std::vector<ScriptDocument*>{a});
  EXPECT_EQ(a->Code->Bytes(), "fn b() {}\n");
  EXPECT_EQ(events_.back().Kind, EventSourceReloaded);

  // Dirty: one conflict; saving refused until the user keeps the text.
  a->Code->Type("x");
  put("scripts/a.vns", "fn c() {}\n");
  stamp("scripts/a.vns", 2);
  EXPECT_EQ(m_->CheckExternalScripts().second, std::vector<ScriptDocument*>{a});
  // The first check took over the new stamps, so the same change is not reported twice, though
  // Conflict stays set.
  EXPECT_TRUE(m_->CheckExternalScripts().second.empty());
  EXPECT_TRUE(a->Conflict);
  auto s = m_->SaveScript(a);
  EXPECT_EQ(MsgOf(s.error()), "source changed on disk; reload or explicitly keep your changes before saving");
  // The refused save left the other program's text in place.
  EXPECT_EQ(slurp("scripts/a.vns"), "fn c() {}\n");
  m_->KeepScript(a);
  ASSERT_TRUE(m_->SaveScript(a));
  // The kept text replaces "fn c() {}". The x stands in front because the reload before it gave a
  // new Doc with its cursor at the start.
  EXPECT_EQ(slurp("scripts/a.vns"), "xfn b() {}\n");

  // A change made behind the manager's back, never seen by a check, is caught by the digest.
  a->Code->Type("y");
  put("scripts/a.vns", "other\n");
  // No check ran since the rewrite, so Conflict was still false when the save began.
  EXPECT_FALSE(m_->SaveScript(a));
  EXPECT_TRUE(a->Conflict);
  ASSERT_TRUE(m_->ReloadScript(a));
  EXPECT_FALSE(a->Conflict);

  // Deleted: one conflict, then discard leaves an empty document that a save writes again.
  fs::remove(root_ / "scripts/a.vns");
  auto gone = m_->CheckExternalScripts();
  // The document is clean here, yet a removal is a conflict: there is nothing to reload from.
  EXPECT_EQ(gone.second, std::vector<ScriptDocument*>{a});
  EXPECT_TRUE(m_->CheckExternalScripts().second.empty());
  ASSERT_TRUE(m_->DiscardScript(a));
  EXPECT_EQ(a->Code->Bytes(), "");
  EXPECT_FALSE(a->OnDisk);
  a->Code->Type("again");
  // The missing file is no obstacle, because discarding recorded that the document has none.
  ASSERT_TRUE(m_->SaveScript(a));
  EXPECT_EQ(slurp("scripts/a.vns"), "again");
}

TEST_F(ScriptDocs, CloseWaitsForViews) {
  ScriptDocument* a = open("scripts/a.vns");
  auto release = a->RetainView();
  m_->CloseScript(a);
  // CloseScript returns nothing, so the refusal shows only in the list.
  EXPECT_EQ(m_->Scripts().size(), 1u);
  release();
  release();  // once only
  // A second decrement would have made this -1.
  EXPECT_EQ(a->Views(), 0);
  m_->CloseScript(a);
  EXPECT_TRUE(m_->Scripts().empty());
}

TEST_F(ScriptDocs, AcceptSavedScript) {
  // CRLF on disk makes the raw bytes differ from the edited text, so both comparisons in
  // AcceptSavedScript are exercised.
  put("art/hero.png.meta", "meta {\r\n  a=1\r\n}\r\n");
  ScriptDocument* meta = open("art/hero.png.meta");
  const std::string before = slurp("art/hero.png.meta");
  const std::string after = "meta {\n  a=2\n}\n";
  put("art/hero.png.meta", after);  // another component rewrote the file
  ASSERT_TRUE(m_->AcceptSavedScript(meta, before, after));
  EXPECT_EQ(meta->Code->Bytes(), after);
  EXPECT_FALSE(meta->Dirty());
  EXPECT_EQ(meta->SavedEdits, 1u);
  // Taking over the new text kept the undo history, which a reload would have replaced.
  EXPECT_TRUE(meta->Code->CanUndo());

  const std::string third = "meta {\n  a=3\n}\n";
  // The disk holds third plus more, so a comparison of the leading bytes alone would wrongly
  // accept it.
  put("art/hero.png.meta", third + "changed again");
  auto r = m_->AcceptSavedScript(meta, after, third);
  EXPECT_EQ(MsgOf(r.error()), "saved source no longer matches the accepted transaction");
  // The wrong starting text is refused before the disk is read, hence the other message.
  EXPECT_EQ(MsgOf(m_->AcceptSavedScript(meta, "wrong", third).error()),
            "source document changed before accepting the saved transaction");

  // Moving the image takes its metadata along.
  m_->Renamed("art/hero.png", "art/player.png");
  // The open document follows the image's new name and stays the same object.
  EXPECT_EQ(meta->Path, "art/player.png.meta");
}

TEST(ScriptText, Normalize) {
  // Covers CRLF, a lone CR, a plain LF and an empty line: four line ends in, four LFs out.
  EXPECT_EQ(NormalizeScriptText("a\r\nb\rc\n\r\n"), "a\nb\nc\n\n");
}

}  // namespace
}  // namespace vorn::editor::core::document
