// The plug-in entry: the main record, the clip asset inspector and document, the players
// of clips and events, and the "audio.ranges" switch with its command.
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/modules/audio/editor/editor.hpp"
#include "vorn/editor/core/preview/preview.hpp"
#include "vorn/editor/core/shape/shape.hpp"
#include "vorn/modules/audio/editor/gizmos.hpp"
#include "vorn/modules/audio/editor/mixer.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/modules/audio/editor/parts.hpp"
#include "vorn/editor/ext/inspect/inspect.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::modules::audio::editor {

namespace docns = vorn::editor::core::document;

// No plugin record exists at this point. Each run of RunHook creates a fresh one, so two runs
// share no clip or audition state through it.
std::shared_ptr<const engine::module::EditorHook> Hook() { return vorn::editor::ext::MakeHook(RunHook); }

// Creates the one record that the callbacks set up by registerAudio share. The editor context
// copied into it may be null, and registerAudio then leaves out the parts that need it.
errs::Status RunHook(vorn::editor::ext::Registry& r) {
  auto main = std::make_shared<plugin>();
  main->ed = r.Editor();
  return registerAudio(r, std::move(main));
}

// A null registry and an unknown name end in the same error, which carries the requested type name
// as a field. The descriptor on success is the registry's own pointer, so callers never see null.
errs::Result<const schema::TypeDescriptor*> lookup(const schema::Registry* reg, std::string_view name) {
  const schema::TypeDescriptor* td = reg != nullptr ? reg->ByName(name) : nullptr;
  if (td == nullptr)
    return std::unexpected(
        errs::New("schema.unknown_type", "audio component is not registered", errs::F("type", std::string(name))));
  return td;
}

