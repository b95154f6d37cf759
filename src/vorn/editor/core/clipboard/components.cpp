// Copying and pasting one component, a set of components and one field value, and the
// component and script presets: encoded without the clipboard, applied from bytes.
#include "vorn/editor/core/clipboard/clipboard.hpp"
#include "vorn/editor/core/clipboard/internal.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/editor/core/props/access.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/mutate/document.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"
#include "vorn/schema/labels.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::editor::core::clipboard {

namespace cmds = history::commands;
namespace mutate = vorn::scene::mutate;
namespace sceneio = vorn::scene::sceneio;
namespace scriptcomp = vorn::scene::scriptcomp;

namespace clip_components {

errs::Error unavailable() { return refusal("clipboard is unavailable"); }
errs::Error unregistered() { return errs::New("schema.unknown_type", "component type is not registered"); }

// Joins head and document with a single line feed. The reader depends on that separator: text that
// has the head but lacks the line feed after it is still recognised by its head, yet does not read
// back as a component.
std::string textOf(std::string_view head, const std::string& doc) {
  std::string out;
  out.reserve(head.size() + 1 + doc.size());
  out.append(head).push_back('\n');
  out += doc;
  return out;
}

// Offers one payload in two forms at once: the exact bytes under mime, and text for programs that
// take only plain text. The bytes go out as a view of the string, without a conversion. False
// means the clipboard refused, which each caller turns into an error.
bool offer(services::DataClipboard& c, std::string_view mime, const std::string& bytes, std::string_view text) {
  return c.SetData(mime, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), text);
}

// Runs body inside the document's transaction (nested into an open one); a failure rolls
// back this level only.
errs::Status within(document::SceneDocument& doc, std::string label,
                    const std::function<errs::Status(history::Transaction&)>& body) {
  // The transaction opens before body runs, so everything body executes through tx becomes one
  // history step, however many nodes and components it touches.
  std::shared_ptr<history::Transaction> tx = doc.History.Begin(std::move(label));
  if (auto s = body(*tx); !s) {
    // Without the abort, nodes changed before the failing one would keep their edits. The error is
    // passed on unchanged.
    tx->Abort();
    return s;
  }
  tx->Commit();
  return {};
}

}  // namespace clip_components

// Gives the name used in history labels. A type without a display name shows its full name, so
// pasting clip.Body reads "Paste clip.Body"; a type with one takes its title from the engine
// catalog.
std::string componentTitle(const schema::TypeDescriptor& t) {
  if (t.DisplayName.empty()) return t.FullName;
  return schema::Title(schema::EngineCatalog(), t);
}

// All refusals share one error code, so only the message tells them apart.
errs::Error refusal(std::string msg) { return errs::New("editor.command", std::move(msg)); }

// Prefers the bare message of a coded error and falls back to the whole text for any other kind,
// because As yields null there.
std::string messageOf(const errs::Error& e) {
  const auto* c = e.As<errs::Coded>();
  return c ? c->Msg : e.Text();
}

// ---- one component ---------------------------------------------------------------------------

errs::Status Env::CopyComponent(scene::Scene& s, NodeID node, schema::TypeID type) const {
  if (!Clip) return std::unexpected(clip_components::unavailable());
  const schema::TypeDescriptor* td = s.Registry()->ByID(type);
  if (td == nullptr) return std::unexpected(clip_components::unregistered());
  auto values = componentValues(s, node, *td);
  if (!values) return std::unexpected(values.error());
  auto bytes = encodeComponentLike(*td, *values, &s);
  if (!bytes) return std::unexpected(bytes.error());
  // The clipboard is touched only after reading and encoding have succeeded, so a copy that fails
  // earlier leaves the previous content in place. The same document goes out twice, bare under its
  // own type and with a head line as text.
  if (!clip_components::offer(*Clip, MimeComponent, *bytes, clip_components::textOf(HeadComponent, *bytes)))
    return std::unexpected(refusal("the clipboard did not take the component"));
  return {};
}

