// The checked destinations of a drawing's save over a real project: typed paths judged,
// new and replaced drawings decided by what is on disk, reference names kept, the two
// edits of each, and a change on disk between preparing and publishing refused.
#include "vorn/art/session.hpp"
#include "vorn/asset/meta.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/modules/render2d/editor/art_files.hpp"
#include "vorn/modules/render2d/editor/art_project_test.hpp"

namespace vorn::modules::render2d::editor::artfiles {
namespace {

TEST(ArtSavePath, OnlyCleanProjectRelativePathsPass) {
  // Spaces and leading "./" are stripped, and "." passes as the project folder itself.
  const std::pair<std::string_view, std::string_view> good[] = {
      {"  assets/a.vnart ", "assets/a.vnart"}, {"././assets/a.vnart", "assets/a.vnart"}, {".", "."}};
  for (auto [in, out] : good) {
    auto p = artSavePath(in);
    ASSERT_TRUE(p) << in;
    EXPECT_EQ(*p, out);
  }
  for (std::string_view bad : {"", "assets/../a.vnart", "/tmp/a.vnart", "assets//a.vnart", "assets/", "assets\\a.vnart",
                               "c:a.vnart", "assets/a#b.vnart", "..", "assets/./a.vnart"}) {
    auto p = artSavePath(bad);
    ASSERT_FALSE(p) << bad;
    EXPECT_EQ(p.error().Text(), "art: enter a project-relative source path");
  }
}

// Puts every cel on the first frame, so a call that names channels needs at least one frame. This
// lets the tests show that a channel used on one frame counts for all of them.
art::Info namesInfo(std::vector<std::string> frames, std::vector<std::string> channels, std::vector<std::string> tags) {
  art::Info i;
  for (auto& f : frames) i.Frames.push_back({f, 100});
  for (auto& c : channels) i.Cels.push_back({.Id = "c" + c, .Layer = "l", .Frame = frames[0], .Channel = c});
  for (auto& t : tags) i.Tags.push_back({.Id = t});
  return i;
}

// The normal cel sits only on frame a, yet frame_b_normal is expected, because frames and channels
// are combined in full.
TEST(ArtReferenceNames, EveryFrameOnEveryChannelInUseAndTags) {
  const art::Info existing = namesInfo({"a", "b"}, {"albedo", "normal"}, {});
  EXPECT_EQ(artReferenceNames(existing),
            (std::vector<std::string>{"animation", "frame_a_albedo", "frame_a_normal", "frame_b_albedo", "frame_b_normal"}));
  struct row {
    art::Info replacement;
    bool ok;
  };
  // The first row loses frame b and the second loses the normal channel, so both are refused. The
  // third only adds a frame, a channel and a tag, which is allowed.
  const row rows[] = {
      {namesInfo({"a"}, {"albedo", "normal"}, {}), false},
      {namesInfo({"a", "b"}, {"albedo"}, {}), false},
      {namesInfo({"a", "b", "c"}, {"albedo", "normal", "height"}, {"t"}), true},
  };
  for (const row& r : rows) EXPECT_EQ(bool(artReplacementKeepsReferences(existing, r.replacement)), r.ok);
  // Without any cel the albedo name is still there, and the tag with the empty id merges into
  // "animation".
  EXPECT_EQ(artReferenceNames(namesInfo({"a"}, {}, {"", "t"})),
            (std::vector<std::string>{"animation", "frame_a_albedo", "tag_t"}));
}

// Opens hero.vnart as the drawing being saved and takes a snapshot of it; the other seeded files
// serve as destinations.
class ArtSaveTarget : public Project {
 protected:
  void seed() override {
    put("assets/hero.vnart", drawing(8, 8));
    put("assets/other.vnart", drawing(8, 8));
    // An empty file still counts as present, which is enough to make this destination metadata
    // without a source.
    put("assets/orphan.vnart.meta", "");
  }
  void SetUp() override {
    Project::SetUp();
    panel = openPanel("assets/hero.vnart");
    ASSERT_TRUE(panel && panel->model);
    auto s = panel->model->Session->Document->TakeSnapshot();
    ASSERT_TRUE(s);
    snap = *s;
  }
  // Passes the fixture's snap, so a test that edits the drawing has to take a new snapshot before
  // it calls this.
  errs::Result<artSaveTarget> prepare(std::string_view path) {
    return prepareArtSaveTarget(&ed, panel->doc, path, &snap);
  }
  std::shared_ptr<artPanel> panel;
  art::Snapshot snap;
};

// The upper case extension is deliberate: it must be accepted and come back unchanged in the path
// of the edit.
TEST_F(ArtSaveTarget, ANewDestinationCreatesTheDrawingAndFreshMetadata) {
  auto t = prepare("assets/new.VNART");
  ASSERT_TRUE(t) << t.error().Text();
  EXPECT_FALSE(t->replacement);
  EXPECT_NE(t->meta.ID, panel->asset);
  EXPECT_EQ(t->meta.Importer, "artsource");
  // Only builds the edits; nothing is written, so any text will do as the drawing's bytes.
  auto e = t->edits("bytes");
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].Path, "assets/new.VNART");
  EXPECT_FALSE(e[0].Before);
  EXPECT_FALSE(e[1].Before);
  EXPECT_FALSE(e[1].ReadOnlyGuard);
  auto meta = asset::ParseSourceMeta(*e[1].After, "m");
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->ID, t->meta.ID);
  bool ran = false;
  t->confirm([&] { ran = true; });
  EXPECT_TRUE(ran) << "a new destination asks nothing";
  // A file that appears before publishing is refused by the target, not overwritten.
  put("assets/new.VNART", "someone else's");
  // The target expected no file at this path, so the presence check alone refuses it; the content
  // does not matter.
  EXPECT_EQ(t->verify().error().Text(), "The destination changed while saving. Review it and try again.");
}

