/*
 * Drives a pixel drawing through its binding to the editor's asset document and checks what
 * reaches the undo state, the dirty flag and the file on disk. Most tests follow one path: put
 * archive bytes into the project, acquire the asset from the manager, bind it, edit, then compare.
 * Handlers have to be registered on a manager before an asset is acquired, and the asset has to be
 * acquired before it is bound. The recovery tests build a second manager over the same project
 * files to play the part of an editor started again.
 */
#include "vorn/editor/core/artedit/artedit.hpp"

#include <gtest/gtest.h>

#include "vorn/art/batch.hpp"
#include "vorn/art/session.hpp"
#include "vorn/editor/core/document/project_fixture_test.hpp"
#include "vorn/editor/core/history/history.hpp"

namespace vorn::editor::core::artedit {
namespace {

namespace document = vorn::editor::core::document;
using vorn::core::ids::AssetID;

// Repeats one character 32 times, so the same letter names the same asset on different managers.
// The parse result is dereferenced unchecked, so the letter must be one that ParseAssetID accepts.
AssetID artAssetID(char c) { return *vorn::core::ids::ParseAssetID(std::string(32, c)); }

// Encodes a fresh drawing as file contents. Tests pass another size, such as 2 by 2, when they
// need a valid archive whose bytes differ from the default 4 by 4 one.
std::string artFileBytes(int64_t w = 4, int64_t h = 4) {
  auto d = art::New(w, h, "rgba", {});
  auto b = (*d)->Encode();
  return std::string(b->begin(), b->end());
}

// A stroke of one point with an opaque red brush of size 1, so a test can find it again as R = 255
// at exactly that pixel. Layer and Frame stay unset here.
art::Operation artStroke(int64_t x, int64_t y) {
  art::Operation op;
  op.Kind = "stroke";
  op.Points = {{x, y}};
  op.Brush.Paint.Color = {255, 0, 0, 255};
  op.Brush.Size = 1;
  return op;
}

// The drawing handler as the pixel-art panel registers it, on a manager.
document::Handler artHandler() {
  document::Handler h;
  h.ID = "render2d.art";
  h.Kinds = {"texture"};
  h.Extensions = {".vnart"};
  h.SourceExtensionsOnly = true;
  h.Caps = {31};
  return h;
}

class ArtBinding : public docs_fixture::Project {
 protected:
  void SetUp() override {
    Project::SetUp();
    m_ = make();
    const document::Handler h = artHandler();
    ASSERT_TRUE(m_->Handlers().Register(h));
    // The second handler takes the same archive format under another extension but has only the
    // view capability. A .vnro file therefore decodes like a .vnart one, yet its binding refuses
    // edits.
    document::Handler ro = h;
    ro.ID = "readonly";
    ro.Extensions = {".vnro"};
    ro.Kinds = {};
    ro.Caps = document::CapView;
    ASSERT_TRUE(m_->Handlers().Register(ro));
  }
  // The kind is left empty for .vnro because its handler lists no kinds. A failed acquire is
  // recorded without ending the test, and the caller then gets null.
  document::AssetDocument* acquire(const std::string& path, char id) {
    auto d = m_->AcquireAsset({.Asset = artAssetID(id), .Path = path, .Kind = path.ends_with(".vnro") ? "" : "texture"});
    EXPECT_TRUE(d) << d.error().Text();
    return d ? *d : nullptr;
  }
  // The file in which the manager looks for the recovery of an asset. The name depends on the
  // identity alone, so a test can plant a recovery there by hand.
  std::string recoveryPath(char id) { return ".vorn/recovery/asset-" + artAssetID(id).String() + ".recovery"; }
  std::unique_ptr<document::Manager> m_;
};

TEST_F(ArtBinding, BindsOnceEditsSavesAndCloses) {
  put("assets/a.vnart", artFileBytes());
  auto* a = acquire("assets/a.vnart", 'a');
  auto d = Bind(m_.get(), a);
  ASSERT_TRUE(d) << d.error().Text();
  EXPECT_EQ(Bind(m_.get(), a)->get(), d->get());  // the bound document again
  EXPECT_EQ(FromBinding(*a).get(), d->get());
  EXPECT_FALSE(a->Dirty());
  ASSERT_TRUE((*d)->Execute(art::Background(), artStroke(1, 2)));
  EXPECT_TRUE(a->Dirty());
  EXPECT_TRUE(a->CanUndo());
  ASSERT_TRUE(m_->SaveAsset(a));
  EXPECT_FALSE(a->Dirty());
  const std::string saved = slurp("assets/a.vnart");
  // Decodes the bytes on disk rather than asking the open document, so the check covers what the
  // save really wrote.
  auto back = art::Decode(std::span(reinterpret_cast<const uint8_t*>(saved.data()), saved.size()), {});
  ASSERT_TRUE(back);
  EXPECT_EQ((*back)->Pixel((*back)->GetInfo().Cels.front().Id, 1, 2)->R, 255);
  // Undo after the save reaches the stroke again and makes the drawing differ.
  ASSERT_TRUE(a->Binding.Undo());
  EXPECT_TRUE(a->Dirty());

  // A file changed by another program is not overwritten.
  put("assets/a.vnart", artFileBytes(2, 2));
  auto st = (*d)->Save();
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Text().find("source changed externally"), std::string::npos);

