// The editor's typed clipboard: scene nodes, one component, a set of components and one
// field value travel through the system clipboard as "prefab" documents of the scene
// file form, each under its own MIME type with a plain-text alternative that reads back;
// component and script presets are the same documents kept in files.
//
// Rules:
// 1. Main thread only. Scratch scenes (made to encode or decode a payload) are private
//    to one call and never belong to a document.
// 2. Readers that answer with a flag (ReadComponent, ReadValue, Peek) never fail loudly:
//    anything they cannot read is "not present".
// 3. Every change to a document goes through its history: one user action is one undo
//    entry, nested into the caller's transaction when one is open. A failing step rolls
//    back only what this call did.
// 4. Pasted nodes always get fresh identities; references among the pasted nodes follow
//    them, references to other nodes stay.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/editor/core/history/commands/commands.hpp"
#include "vorn/scene/node_handle.hpp"
#include "vorn/schema/bag.hpp"
#include "vorn/schema/value.hpp"

namespace vorn::asset {
class Resolver;
}
namespace vorn::scene {
class Scene;
class Types;
}  // namespace vorn::scene
namespace vorn::editor::core::services {
class DataClipboard;
}
namespace vorn::editor::core::document {
class SceneDocument;
}
namespace vorn::editor::core::history {
class Transaction;
}
namespace vorn::editor::core::context {
class Editor;
}

namespace vorn::editor::core::clipboard {

namespace errs = vorn::core::errs;
using vorn::core::ids::NodeID;
using FieldValue = history::commands::FieldValue;

inline constexpr std::string_view MimeFragment = "application/x-vorn-fragment";
inline constexpr std::string_view MimeComponent = "application/x-vorn-component";
inline constexpr std::string_view MimeComponents = "application/x-vorn-components";
inline constexpr std::string_view MimeValue = "application/x-vorn-value";
// Head lines of the plain-text forms of the component and component-set payloads.
inline constexpr std::string_view HeadComponent = "vorn-component";
inline constexpr std::string_view HeadComponents = "vorn-components";

// What the clipboard holds.
enum Kind : uint8_t {
  KindNone = 0,
  KindFragment = 1,
  KindComponent = 2,
  KindValue = 3,
  KindText = 4,
  KindComponents = 5,
};

// A component read back from a payload: its type and one value per field of the type,
// in declaration order.
struct ComponentData {
  const schema::TypeDescriptor* Type = nullptr;
  std::vector<FieldValue> Values;
};

// What the component and value operations need of the editor. A plain value.
struct Env {
  using AddHook = std::function<void(scene::Scene&, scene::NodeHandle)>;

  std::shared_ptr<services::DataClipboard> Clip;  // absent: the editor has none
  std::shared_ptr<scene::Types> Types;            // types of the scratch scenes
  asset::Resolver* Res = nullptr;                 // may be absent
  // The add hook of a type on a scene, or an empty function; may be absent.
  std::function<AddHook(const schema::TypeDescriptor&, scene::Scene&)> OnAdd;
  std::function<void(std::string)> Notify;  // warnings; may be absent

  Kind Peek() const;

  // ---- one component and one value ----
  errs::Status CopyComponent(scene::Scene& s, NodeID node, schema::TypeID type) const;
  std::optional<ComponentData> ReadComponent() const;
  errs::Status PasteComponent(document::SceneDocument& doc, std::span<const NodeID> nodes) const;
  errs::Status CopyValue(scene::Scene& s, NodeID node, schema::TypeID type, schema::FieldID field,
                         std::string_view text) const;
  // The clipboard's value for the target field: the value payload's when it fits, else
  // the plain text read for the field's kind. dst becomes the zero value when neither.
  bool ReadValue(const schema::FieldDescriptor& target, schema::Value& dst) const;

