// One code panel: its life and the parts it is made of, asking to close it, resynchronising
// after its document was replaced, its own selection in the shared text model, its note,
// the per-frame Draw with its popups, and the panel's public face.
#include <algorithm>
#include <cmath>

#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/panels/scripteditor/analysis.hpp"
#include "vorn/editor/panels/scripteditor/bars.hpp"
#include "vorn/editor/panels/scripteditor/complete.hpp"
#include "vorn/editor/panels/scripteditor/find.hpp"
#include "vorn/editor/panels/scripteditor/host.hpp"
#include "vorn/editor/panels/scripteditor/hover.hpp"
#include "vorn/editor/panels/scripteditor/input.hpp"
#include "vorn/editor/panels/scripteditor/internal.hpp"
#include "vorn/editor/panels/scripteditor/minimap.hpp"
#include "vorn/editor/panels/scripteditor/nav.hpp"
#include "vorn/editor/panels/scripteditor/structure.hpp"
#include "vorn/editor/panels/scripteditor/text.hpp"
#include "vorn/editor/panels/scripteditor/zen.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/script/workspace/workspace.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::panels::scripteditor {

namespace uic = vorn::ui::core;

// The parts receive *this while it is still being constructed, so their constructors should only
// keep the reference, as Navigation and Peek do, and not call into the panel.
Panel::impl::impl(Panel& s, Host::impl* h, docns::ScriptDocument* d)
    : self(s),
      host(h),
      doc(d),
      text_(std::make_unique<TextView>(*this)),
      input_(std::make_unique<Input>(*this)),
      analysis_(std::make_unique<Analysis>(*this)),
      minimap_(std::make_unique<Minimap>(*this)),
      completion_(std::make_unique<CompletionList>(*this)),
      hover_(std::make_unique<Hover>(*this)),
      findBar_(std::make_unique<FindBar>(*this)),
      nav_(std::make_unique<Navigation>(*this)),
      peek_(std::make_unique<Peek>(*this)),
      lenses_(std::make_unique<Lenses>(*this)),
      occurrences_(std::make_unique<Occurrences>(*this)),
      signature_(std::make_unique<Signature>(*this)),
      outline_(std::make_unique<Outline>(*this)),
      crumbs_(std::make_unique<Breadcrumbs>(*this)),
      ranges_(std::make_unique<SelectionRanges>(*this)),
      bars_(std::make_unique<Bars>(*this)) {
  // RetainView hands back the function that ends the hold on the document; the destructor calls it
  // once.
  releaseDoc = d->RetainView();
  // The id under which the text holds the keyboard focus, and the base from which the peek popup
  // derives its own.
  fid = uic::IDOf("code/" + d->Path);
}

Panel::impl::~impl() {
  minimap_.reset();  // its texture goes before the document's view
  if (releaseDoc) {
    // Moved out and cleared before the call, so the release can't run twice even if it leads back
    // here.
    auto r = std::move(releaseDoc);
    releaseDoc = nullptr;
    r();
  }
}

code::Doc* Panel::impl::Code() const { return doc != nullptr ? doc->Code.get() : nullptr; }
// A missing document counts as read-only, which also keeps Dirty from dereferencing it.
bool Panel::impl::ReadOnly() const { return doc == nullptr || doc->ReadOnly; }
bool Panel::impl::Dirty() const { return !ReadOnly() && doc->Dirty(); }
bool Panel::impl::InZen() const { return host != nullptr && host->zen().On() && host->zen().Shown() == ID(); }

// Built on first use and then kept, so clone and idx must be set before anyone asks for it. A
// second view with idx 2 gets "script:scripts/player.vns#2", the first one the same without "#2".
std::string Panel::impl::ID() const {
  if (pid.empty()) pid = "script:" + doc->Path + (clone ? "#" + std::to_string(idx) : std::string());
  return pid;
}

std::string Panel::impl::Title() const {
  std::string t = host->tabTitle(doc->Path);
  if (clone) t += " #" + std::to_string(idx);
  return t;
}

int64_t Panel::impl::CaretOffset() const {
  const code::Doc* c = Code();
  if (c == nullptr) return 0;
  // The shared model's selection may be another panel's, so the saved one is preferred while the
  // text is at the revision it was saved for. After an edit the model's caret is used until
  // saveSel runs again; a caret moved without an edit shows here only after saveSel.
  if (ownSet && ownRev == c->Rev()) return std::clamp<int64_t>(own.Head, 0, c->Len());
  return c->Sel.Head;
}