// Folds every failure into an empty result: no clipboard, no payload of this kind, or a document
// that does not decode. PasteComponent therefore gives the same message for all three.
std::optional<ComponentData> Env::ReadComponent() const {
  if (!Clip) return std::nullopt;
  auto payload = headedPayload(*Clip, MimeComponent, HeadComponent);
  if (!payload) return std::nullopt;
  auto comp = decodeComponent(*payload);
  if (!comp) return std::nullopt;
  return std::move(*comp);
}

// The clipboard is read before the nodes are looked at, so when both are missing the message is
// about the clipboard. Both checks come before the transaction, so a refused paste leaves the
// history as it was.
errs::Status Env::PasteComponent(document::SceneDocument& doc, std::span<const NodeID> nodes) const {
  auto comp = ReadComponent();
  if (!comp) return std::unexpected(refusal("clipboard does not hold a component"));
  if (nodes.empty()) return std::unexpected(refusal("select the nodes to paste the component onto"));
  std::string label = i18n::Tr("editor.history.paste_component", "Paste {name}", {i18n::Str("name", componentTitle(*comp->Type))});
  // The lambda borrows comp, nodes and doc by reference, which holds because within calls it
  // before returning and does not store it.
  return clip_components::within(doc, std::move(label), [&](history::Transaction& tx) {
    return pasteInto(tx, doc, nodes, *comp->Type, comp->Values);
  });
}

errs::Status PasteComponent(context::Editor& ed, document::SceneDocument& doc, std::span<const NodeID> nodes) {
  return EnvOf(ed).PasteComponent(doc, nodes);
}

errs::Status Env::CopyValue(scene::Scene& s, NodeID node, schema::TypeID type, schema::FieldID field,
                            std::string_view text) const {
  if (!Clip) return std::unexpected(clip_components::unavailable());
  const schema::TypeDescriptor* td = s.Registry()->ByID(type);
  if (td == nullptr) return std::unexpected(clip_components::unregistered());
  const schema::FieldDescriptor* f = td->FieldByID(field);
  if (f == nullptr) return std::unexpected(errs::New("schema.bad_field", "unknown field"));
  auto values = componentValues(s, node, *td);
  if (!values) return std::unexpected(values.error());
  auto bytes = encodeComponentLike(*td, *values, &s);
  if (!bytes) return std::unexpected(bytes.error());
  // The payload is the field name, a line feed and then the whole component, not the value alone.
  // The separate text serves fields that do not match: with order 3 copied under the text "12", a
  // field named order of the same kind reads 3, while max reads 12.
  const std::string payload = f->Name + "\n" + *bytes;
  if (!clip_components::offer(*Clip, MimeValue, payload, text))
    return std::unexpected(refusal("the clipboard did not take the value"));
  return {};
}

// ---- the shared apply step ----------------------------------------------------------------------