  (*d)->Close();
  (*d)->Close();
  // The repeated Close above must do no harm. The closed object stays usable through the test's
  // pointer, but edits and the copy action come back with an error.
  EXPECT_EQ((*d)->Execute(art::Background(), artStroke(0, 0)).error().Text(), "art: document is closed");
  EXPECT_EQ(a->Binding.Actions[document::EditCopy]().error().Text(), "art: document is closed");
  // An open document counts its preview revisions from 1, so 0 marks one that has nothing to show.
  EXPECT_EQ((*d)->PreviewRevision(), 0u);
  auto again = Bind(m_.get(), a);  // a closed binding is replaced
  ASSERT_TRUE(again);
  EXPECT_NE(again->get(), d->get());
}

TEST_F(ArtBinding, RefusalsOfBinding) {
  EXPECT_EQ(Bind(nullptr, nullptr).error().Text(), "art: document manager and asset are required");
  put("assets/bad.vnart", "not an archive");
  // Acquiring a damaged file works; the decoding error first shows when the drawing is bound.
  EXPECT_FALSE(Bind(m_.get(), acquire("assets/bad.vnart", 'b')));
  put("assets/r.vnro", artFileBytes());
  auto ro = Bind(m_.get(), acquire("assets/r.vnro", 'd'));
  ASSERT_TRUE(ro);
  EXPECT_EQ((*ro)->Execute(art::Background(), artStroke(0, 0)).error().Text(), "art: source is read-only");
  EXPECT_TRUE((*ro)->Asset->Binding.Actions[document::EditSelectAll]());  // reading actions still work

  auto pixels = *art::New(2, 2, "rgba", {});
  // This asset is backed by a file and was already bound above, unlike the new transient asset
  // that the draft test hands to BindNew.
  auto* plain = acquire("assets/r.vnro", 'd');
  EXPECT_EQ(BindNew(m_.get(), plain, pixels, "key", [] { return errs::Status{}; }).error().Text(),
            "art: invalid new document binding");
  // BindNew takes over the drawing even when it refuses, so a caller cannot go on using the
  // drawing after an error.
  EXPECT_FALSE(pixels->TakeSnapshot());  // closed by the refusal
}

TEST_F(ArtBinding, PendingRecoveryBlocksEditsUntilRestored) {
  put("assets/a.vnart", artFileBytes());
  {
    auto* a = acquire("assets/a.vnart", 'a');
    auto d = Bind(m_.get(), a);
    ASSERT_TRUE((*d)->Execute(art::Background(), artStroke(3, 3)));
    // The value is the number of recoveries written: one, for the single edited drawing. The file
    // itself was never saved and still lacks the stroke.
    ASSERT_EQ(m_->WriteRecovery().Value, 1);  // then the editor stops without closing
  }
  auto m2 = make();
  ASSERT_TRUE(m2->Handlers().Register(artHandler()));
  // The same identity as before the restart is what leads the new manager to the recovery left
  // behind.
  auto* a = *m2->AcquireAsset({.Asset = artAssetID('a'), .Path = "assets/a.vnart", .Kind = "texture"});
  auto d = Bind(m2.get(), a);
  ASSERT_TRUE(d) << d.error().Text();
  ASSERT_TRUE((*d)->PendingRecovery);
  const std::string pending = "Recover or discard the previous recovery before editing this drawing.";
  // Until the user decides, edits, undo, saving and making a new recovery are all refused with the
  // same text. The recovery path is fixed per asset, so a new recovery would compete with the one
  // still waiting.
  EXPECT_EQ((*d)->Execute(art::Background(), artStroke(0, 0)).error().Text(), pending);
  EXPECT_EQ((*d)->SessionUndo().error().Text(), pending);
  EXPECT_EQ((*d)->Save().error().Text(), pending);
  EXPECT_EQ((*d)->Recovery().error().Text(), pending);
  // Selecting and copying leave the pixels alone, so they stay available while the recovery waits.
  EXPECT_TRUE(a->Binding.Actions[document::EditSelectAll]());
  EXPECT_TRUE(a->Binding.Actions[document::EditCopy]());

  ASSERT_TRUE((*d)->Recover());
  EXPECT_FALSE((*d)->PendingRecovery);
  // The recovered drawing differs from its file, so it is dirty, yet the history starts empty:
  // undo cannot step back to the state before the recovery.
  EXPECT_TRUE(a->Dirty());
  EXPECT_FALSE((*d)->History->CanUndo());
  const auto cel = (*d)->Session->Document->GetInfo().Cels.front().Id;
  EXPECT_EQ((*d)->Session->Document->Pixel(cel, 3, 3)->R, 255);
  ASSERT_TRUE((*d)->Save());
  // A successful save puts the recovered stroke into the file, and the recovery is removed with
  // it.
  EXPECT_FALSE(*m2->HasAssetRecovery(artAssetID('a')));
}

TEST_F(ArtBinding, RecoveryOfAChangedFileConflicts) {
  put("assets/a.vnart", artFileBytes());
  auto* a = acquire("assets/a.vnart", 'a');
  auto d = Bind(m_.get(), a);
  ASSERT_TRUE((*d)->Execute(art::Background(), artStroke(3, 3)));
  auto copy = (*d)->Recovery();
  ASSERT_TRUE(copy);
  // The recovery is planted by hand and the source is then replaced with a 3 by 3 drawing, so the
  // recovery was made from a 4 by 4 file that no longer exists.
  put(recoveryPath('a'), *copy);
  put("assets/a.vnart", artFileBytes(3, 3));
  (*d)->Close();
  auto m2 = make();
  ASSERT_TRUE(m2->Handlers().Register(artHandler()));
  auto* b = *m2->AcquireAsset({.Asset = artAssetID('a'), .Path = "assets/a.vnart", .Kind = "texture"});
  auto d2 = Bind(m2.get(), b);
  ASSERT_TRUE(d2);
  // Binding succeeds in spite of the conflict, which is only reported when the user tries to
  // recover. The failed attempt leaves the recovery pending, so discarding it is still possible,
  // and that opens the drawing for edits.
  EXPECT_EQ((*d2)->Recover().error().Text(), "art: recovery conflicts with source on disk");
  EXPECT_TRUE((*d2)->PendingRecovery);
  ASSERT_TRUE((*d2)->DiscardRecovery());
  EXPECT_FALSE((*d2)->PendingRecovery);
  EXPECT_TRUE((*d2)->Execute(art::Background(), artStroke(0, 0)));
}

TEST_F(ArtBinding, DraftMovesOntoItsSavedFile) {
  int checks = 0;
  // A transient asset has a path and an identity, but the test puts no file at that path.
  auto tr = m_->NewTransientAsset(artAssetID('e'), "assets/untitled.vnart", "render2d.art", "texture", {31});
  ASSERT_TRUE(tr) << tr.error().Text();
  auto d = BindNew(m_.get(), *tr, *art::New(4, 4, "rgba", {}), "draft-key", [&] {
    ++checks;
    return errs::Status{};
  });
  ASSERT_TRUE(d) << d.error().Text();
  EXPECT_TRUE((*d)->Draft);
  EXPECT_FALSE((*tr)->Binding.PreviewRevision);  // drafts have no preview hooks
  ASSERT_TRUE((*d)->Execute(art::Background(), artStroke(1, 1)));
  // The path of a draft is only a suggestion, so a plain save is refused. The drawing gets a real
  // file through RebindSaved below.
  EXPECT_EQ((*d)->Save().error().Text(), "art: an imported image needs an explicit destination before saving");

  // The snapshot fixes the state that the destination file must contain when the drawing is moved
  // onto it.
  auto snap = (*d)->Session->Document->TakeSnapshot();
  auto bytes = snap->Encode();
  put("assets/saved.vnart", "other bytes");
  auto* dest = acquire("assets/saved.vnart", 'f');
  // The destination holds other bytes than the snapshot, so the move is refused before anything
  // changes: the document is still a draft on its transient asset.
  EXPECT_EQ((*d)->RebindSaved(dest, *snap).error().Text(),
            "art: the new source changed before the drawing was transferred");
  EXPECT_TRUE((*d)->Draft);
  EXPECT_EQ((*d)->Asset, *tr);

  put("assets/saved.vnart", std::string(bytes->begin(), bytes->end()));
  ASSERT_TRUE((*d)->RebindSaved(dest, *snap));
  EXPECT_FALSE((*d)->Draft);
  // The transient asset lets go of the drawing, so only the destination is bound to it from here
  // on.
  EXPECT_EQ((*tr)->Binding.Model, nullptr);
  EXPECT_EQ(FromBinding(*dest).get(), d->get());
  EXPECT_TRUE(dest->Binding.PreviewRevision);
  EXPECT_FALSE(dest->Dirty());
  // The history moves along with the drawing. The file contains the stroke, so undoing it makes
  // the clean document dirty.
  ASSERT_TRUE((*d)->SessionUndo());  // the stroke made in the draft
  EXPECT_TRUE(dest->Dirty());
  ASSERT_TRUE((*d)->Save());
}

TEST_F(ArtBinding, ProposalsNeedTheirRevision) {
  put("assets/a.vnart", artFileBytes());
  auto d = *Bind(m_.get(), acquire("assets/a.vnart", 'a'));
  const uint64_t rev = d->Session->Document->Revision();
  // Fills in the layer and frame that artStroke leaves unset, taking them from the session's
  // current ones.
  auto at = [&](art::Operation op) {
    op.Layer = d->Session->Layer;
    op.Frame = d->Session->Frame;
    return op;
  };
  auto p = d->Propose(art::Background(), rev, "agent", {at(artStroke(0, 0))});
  ASSERT_TRUE(p) << p.error().Text();
  EXPECT_GT(p->Bytes(), 0);
  ASSERT_TRUE(d->Execute(art::Background(), artStroke(1, 1)));
  // The proposal was made for the revision before this stroke. It is refused although the two
  // strokes touch different pixels, (0, 0) and (1, 1).
  EXPECT_EQ(d->Accept(*p).error().Text(), "art: document revision changed");

  auto empty = d->Propose(art::Background(), d->Session->Document->Revision(), "none", {});
  // Propose may either refuse an empty list or return a proposal. If it returns one, accepting it
  // must not add a history step.
  if (empty) {
    const int64_t before = d->History->Cursor();
    ASSERT_TRUE(d->Accept(*empty));
    EXPECT_EQ(d->History->Cursor(), before);
  }
  auto fresh = d->Propose(art::Background(), d->Session->Document->Revision(), "agent", {at(artStroke(2, 2))});
  ASSERT_TRUE(d->Accept(*fresh));
  // The two steps are the direct stroke at (1, 1) and the accepted one at (2, 2). The stale and
  // the empty proposal added none.
  EXPECT_EQ(d->History->Cursor(), 2);
}

TEST_F(ArtBinding, PreviewRevisionMovesWithTheDrawing) {
  put("assets/a.vnart", artFileBytes());
  auto* a = acquire("assets/a.vnart", 'a');
  auto d = *Bind(m_.get(), a);
  EXPECT_EQ(d->PreviewRevision(), 1u);
  // Asking again does not advance the number; only a change to the drawing does, from 1 to 2
  // below.
  EXPECT_EQ(d->PreviewRevision(), 1u);
  EXPECT_FALSE(d->PreviewCurrent(0));
  EXPECT_TRUE(d->PreviewCurrent(1));
  ASSERT_TRUE(d->Execute(art::Background(), artStroke(0, 0)));
  EXPECT_EQ(d->PreviewRevision(), 2u);
  auto snap = d->PreviewSnapshot();
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->Revision, 2u);
  EXPECT_TRUE(art::Decode(std::span(reinterpret_cast<const uint8_t*>(snap->Bytes.data()), snap->Bytes.size()), {}));
}

TEST_F(ArtBinding, UndoDuringAGestureCancelsIt) {
  put("assets/a.vnart", artFileBytes());
  auto* a = acquire("assets/a.vnart", 'a');
  auto d = *Bind(m_.get(), a);
  art::Brush b;
  b.Size = 1;
  b.Paint.Color = {0, 255, 0, 255};
  ASSERT_TRUE(d->Session->BeginGesture("pencil", {0, 0}, false, b));
  EXPECT_TRUE(a->CanUndo());  // undo cancels the gesture
  // A save in the middle of a gesture is refused, so a half-drawn stroke cannot reach the file.
  EXPECT_EQ(d->Save().error().Text(), "art: finish or cancel the current gesture before saving");
  ASSERT_TRUE(d->SessionUndo());
  EXPECT_FALSE(d->Gesture());
  // The cancelled gesture was never committed, so the drawing still equals its file.
  EXPECT_FALSE(a->Dirty());
}

}  // namespace
}  // namespace vorn::editor::core::artedit
