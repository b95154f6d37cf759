// Page files and the markdown routines of the documentation: records of front matter
// and body, their value forms, and what the index and the readers take from a body
// (heading, summary, references, snippets, plain text, hidden check blocks).
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/docs/internal.hpp"

namespace vorn::engine::docs {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;

namespace {

// Strips spaces and tabs from the right end only. Because leading whitespace stays, an indented
// "---" never equals the front matter marker, while "---  " does. The result is a view into the
// argument, so it lives no longer than that text.
std::string_view mdTrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool mdBlank(std::string_view s) { return trimText(s).empty(); }

bool mdAsciiLower(char c) { return c >= 'a' && c <= 'z'; }
bool mdAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool mdHex(char c) { return mdAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Holds only for characters mdHex accepts; others give a meaningless number. Setting bit 0x20
// folds upper case to lower, so 'B' becomes 'b' and yields 1 + 10 = 11.
int mdHexValue(char c) {
  if (mdAsciiDigit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

errs::Error mdSyntax() { return errs::Plain("invalid syntax"); }

// A complete double-quoted string with backslash escapes; nothing may follow it.
errs::Result<std::string> mdUnquote(std::string_view v) {
  if (v.size() < 2 || v.front() != '"') return std::unexpected(mdSyntax());
  std::string out;
  size_t i = 1;
  for (;;) {
    if (i >= v.size()) return std::unexpected(mdSyntax());
    const char c = v[i];
    if (c == '"') break;
    if (c == '\n') return std::unexpected(mdSyntax());
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    if (++i >= v.size()) return std::unexpected(mdSyntax());
    const char e = v[i++];
    switch (e) {
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'v': out += '\v'; break;
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 'x': {
        // Exactly two digits are needed, and they write one raw byte rather than a character: \x41
        // gives 4 * 16 + 1 = 65, the letter A. The bounds test comes first so that neither digit
        // is read past the end.
        if (i + 2 > v.size() || !mdHex(v[i]) || !mdHex(v[i + 1])) return std::unexpected(mdSyntax());
        out += char(mdHexValue(v[i]) * 16 + mdHexValue(v[i + 1]));
        i += 2;
        break;
      }
      case 'u':
      case 'U': {
        const size_t n = e == 'u' ? 4 : 8;
        if (i + n > v.size()) return std::unexpected(mdSyntax());
        uint32_t r = 0;
        for (size_t k = 0; k < n; ++k) {
          if (!mdHex(v[i + k])) return std::unexpected(mdSyntax());
          r = r * 16 + uint32_t(mdHexValue(v[i + k]));
        }
        if (r > strs::kMaxRune || (r >= 0xD800 && r <= 0xDFFF)) return std::unexpected(mdSyntax());
        strs::AppendRune(out, char32_t(r));
        i += n;
        break;
      }
      default: {
        if (e < '0' || e > '7') return std::unexpected(mdSyntax());
        // The first octal digit is already consumed, so two more must follow. \101 gives 64 + 0 +
        // 1 = 65, while \400 would be 256, does not fit in a byte and is refused below.
        if (i + 2 > v.size()) return std::unexpected(mdSyntax());
        int r = e - '0';
        for (size_t k = 0; k < 2; ++k) {
          if (v[i + k] < '0' || v[i + k] > '7') return std::unexpected(mdSyntax());
          r = r * 8 + (v[i + k] - '0');
        }
        if (r > 255) return std::unexpected(mdSyntax());
        out += char(r);
        i += 2;
      }
    }
  }
  // The loop stopped on the closing quote, which has to be the last byte: "a"b fails here.
  if (i + 1 != v.size()) return std::unexpected(mdSyntax());
  return out;
}

// Goes through scalar first, so a number may also be written in quotes. One sign is allowed and at
// least one digit must follow; a lone "+" or "-" is an error. The digit check comes before
// ParseInt, and a leading plus is cut off before the call while a minus is passed on.
errs::Result<int64_t> mdInteger(std::string_view v) {
  auto s = scalar(v);
  if (!s) return std::unexpected(s.error());
  std::string_view t = *s;
  bool digits = !t.empty();
  size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
  if (i == t.size()) digits = false;
  for (size_t k = i; k < t.size(); ++k) digits = digits && mdAsciiDigit(t[k]);
  auto n = digits ? strs::ParseInt(t[0] == '+' ? t.substr(1) : t) : std::nullopt;
  if (!n) return std::unexpected(errs::Plain("invalid integer " + strs::Quote(t)));
  return *n;
}

// Matches whole words only, so mixed forms such as "tRUE" or "yes" are errors rather than false.
// An empty value is an error as well.
errs::Result<bool> mdBoolean(std::string_view v) {
  auto s = scalar(v);
  if (!s) return std::unexpected(s.error());
  static constexpr std::string_view yes[] = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::string_view no[] = {"0", "f", "F", "FALSE", "false", "False"};
  for (auto w : yes)
    if (*s == w) return true;
  for (auto w : no)
    if (*s == w) return false;
  return std::unexpected(errs::Plain("invalid boolean " + strs::Quote(*s)));
}

}  // namespace

// ---- value forms -------------------------------------------------------------------------

errs::Result<std::string> scalar(std::string_view value) {
  if (!value.empty() && value.front() == '"') return mdUnquote(value);
  return std::string(value);
}

// Splits on commas outside quotes, then trims each piece and reads it with scalar. [a, "b, c", ]
// gives two items, a and "b, c" without its quotes: the empty piece after the last comma is
// dropped, as is an item written as "". An empty pair of brackets gives an empty list.
errs::Result<std::vector<std::string>> list(std::string_view value) {
  if (value.size() < 2 || value.front() != '[' || value.back() != ']')
    return std::unexpected(errs::Plain("list " + strs::Quote(value) + " must be written as [a, b]"));
  std::string_view inner = value.substr(1, value.size() - 2);
  std::vector<std::string> out;
  auto piece = [&](std::string_view p) -> errs::Status {
    auto v = scalar(trimText(p));
    if (!v) return std::unexpected(v.error());
    if (!v->empty()) out.push_back(std::move(*v));
    return {};
  };
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < inner.size(); ++i) {
    const char c = inner[i];
    if (quoted) {
      if (c == '\\') {
        // Steps over the escaped character so that \" does not end the quoted stretch and expose a
        // later comma as a separator. scalar checks the escape itself afterwards.
        ++i;
      } else if (c == '"') {
        quoted = false;
      }
      continue;
    }
    if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      if (auto ok = piece(inner.substr(start, i - start)); !ok) return std::unexpected(ok.error());
      start = i + 1;
    }
  }
  if (quoted) return std::unexpected(errs::Plain("list " + strs::Quote(value) + " has an open quote"));
  // The text after the last comma has no comma to trigger it, so it is handled here; for a list of
  // one item this is the only call.
  if (auto ok = piece(inner.substr(std::min(start, inner.size()))); !ok) return std::unexpected(ok.error());
  return out;
}

// Stores one front matter pair by key. Values are parsed into a temporary first, so a failed parse
// leaves the target field as it was. A repeated key overwrites the earlier value, and lists are
// replaced, not extended. An unknown key is an error, so a new key needs a branch here before
// pages can use it.
errs::Status record::set(std::string_view key, std::string_view value) {
  auto text = [&](std::string& dst) -> errs::Status {
    auto v = scalar(value);
    if (!v) return std::unexpected(v.error());
    dst = std::move(*v);
    return {};
  };
  auto items = [&](std::vector<std::string>& dst) -> errs::Status {
    auto v = list(value);
    if (!v) return std::unexpected(v.error());
    dst = std::move(*v);
    return {};
  };
  if (key == "id") {
    // Marks the id as given explicitly, which makes it win over code in either order: a later code
    // no longer touches it, and an earlier code's copy is overwritten by the assignment that
    // follows.
    idSet = true;
    return text(id);
  }
  if (key == "code") {
    auto ok = text(code);
    if (ok && !idSet) id = code;
    return ok;
  }
  if (key == "title") return text(title);
  if (key == "parent") return text(parent);
  if (key == "summary") return text(summary);
  if (key == "group") return text(group);
  if (key == "group_title") return text(groupTitle);
  if (key == "group_icon") return text(groupIcon);
  if (key == "icon") return text(icon);
  if (key == "try") return text(tryScene);
  if (key == "try_select") return text(trySelect);
  if (key == "example") return text(example);
  if (key == "scope") return text(scope);
  if (key == "severity") return text(severity);
  if (key == "keys") return items(keys);
  if (key == "search_names") return items(searchNames);
  if (key == "params") return items(params);
  if (key == "requires") return items(needs);
  if (key == "style_allow") return items(styleAllow);
  if (key == "group_order" || key == "order") {
    auto n = mdInteger(value);
    if (!n) return std::unexpected(n.error());
    if (key == "order") {
      order = *n;
      // Remembers that the page wrote an order at all, which the number alone cannot show when it
      // is 0.
      ordered = true;
    } else {
      groupOrder = *n;
    }
    return {};
  }
  if (key == "editor_only") {
    auto b = mdBoolean(value);
    if (!b) return std::unexpected(b.error());
    editorOnly = *b;
    return {};
  }
  return std::unexpected(errs::Plain("unknown front matter key " + strs::Quote(key)));
}

// ---- records -----------------------------------------------------------------------------

bool isFence(std::string_view line) { return trimText(line).starts_with("```"); }

// A key starts in the first column with a lower-case letter and runs through lower-case letters,
// digits and underscores up to a colon. "group_order: 5" passes; "Note: x" and an indented "id: x"
// do not. What follows the colon is not checked.
bool isKey(std::string_view line) {
  if (line.empty() || !mdAsciiLower(line[0])) return false;
  for (size_t i = 1; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ':') return true;
    if (!mdAsciiLower(c) && !mdAsciiDigit(c) && c != '_') return false;
  }
  return false;
}

// Needs both the marker and a key on the very next line, so a "---" used as a rule in a body,
// followed by a blank line or prose, does not start a new record.
bool opens(const std::vector<std::string_view>& lines, size_t i) {
  return i + 1 < lines.size() && mdTrimRight(lines[i]) == "---" && isKey(lines[i + 1]);
}

// Reads a file as a run of records, each with front matter between two "---" lines and a body
// reaching to the next front matter or the end. The lines are views into the normalized copy,
// which must outlive them; what the records keep is copied into strings of their own. The first
// error ends the parse and no records are returned.
errs::Result<std::vector<record>> parseRecords(std::string_view text) {
  const std::string norm = normalizeNewlines(text);
  const auto lines = splitLines(norm);
  std::vector<record> out;
  std::vector<std::string_view> body;
  bool open = false, code = false;
  int64_t bodyFrom = 0;  // the file line of the record's first body line
  auto close = [&] {
    if (!open) return;
    size_t b = 0, e = body.size();
    std::string joined = joinLines(body, b, e);
    size_t first = joined.find_first_not_of('\n');
    size_t last = joined.find_last_not_of('\n');
    if (first != std::string::npos) out.back().bodyLine = bodyFrom + int64_t(first);
    out.back().body = first == std::string::npos ? std::string() : joined.substr(first, last - first + 1);
    body.clear();
  };
  auto at = [](size_t i, std::string msg) { return errs::Plain("line " + std::to_string(i + 1) + ": " + msg); };
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (!code && opens(lines, i)) {
      // Has to run before the new record is pushed, because it writes to the last element of the
      // output.
      close();
      record r;
      r.line = int64_t(i) + 1;
      size_t j = i + 1;
      for (;; ++j) {
        if (j >= lines.size()) return std::unexpected(at(i, "front matter is not closed with ---"));
        const std::string_view l = lines[j];
        if (mdTrimRight(l) == "---") break;
        if (mdBlank(l)) continue;
        if (!isKey(l)) return std::unexpected(at(j, "front matter needs key: value"));
        const size_t colon = l.find(':');
        if (auto ok = r.set(l.substr(0, colon), trimText(l.substr(colon + 1))); !ok)
          return std::unexpected(errs::Plain("line " + std::to_string(j + 1) + ": " + ok.error().Text(), ok.error()));
      }
      if (r.id.empty()) return std::unexpected(at(i, "front matter has no id"));
      out.push_back(std::move(r));
      open = true;
      i = j;
      // The closing marker has zero-based index j and is therefore line j + 1 of the file; the
      // body starts one line later.
      bodyFrom = int64_t(j) + 2;
      continue;
    }
    // Inside a code block, front matter is not recognized, so an example page shown in a fence
    // stays part of the body.
    if (isFence(line)) code = !code;
    if (open) {
      body.push_back(line);
    } else if (!mdBlank(line)) {
      return std::unexpected(at(i, "text before the first front matter"));
    }
  }
  // With a fence left open, each record after it would have been swallowed into one body, so the
  // whole file is refused.
  if (code) return std::unexpected(errs::Plain("code block is not closed"));
  close();
  return out;
}

