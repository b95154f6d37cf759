/*
 * Decides what happens when an asset document is opened, by turning a static table of formats into
 * handlers and registering them with the extension registry. Each handler's callback comes back
 * into one DocumentHandlers object, which attaches a scene, a text source or a data binding to the
 * document and then brings up a view for it. Data records, and tables that cannot use their own
 * panel, end in the registry's generic document panel, while scenes, scripts and clips go to
 * workspace panels or the source editor. Register has to run before the fallback can be used,
 * because it fetches the panel opener that the fallback calls.
 */
#include "vorn/editor/shell/documents.hpp"

#include <vector>

#include "vorn/asset/builtin.hpp"

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/script/langsvc/langsvc.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::shell {

namespace docns = vorn::editor::core::document;
namespace ctxns = vorn::editor::core::context;

namespace {

// Worked out in bits, this is 17, the scene set below is 27 and the edit set is 19. Sources of the
// project therefore open without the edit capability, and scenes differ from the other editable
// formats only by the preview bit.
constexpr uint8_t kSourceCaps = docns::CapView.Bits | docns::CapRevealSource.Bits;
constexpr uint8_t kSceneCaps =
    docns::CapView.Bits | docns::CapEditSource.Bits | docns::CapPreview.Bits | docns::CapRevealSource.Bits;
constexpr uint8_t kEditCaps = docns::CapView.Bits | docns::CapEditSource.Bits | docns::CapRevealSource.Bits;

struct handlerRow {
  const char* id;
  const char* key;
  const char* name;
  const char* icon;
  const char* kind;
  std::vector<std::string> exts;
  uint8_t caps;
  bool text;
};

// The project's own sources: its native modules' C++ files, as the language service
// names them, and the project file.
std::vector<std::string> projectSourceExtensions() {
  std::vector<std::string> out(vorn::script::langsvc::NativeSourceExts.begin(), vorn::script::langsvc::NativeSourceExts.end());
  out.emplace_back(".vorn");
  return out;
}

// The built-in authoring formats, in registration order.
const std::vector<handlerRow>& handlerTable() {
  // Built on the first call and kept, so the reference handed out stays valid for the rest of the
  // run.
  static const std::vector<handlerRow> rows = {
      {"editor.authoring-source", "", "Project source", "file.script", "editor.source", projectSourceExtensions(), kSourceCaps,
       true},
      {"editor.scene", "editor.document.scene", "Scene", "file.scene", "scene", {".vnscene"}, kSceneCaps, false},
      {"editor.prefab", "editor.document.prefab", "Prefab", "file.prefab", "prefab", {".vnprefab"}, kSceneCaps, false},
      {"editor.script", "editor.document.script", "Script", "file.script", "script", {".vns"}, kEditCaps, true},
      {"editor.data", "editor.document.data", "Data", "file.data", "data", {".vndata"}, kEditCaps, false},
      {"editor.table", "editor.document.table", "Table", "file.table", "table", {".vntable"}, kEditCaps, false},
      {"editor.animation", "editor.document.animation", "Animation", "anim.key", "anim", {".vnanim"}, kEditCaps, false},
      {"editor.controller", "editor.document.controller", "Animation Controller", "anim.graph", "animctrl", {".vnctrl"},
       kEditCaps, false},
  };
  return rows;
}

}  // namespace

ctxns::Editor& DocumentHandlers::ed() const { return *d_.Ext->Editor(); }

// A null document counts as success and opens nothing. Otherwise Register must have run, since
// inspect_ is an empty std::function until then and calling one throws.
errs::Status DocumentHandlers::OpenFallback(docns::AssetDocument* d) {
  if (d == nullptr) return {};
  return inspect_(*d);
}

errs::Status DocumentHandlers::Register() {
  // ed() dereferences both pointers without a check, so this test has to come before its first use
  // below.
  if (d_.Ext == nullptr || d_.Ext->Editor() == nullptr || d_.Ext->Editor()->Docs == nullptr)
    return std::unexpected(errs::New("editor.panel", "document handlers need the editor and its document manager"));
  inspect_ = d_.Ext->DocumentInspector();
  // The editor keeps a plain pointer to this object, and the handlers below capture it too, so it
  // must outlive their use. The fallback stays set even if a later registration is refused.
  ed().Fallback = this;
  for (const auto& row : handlerTable()) {
    docns::Handler h;
    h.ID = row.id;
    h.Name = {row.key, row.name};
    h.Icon = row.icon;
    h.Kinds = {row.kind};
    h.Extensions = row.exts;
    h.Caps = docns::Capabilities{row.caps};
    h.TextSource = row.text;
    const std::string_view id = row.id;
    // The id picks the opener, and a row that matches no branch opens as text. That is how the
    // project source and script rows reach openSource, and a new row would do the same until it
    // gets a branch here.
    if (id == "editor.scene" || id == "editor.prefab")
      h.Open = [this](docns::AssetDocument& d) { return openScene(d); };
    else if (id == "editor.data")
      h.Open = [this](docns::AssetDocument& d) { return OpenData(d); };
    else if (id == "editor.table")
      h.Open = [this](docns::AssetDocument& d) { return OpenTable(d); };
    else if (id == "editor.animation" || id == "editor.controller")
      h.Open = [this, controller = id == "editor.controller"](docns::AssetDocument& d) {
        return openAnimation(d, controller);
      };
    else
      h.Open = [this](docns::AssetDocument& d) { return openSource(d); };
    if (auto st = d_.Ext->DocumentHandler(std::move(h)); !st) return st;
  }
  return {};
}

errs::Status DocumentHandlers::openScene(docns::AssetDocument& d) {
  auto s = ed().Docs->Open(d.Path);
  if (!s) return std::unexpected(s.error());
  d.Scene = *s;
  // The asset document takes over the scene document's id, so both are known by the same one.
  d.ID = (*s)->ID;
  if (d_.Workspace) d_.Workspace->Focus("scene");
  return {};
}

errs::Status DocumentHandlers::openSource(docns::AssetDocument& d) {
  // A source that is already attached is kept with its edits. It is attached before the editor
  // check below, so a failed open still leaves the text on the document and a retry goes straight
  // to Goto.
  if (d.Source == nullptr) {
    auto s = ed().Docs->OpenScript(d.Path);
    if (!s) return std::unexpected(s.error());
    d.Source = *s;
  }
  if (ed().Code == nullptr) return std::unexpected(errs::Plain("the source editor is unavailable"));
  ed().Code->Goto(ctxns::Location{.Path = d.Path, .Line = 1, .Col = 1, .Offset = -1});
  return {};
}

errs::Status DocumentHandlers::openAnimation(docns::AssetDocument& d, bool controller) {
  // The panels show the file as it is on disk: unsaved edits of its text stay in the text.
  if (d.Source == nullptr || !d.Source->Dirty()) {
    // The controller flag is tested first because Pick changes the panel's selection and must not
    // run for a controller. A panel that declines falls through to the source view.
    if (!controller && d_.Clips != nullptr && d_.Clips->Pick(d.Path)) {
      if (d_.Workspace) d_.Workspace->Show("animation");
      return {};
    }
    if (controller && d_.Controllers != nullptr && d_.Controllers->ShowsAsset(d.Path)) {
      if (d_.Workspace) d_.Workspace->Show("animator");
      return {};
    }
  }
  d.Note = controller ? i18n::Tr("editor.document.controller_source",
                                 "Source view. The Animator graph is available when this controller is bound to the "
                                 "selected node.")
                      : i18n::Tr("editor.document.animation_source",
                                 "Source view. The Timeline is available when this clip is bound to the selected node.");
  return openSource(d);
}

void DocumentHandlers::readOnly(docns::AssetDocument& d, const errs::Error& why) {
  // The complement is computed as int, hence the cast back to eight bits. Caps of 19 become 17, so
  // viewing and revealing remain.
  d.Caps.Bits &= uint8_t(~docns::CapEditSource.Bits);
  d.Note = why.Text();
}

void DocumentHandlers::bind(docns::AssetDocument& d, DataEditable* e, bool table) {
  // The data editing service binds the documents it opens itself (with their previews);
  // only a service that did not is bound here.
  if (d.Binding.Save) return;
  docns::AssetBinding b;
  // The callbacks hold the service's raw pointer, so they are good only while the service keeps
  // that copy. This is why discarding must also unbind.
  b.Dirty = [e] { return e->Dirty(); };
  b.Undo = [e] { return e->Undo(); };
  b.Redo = [e] { return e->Redo(); };
  DataDocuments* data = d_.Data;
  b.Save = [data, e, table] { return table ? data->SaveTable(e) : data->SaveDoc(e); };
  // Forgetting drops the cached copy, so the next opening reads the file, and unbinds the
  // document, whose binding would otherwise answer for a copy that is gone.
  b.Discard = [data, docs = ed().Docs, asset = d.Asset, table] {
    if (table)
      data->ForgetTable(asset);
    else
      data->ForgetDoc(asset);
    // The document is looked up by asset instead of being captured, so one that has been closed in
    // the meantime is simply not found.
    if (docns::AssetDocument* open = docs->AssetDoc(asset)) {
      // This function is part of that binding: it goes when this call returns.
      docns::AssetBinding gone = std::move(open->Binding);
      // A moved-from std::function has an unspecified value, so the explicit reset is what makes
      // the Save test in bind see an unbound document.
      open->Binding = {};
    }
  };
  d.Binding = std::move(b);
}

errs::Status DocumentHandlers::OpenData(docns::AssetDocument& d) {
  if (d_.Data == nullptr) {
    readOnly(d, errs::Plain("data records are read-only: the data editing service is not available"));
    return show(d, {});
  }
  auto got = d_.Data->Doc(d.Asset);
  if (!got)
    readOnly(d, got.error());
  else
    bind(d, *got, false);
  // The inspector is asked for even when the record failed to load. Without one, the empty draw
  // function selects the read-only information.
  return show(d, d_.Inspector ? d_.Inspector(d.Asset) : ext::DocumentDraw{});
}

errs::Status DocumentHandlers::OpenTable(docns::AssetDocument& d) {
  if (d_.Data == nullptr) {
    readOnly(d, errs::Plain("data tables are read-only: the data editing service is not available"));
    return show(d, {});
  }
  auto got = d_.Data->Table(d.Asset);
  if (!got) {
    readOnly(d, got.error());
    return show(d, {});
  }
  // Binding comes before the panel opens, so saving and undo work whichever panel ends up showing
  // the table.
  bind(d, *got, true);
  if (!d_.OpenTable) return show(d, {});
  // A refusal by the table panel becomes an error notice and the open still succeeds, because the
  // table itself is loaded and bound.
  if (auto st = d_.OpenTable(d.Asset); !st) ed().Notify(ctxns::LevelError, st.error().Text());
  return {};
}

errs::Status DocumentHandlers::show(docns::AssetDocument& d, ext::DocumentDraw content) {
  // The same opener as the registry's: the owner word now, one panel per document.
  return d_.Ext->DocumentView([content = std::move(content)](docns::AssetDocument&) { return content; })(d);
}

// The pipeline's entry wins over a built-in asset with the same id. The result tells the caller
// whether the area was handled, so a document error also returns true once its text is drawn.
bool DocumentHandlers::AssetView(AssetID asset) {
  ctxns::Editor& e = ed();
  if (e.Pipeline == nullptr) return false;
  std::string kind;
  if (auto [entry, ok] = e.Pipeline->Entry(asset); ok)
    kind = entry.Kind;
  else if (auto b = vorn::asset::LookupBuiltin(asset))
    kind = b->Kind;
  else
    return false;
  if (auto it = e.AssetViews.find(kind); it != e.AssetViews.end() && it->second) {
    it->second(e, asset);
    return true;
  }
  // Tested after the registered views, so a view registered for the data kind would still take
  // precedence.
  if (kind == "data") return false;
  auto d = e.DocumentForAsset(asset);
  if (!d) {
    if (e.UI != nullptr) vorn::ui::widgets::LabelWrapped(*e.UI, d.error().Text(), true);
    return true;
  }
  ReadOnlyView(**d);
  return true;
}

void DocumentHandlers::ReadOnlyView(docns::AssetDocument& d) {
  if (ed().UI == nullptr) return;
  auto& c = *ed().UI;
  namespace wd = vorn::ui::widgets;
  wd::Label(c, ext::DocumentTitle(d.Path));
  wd::LabelDim(c, d.Path);
  wd::LabelDim(c, d.Kind + " · " + d.Asset.String());
  if (!d.Note.empty()) wd::LabelWrapped(c, d.Note, false);
  wd::LabelWrapped(c,
                   i18n::Tr("editor.document.readonly_fallback",
                            "Read-only asset information. This format has no specialized viewer in the enabled modules."),
                   false);
  // Button both draws and reports the click, so the capability has to be tested first to keep the
  // button off the screen.
  if (d.Caps.Has(docns::CapRevealSource) && wd::Button(c, i18n::Tr("editor.document.reveal_source", "Reveal Source")))
    ed().Links->RevealPath(d.Path);
}

}  // namespace vorn::editor::shell