TEST_F(ArtSaveTarget, DestinationsThatCannotTakeTheDrawingAreRefused) {
  struct row {
    std::string path, err;
  };
  put("assets/alien.vnart", drawing(4, 4));
  rescan();
  // Written after the rescan, so it replaces whatever .meta the drawing had by then. The text
  // names the importer "texture", and that is enough for the refusal.
  put("assets/alien.vnart.meta", "meta version=1 {\n  id = \"" + AssetID{7, 7}.String() + "\"\n  importer = \"texture\"\n}\n");
  put("assets/bare.vnart", drawing(4, 4));
  const row rows[] = {
      {"assets/hero.png", "The editable source must use .vnart."},
      {"assets/hero", "The editable source must use .vnart."},
      {"../x.vnart", "art: enter a project-relative source path"},
      {"assets/orphan.vnart",
       "The destination already has metadata but no source. Resolve it or choose another name."},
      {"assets/alien.vnart", "The existing drawing has invalid or incompatible metadata. It was not replaced."},
      {"assets/hero.vnart", "art: destination identity is already in use"},
  };
  // The hero row gets through the reference check, since the drawing is compared with itself, and
  // is stopped by verify because the id belongs to the owner.
  for (const row& r : rows) {
    auto t = prepare(r.path);
    ASSERT_FALSE(t) << r.path;
    EXPECT_EQ(t.error().Text(), r.err) << r.path;
  }
  // Removed just before the call, so that the source certainly stands alone;
  // std::filesystem::remove does not fail if there is no such file.
  std::filesystem::remove(root + "/assets/bare.vnart.meta");
  auto t = prepare("assets/bare.vnart");
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().Text(), "The existing drawing has no metadata. Resolve its identity before replacing it.");
}

TEST_F(ArtSaveTarget, AReplacementAsksAndKeepsTheDestinationMetaByteForByte) {
  const std::string metaBefore = get("assets/other.vnart.meta");
  const AssetID other = idOf("assets/other.vnart");
  panel->view->refresh = true;
  // A second frame makes the snapshot differ from the one-frame destination while it keeps that
  // drawing's reference names.
  art::Operation op;
  op.Kind = "add-frame";
  op.DurationMS = 100;
  panel->execute(op);
  // The fixture's snapshot was taken before the frame was added, so it has to be renewed or the
  // old state would be saved.
  auto s = panel->model->Session->Document->TakeSnapshot();
  ASSERT_TRUE(s);
  snap = *s;
  auto t = prepare("assets/other.vnart");
  ASSERT_TRUE(t) << t.error().Text();
  EXPECT_TRUE(t->replacement);
  EXPECT_EQ(t->meta.ID, other);
  auto e = t->edits("x");
  EXPECT_EQ(e[1].Before, metaBefore);
  EXPECT_EQ(e[1].After, metaBefore);
  EXPECT_TRUE(e[1].ReadOnlyGuard);
  int ran = 0;
  // A replacement only queues a question, so the counter must still be 0 until an answer is given
  // by hand.
  t->confirm([&] { ++ran; });
  EXPECT_EQ(ran, 0);
  auto qs = ed.TakeQuestions();
  ASSERT_EQ(qs.size(), 1u);
  EXPECT_EQ(qs[0].Title, "Replace existing drawing?");
  // The handler is called with both button positions in turn: 1 must leave the counter alone, and
  // 0 must raise it to 1.
  qs[0].Then(1);
  EXPECT_EQ(ran, 0) << "Cancel runs nothing";
  qs[0].Then(0);
  EXPECT_EQ(ran, 1);
  // Publishing encodes the snapshot itself; the "x" given to edits above is not used. The .meta
  // and the id must come out as they were.
  ASSERT_TRUE(publishArtSave(*panel->model->Session->Document, snap, *t));
  EXPECT_EQ(get("assets/other.vnart.meta"), metaBefore);
  EXPECT_EQ(idOf("assets/other.vnart"), other);
  const std::string saved = get("assets/other.vnart");
  auto d = art::Decode(std::span(reinterpret_cast<const uint8_t*>(saved.data()), saved.size()), {});
  ASSERT_TRUE(d);
  EXPECT_EQ((*d)->GetInfo().Frames.size(), 2u);
  // The replaced drawing (two frames now) cannot be replaced by one with fewer frames.
  auto fresh = art::New(8, 8, "rgba", {});
  auto small = (*fresh)->TakeSnapshot();
  auto again = prepareArtSaveTarget(&ed, panel->doc, "assets/other.vnart", &*small);
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().Text().find("remove existing frame"), std::string::npos);
}

