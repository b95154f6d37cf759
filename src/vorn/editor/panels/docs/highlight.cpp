// How documentation looks: the script highlighter of code blocks and the icons of tree
// rows and search hits.
#include <algorithm>
#include <array>
#include <cctype>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/panels/docs/docs.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::docs {

namespace {

// Highlight compares whole words against this table, and the match is case-sensitive. The array
// size is part of the type, so it has to change together with the list: a larger size would leave
// empty entries at the end, and a smaller one does not compile.
constexpr std::array<std::string_view, 25> dcKeywords = {
    "package", "import", "script", "type",  "struct",   "enum",  "var",     "const", "func",
    "return",  "if",     "else",   "for",   "switch",   "case",  "default", "break", "continue",
    "true",    "false",  "nil",    "coroutine", "start", "yield", "signal"};

// The cast matters because isalpha is undefined for negative values, and bytes of non-ASCII text
// are negative where char is signed.
bool dcAlpha(char ch) { return std::isalpha(static_cast<unsigned char>(ch)) != 0; }
bool dcDigit(char ch) { return ch >= '0' && ch <= '9'; }

}  // namespace

// Scans one line from left to right and emits half-open byte ranges. Text without a token, such as
// spaces, operators and lower-case names, is simply skipped. For "var x = 12" the result is
// keyword 0 to 3 and number 8 to 10. No state passes from one line to the next.
std::vector<ui::richtext::Token> Highlight(std::string_view lang, std::string_view line) {
  std::vector<ui::richtext::Token> out;
  // An empty language is treated as the script language; for any other language the caller gets no
  // tokens.
  if (!lang.empty() && lang != "vns") return out;
  const size_t n = line.size();
  size_t i = 0;
  auto tok = [&](size_t a, size_t b, const char* kind) { out.push_back({int(a), int(b), kind}); };
  while (i < n) {
    const char ch = line[i];
    // Strings are consumed whole further down, so a "//" inside a closed string never reaches this
    // test.
    if (ch == '/' && i + 1 < n && line[i + 1] == '/') {
      tok(i, n, "comment");
      break;
    }
    if (ch == '"' || ch == '`') {
      size_t j = i + 1;
      while (j < n && line[j] != ch) {
        // Skipping the escaped character keeps \" from closing the string. Backquoted strings have
        // no escapes, so a backslash is ordinary there.
        if (ch == '"' && line[j] == '\\' && j + 1 < n) ++j;
        ++j;
      }
      // Without a closing quote the string token runs to the end of the line.
      const size_t end = j < n ? j + 1 : n;
      tok(i, end, "string");
      i = end;
      continue;
    }
    if (dcDigit(ch)) {
      // Letters, underscores and dots are taken in as well, so 0xFF, 1_000 and 2.5 each stay one
      // token. The form of the number is not checked.
      size_t j = i + 1;
      while (j < n && (dcDigit(line[j]) || dcAlpha(line[j]) || line[j] == '_' || line[j] == '.')) ++j;
      tok(i, j, "number");
      i = j;
      continue;
    }
    if (ch == '@' || dcAlpha(ch) || ch == '_') {
      size_t j = i + 1;
      while (j < n && (dcAlpha(line[j]) || dcDigit(line[j]) || line[j] == '_')) ++j;
      const std::string_view word = line.substr(i, j - i);
      // The '@' test comes first, so "@type" becomes an attribute although "type" is a keyword.
      if (ch == '@')
        tok(i, j, "attr");
      else if (std::find(dcKeywords.begin(), dcKeywords.end(), word) != dcKeywords.end())
        tok(i, j, "keyword");
      else if (ch >= 'A' && ch <= 'Z')
        tok(i, j, "type");
      // The whole word is passed over even when it got no token; otherwise the digit in "x1" would
      // be coloured as a number.
      i = j;
      continue;
    }
    ++i;
  }
  return out;
}