  // ---- component sets and presets ----
  errs::Status CopyComponents(scene::Scene& s, NodeID node, std::span<const schema::TypeID> types) const;
  std::optional<std::vector<ComponentData>> readComponents() const;
  errs::Status PasteComponents(document::SceneDocument& doc, std::span<const NodeID> nodes) const;
  errs::Result<std::string> EncodeComponent(scene::Scene& s, NodeID node, schema::TypeID type) const;
  errs::Status ApplyComponentData(document::SceneDocument& doc, std::span<const NodeID> nodes,
                                  std::string_view bytes, std::string label) const;
  errs::Result<std::string> EncodeScript(scene::Scene& s, NodeID node, std::string_view script) const;
  errs::Result<std::pair<std::string, schema::PropertyBag>> decodeScript(std::string_view bytes) const;
  errs::Status ApplyScriptData(document::SceneDocument& doc, std::span<const NodeID> nodes, std::string_view bytes,
                               std::string label) const;

  // ---- payload documents ----
  errs::Result<std::string> encodeComponent(const schema::TypeDescriptor& type,
                                            const std::vector<FieldValue>& values) const;
  errs::Result<ComponentData> decodeComponent(std::string_view bytes) const;
  // The same, borrowing like's types when the environment has none.
  errs::Result<std::string> encodeComponentLike(const schema::TypeDescriptor& type,
                                                const std::vector<FieldValue>& values,
                                                const scene::Scene* like) const;
  errs::Result<ComponentData> decodeComponentLike(std::string_view bytes, const scene::Scene* like) const;
  errs::Result<std::pair<std::string, schema::PropertyBag>> decodeScriptLike(std::string_view bytes,
                                                                           const scene::Scene* like) const;
  // The value a value payload carries for the target field, if any fits.
  std::optional<schema::Value> valueFrom(std::string_view payload, const schema::FieldDescriptor& target) const;
  // Applies a component with its values to the nodes inside the caller's transaction.
  errs::Status pasteInto(history::Transaction& tx, document::SceneDocument& doc, std::span<const NodeID> nodes,
                         const schema::TypeDescriptor& type, const std::vector<FieldValue>& values) const;
  // A new scratch scene; fallback lends its types when the environment has none.
  errs::Result<std::unique_ptr<scene::Scene>> scratch(const scene::Scene* fallback = nullptr) const;
};

// The editor's environment: its clipboard, component types, asset resolver, add hooks
// and warning notices.
Env EnvOf(context::Editor& ed);
Kind Peek(context::Editor& ed);
errs::Status PasteComponent(context::Editor& ed, document::SceneDocument& doc, std::span<const NodeID> nodes);

// ---- payload helpers ----

// One value per field of the type read from the node's component, in declaration order.
errs::Result<std::vector<FieldValue>> componentValues(scene::Scene& s, NodeID node, const schema::TypeDescriptor& type);
// Loads a payload document under the scratch scene's root; the payload node's identity.
errs::Result<NodeID> loadScratch(scene::Scene& scratch, std::string_view bytes);
// Adds the component raw (zero value, given fields, no hook) to a scratch node.
errs::Status putComponent(scene::Scene& scratch, scene::NodeHandle node, const schema::TypeDescriptor& type,
                          const std::vector<FieldValue>& values);
// Plain text read as a value of the field's kind; false when it does not read or, for
// integers, does not fit the field.
std::pair<schema::Value, bool> parseText(const schema::FieldDescriptor& f, std::string_view text);
// A finite number, "," read as ".".
std::pair<double, bool> parseFloat(std::string_view text);

// ---- nodes ----

// The live, non-root nodes among ids that have no ancestor among them, in scene order.
std::vector<scene::NodeHandle> TopLevel(scene::Scene& s, std::span<const NodeID> ids);
struct FragmentResult {
  std::string Bytes;
  std::vector<scene::NodeHandle> Top;
};
errs::Result<FragmentResult> Fragment(scene::Scene& s, std::span<const NodeID> ids);
// Whether the bytes are a "prefab" or "scene" document.
bool Valid(std::string_view bytes);
// The fragment with fresh node identities and the references among its nodes following.
errs::Result<std::string> Remap(std::string_view bytes);
std::string remapKey(std::string_view key, const std::map<std::string, std::string, std::less<>>& ids);

errs::Status Copy(context::Editor& ed);
errs::Status Cut(context::Editor& ed);
errs::Status Paste(context::Editor& ed);
errs::Status Duplicate(context::Editor& ed);
errs::Status Delete(context::Editor& ed);

}  // namespace vorn::editor::core::clipboard
