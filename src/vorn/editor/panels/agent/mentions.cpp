/*
 * Builds the short and full forms of a mention and swaps one for the other in a text. A label
 * alone does not identify its target, so expansion pairs equal labels with mentions by their order
 * in the list, and pruning keeps that order.
 */
#include "vorn/editor/panels/agent/mentions.hpp"

#include <algorithm>
#include <utility>

namespace vorn::editor::panels::agent {

Mention NodeMention(std::string_view name, vorn::core::ids::NodeID id, std::string_view scene) {
  Mention m{.Label = "@" + std::string(name)};
  m.Full = m.Label + " (#" + id.String() + " in " + std::string(scene) + ")";
  return m;
}

Mention AssetMention(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return Mention{.Label = "@" + std::string(file), .Full = "@" + std::string(path)};
}

std::string ExpandMentions(std::string_view text, const std::vector<Mention>& picked) {
  std::string out(text);
  // The spans already expanded, so that a second mention with the same label takes the next
  // occurrence instead of the label at the start of the first one's expansion.
  std::vector<std::pair<size_t, size_t>> done;
  for (const auto& m : picked) {
    if (m.Label.empty()) continue;
    size_t at = out.find(m.Label);
    for (;;) {
      if (at == std::string::npos) break;
      const auto inside = std::find_if(done.begin(), done.end(),
                                       [&](const auto& s) { return at < s.second && at + m.Label.size() > s.first; });
      if (inside == done.end()) break;
      // The search resumes behind the span that was hit; the next match may fall in another span,
      // so the loop tests it again.
      at = out.find(m.Label, inside->second);
    }
    if (at == std::string::npos) continue;
    out.replace(at, m.Label.size(), m.Full);
    const size_t from = m.Label.size(), to = m.Full.size();
    for (auto& s : done) {
      // Spans behind the replacement move by the difference in length. Replacing 6 characters by
      // 40 moves a span at 50 to 84, which keeps later overlap tests right.
      if (s.first > at) {
        s.first = s.first - from + to;
        s.second = s.second - from + to;
      }
    }
    done.emplace_back(at, at + m.Full.size());
  }
  return out;
}

void DropMentions(std::vector<Mention>& picked, std::string_view text) {
  std::erase_if(picked, [&](const Mention& m) { return text.find(m.Label) == std::string_view::npos; });
}

}  // namespace vorn::editor::panels::agent
