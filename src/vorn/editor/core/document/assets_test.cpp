/*
 * Drives asset documents through a Manager built over a temporary project, from acquiring and
 * opening to saving and closing. The fixture writes the files first, then makes the manager and
 * registers two handlers, so each test starts with a texture editor and a text-source material
 * editor. Documents come back as plain pointers owned by the manager, and the tests compare these
 * pointers to show that an asset ID maps to one document. Callbacks put on a document's Binding
 * stand for a real editor, and the events_ list shows what subscribers would hear.
 */
#include "vorn/editor/core/document/assets.hpp"

#include <gtest/gtest.h>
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
namespace errs = vorn::core::errs;

AssetID assetOf(char c) { return stage::Asset(c); }

// The files cover three situations: hero.png has its .meta beside it, bare.png has none, and
// stone.vnmat is edited as text. The two handlers claim different kinds, so neither registration
// clashes with the other.
class AssetDocs : public docs_fixture::Project {
 protected:
  void SetUp() override {
    Project::SetUp();
    put("art/hero.png", "PNGDATA");
    put("art/hero.png.meta", "meta {\n}\n");
    put("art/bare.png", "PNG");
    put("mats/stone.vnmat", "material version=1 {}\n");
    m_ = make();
    Handler image;
    image.ID = "image";
    image.Kinds = {"texture"};
    image.Caps = Capabilities{uint8_t(CapView.Bits | CapEditMetadata.Bits | CapRevealSource.Bits | CapEditSource.Bits)};
    ASSERT_TRUE(m_->Handlers().Register(image));
    Handler mat;
    mat.ID = "material";
    mat.Kinds = {"material"};
    mat.TextSource = true;
    mat.Caps = Capabilities{uint8_t(CapView.Bits | CapEditSource.Bits)};
    // Counts its runs and fails for a path containing "broken", so a test provokes a handler error
    // through the file name alone.
    mat.Open = [this](AssetDocument& d) -> errs::Status {
      opened_++;
      if (d.Path.find("broken") != std::string::npos) return std::unexpected(errs::Plain("cannot edit"));
      return {};
    };
    ASSERT_TRUE(m_->Handlers().Register(mat));
  }
  // A failure is recorded with its text and gives null, because a fatal ASSERT cannot be used in a
  // function that returns a value. Tests that expect an error call AcquireAsset directly.
  AssetDocument* acquire(AssetRequest r) {
    auto d = m_->AcquireAsset(r);
    EXPECT_TRUE(d) << d.error().Text();
    return d ? *d : nullptr;
  }
  std::unique_ptr<Manager> m_;
  int opened_ = 0;
};

TEST_F(AssetDocs, AcquireFillsTheDocumentFromRequestAndHandler) {
  AssetDocument* d = acquire({.Asset = assetOf('a'), .Path = "art/hero.png", .Kind = "texture"});
  EXPECT_EQ(d->Selected, assetOf('a'));
  EXPECT_EQ(d->Handler, "image");
  ASSERT_NE(d->Metadata, nullptr);
  EXPECT_TRUE(d->Metadata->ExplicitSave);
  // The image handler leaves TextSource unset, so no script document is opened for the picture
  // itself.
  EXPECT_EQ(d->Source, nullptr);
  // The same asset again is the same document.
  EXPECT_EQ(acquire({.Asset = assetOf('a'), .Path = "art/hero.png", .Kind = "texture"}), d);
  EXPECT_EQ(m_->AssetDocuments().size(), 1u);

  // The handler grants CapEditMetadata, but without bare.png.meta there is nothing to edit: the
  // document loses that capability and its note says why.
  AssetDocument* bare = acquire({.Asset = assetOf('b'), .Path = "art/bare.png", .Kind = "texture"});
  EXPECT_FALSE(bare->Caps.Has(CapEditMetadata));
  EXPECT_EQ(bare->Note, "The metadata file is missing. Repair the asset metadata before editing it.");

  // A text source: the document takes its script document's identity.
  AssetDocument* mat = acquire({.Asset = assetOf('c'), .Path = "mats/stone.vnmat", .Kind = "material"});
  ASSERT_NE(mat->Source, nullptr);
  EXPECT_EQ(mat->ID, mat->Source->ID);
  m_->CloseScript(mat->Source);  // belongs to the asset document: stays
  EXPECT_NE(m_->Script("mats/stone.vnmat"), nullptr);

  struct Case {
    AssetRequest r;
    const char* err;
  };
  // In turn: no asset ID, a path that climbs out of the project, and an absolute path. The last
  // two are refused for ordinary requests; ReadOnlyRequests shows an outside path accepted once
  // ReadOnly is set.
  const Case cases[] = {
      {{.Path = "art/hero.png"}, "asset document needs a stable AssetID"},
      {{.Asset = assetOf('d'), .Path = "../outside.png"}, "asset source path must stay inside the project"},
      {{.Asset = assetOf('d'), .Path = "/etc/passwd"}, "asset source path must stay inside the project"},
  };
  for (const Case& c : cases) {
    auto r = m_->AcquireAsset(c.r);
    ASSERT_FALSE(r) << c.err;
    EXPECT_EQ(r.error().Text(), c.err);
  }
}