// Closing runs from the host's deferred queue and not inside a call into this panel. The lambdas
// hold a bare pointer, so each one that touches the panel first asks the host whether it still
// owns it.
void Panel::impl::RequestClose() {
  Host::impl* h = host;
  Panel::impl* p = this;
  h->defer([h, p] {
    if (!h->owns(p)) return;
    // Clones, read-only documents and saved ones close without a question.
    if (!p->clone && !p->ReadOnly() && p->doc->Dirty()) {
      ctxns::Question q;
      q.Title = i18n::Tr("editor.scripteditor.unsaved_script", "Unsaved script");
      q.Message = i18n::Tr("editor.scripteditor.path_has_unsaved_changes", "{path} has unsaved changes.",
                           {i18n::Str("path", p->doc->Path)});
      q.Buttons = {i18n::Tr("editor.scripteditor.save", "Save"), i18n::Tr("editor.scripteditor.discard", "Discard"),
                   i18n::Tr("editor.scripteditor.cancel", "Cancel")};
      // The argument is the index into Buttons: 0 saves, 1 discards, and anything else leaves the
      // panel open. A save or discard that fails also keeps it open and reports the error, so no
      // text is lost.
      q.Then = [h, p](int b) {
        if (!h->owns(p)) return;
        if (b == 0) {
          if (auto st = h->docs()->SaveScript(p->doc); !st) {
            h->notify(2, st.error().Text());
            return;
          }
        } else if (b == 1) {
          if (auto st = h->docs()->DiscardScript(p->doc); !st) {
            h->notify(2, st.error().Text());
            return;
          }
        } else {
          return;
        }
        h->defer([h, p] { h->close(p); });
      };
      // Without a notice service the question can't be asked, and the panel stays open with its
      // changes.
      if (h->d.Notices != nullptr) h->d.Notices->Ask(std::move(q));
      return;
    }
    h->close(p);
  });
}

// ---- resynchronising -------------------------------------------------------------------

void Panel::impl::resync() {
  // Each part drops what it derived from the replaced text. A completion answer still under way is
  // dropped as well, so it can't open a popup over the new content.
  analysis().Reset();
  text().Reset();
  crumbs().Reset();
  ranges().Reset();
  lenses().Reset();
  minimap().Reset();
  occurrences().Reset();
  hover().Reset();
  closePopups();
  conflict = false;
}

void Panel::impl::save() {
  if (auto st = host->docs()->SaveScript(doc); !st) {
    host->notify(2, st.error().Text());
    return;
  }
  // Reached only after a successful save; a failed one returns earlier and leaves autosave's
  // record of the document in place.
  host->autosaver().Forget(doc);
  host->notify(0, i18n::Tr("editor.scripteditor.saved_path", "Saved {path}", {i18n::Str("path", doc->Path)}));
}

void Panel::impl::setNote(std::string text, double t) {
  note = std::move(text);
  // Must be on the same clock as now, since drawPopups compares the two to let the note expire.
  noteAt = t;
}

// ---- own selection -----------------------------------------------------------------------

void Panel::impl::restoreSel() {
  code::Doc* c = Code();
  if (c == nullptr || !ownSet) return;
  code::Selection s = own;
  // Each end is carried through the edits made since it was saved: a selection from 10 to 15
  // becomes 13 to 18 after three bytes are inserted at the start. An end that can't be mapped
  // keeps its old offset, and the clamping below brings it inside the text.
  if (ownRev != c->Rev()) {
    if (auto [a, ok] = c->Map(ownRev, own.Anchor); ok) s.Anchor = a;
    if (auto [h, ok] = c->Map(ownRev, own.Head); ok) s.Head = h;
  }
  s.Anchor = std::clamp<int64_t>(s.Anchor, 0, c->Len());
  s.Head = std::clamp<int64_t>(s.Head, 0, c->Len());
  // Direct assignment: the text model's selection is the panel's, not a caret move that
  // would seal the undo group of the other panel's typing.
  c->Sel = s;
}

void Panel::impl::saveSel() {
  code::Doc* c = Code();
  if (c == nullptr) return;
  own = c->Sel;
  // Stored with the selection so that restoreSel knows which edits to map it through.
  ownRev = c->Rev();
  ownSet = true;
}

void Panel::impl::closePopups() {
  completion().Close();
  signature().Close();
  outline().Close();
  peek().Close();
}

// ---- the frame ----------------------------------------------------------------------------