// ---- what a body says --------------------------------------------------------------------

std::string heading(std::string_view body) {
  for (size_t at = 0; at <= body.size();) {
    const size_t nl = std::min(body.find('\n', at), body.size());
    const std::string_view line = body.substr(at, nl - at);
    if (line.starts_with("# ")) return std::string(trimText(line.substr(2)));
    at = nl + 1;
  }
  return {};
}

// Removes one leading bullet, quote or number marker. "12. Save" becomes "Save", but "1.5 units"
// stays whole because the dot must be followed by a space.
std::string trimMarker(std::string_view line) {
  for (std::string_view m : {"- ", "* ", "+ ", "> "})
    if (line.starts_with(m)) return std::string(trimText(line.substr(2)));
  size_t i = 0;
  while (i < line.size() && mdAsciiDigit(line[i])) ++i;
  if (i > 0 && line.substr(i).starts_with(". ")) return std::string(trimText(line.substr(i + 2)));
  return std::string(line);
}

std::string unwrap(std::string_view s) {
  std::string out;
  for (;;) {
    const size_t open = s.find('[');
    if (open == std::string_view::npos) break;
    const size_t mid = s.find("](", open + 1);
    if (mid == std::string_view::npos) break;
    const std::string_view label = s.substr(open + 1, mid - open - 1);
    // A bracket inside the label means the first one did not open this link. It is copied as plain
    // text and the search resumes just after it, so "[x] and [y](z)" becomes "[x] and y".
    if (label.find('[') != std::string_view::npos) {
      out += s.substr(0, open + 1);
      s.remove_prefix(open + 1);
      continue;
    }
    const size_t close = s.find(')', mid + 2);
    if (close == std::string_view::npos) break;
    out += s.substr(0, open);
    out += label;
    s.remove_prefix(close + 1);
  }
  out += s;
  return out;
}

