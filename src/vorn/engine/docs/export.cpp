// The two ways out of the registry: one page composed with the pages below it into a
// single markdown text, and the whole registry as the export document.
#include <string>
#include <vector>

#include "vorn/engine/docs/internal.hpp"

namespace vorn::engine::docs {

namespace {

bool exTitled(std::string_view body) {
  for (auto line : splitLines(body)) {
    if (trimText(line).empty()) continue;
    return line.starts_with("# ");
  }
  return false;
}

// Headings outside code blocks pushed down by depth levels, never past level six.
std::string exDemote(std::string_view body, int depth) {
  if (depth == 0) return std::string(body);
  std::string out;
  bool code = false, first = true;
  for (auto line : splitLines(body)) {
    if (!first) out += '\n';
    first = false;
    if (isFence(line)) {
      code = !code;
      out += line;
      continue;
    }
    size_t marks = 0;
    while (marks < line.size() && line[marks] == '#') ++marks;
    if (!code && marks > 0 && marks < line.size() && line[marks] == ' ' && marks < 6)
      out.append(size_t(std::min<int>(depth, int(6 - marks))), '#');
    out += line;
  }
  return out;
}

}  // namespace

std::string Registry::Compose(std::string_view id) const {
  const State& st = *st_;
  auto it = st.byID.find(id);
  if (it == st.byID.end()) return {};
  std::string doc;
  // Pre-order over the page children, written down to 32 levels below the start.
  std::vector<std::pair<size_t, int>> stack{{it->second, 0}};
  while (!stack.empty()) {
    auto [i, depth] = stack.back();
    stack.pop_back();
    const Entry& e = st.entries[i];
    std::string body = e.Body;
    if (!exTitled(body)) body = "# " + e.Title + "\n\n" + body;
    doc += exDemote(body, depth);
    doc += "\n\n";
    if (depth >= 32) continue;
    auto ch = st.children.find(e.ID);
    if (ch == st.children.end()) continue;
    for (auto c = ch->second.rbegin(); c != ch->second.rend(); ++c)
      if (st.entries[*c].Kind == Kind::Page) stack.emplace_back(*c, depth + 1);
  }
  while (!doc.empty() && doc.back() == '\n') doc.pop_back();
  doc += '\n';
  return doc;
}

docs::Export Registry::Export(std::string_view title, bool checked) const {
  const State& st = *st_;
  docs::Export out;
  out.Version = 2;
  out.Title = std::string(title);
  if (checked) out.Problems = Check(false);
  out.Aliases = Aliases();
  out.Entries.reserve(st.entries.size());
  for (const Entry& src : st.entries) {
    Entry e = src;
    e.Body = HideChecks(e.Body);
    for (auto& [lang, t] : e.Translations) t.Body = HideChecks(t.Body);
    if (auto where = st.trySources.find(e.ID); !e.Try.empty() && where != st.trySources.end()) {
      auto project = exportTrySource(where->second.first, where->second.second, src);
      if (project)
        e.TrySource = std::move(*project);
      else
        out.Problems.push_back(Problem{.ID = e.ID, .Error = true, .Message = "Try source project: " + project.error().Text()});
    }
    out.Entries.push_back(std::move(e));
  }
  for (const Entry& r : Roots()) out.Nav.push_back(navNode(st, r.ID));
  out.Groups = GroupNavigation();
  return out;
}

}  // namespace vorn::engine::docs
