// The diagnostics section of the Agent panel's settings popup: whether the agent program is
// really linked to the editor's endpoint, as the host reports it this frame, with buttons to
// check the link, to reconnect and to copy the report.
#include <string>

#include "vorn/editor/panels/agent/panel.hpp"
#include "vorn/editor/panels/agent/provider.hpp"
#include "vorn/editor/panels/agent/sessions.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::panels::agent {

namespace widgets = vorn::ui::widgets;

namespace {

// Finds the host's state word by exact, case-sensitive comparison. "disconnected" and "not
// connected" share one key, so a single translation serves both.
std::string connStateText(std::string_view state) {
  static constexpr struct {
    std::string_view state, key, english;
  } known[] = {
      {"starting", "editor.agent.conn_starting", "Connecting"},
      {"verified", "editor.agent.conn_probe_verified", "Editor probe succeeded"},
      {"disconnected", "editor.agent.conn_offline", "Bridge disconnected"},
      {"not connected", "editor.agent.conn_offline", "Bridge disconnected"},
      {"tools listed", "editor.agent.conn_listed", "Tools listed; see last call"},
      {"call rejected", "editor.agent.conn_rejected", "Editor call rejected"},
      {"missing tools", "editor.agent.conn_missing", "Required scene tools are missing"},
  };
  for (const auto& k : known)
    if (k.state == state) return std::string(i18n::Lookup(k.key, k.english));
  // A state missing from the table is shown as the host wrote it, untranslated, so a new one is
  // still visible before it gets an entry.
  return std::string(state);
}

// Everything but the two known words, an empty string included, reads as Unverified.
std::string_view connVisionText(std::string_view vision) {
  if (vision == "supported") return i18n::Lookup("editor.agent.cap_yes", "Supported");
  if (vision == "unsupported") return i18n::Lookup("editor.agent.cap_no", "Unsupported");
  return i18n::Lookup("editor.agent.cap_unknown", "Unverified");
}

}  // namespace

// Builds the report that diagnostics() both shows and copies. The line breaks in the format
// matter, because diagnostics() splits on them to draw one label per line. An empty document or
// last call gets a placeholder phrase.
std::string ProviderStrip::ConnectionText(const agentui::Connection& conn) {
  const std::string_view doc =
      conn.Document.empty() ? i18n::Lookup("editor.agent.no_open_scene", "No open scene") : std::string_view(conn.Document);
  const std::string_view last =
      conn.Last.empty() ? i18n::Lookup("editor.agent.no_model_tool_call", "No model tool result in this thread")
                        : std::string_view(conn.Last);
  return i18n::Tr("editor.agent.connection_split",
                  "{provider} · {model}\nProject: {project}\nDocument: {document}\nMCP: {state} ({count})\nThread: "
                  "{thread}\nImage input: {vision}\nEditor probe: {probe}\nModel tool call: {last}",
                  {i18n::Str("provider", conn.Provider), i18n::Str("model", conn.Model), i18n::Str("project", conn.Project),
                   i18n::Str("document", doc), i18n::Str("state", connStateText(conn.State)),
                   i18n::Str("count", std::to_string(conn.Tools)), i18n::Str("thread", conn.Thread),
                   i18n::Str("vision", connVisionText(conn.Vision)), i18n::Str("probe", conn.Probe),
                   i18n::Str("last", last)});
}

void ProviderStrip::diagnostics(ui::core::Context& c, bool busy) {
  auto* sh = dynamic_cast<agentui::SceneHost*>(p_.d_.Host);
  // A host that is not a SceneHost has no connection to report, so the section draws nothing, not
  // even its title.
  if (sh == nullptr) return;
  widgets::Label(c, i18n::Lookup("editor.agent.connection_title", "Diagnostics"));
  // Read once, before the buttons, so the labels and the copied text are the same report; the text
  // is not rebuilt after a check started below.
  const std::string text = ConnectionText(sh->Diagnostics());
  // When no break is left, nl is npos and substr takes the rest, so the last line is drawn before
  // the loop ends: "a\nb" gives "a", then "b".
  for (std::string_view rest = text;;) {
    const size_t nl = rest.find('\n');
    widgets::LabelWrapped(c, rest.substr(0, nl), false);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  // Takes the next row from the cursor, so the order of calls is the order on screen and a skipped
  // button leaves no gap.
  const auto button = [&](std::string_view name, std::string_view label) {
    const Rect r = c.Cursor().Next(c.Cursor().RowH);
    if (p_.tracking_) p_.spot(name, r);
    return widgets::ButtonRect(c, c.ID(name), label, r);
  };
  if (!busy) {
    if (button("connection.check", i18n::Lookup("editor.agent.connection_check", "Check connection")))
      if (auto ok = sh->CheckConnection(); !ok) settingError(ok.error());
    if (button("connection.reset", i18n::Lookup("editor.agent.connection_reset", "Reconnect"))) {
      // A refused new session (messages wait) keeps the conversation; the check runs anyway.
      p_.Sessions().New();
      if (auto ok = sh->CheckConnection(); !ok) settingError(ok.error());
    }
  }
  // The clipboard is tested first, so without one the button is not laid out. Copying stays
  // available while busy.
  if (c.Clipboard != nullptr &&
      button("connection.copy", i18n::Lookup("editor.agent.connection_copy", "Copy diagnostics")))
    c.Clipboard->SetText(text);
}

}  // namespace vorn::editor::panels::agent
