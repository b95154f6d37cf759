// The pixel-art panel's value dialogs: a question with text fields whose answer acts only
// while the drawing, the cel and the selection are those it was asked about, and the
// move and scale dialog built on it.
#include <charconv>

#include "vorn/art/batch.hpp"
#include "vorn/art/session.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/art_state.hpp"

namespace vorn::modules::render2d::editor {

namespace ctxns = vorn::editor::core::context;

// Accepts one integer with optional surrounding white space and a single leading plus: " 32 "
// gives 32 and "+5" gives 5, while "++5", "8px" and empty text are invalid. Limits that depend on
// the use are left to the caller.
errs::Result<int64_t> artParseInteger(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
    text.remove_suffix(1);
  std::string_view digits = text;
  // std::from_chars reads a minus sign but not a plus, so the plus is removed by hand.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec == std::errc::result_out_of_range)
    return std::unexpected(errs::Plain("value out of range: " + std::string(text)));
  // The end test rejects trailing text: for "8px" the parser stops successfully after the 8, short
  // of the end.
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty() || digits.front() == '+')
    return std::unexpected(errs::Plain("invalid integer: " + std::string(text)));
  return v;
}

// Asks now and acts later: submit runs only if the captured state still holds, and it always
// receives as many answers as there were labels, so it may index them without a check.
void artPanel::askArtValues(std::string title, std::vector<std::string> labels, std::vector<std::string> values,
                            std::function<errs::Status(const std::vector<std::string>&)> submit) {
  if (!model || model->Closed() || ctx == nullptr) return;
  // What the answer must find unchanged. Everything that can go away is held weakly and
  // compared by identity that outlives it, so a freed object never passes for the one
  // asked about.
  struct capture {
    std::weak_ptr<artPanel> panel;
    std::weak_ptr<ArtModel> model;
    std::weak_ptr<art::Document> document;
    // Held as untyped addresses because they are only compared, never followed.
    const void* docs = nullptr;
    const void* pipeline = nullptr;
    AssetID asset;
    // An edit that raises the revision after the question was asked makes the answer stale.
    uint64_t revision = 0;
    art::ID layer, frame;
    std::string channel;
    std::weak_ptr<const art::Selection> selection;
    // Tells "nothing was selected" apart from "the selection has since been freed", which a weak
    // pointer alone cannot do.
    bool hadSelection = false;
  };
  const art::Session& s = *model->Session;
  // This is positional initialization, so the values must stay in the order of the struct's
  // fields.
  capture cap{weak_from_this(),
              model,
              s.Document,
              ctx->Docs,
              ctx->Pipeline,
              doc->Asset,
              s.Document->Revision(),
              s.Layer,
              s.Frame,
              s.Channel,
              s.Selection,
              s.Selection != nullptr};
  // Counted before labels is moved into the question.
  const size_t fields = labels.size();
  ctxns::Question q;
  q.Title = std::move(title);
  q.Fields = std::move(labels);
  q.Values = std::move(values);
  q.Buttons = {i18n::Tr("editor.art.apply", "Apply"), i18n::Tr("editor.art.cancel", "Cancel")};
  q.Submit = [cap, fields, submit = std::move(submit)](const std::vector<std::string>& answer) {
    auto p = cap.panel.lock();
    if (!p || answer.size() != fields) return;
    auto m = cap.model.lock();
    auto d = cap.document.lock();
    // Two pointers share an owner when neither orders before the other. This works for an expired
    // weak pointer too, and a new object at a reused address has a different owner.
    auto sameWeak = [](const auto& w, const auto& sp) { return !w.owner_before(sp) && !sp.owner_before(w); };
    bool fresh = m && d && p->ctx != nullptr && p->ctx->Docs == cap.docs && p->ctx->Pipeline == cap.pipeline &&
                 !m->Closed();
    if (fresh) {
      auto* open = p->ctx->Docs->AssetDoc(cap.asset);
      const art::Session& s = *m->Session;
      const bool sameSelection =
          cap.hadSelection ? (s.Selection != nullptr && sameWeak(cap.selection, s.Selection)) : s.Selection == nullptr;
      // The null test comes first because the later conditions dereference the document. An active
      // gesture also blocks the answer, so it cannot act in the middle of a stroke.
      fresh = open != nullptr && open->ID == p->docID && open == p->doc &&
              vorn::editor::core::artedit::FromBinding(*open) == m && s.Document == d &&
              d->Revision() == cap.revision && s.Layer == cap.layer && s.Frame == cap.frame && s.Channel == cap.channel &&
              sameSelection && !s.GestureActive();
    }
    if (!fresh) {
      p->report(errs::Plain(
          i18n::Tr("editor.art.action_stale", "The document or selection changed. Open the action again.")));
      return;
    }
    p->report(submit(answer));
    p->view->refresh = true;
  };
  ctx->Ask(std::move(q));
}

// One handler serves both dialogs: the two answers are X and Y for a move, or width and height for
// a scale.
void artPanel::askTransform(bool scale) {
  if (!model || model->Closed()) return;
  const art::Session& s = *model->Session;
  // The pending question does not keep the model alive; if the model is gone by then, the handler
  // reports it as closed.
  std::weak_ptr<ArtModel> weak = model;
  auto run = [weak, scale](const std::vector<std::string>& v) -> errs::Status {
    auto a = artParseInteger(v[0]);
    if (!a) return std::unexpected(a.error());
    auto b = artParseInteger(v[1]);
    if (!b) return std::unexpected(b.error());
    auto m = weak.lock();
    if (!m) return std::unexpected(art::ErrClosed());
    art::Operation op;
    if (scale) {
      op.Kind = "scale";
      op.Width = *a;
      op.Height = *b;
    } else {
      op.Kind = "move";
      // Both distances travel in one point, so answers of 3 and -2 give the single entry {3, -2}.
      op.Points = {{*a, *b}};
    }
    auto r = m->Execute(art::Background(), op);
    if (!r) return std::unexpected(r.error());
    return {};
  };
  if (!scale) {
    askArtValues(i18n::Tr("editor.art.move_pixels", "Move pixels…"), {"X", "Y"}, {"0", "0"}, run);
    return;
  }
  // The proposed size is that of the selection, or of the whole canvas when nothing is selected. A
  // selection 16 wide and 8 high offers "16" and "8".
  int64_t w = 0, h = 0;
  if (s.Selection) {
    w = s.Selection->Bounds().Dx();
    h = s.Selection->Bounds().Dy();
  } else {
    const art::Info info = s.Document->GetInfo();
    w = info.Canvas.Width;
    h = info.Canvas.Height;
  }
  askArtValues(i18n::Tr("editor.art.scale_pixels", "Scale pixels…"),
               {i18n::Tr("editor.art.width", "Width"), i18n::Tr("editor.art.height_pixels", "Height")},
               {std::to_string(w), std::to_string(h)}, run);
}

}  // namespace vorn::modules::render2d::editor
