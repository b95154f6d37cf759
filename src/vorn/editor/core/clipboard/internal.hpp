// Helpers shared by the clipboard's source files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vorn/editor/core/clipboard/clipboard.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/scene/node_handle.hpp"
#include "vorn/scene/transform.hpp"

namespace vorn::editor::core::clipboard {

// The history target of a scratch scene: commands run on it directly, recording nothing.
struct ScratchTarget final : history::Target {
  scene::Scene* s;
  explicit ScratchTarget(scene::Scene* sc) : s(sc) {}
  scene::Scene* Scene() override { return s; }
};

// The payload under mime when present and not empty, else the plain text after its head
// line and line feed; none when neither.
std::optional<std::string> headedPayload(services::DataClipboard& c, std::string_view mime, std::string_view head);
// A node under the scratch scene's root in the given space, flushed.
errs::Result<scene::NodeHandle> scratchNode(scene::Scene& sc, std::string_view name, scene::Space space);
// The title used in history labels: the translated title when the type has a display
// name, else its full name.
std::string componentTitle(const schema::TypeDescriptor& t);
// A refused editor command ("editor.command").
errs::Error refusal(std::string msg);
// The message of a coded error, else its whole text.
std::string messageOf(const errs::Error& e);

}  // namespace vorn::editor::core::clipboard
