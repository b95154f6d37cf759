// The panel's field-row methods: each hands the panel's services and edit step to the
// rows for the call and takes back what the rows found (the hovered field, the field
// whose menu opened, the asset boxes of the frame).

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "vorn/editor/core/clipboard/clipboard.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/panels/inspector/cardmenus.hpp"
#include "vorn/editor/panels/inspector/context.hpp"
#include "vorn/editor/panels/inspector/prefabcard.hpp"
#include "vorn/editor/panels/inspector/rows.hpp"
#include "vorn/platform/clip/clip.hpp"

namespace vorn::editor::panels::inspector {

namespace {

// The editor's clipboard as the platform's clipboard reader.
class rowsClipReader final : public platform::clip::Reader {
 public:
  // The clipboard is borrowed, so it must outlive this reader.
  explicit rowsClipReader(services::DataClipboard* c) : c_(c) {}
  std::optional<platform::Bytes> Data(std::string_view mime) override {
    // The clipboard's own flag decides, not the length: an empty payload with ok set still comes
    // back as bytes, and nullopt means that nothing was found for this type.
    auto [bytes, ok] = c_->Data(mime);
    if (!ok) return std::nullopt;
    return bytes;
  }
  std::string Text() override { return c_->Text(); }

 private:
  services::DataClipboard* c_;
};

// Lends the panel's hover and menu state to the rows for one call and takes it back after it.
struct rowsLoan {
  Panel& p;
  RowState& r;
  // d.Clip points into this optional, so that pointer holds only as long as the loan lives.
  std::optional<rowsClipReader> reader;

  // Everything is copied in before the rows run. Don't open a second loan while one is alive: both
  // share one RowState, and clearing the boxes here would drop those gathered so far.
  rowsLoan(Panel& panel, RowState& rows) : p(panel), r(rows) {
    r.boxes.clear();
    r.hover = {p.hoverField.t, p.hoverField.f, p.hoverField.ok};
    r.menu = {p.Menus().Field().t, p.Menus().Field().f, p.Menus().Field().ok};
    r.rightUsed = p.rightUsed;
    fill();
  }
  // Runs when the forwarding method returns, after its result has been built, so the rows' answer
  // and the state written back belong to the same call.
  ~rowsLoan() {
    // Boxes are appended, so those from earlier calls stay in the panel's list. The field is moved
    // out of each box, which is why r.boxes is cleared right after.
    for (auto& b : r.boxes) p.assetBoxes.push_back({std::move(b.field), b.box});
    r.boxes.clear();
    p.hoverField = {r.hover.t, r.hover.f, r.hover.ok};
    p.Menus().Field() = {r.menu.t, r.menu.f, r.menu.ok};
    p.rightUsed = r.rightUsed;
  }