TEST_F(AssetDocs, ReadOnlyRequests) {
  // The image handler allows both kinds of editing, so the two missing capabilities come from the
  // request and not from the handler. Revealing the file changes nothing and is kept.
  AssetDocument* out = acquire({.Asset = assetOf('e'), .Path = "../outside.png", .Kind = "texture", .ReadOnly = true});
  EXPECT_FALSE(out->Caps.Has(CapEditMetadata));
  EXPECT_FALSE(out->Caps.Has(CapEditSource));
  EXPECT_TRUE(out->Caps.Has(CapRevealSource));
  AssetID builtin = *vorn::core::ids::ParseAssetID("b1900000000000000000000000000001");
  // For this engine asset even revealing the source is withdrawn, and no metadata document is
  // opened.
  AssetDocument* engine = acquire({.Asset = builtin, .Path = "builtin/white.png", .Kind = "texture", .ReadOnly = true});
  EXPECT_FALSE(engine->Caps.Has(CapRevealSource));
  EXPECT_EQ(engine->Metadata, nullptr);
}

TEST_F(AssetDocs, MovedAssetTakesItsTextDocumentsAlong) {
  AssetDocument* d = acquire({.Asset = assetOf('a'), .Path = "art/hero.png", .Kind = "texture"});
  // The files move on disk without a call to Manager::Renamed, so the second acquire has to notice
  // the move from the known ID arriving with a new path.
  fs::rename(root_ / "art/hero.png", root_ / "art/player.png");
  fs::rename(root_ / "art/hero.png.meta", root_ / "art/player.png.meta");
  // Drops what the first acquire sent, so the size check below counts the move alone.
  events_.clear();
  EXPECT_EQ(acquire({.Asset = assetOf('a'), .Path = "art/player.png", .Kind = "texture"}), d);
  EXPECT_EQ(d->Path, "art/player.png");
  EXPECT_EQ(d->Metadata->Path, "art/player.png.meta");
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].Kind, EventRenamed);
}

TEST_F(AssetDocs, OpenRunsTheHandlerAndKeepsTheDocumentOnFailure) {
  put("mats/broken.vnmat", "material version=1 {}\n");
  // OpenAsset returns a document and an error side by side: when the handler fails, the caller
  // still gets the document.
  auto [d, err] = m_->OpenAsset({.Asset = assetOf('f'), .Path = "mats/broken.vnmat", .Kind = "material"});
  EXPECT_NE(d, nullptr);
  EXPECT_EQ(err.Text(), "cannot edit");
  EXPECT_EQ(opened_, 1);
}

