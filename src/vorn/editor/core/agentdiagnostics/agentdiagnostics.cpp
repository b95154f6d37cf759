/*
 * Turns the editor's problem rows into a small JSON text: a copy of the rows is sorted, shortened
 * to eight, and each text is cut before it is written. The total still counts the rows passed in,
 * so a reader can tell that some were left out.
 */
#include "vorn/editor/core/agentdiagnostics/agentdiagnostics.hpp"

#include <algorithm>
#include <tuple>

#include <nlohmann/json.hpp>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/agentui/transcript.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::core::agentdiagnostics {

namespace strs = vorn::core::strs;

std::string cut(std::string_view text, size_t limit) {
  std::string valid;
  valid.reserve(text.size());
  bool inBad = false;
  for (size_t i = 0; i < text.size();) {
    const strs::Rune r = strs::DecodeRune(text.substr(i));
    // An invalid byte decodes as the error rune with size 1. A genuine U+FFFD in the text takes
    // three bytes and is copied like any other character.
    if (r.r == strs::kRuneError && r.size == 1) {
      // A run of bad bytes becomes a single replacement character.
      if (!inBad) strs::AppendRune(valid, strs::kRuneError);
      inBad = true;
    } else {
      valid.append(text.substr(i, size_t(r.size)));
      inBad = false;
    }
    i += size_t(r.size);
  }
  if (valid.size() <= limit) return valid;
  for (size_t i = 0; i < valid.size();) {
    // The limit applies to where a character begins, so the result can be longer. "aéb" with limit
    // 2 gives "aé…": é begins at byte 1 and stays, b begins at 3.
    if (i >= limit) return valid.substr(0, i) + "\u2026";
    i += size_t(strs::DecodeRune(std::string_view(valid).substr(i)).size);
  }
  return valid;
}

std::string Snapshot(const std::vector<Row>& rows) {
  std::vector<Row> kept = rows;
  std::stable_sort(kept.begin(), kept.end(), [](const Row& a, const Row& b) {
    // Negated because false sorts before true, which puts the rows that block Play first.
    return std::tuple(!a.BlocksPlay, std::string_view(a.File), a.Line, a.Column, std::string_view(a.Code),
                      std::string_view(a.Node), std::string_view(a.Message)) <
           std::tuple(!b.BlocksPlay, std::string_view(b.File), b.Line, b.Column, std::string_view(b.Code),
                      std::string_view(b.Node), std::string_view(b.Message));
  });
  if (kept.size() > 8) kept.resize(8);
  nlohmann::ordered_json out{{"total", int64_t(rows.size())}};
  if (kept.empty()) {
    out["diagnostics"] = nullptr;
  } else {
    auto list = nlohmann::ordered_json::array();
    for (const auto& r : kept) {
      nlohmann::ordered_json o;
      o["code"] = cut(r.Code, 64);
      if (!r.File.empty()) o["file"] = cut(r.File, 250);
      if (r.Line != 0) o["line"] = r.Line;
      if (r.Column != 0) o["column"] = r.Column;
      o["message"] = cut(r.Message, 380);
      if (!r.Node.empty()) o["node_id"] = cut(r.Node, 64);
      if (r.BlocksPlay) o["blocks_play"] = true;
      list.push_back(std::move(o));
    }
    out["diagnostics"] = std::move(list);
  }
  return agentui::SafeJSON(out.dump());
}

uint64_t ImageViewerID() {
  static const uint64_t id = ui::core::IDOf("agent.image-viewer");
  return id;
}

}  // namespace vorn::editor::core::agentdiagnostics