namespace {
// The words of a fence line after its three backticks.
std::vector<std::string_view> mdFenceWords(std::string_view line) {
  std::string_view t = trimText(line).substr(3);
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < t.size()) {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    size_t j = i;
    while (j < t.size() && t[j] != ' ' && t[j] != '\t') ++j;
    if (j > i) out.push_back(t.substr(i, j - i));
    i = j;
  }
  return out;
}

// Whether a line outside code can stand as the summary, and then its text.
bool mdSummaryLine(std::string_view line, std::string& out) {
  if (mdBlank(line) || line.starts_with("    ") || line.starts_with("\t")) return false;
  const std::string_view t = trimText(line);
  if (t.starts_with("#") || t.starts_with("|")) return false;
  if (t.starts_with("![") && t.ends_with(")")) return false;
  out = unwrap(trimMarker(t));
  return true;
}

// Appends the target of each ref link in the line, such as Body.move from "[Move](ref:Body.move)".
// Repeated targets are kept, in reading order, and a link with no closing parenthesis ends the
// search.
void mdRefsOf(std::string_view line, std::vector<std::string>& out) {
  size_t at = 0;
  for (;;) {
    const size_t r = line.find("](ref:", at);
    if (r == std::string_view::npos) break;
    const size_t close = line.find(')', r + 6);
    if (close == std::string_view::npos) break;
    out.emplace_back(line.substr(r + 6, close - r - 6));
    at = close + 1;
  }
}
}  // namespace