// A second editor of the same files is opened only by name, and an open document keeps
// it until a request names another.
TEST_F(AssetDocs, AHandlerAskedForByNameStaysWhileTheDocumentIsOpen) {
  Handler draw;
  draw.ID = "draw";
  draw.Kinds = {"texture"};
  draw.Extensions = {".png"};
  // Matching by source extension scores 8 in Resolve against 2 for the image handler's kind, so
  // "draw" would win for a .png if NamedOnly did not exclude it.
  draw.SourceExtensionsOnly = true;
  draw.NamedOnly = true;
  // 31 is binary 11111, one bit for each of the five names in Capabilities::Names.
  draw.Caps = Capabilities{31};
  std::vector<std::string> opened;
  draw.Open = [&](AssetDocument& d) -> errs::Status {
    opened.push_back(d.Path);
    return {};
  };
  ASSERT_TRUE(m_->Handlers().Register(draw));
  const AssetRequest plain{.Asset = assetOf('a'), .Path = "art/hero.png", .Kind = "texture"};
  EXPECT_EQ(m_->Handlers().Resolve("texture", "art/hero.png", "").ID, "image") << "never resolved";
  AssetRequest named = plain;
  named.Handler = "draw";
  auto [d, err] = m_->OpenAsset(named);
  ASSERT_NE(d, nullptr) << err.Text();
  EXPECT_EQ(d->Handler, "draw");
  EXPECT_TRUE(d->Caps.Has(CapEditSource));
  // The plain request names no handler, so the open document keeps "draw" and its Open hook runs a
  // second time.
  auto [again, err2] = m_->OpenAsset(plain);
  EXPECT_EQ(again, d);
  EXPECT_EQ(d->Handler, "draw");
  EXPECT_EQ(opened, (std::vector<std::string>{"art/hero.png", "art/hero.png"})) << "the plain open ran it too";
  // With the mark gone, the next request without a name resolves by kind again and lands on
  // "image".
  d->HandlerAsked = false;
  EXPECT_EQ(acquire(plain)->Handler, "image");
  // An unknown name is an error; it does not fall back to the read-only handler as Resolve does.
  named.Handler = "nothing";
  EXPECT_EQ(m_->AcquireAsset(named).error().Text(), "document handler \"nothing\" is not registered");
}

TEST_F(AssetDocs, SaveAndCloseFollowTheBinding) {
  AssetDocument* d = acquire({.Asset = assetOf('a'), .Path = "art/hero.png", .Kind = "texture"});
  bool dirty = false;
  std::vector<std::string> calls;
  // These callbacks hold references to locals of the test, so the document has to be closed before
  // the test body ends.
  d->Binding.Dirty = [&] { return dirty; };
  d->Binding.Save = [&]() -> errs::Status {
    calls.push_back("save");
    return {};
  };
  d->Binding.Discard = [&] { calls.push_back("discard"); };
  d->Binding.Close = [&] { calls.push_back("close"); };
  d->Binding.Recovery = [] { return errs::Result<std::string>("x"); };
  bool pending = true;
  d->Binding.PendingRecovery = [&] { return pending; };

  ASSERT_TRUE(m_->SaveAsset(d));
  EXPECT_TRUE(calls.empty());  // clean, not SaveUnchanged
  // With SaveUnchanged the Save callback runs even though Dirty still answers false.
  d->Binding.SaveUnchanged = true;
  ASSERT_TRUE(m_->SaveAsset(d));
  EXPECT_EQ(calls, std::vector<std::string>{"save"});
  EXPECT_FALSE(d->CanUndo());
  EXPECT_EQ(m_->SaveAsset(nullptr).error().Text(), "no asset document");

  dirty = true;
  EXPECT_EQ(d->Caption(), "hero.png \u2022");
  EXPECT_EQ(m_->CloseAsset(assetOf('a'), false).error().Text(), "asset has unsaved changes: art/hero.png");
  // With a pending recovery the copy stays.
  ASSERT_TRUE(m_->RecoveryStore().Write(m_->RecoveryStore().AssetFile(assetOf('a')), "x"));
  calls.clear();
  events_.clear();
  // The second argument gives up unsaved changes: Discard runs before Close, and the same call
  // with false was refused above.
  ASSERT_TRUE(m_->CloseAsset(assetOf('a'), true));
  EXPECT_EQ(calls, (std::vector<std::string>{"discard", "close"}));
  EXPECT_TRUE(fs::exists(m_->RecoveryStore().AssetFile(assetOf('a'))));
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].Kind, EventClosed);
  EXPECT_EQ(events_[0].Path, "art/hero.png");
  EXPECT_TRUE(m_->Scripts().empty());  // its metadata document closed with it
  EXPECT_EQ(m_->CloseAsset(assetOf('a'), true).error().Text(), "no such asset document");
}