TEST_F(ArtSaveTarget, OpenDestinationsAndCRLFMetaViews) {
  // A clean view of the destination's .meta differing only by CR LF does not block.
  std::string meta = get("assets/other.vnart.meta");
  std::string crlf;
  // Rebuilds the text with CR LF at each line end, so that the view differs from the file in
  // nothing else. It is then marked as saved, because an unsaved view would block for that reason.
  for (char ch : meta) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  auto sd = docs->OpenScript("assets/other.vnart.meta");
  ASSERT_TRUE(sd);
  (*sd)->Code->Replace(0, (*sd)->Code->Len(), crlf);
  (*sd)->Code->MarkSaved();
  auto t = prepare("assets/other.vnart");
  EXPECT_TRUE(t) << (t ? "" : t.error().Text());
  // The text view is closed so that the second half tests the open drawing alone.
  docs->CloseScript(*sd);
  // Another open drawing of the destination with unsaved changes blocks and names it.
  auto other = openPanel("assets/other.vnart");
  ASSERT_TRUE(other && other->model);
  art::Operation op;
  op.Kind = "add-frame";
  op.DurationMS = 100;
  // The added frame is never saved, so this document has changes that a replacement would conflict
  // with, and the message has to name its path.
  other->execute(op);
  auto blocked = prepare("assets/other.vnart");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().Text(), "art: close or resolve the open destination before saving: assets/other.vnart");
}

// Starts from bytes that match the disk, then breaks one condition at a time: no metadata, a
// changed source, and metadata without the drawing's id.
TEST_F(ArtSaveTarget, TheCurrentSaveGuardComparesWhatWasReadWithTheDisk) {
  const auto src = std::optional<std::string>(get("assets/hero.vnart"));
  const auto meta = std::optional<std::string>(get("assets/hero.vnart.meta"));
  EXPECT_TRUE(artCurrentSaveGuard(&ed, panel->doc, src, meta));
  EXPECT_EQ(artCurrentSaveGuard(&ed, panel->doc, src, std::nullopt).error().Text(),
            "art: the current source or its metadata is unavailable");
  put("assets/hero.vnart", "changed");
  EXPECT_EQ(artCurrentSaveGuard(&ed, panel->doc, src, meta).error().Text(),
            "The destination changed while saving. Review it and try again.");
  // The source on disk is still the changed one, but the identity error is expected, because the
  // metadata is parsed before any bytes are compared.
  EXPECT_EQ(artCurrentSaveGuard(&ed, panel->doc, src, std::string("meta version=1 {\n}\n")).error().Text(),
            "art: the current source metadata identity changed");
}

// A folder counts as taken just like a file. The last two cases are false because the input is
// unusable, not because the name is free.
TEST_F(ArtSaveTarget, ReplacesIsTrueForAnythingThatExists) {
  EXPECT_TRUE(artSaveReplaces(&ed, {"assets/hero.vnart"}));
  EXPECT_TRUE(artSaveReplaces(&ed, {"assets"}));
  EXPECT_FALSE(artSaveReplaces(&ed, {"assets/none.vnart"}));
  EXPECT_FALSE(artSaveReplaces(&ed, {"assets/hero.vnart", "x"}));
  EXPECT_FALSE(artSaveReplaces(&ed, {"../p/assets/hero.vnart"}));
}

// The lookup stays inside the project: a folder link leading out is not followed, so a
// free name in the outside folder is not taken for a free name in the project; a final
// link is something that exists, even when it points nowhere.
TEST_F(ArtSaveTarget, ReplacesLooksThePathUpWithoutFollowingLinks) {
  // The folder lies beside the project, not in it, so the link created below leads out of the
  // root.
  const std::filesystem::path outside = std::filesystem::path(root).parent_path() / "outside-art";
  std::filesystem::create_directories(outside);
  std::filesystem::create_directory_symlink(outside, std::filesystem::path(root) / "assets" / "elsewhere");
  EXPECT_TRUE(artSaveReplaces(&ed, {"assets/elsewhere/new.vnart"})) << "through a link: not known to be free";
  // The target does not exist. The link itself must be found, where a lookup that followed it
  // would report the name as free.
  std::filesystem::create_symlink("missing.vnart", std::filesystem::path(root) / "assets" / "dangling.vnart");
  EXPECT_TRUE(artSaveReplaces(&ed, {"assets/dangling.vnart"}));
  // The counter-check: an ordinary unused name in the same folder is still reported as free.
  EXPECT_FALSE(artSaveReplaces(&ed, {"assets/free.vnart"}));
  // The outside folder is not part of the project folder, so the test removes it itself.
  std::filesystem::remove_all(outside);
}

}  // namespace
}  // namespace vorn::modules::render2d::editor::artfiles