// The first matching rule wins, so the order is part of the result: "angularVelocity" meets
// "angular" before "velocity" and gets vec.angular. Both texts are lowered first, so case does not
// matter.
std::string FieldIcon(std::string_view name, std::string_view type) {
  const std::string nm = vorn::core::strs::LowerASCII(name), ty = vorn::core::strs::LowerASCII(type);
  auto has = [](const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; };
  if (has(nm, "angular")) return "vec.angular";
  if (has(nm, "velocity") || has(nm, "speed")) return "vec.velocity";
  if (has(nm, "force") || has(nm, "impulse")) return "vec.force";
  if (has(nm, "rotation") || ty == "quat") return "tool.rotate";
  if (has(nm, "scale") || has(nm, "size")) return "tool.scale";
  if (has(nm, "position") || has(nm, "offset") || has(nm, "anchor")) return "tool.move";
  if (has(ty, "texture") || has(nm, "sprite")) return "file.texture";
  if (has(ty, "mesh")) return "file.mesh";
  if (has(ty, "prefab")) return "file.prefab";
  if (has(ty, "scene")) return "file.scene";
  if (has(ty, "node")) return "node.empty";
  if (ty == "bool") return "ui.check";
  if (has(nm, "layer") || has(nm, "mask")) return "view.overlays";
  if (has(nm, "fixed")) return "vec.fixed";
  return "code.hints";
}

// Goes from the most specific source to the most general: the task icon, the entry's own icon, the
// reference icon, then what the field type or the parent suggests, and last a fixed icon for each
// kind.
std::string EntryIcon(const Registry& reg, const edocs::Entry& e) {
  if (auto s = reg.NavigationTaskIcon(e.ID); !s.empty()) return s;
  if (!e.Icon.empty()) return e.Icon;
  if (auto s = reg.NavigationReferenceIcon(e.ID); !s.empty()) return s;
  if (e.Kind == edocs::Kind::Field && e.Field) return FieldIcon(e.Title, e.Field->Type);
  if (e.Kind == edocs::Kind::Type && !e.Parent.empty())
    if (auto s = reg.NavigationReferenceIcon(e.Parent); !s.empty()) return s;
  if (e.Kind == edocs::Kind::Module && e.ID.starts_with("vorn/")) return "code.block";
  // A page borrows from its direct parent only, and a page that names itself as parent is left
  // out.
  if (e.Kind == edocs::Kind::Page && !e.Parent.empty() && e.Parent != e.ID)
    if (auto parent = reg.Get(e.Parent)) {
      if (auto s = reg.NavigationTaskIcon(parent->ID); !s.empty()) return s;
      if (!parent->Icon.empty()) return parent->Icon;
    }
  switch (e.Kind) {
    case edocs::Kind::Page: return "help.book";
    case edocs::Kind::Module: return "cat.node";
    case edocs::Kind::Function:
    case edocs::Kind::Method: return "code.brackets";
    case edocs::Kind::Type: return "code.block";
    case edocs::Kind::Field:
    case edocs::Kind::Const:
    case edocs::Kind::Enum: return "code.hints";
    case edocs::Kind::Signal: return "panel.events";
    case edocs::Kind::Code: return "log.error";
  }
  return {};
}

// Returns an empty name when the row is too narrow. With an indent of 16, a row of width 100 at
// depth 2 leaves 100 - 32 - 16 - 4 = 48 and keeps its icon; at width 99 it loses it.
std::string TreeIcon(ui::core::Context& c, int depth, std::string_view wanted, float rowW) {
  const float ind = c.Theme.Indent;
  if (rowW - float(depth) * ind - ind - 4 < 48) return {};
  if (!wanted.empty() && ui::widgets::HasIcon(c, wanted)) return std::string(wanted);
  if (wanted == "code.timer" && ui::widgets::HasIcon(c, "play.speed")) return "play.speed";
  if (ui::widgets::HasIcon(c, "help.book")) return "help.book";
  return {};
}

}  // namespace vorn::editor::panels::docs