errs::Status Env::pasteInto(history::Transaction& tx, document::SceneDocument& doc, std::span<const NodeID> nodes,
                            const schema::TypeDescriptor& type, const std::vector<FieldValue>& values) const {
  // Handles each node in one of two ways: where the type is present its fields are set, where it
  // is absent the component is added after the ones it requires. Nodes that are gone or cannot
  // take the type are passed over, so success does not mean that every node changed. An error can
  // leave earlier nodes changed, so the caller must run this inside a transaction that it aborts.
  scene::Scene* s = doc.Scene();
  if (s == nullptr || !doc.Props) return std::unexpected(refusal("the document has no scene"));
  mutate::Env env = cmds::EnvFor(*s);
  if (OnAdd) {
    // The lambda keeps its own copy of the hook instead of reaching through this Env, so it stays
    // callable after the Env is gone. The scene is held as a plain pointer and must outlive env.
    auto maker = OnAdd;
    env = cmds::WithOnAdd(std::move(env), [maker, s](const schema::TypeDescriptor& t) { return maker(t, *s); });
  }
  auto add = [&](NodeID id, const schema::TypeDescriptor& t, const std::vector<FieldValue>& vals) {
    std::string label = i18n::Tr("editor.history.add", "Add {name}", {i18n::Str("name", componentTitle(t))});
    // The mutation record copies the label here; the next line moves it away, so the two cannot
    // trade places.
    mutate::Tx mtx{label, {cmds::AddComp(*s, id, t, vals)}};
    return tx.Exec(std::make_unique<cmds::Mutation>(std::move(label), env, std::move(mtx)));
  };
  for (const NodeID id : nodes) {
    const scene::NodeHandle h = s->Handle(id);
    // Ids can name nodes that no longer exist. They are skipped without an error, so the remaining
    // nodes still get the component.
    if (h.IsZero() || !s->IsAlive(h)) continue;
    // Looks at the live scene, not at its state before the paste. This makes sets work: pasting
    // Body onto a bare node first adds the required Health with max 100, then Health's own entry
    // finds it here and sets the copied 40 instead of adding it twice.
    if (s->GetByType(h, type.ID) != nullptr) {
      const NodeID one[] = {id};
      for (const FieldValue& v : values) {
        const schema::FieldDescriptor* f = type.FieldByID(v.Field);
        // A payload carries read-only fields too. They are left out when an existing component is
        // updated, so the node keeps its own value.
        if (f == nullptr || f->Flags.Has(schema::FlagReadOnly)) continue;
        if (auto st = doc.Props->Set(&tx, one, type.ID, f->ID, v.Value); !st) return st;
      }
      continue;
    }
    // A node of the wrong space is no error and gives no notice: a 2D-only sprite simply passes
    // over a 3D node.
    if (!s->Accepts(h, type.ID)) continue;
    // Requirements are settled before anything is added, so a node that cannot meet them is left
    // untouched. It costs a warning with the node's name, if Notify is set, and the loop goes on
    // with the next node.
    auto required = mutate::RequiredPick(*s, type, h, {});
    if (!required) {
      if (Notify) Notify(std::string(s->Name(h)) + ": " + messageOf(required.error()));
      continue;
    }
    // Required components go on first and with no values, so they start from their defaults; only
    // the pasted type receives the copied ones.
    for (const schema::TypeDescriptor* r : *required)
      if (auto st = add(id, *r, {}); !st) return st;
    if (auto st = add(id, type, values); !st) return st;
  }
  return {};
}

// ---- component sets ------------------------------------------------------------------------------

errs::Status Env::CopyComponents(scene::Scene& s, NodeID node, std::span<const schema::TypeID> types) const {
  if (!Clip) return std::unexpected(clip_components::unavailable());
  if (types.empty()) return std::unexpected(refusal("the node has no components to copy"));
  auto sc = scratch(&s);
  if (!sc) return std::unexpected(sc.error());
  // The scratch node takes the source node's space, so every component of it fits.
  auto h = scratchNode(**sc, "components", s.Space(s.Handle(node)));
  if (!h) return std::unexpected(h.error());
  // An id without a registered type is dropped and the copy goes on, but a registered component
  // whose values cannot be read fails the whole copy before the clipboard is touched.
  for (const schema::TypeID type : types) {
    const schema::TypeDescriptor* td = s.Registry()->ByID(type);
    if (td == nullptr) continue;
    auto values = componentValues(s, node, *td);
    if (!values) return std::unexpected(values.error());
    if (auto st = putComponent(**sc, *h, *td, *values); !st) return st;
  }
  const std::string bytes = sceneio::SaveSubtree(**sc, *h, "prefab");
  if (!clip_components::offer(*Clip, MimeComponents, bytes, clip_components::textOf(HeadComponents, bytes)))
    return std::unexpected(refusal("the clipboard did not take the components"));
  return {};
}