  // Fills the services afresh on each call, since the RowState outlives the call and the panel's
  // frame, nodes and services may have changed in between.
  void fill() {
    RowDeps& d = r.d;
    const Deps& pd = p.d;
    d.UI = p.f.UI;
    d.DnD = p.f.DnD;
    d.Now = p.f.Now;
    d.Nodes = p.nodes;
    // Each pointer is tested before the next is followed; with no document manager the rows count
    // as not playing.
    d.Playing = pd.Docs != nullptr && pd.Docs->Documents() != nullptr && pd.Docs->Documents()->PlayDoc() != nullptr;
    d.Schema = pd.Schema;
    d.Reg = p.reg.get();
    d.Sections = pd.Sections;
    d.Notices = pd.Notices;
    d.Nav = pd.Nav;
    d.Selection = pd.Selection;
    d.Pipeline = pd.Pipeline;
    d.Thumbs = pd.Thumbs;
    d.Assets = pd.Assets;
    d.ProjectRoot = pd.ProjectRoot;
    // Both the service and the clipboard it holds may be null; in either case the rows get no
    // reader.
    if (pd.Clip != nullptr && pd.Clip->Clip) {
      reader.emplace(pd.Clip->Clip.get());
      d.Clip = &*reader;
    } else {
      d.Clip = nullptr;
    }
    d.Audition = pd.Audition;
    d.Driven = pd.Driven;
    // The callbacks capture the panel pointer and not the loan, which is gone once the call ends
    // while the callbacks stay in RowState.
    Panel* panel = &p;
    d.DataFits = [panel](std::string_view kind, RowAssetID a) { return panel->dataFits(kind, a); };
    d.Apply = [panel](bool changed, bool began, bool ended, std::string_view label, const RowEditFn& edit) {
      panel->apply(changed, began, ended, label, edit);
    };
    d.Editing = [panel](ui::core::Context& c, RowID id) { return panel->editing(c, id); };
    d.LabelOf = [panel](const schema::TypeDescriptor* t, const schema::FieldDescriptor& f) {
      return panel->labelOf(t, f);
    };
    d.MixedTip = [panel](RowDoc* doc, uint64_t t, uint64_t f, std::string_view tip) {
      return panel->mixedTip(doc, t, f, tip);
    };
    d.TriCheck = [panel](ui::core::Context& c, RowID id, int state, float x, float y, float w, float h) {
      return panel->triCheck(c, id, state, x, y, w, h);
    };
    d.GotoScript = [panel](std::string_view t, std::string_view m) { panel->Menus().GotoScript(t, m); };
    d.Overridden = [panel](const schema::TypeDescriptor& t, const schema::FieldDescriptor& f) {
      return panel->Prefab().Overridden(t, f);
    };
    d.Report = [panel](rowerrs::Error e) { panel->report(e); };
    // Cleared first, as the optional callbacks below are too: otherwise one from an earlier call
    // would stay set after its service went away.
    d.DocOf = nullptr;
    if (pd.Docs != nullptr)
      d.DocOf = [docs = pd.Docs](uint32_t id) -> RowDoc* {
        auto* m = docs->Documents();
        return m != nullptr ? m->Get(id) : nullptr;
      };
    d.FieldMenuID = p.Menus().FieldMenuID();
    d.AgentGlow = nullptr;
    d.AgentEdits = nullptr;
    if (Presence* pr = pd.Presence) {
      // The brighter of the node's light and the field's light wins: 0.2 and 0.7 give 0.7.
      d.AgentGlow = [pr](std::string_view path, RowNodeID n, std::string_view type, std::string_view field,
                         double now) { return std::max(pr->NodeLight(path, n, type, now), pr->FieldLight(path, n, type, field, now)); };
      d.AgentEdits = [pr](std::string_view path, RowNodeID n, std::string_view type, std::string_view field) {
        return pr->Editing(path, n, type, field) || pr->Editing(path, n, type, "");
      };
    }
    d.Defer = nullptr;
    if (pd.Defer) {
      auto defer = pd.Defer;
      d.Defer = [defer](std::string_view path, RowNodeID n, std::string_view type, std::string_view field,
                        std::function<void()> fn) {
        // The views are copied into owned strings, because the text behind them may be gone by the
        // time the deferred work runs.
        defer(Spot{std::string(path), n, std::string(type), std::string(field)}, std::move(fn));
      };
    }
  }
};

// Made on first use and then kept, so what the rows remember between frames, such as a picker's
// query, survives from call to call.
RowState& rowsOf(Panel& p) {
  if (!p.rows) p.rows = std::make_unique<RowState>();
  return *p.rows;
}

}  // namespace

void Panel::fields(SceneDocument* doc, const schema::TypeDescriptor& type) {
  // The loan has to be a named local: a temporary would hand the state back before the rows had
  // run.
  rowsLoan loan(*this, rowsOf(*this));
  loan.r.fields(doc, type);
}

void Panel::fieldIn(SceneDocument* doc, const schema::TypeDescriptor& type, const schema::FieldDescriptor& field,
                    const std::pair<Rect, Rect>* rects) {
  rowsLoan loan(*this, rowsOf(*this));
  loan.r.fieldIn(doc, type, field, rects);
}

Edit Panel::value(SceneDocument* doc, const schema::FieldDescriptor& field, schema::Value& v, bool mixed,
                  std::string_view label, std::string_view tooltip, bool readOnly) {
  rowsLoan loan(*this, rowsOf(*this));
  return loan.r.value(doc, field, v, mixed, label, tooltip, readOnly);
}

std::string Panel::summary(SceneDocument* doc, const schema::FieldDescriptor& field, const schema::Value& v) {
  rowsLoan loan(*this, rowsOf(*this));
  // The false says that the value is not mixed, so the text describes v itself and not the dash
  // for differing nodes.
  return loan.r.summary(doc, field, false, v);
}

bool Panel::copyTexture(SceneDocument* doc, const schema::TypeDescriptor& type, const schema::FieldDescriptor& field) {
  rowsLoan loan(*this, rowsOf(*this));
  return loan.r.copyTexture(doc, type, field);
}

// The first of the pair tells whether the paste was handled here; when it is false the caller goes
// on with its own paste, and the status matters only when it is true.
std::pair<bool, errs::Status> Panel::pasteAsset(SceneDocument* doc, const schema::TypeDescriptor& type,
                                                const schema::FieldDescriptor& field) {
  rowsLoan loan(*this, rowsOf(*this));
  return loan.r.pasteAsset(doc, type, field);
}

errs::Status Panel::pasteImage(SceneDocument* doc, const schema::TypeDescriptor& type,
                               const schema::FieldDescriptor& field) {
  rowsLoan loan(*this, rowsOf(*this));
  return loan.r.pasteImage(doc, type, field);
}

}  // namespace vorn::editor::panels::inspector