// Stops at the first registration that fails and returns its status without undoing the ones
// already made here. The lambdas hold main by shared pointer, so the record lives as long as one
// of them does.
errs::Status registerAudio(vorn::editor::ext::Registry& r, std::shared_ptr<plugin> main) {
  EditorCtx* ed = main->ed;
  {
    vorn::editor::core::preview::Handler h;
    h.ReadSource = true;
    h.Build = eventCard;
    h.Version = "audio-event.v1";
    if (auto st = r.Thumbnail("data", std::move(h)); !st) return st;
  }
  // Both component types are resolved before either gizmo is registered, so a schema missing
  // AudioZone2D does not leave a lone source gizmo behind.
  auto source = lookup(r.Schema(), "audio.AudioSource2D");
  if (!source) return std::unexpected(source.error());
  auto zone = lookup(r.Schema(), "audio.AudioZone2D");
  if (!zone) return std::unexpected(zone.error());
  if (auto st = r.Gizmo("audio.AudioSource2D", std::make_shared<rangeGizmo>(*source)); !st) return st;
  if (auto st = r.Gizmo("audio.AudioZone2D", newZoneGizmo(*zone)); !st) return st;
  if (auto st = r.Inspector("audio.AudioSource2D",
                            std::make_shared<vorn::editor::ext::inspect::CustomFunc>(
                                [main](EditorCtx* e, vorn::editor::ext::inspect::Nodes nodes,
                                       const vorn::editor::ext::inspect::Done& done) {
                                  main->sourceInspector(e, nodes, done);
                                }));
      !st)
    return st;
  if (auto st = r.AssetInspector("audio", [main](EditorCtx& e, AssetID id) { main->clipInspector(e, id); }); !st)
    return st;
  // Document support needs a document manager. Without one the inspectors, players and overlays
  // are still registered.
  if (ed != nullptr && ed->Docs != nullptr) {
    DocManager* docs = ed->Docs;
    // Closing a document releases its working audio and source analysis in the shared record, not
    // in the record the document's page draws with. Other document events are ignored.
    auto unsubscribe = docs->Subscribe([main, docs](const docns::Event& ev) {
      if (ev.Kind != docns::EventClosed) return;
      main->closeWorkingAudio(docs, ev.Doc);
      main->closeSourceAnalysis(docs, ev.Doc);
    });
    // The listener holds a plain pointer to the document manager and a share of main, so it has to
    // be removed when the module is disabled.
    r.OnDisable(unsubscribe);
    docns::Handler h;
    h.ID = "audio.clip";
    h.Name = {"editor.document.audio", "Audio Clip"};
    h.Icon = "file.audio";
    h.Kinds = {"audio"};
    h.Extensions = {".wav", ".ogg", ".mp3"};
    h.SourceExtensionsOnly = false;
    h.Caps = {uint8_t(docns::CapView.Bits | docns::CapEditMetadata.Bits | docns::CapPreview.Bits |
                      docns::CapRevealSource.Bits)};
    h.TextSource = false;
    h.Open = r.DocumentView([main](AssetDoc& d) -> vorn::editor::ext::DocumentDraw {
      // Each opened document gets its own record, so its zoom, selection and drags stay apart from
      // the inspector's. The resolver, peak source and clock are copied now; replacing them in
      // main later does not reach pages already open.
      auto own = std::make_shared<plugin>();
      own->ed = main->ed;
      own->clip.id = d.Asset;
      // This is a plain pointer, valid because the draw function returned below also captures
      // main.
      own->auditionOwner = main.get();
      own->resolver = main->resolver;
      own->peaksOf = main->peaksOf;
      own->now = main->now;
      const uint32_t docID = d.ID;
      return [own, main, docID](vorn::editor::core::services::Frame& f, vorn::editor::ext::workspace::Rect rect) {
        EditorCtx* e = own->ed;
        if (e == nullptr || e->Docs == nullptr || f.UI == nullptr) return;
        // The document is looked up by ID on every draw instead of keeping the reference d, which
        // could dangle after a close. If no open document has the ID, nothing is drawn.
        for (const auto& a : e->Docs->AssetDocuments())
          if (a->ID == docID) {
            // A selected asset takes precedence over the document's own asset; a zero selection
            // means there is none.
            own->clipInspectorView(*e, a->Selected.IsZero() ? a->Asset : a->Selected, true, rect.X, rect.Y, rect.W,
                                   rect.H);
            return;
          }
      };
    });
    if (auto st = r.DocumentHandler(std::move(h)); !st) return st;
  }
  vorn::editor::core::context::AssetPlayer clips;
  clips.Play = [main](EditorCtx& e, AssetID id) { return main->playClip(e, id); };
  // Clips and events share stopAudition; only the start and the playing query differ between the
  // two players.
  clips.Stop = [main](EditorCtx& e) { main->stopAudition(e); };
  clips.Playing = [main](EditorCtx& e) { return main->clipPlaying(e); };
  if (auto st = r.AssetPlayer("audio", std::move(clips)); !st) return st;
  vorn::editor::core::context::AssetPlayer events;
  events.Play = [main](EditorCtx& e, AssetID id) { return main->playEvent(e, id); };
  events.Stop = [main](EditorCtx& e) { main->stopAudition(e); };
  events.Playing = [main](EditorCtx& e) { return main->eventPlaying(e); };
  if (auto st = r.AssetPlayer("audio.AudioEvent", std::move(events)); !st) return st;
  r.Overlay([main](const vorn::editor::core::shape::OverlayCtx& c) { main->sceneOverlay(c); });
  r.GameOverlay([main](const vorn::editor::core::shape::OverlayCtx& c) { main->gameOverlay(c); });
  vorn::editor::core::workspace::Desc panel;
  // The mixer receives a plain pointer and does not keep the record alive by it; the shared
  // captures in the callbacks do.
  panel.Panel = newMixer(main.get());
  panel.Near = "console";
  panel.Order = 178;
  panel.Icon = "panel.mixer";
  // The panel's record lives as long as the registration.
  auto keep = main;
  if (auto st = r.Panel(std::move(panel)); !st) return st;
  // Without an editor context this is a successful end, just without the profiler section, the
  // overlay switch and its command.
  if (ed == nullptr) return {};
  r.Profiler({"i18n.audio.profiler", "Audio"}, true, [keep](EditorCtx& e) { keep->profile(e); });
  // Registration turns the ranges on, whatever the switch held before.
  ed->Overlay.Set("audio.ranges", true);
  vorn::editor::core::command::Desc d;
  d.ID = "audio.ranges";
  d.Name = "Audio Ranges";
  d.Category = "Audio";
  d.Order = 100;
  d.Label = [] { return tr("i18n.audio.cmd.ranges", "Audio Ranges"); };
  // The check mark reads the same overlay flag that Run toggles, so the two cannot disagree.
  d.Checked = [ed] { return ed->Overlay.On("audio.ranges"); };
  d.Run = [ed]() -> errs::Status {
    ed->Overlay.Toggle("audio.ranges");
    return {};
  };
  return r.Command(std::move(d));
}

}  // namespace vorn::modules::audio::editor