// Loads the payload into a scratch scene and reads the values back from the components created
// there, which leaves the document alone. As in ReadComponent, every failure becomes an empty
// result.
std::optional<std::vector<ComponentData>> Env::readComponents() const {
  if (!Clip) return std::nullopt;
  auto payload = headedPayload(*Clip, MimeComponents, HeadComponents);
  if (!payload) return std::nullopt;
  auto sc = scratch();
  if (!sc) return std::nullopt;
  scene::Scene& s = **sc;
  auto id = loadScratch(s, *payload);
  if (!id) return std::nullopt;
  std::vector<const schema::TypeDescriptor*> types;
  s.ComponentsOf(s.Handle(*id), [&](schema::TypeID t) {
    // Unknown types, script attachments and hidden types do not become part of the set, even when
    // the payload has them. Scripts travel through EncodeScript and ApplyScriptData instead.
    if (t == sceneio::UnknownTypeID || t == scriptcomp::ScriptTypeID) return;
    const schema::TypeDescriptor* td = s.Registry()->ByID(t);
    if (td != nullptr && !td->Hidden) types.push_back(td);
  });
  std::vector<ComponentData> out;
  for (const schema::TypeDescriptor* td : types) {
    auto values = componentValues(s, *id, *td);
    if (!values) return std::nullopt;
    // The descriptor pointer leaves this function while the scratch scene is destroyed at its end,
    // so the registry must live longer than the scene.
    out.push_back(ComponentData{td, std::move(*values)});
  }
  // A payload that loads but has no usable component, such as one with only an unknown type,
  // counts as no set at all.
  if (out.empty()) return std::nullopt;
  return out;
}

errs::Status Env::PasteComponents(document::SceneDocument& doc, std::span<const NodeID> nodes) const {
  auto set = readComponents();
  if (!set) return std::unexpected(refusal("clipboard does not hold components"));
  if (nodes.empty()) return std::unexpected(refusal("select the nodes to paste the components onto"));
  std::string label = i18n::Tr("editor.history.paste_components", "Paste Components");
  return clip_components::within(doc, std::move(label), [&](history::Transaction& tx) -> errs::Status {
    // Components are applied one after another to all nodes. An error in a later one aborts the
    // shared transaction and takes the earlier ones back with it.
    for (const ComponentData& c : *set)
      if (auto st = pasteInto(tx, doc, nodes, *c.Type, c.Values); !st) return st;
    return {};
  });
}

// ---- presets ---------------------------------------------------------------------------------------

errs::Result<std::string> Env::EncodeComponent(scene::Scene& s, NodeID node, schema::TypeID type) const {
  // Takes the same path as CopyComponent but returns the bytes without a head line. It does not
  // look at Clip, so presets can be made without a clipboard. ApplyComponentData takes these
  // bytes.
  const schema::TypeDescriptor* td = s.Registry()->ByID(type);
  if (td == nullptr) return std::unexpected(clip_components::unregistered());
  auto values = componentValues(s, node, *td);
  if (!values) return std::unexpected(values.error());
  return encodeComponentLike(*td, *values, &s);
}

errs::Status Env::ApplyComponentData(document::SceneDocument& doc, std::span<const NodeID> nodes,
                                     std::string_view bytes, std::string label) const {
  // Decoding comes before the transaction, so bytes that do not decode leave no trace in the
  // history. A document without a scene is refused later, in pasteInto.
  auto comp = decodeComponentLike(bytes, doc.Scene());
  if (!comp) return std::unexpected(comp.error());
  return clip_components::within(doc, std::move(label), [&](history::Transaction& tx) {
    return pasteInto(tx, doc, nodes, *comp->Type, comp->Values);
  });
}

errs::Result<std::string> Env::EncodeScript(scene::Scene& s, NodeID node, std::string_view script) const {
  const scene::NodeHandle h = s.Handle(node);
  const auto* sc = (h.IsZero() || !s.IsAlive(h))
                       ? nullptr
                       : static_cast<const scriptcomp::ScriptComponent*>(s.GetByType(h, scriptcomp::ScriptTypeID));
  // A missing node, a node without scripts and a node without this particular script all end as
  // -1, and so in the same refusal.
  const int64_t at = sc ? sc->Index(script) : -1;
  if (at < 0) return std::unexpected(refusal("the node has no script " + std::string(script)));
  const scriptcomp::Attachment& a = (*sc->Attachments)[size_t(at)];
  auto scratchScene = scratch(&s);
  if (!scratchScene) return std::unexpected(scratchScene.error());
  scene::Scene& sx = **scratchScene;
  auto p = scratchNode(sx, "preset", scene::Space::TwoD);
  if (!p) return std::unexpected(p.error());
  // The preset carries the type and its values; the source's enabled flag and the fields
  // kept from its file stay behind.
  cmds::AddScript add(sx.ID(*p), a.TypeName, a.Props.Clone());
  // The command is run directly on the scratch scene through Do, not through a history, so making
  // a preset adds no undo step to the document.
  ScratchTarget t(&sx);
  if (auto st = add.Do(&t); !st) return std::unexpected(st.error());
  return sceneio::SaveSubtree(sx, *p, "prefab");
}