// One pass over the body serves summary, refs and snippets; a null pointer means that output is
// not wanted. Summaries and references come only from lines outside fences. A block that is never
// closed adds no snippet.
void scanBody(std::string_view body, std::string* summaryOut, std::vector<std::string>* refsOut,
              std::vector<Snippet>* snippetsOut) {
  // Without a summary output the search counts as already done, which keeps the null pointer from
  // being dereferenced below.
  bool code = false, summed = summaryOut == nullptr;
  Snippet cur;
  size_t codeFrom = 0;  // the offset of the open block's first line
  size_t at = 0;
  for (size_t i = 0;; ++i) {
    const size_t nl = body.find('\n', at);
    const std::string_view line = body.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
    if (isFence(line)) {
      if (code) {
        if (snippetsOut != nullptr) {
          // The block's lines as they stand, without the line feed before the fence.
          cur.Code = at > codeFrom ? std::string(body.substr(codeFrom, at - 1 - codeFrom)) : std::string();
          snippetsOut->push_back(std::move(cur));
          // Starts the next block from defaults, so that Run, Check or Lang of this one cannot
          // carry over.
          cur = Snippet{};
        }
      } else if (snippetsOut != nullptr) {
        // Counts from 1 within the body, not within the file, and names the opening fence line.
        // The first word after the backticks is the language and the rest are flags: "```vnscene
        // run check" sets Lang to vnscene and both Run and Check.
        cur.Line = int64_t(i) + 1;
        auto words = mdFenceWords(line);
        if (!words.empty()) cur.Lang = std::string(words[0]);
        for (size_t w = 1; w < words.size(); ++w) {
          cur.Run = cur.Run || words[w] == "run";
          cur.Check = cur.Check || words[w] == "check";
        }
      }
      code = !code;
      codeFrom = nl == std::string_view::npos ? body.size() : nl + 1;
    } else if (!code) {
      if (!summed) summed = mdSummaryLine(line, *summaryOut);
      if (refsOut != nullptr) mdRefsOf(line, *refsOut);
      // Nothing more to find: the rest need not be read.
      if (summed && refsOut == nullptr && snippetsOut == nullptr) return;
    }
    if (nl == std::string_view::npos) return;
    at = nl + 1;
  }
}