void Panel::impl::Draw(services::Frame& frame, Rect r) {
  ui::core::Context& c = *frame.UI;
  if (Code() == nullptr) return;
  now = frame.Now;
  // Comes before anything that reads the caret, because another panel on the same document may
  // have left its own selection in the model. The guard below saves the result on every way out of
  // the frame.
  restoreSel();
  struct saveOnExit {
    Panel::impl* p;
    ~saveOnExit() { p->saveSel(); }
  } guard{this};
  analysis().Sync(now);
  // A press inside the panel last frame that nothing took the keyboard for (the frame's
  // end drops the focus of a widget the press missed) gives it back to the text.
  if (wantFocus || (keepFocus && c.Focus() == 0)) {
    c.SetFocus(fid);
    wantFocus = false;
  }
  // Remembered for the next frame: only a press inside the panel while the text had the keyboard
  // qualifies.
  keepFocus = c.Focus() == fid && c.MousePressed(0) && r.Contains(c.Mouse());
  focused = c.Focus() == fid;
  if (focused) host->active = this;
  const float row = c.Theme.RowHeight;
  // Runs down the panel as bars are stacked, and the text gets what remains. With a height of 600
  // and rows of 24, the file bar takes 24 and the breadcrumbs 22, leaving 554. Zen mode drops
  // those two but keeps the conflict and find bars.
  float y = r.Y;
  const bool zen = InZen();
  if (!zen) {
    bars().File(c, {r.X, y, r.W, row});
    y += row;
  }
  if (conflict) {
    bars().Conflict(c, {r.X, y, r.W, row + 4});
    y += row + 4;
  }
  if (findBar().Open()) y += findBar().Draw(c, {r.X, y, r.W, findBar().Height(row)});
  if (!zen) {
    crumbs().Draw(c, {r.X, y, r.W, row - 2});
    y += row - 2;
  }
  // Set before the text and the popups are drawn, since the peek popup places itself by it. The
  // height stops at zero when the bars need more room than the panel has.
  area = {r.X, y, r.W, std::max(0.0f, r.Y + r.H - y)};
  text().Draw(c, area.X, area.Y, area.W, area.H);
  drawPopups(c);
}

void Panel::impl::drawPopups(ui::core::Context& c) {
  if (completion().Open()) completion().Draw(c);
  signature().Draw(c);
  peek().Draw(c);
  outline().Draw(c);
  // The hover box; not over the completion list or the peek view.
  if (!completion().Open() && !peek().Open()) hover().Draw(c);
  if (!note.empty()) {
    // A note set at 10.0 is still drawn at 14.0 and cleared in the first frame after that.
    if (now - noteAt > 4)
      note.clear();
    else
      box(c, note, caret.X, caret.Y, c.Theme.Text);
  }
}

// ---- the face ------------------------------------------------------------------------------

Panel::Panel(Host* h, docns::ScriptDocument* d) : p_(std::make_unique<impl>(*this, &h->In(), d)) {}
// Defined here, where impl is a complete type, as the unique_ptr that holds it needs for deletion.
Panel::~Panel() = default;

void Panel::Draw(services::Frame& frame, Rect r) { p_->Draw(frame, r); }
std::string Panel::ID() const { return p_->ID(); }
std::string Panel::Title() const { return p_->Title(); }
bool Panel::Dirty() const { return p_->Dirty(); }
void Panel::RequestClose() { p_->RequestClose(); }
docns::ScriptDocument* Panel::Doc() const { return p_->doc; }
code::Doc* Panel::Code() const { return p_->Code(); }
bool Panel::ReadOnly() const { return p_->ReadOnly(); }
int64_t Panel::CaretOffset() const { return p_->CaretOffset(); }
// Refers to the analysis's live list, whose positions shift and whose entries can disappear when
// edits are mapped into it.
const std::vector<script::diag::Diagnostic>& Panel::Diagnostics() const { return p_->analysis().Diags(); }
bool Panel::Conflict() const { return p_->conflict; }
const compState& Panel::Completion() const { return p_->completion().State(); }
const std::string& Panel::Note() const { return p_->note; }
Rect Panel::Area() const { return p_->area; }
float Panel::LineH() const { return p_->lineH; }
float Panel::ScrollY() const { return p_->scrollY; }
float Panel::ScrollX() const { return p_->scrollX; }
// Stores the values as given; no range check happens here.
void Panel::SetScroll(float x, float y) {
  p_->scrollX = x;
  p_->scrollY = y;
}
bool Panel::InZen() const { return p_->InZen(); }
uint64_t Panel::FocusID() const { return p_->fid; }
// True as soon as any snapshot exists, even if the text has been edited since.
bool Panel::Analysed() const { return p_->analysis().Snapshot() != nullptr; }
// Needed after moving the caret through Code() from outside a frame; otherwise the next Draw
// restores the older saved selection over it.
void Panel::saveSel() { p_->saveSel(); }

}  // namespace vorn::editor::panels::scripteditor