errs::Result<std::pair<std::string, schema::PropertyBag>> Env::decodeScript(std::string_view bytes) const {
  return decodeScriptLike(bytes, nullptr);
}

errs::Result<std::pair<std::string, schema::PropertyBag>> Env::decodeScriptLike(std::string_view bytes,
                                                                               const scene::Scene* like) const {
  auto sc = scratch(like);
  if (!sc) return std::unexpected(sc.error());
  scene::Scene& s = **sc;
  auto id = loadScratch(s, bytes);
  if (!id) return std::unexpected(id.error());
  const auto* comp = static_cast<const scriptcomp::ScriptComponent*>(s.GetByType(s.Handle(*id), scriptcomp::ScriptTypeID));
  // Attachments sits behind a pointer, so it is tested before the list is asked whether it is
  // empty.
  if (comp == nullptr || !comp->Attachments || comp->Attachments->empty())
    return std::unexpected(refusal("the preset holds no script"));
  const scriptcomp::Attachment& a = comp->Attachments->front();
  // The bag is cloned because the attachment belongs to the scratch scene, which is gone once this
  // returns. Only the first attachment is used; EncodeScript writes just one.
  return std::pair{a.TypeName, a.Props.Clone()};
}

errs::Status Env::ApplyScriptData(document::SceneDocument& doc, std::span<const NodeID> nodes, std::string_view bytes,
                                  std::string label) const {
  scene::Scene* s = doc.Scene();
  if (s == nullptr || !doc.Props) return std::unexpected(refusal("the document has no scene"));
  auto decoded = decodeScriptLike(bytes, s);
  if (!decoded) return std::unexpected(decoded.error());
  const auto& [name, props] = *decoded;
  // A script can be attached and encoded by name alone, but setting its fields needs the compiled
  // type. This is checked before the transaction, so an unknown name changes neither nodes nor
  // history.
  const schema::TypeDescriptor* td = s->Registry()->ByName(name);
  if (td == nullptr || td->Kind != schema::TypeKind::Script)
    return std::unexpected(
        refusal("script " + name + " is not compiled, the preset cannot be applied"));
  return clip_components::within(doc, std::move(label), [&](history::Transaction& tx) -> errs::Status {
    for (const NodeID id : nodes) {
      const scene::NodeHandle h = s->Handle(id);
      if (h.IsZero() || !s->IsAlive(h)) continue;
      const auto* sc = static_cast<const scriptcomp::ScriptComponent*>(s->GetByType(h, scriptcomp::ScriptTypeID));
      // A node without the script gets the whole preset in one command. The bag is cloned for each
      // such node, since the same props serve all the nodes.
      if (sc == nullptr || sc->Index(name) < 0) {
        if (auto st = tx.Exec(std::make_unique<cmds::AddScript>(id, name, props.Clone())); !st) return st;
        continue;
      }
      const NodeID one[] = {id};
      for (const schema::Property& p : props.Props) {
        // Properties are matched by name. One that the compiled type no longer has is skipped, as
        // are read-only fields. Fields the preset does not mention and the enabled flag stay as
        // they are on the node.
        const schema::FieldDescriptor* f = td->Field(p.Name);
        if (f == nullptr || f->Flags.Has(schema::FlagReadOnly)) continue;
        if (auto st = doc.Props->Set(&tx, one, td->ID, f->ID, p.Value); !st) return st;
      }
    }
    return {};
  });
}

}  // namespace vorn::editor::core::clipboard