TEST_F(AssetDocs, SaveAllWaitsButReportsRealFailuresFirst) {
  AssetDocument* d = acquire({.Asset = assetOf('a'), .Path = "art/hero.png", .Kind = "texture"});
  d->Binding.Dirty = [] { return true; };
  // A waiting save is reported as an error of its own kind, which SaveAll returns only while
  // nothing worse has happened.
  d->Binding.Save = []() -> errs::Status { return std::unexpected(ErrSaveWaiting()); };
  auto s = m_->SaveAll();
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error() == ErrSaveWaiting());
  AssetDocument* mat = acquire({.Asset = assetOf('c'), .Path = "mats/stone.vnmat", .Kind = "material"});
  // Typing makes the source dirty and ReadOnly makes its save fail. This asset was acquired after
  // the waiting one, so the result below depends on the kind of error and not on the order of
  // documents.
  mat->Source->Code->Type("x");
  mat->Source->ReadOnly = true;
  auto both = m_->SaveAll();
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().Msg(), "source document is read-only");
}

TEST_F(AssetDocs, TransientDocuments) {
  auto t = m_->NewTransientAsset(assetOf('7'), "art/new.vnart", "art", "art",
                                 Capabilities{uint8_t(CapView.Bits | CapEditSource.Bits)});
  ASSERT_TRUE(t);
  EXPECT_TRUE((*t)->Transient);
  EXPECT_EQ((*t)->Icon, "file.art");
  // The ID is taken, so another path does not help.
  EXPECT_EQ(m_->NewTransientAsset(assetOf('7'), "x", "art", "art", Capabilities{3}).error().Text(),
            "invalid or already open in-memory asset document");
  // The ID is fresh here, but CapView alone lacks the CapEditSource that the accepted call
  // carried.
  EXPECT_FALSE(m_->NewTransientAsset(assetOf('8'), "x", "art", "art", CapView));
  EXPECT_EQ(m_->AcquireAsset({.Asset = assetOf('7'), .Path = "art/new.vnart"}).error().Text(),
            "asset identity belongs to an open in-memory document");
}

TEST_F(AssetDocs, BinarySourceRefusesOutsideChanges) {
  AssetDocument* d = acquire({.Asset = assetOf('a'), .Path = "art/hero.png", .Kind = "texture"});
  // The limit of 8 bytes leaves room for the 7 of "PNGDATA" and is kept by the source for later
  // commits and checks.
  auto opened = m_->OpenBinarySource(d, 8);
  ASSERT_TRUE(opened) << opened.error().Text();
  auto& [src, bytes] = *opened;
  EXPECT_EQ(bytes, "PNGDATA");
  EXPECT_EQ(src.SHA256().size(), 64u);
  // Exactly the limit is written; one byte more is refused.
  ASSERT_TRUE(src.Commit("12345678"));
  EXPECT_EQ(slurp("art/hero.png"), "12345678");
  EXPECT_EQ(src.Commit("123456789").error().Text(), "binary source exceeds size limit");
  // The same bytes rewritten pass; other bytes fail and nothing is written.
  put("art/hero.png", "12345678");
  EXPECT_TRUE(src.Check());
  // Also 8 bytes long, so the size gives nothing away and only the content shows the change.
  put("art/hero.png", "changed!");
  EXPECT_EQ(src.Commit("abc").error().Text(), "source changed externally; resolve before saving: art/hero.png");
  EXPECT_EQ(slurp("art/hero.png"), "changed!");
  // At 20 bytes the file cannot be read within the limit, so the check fails on the size before
  // any comparison of content.
  put("art/hero.png", "grown past the limit");
  auto grown = src.Check();
  ASSERT_FALSE(grown);
  EXPECT_EQ(grown.error().Text(),
            "source changed or removed; resolve before saving: binary source exceeds size limit");
  EXPECT_EQ(m_->OpenBinarySource(d, 0).error().Text(), "invalid binary document source");
  events_.clear();
  src.NotifySaved();
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].Kind, EventSourceSaved);
}

}  // namespace
}  // namespace vorn::editor::core::document