std::string summary(std::string_view body) {
  std::string out;
  scanBody(body, &out, nullptr, nullptr);
  return out;
}

std::vector<std::string> refs(std::string_view body) {
  std::vector<std::string> out;
  scanBody(body, nullptr, &out, nullptr);
  return out;
}

std::vector<Snippet> snippets(std::string_view body) {
  std::vector<Snippet> out;
  scanBody(body, nullptr, nullptr, &out);
  return out;
}

// Drops the fence lines, keeps code lines as they are and replaces links elsewhere by their
// labels. Heading and list markers stay.
std::string Plain(std::string_view markdown) {
  std::string out;
  bool code = false, any = false;
  for (auto line : splitLines(markdown)) {
    if (isFence(line)) {
      code = !code;
      continue;
    }
    // Uses a flag rather than testing for empty output, since a first line that is itself empty
    // would otherwise lose its line feed.
    if (any) out += '\n';
    any = true;
    if (code)
      out += line;
    else
      out += unwrap(line);
  }
  return out;
}

std::string collapseBlank(std::string text) {
  // Erases one line feed at a time until no run is longer than two, which leaves at most one empty
  // line between paragraphs. Four in a row take two rounds.
  for (size_t at; (at = text.find("\n\n\n")) != std::string::npos;) text.erase(at, 1);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string HideChecks(std::string_view markdown) {
  if (markdown.find("vnscene check") == std::string_view::npos) return std::string(markdown);
  const auto lines = splitLines(markdown);
  std::string out;
  bool code = false, hide = false, any = false;
  for (auto line : lines) {
    if (isFence(line)) {
      if (!code) {
        auto w = mdFenceWords(line);
        // Decides for the whole block at its opening fence: the language must be vnscene and check
        // must be among the words after it. The content and closing fence are then skipped on the
        // strength of this flag, which the closing fence clears.
        hide = w.size() >= 2 && w[0] == "vnscene" && std::find(w.begin() + 1, w.end(), "check") != w.end();
        code = true;
        if (hide) continue;
      } else {
        code = false;
        if (hide) {
          hide = false;
          continue;
        }
      }
    } else if (hide) {
      continue;
    }
    if (any) out += '\n';
    any = true;
    out += line;
  }
  // Taking out a block brings the empty lines before and after it together: a paragraph, a hidden
  // block and another paragraph would end up two empty lines apart without this.
  return collapseBlank(std::move(out));
}

}  // namespace vorn::engine::docs
