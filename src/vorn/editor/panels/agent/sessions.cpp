#include "vorn/editor/panels/agent/sessions.hpp"

#include "vorn/editor/core/agentui/transcript.hpp"

namespace vorn::editor::panels::agent {

namespace {

// Byte offset of code point n of a UTF-8 string (its size when it has fewer), and the count.
size_t agentSessionCutAt(std::string_view s, size_t n, size_t* count) {
  size_t seen = 0, cut = s.size();
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (seen == n) cut = i;
    ++seen;
  }
  *count = seen;
  return cut;
}

std::string_view agentProviderLabel(std::string_view provider) {
  if (provider == "claude") return "Claude Code";
  if (provider == "codex") return "Codex";
  return {};
}

}  // namespace

std::string_view FirstLine(std::string_view s) {
  const size_t nl = s.find('\n');
  return nl == std::string_view::npos ? s : s.substr(0, nl);
}

std::string SessionName(std::string_view root, std::string_view id) {
  auto [entries, err] = core::agentui::Load(root, id);
  if (err && entries.empty()) return std::string(id);
  std::string_view label;
  for (const auto& e : entries) {
    if (e.Kind == "session") label = agentProviderLabel(e.Provider);
    if (e.Kind != "user" || e.Text.empty()) continue;
    const std::string_view line = FirstLine(e.Text);
    size_t count = 0;
    const size_t cut = agentSessionCutAt(line, 47, &count);
    std::string name = label.empty() ? std::string() : std::string(label) + " · ";
    if (count > 48) {
      name.append(line.substr(0, cut)).append("…");
    } else {
      name.append(line);
    }
    return name;
  }
  return std::string(id);
}

}  // namespace vorn::editor::panels::agent
