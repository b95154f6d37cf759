/*
 * Works out new names for a batch of items and reports which cannot be used, without touching any
 * file. For each item, Plan runs find and replace on the current name, expands the pattern's
 * tokens with the result, applies the letter case, trims, and then looks for conflicts. That last
 * step relies on two tables with the same kind of key: one holds the current names and is filled
 * before the loop, the other grows row by row, so item order decides both the numbers and the
 * wording of clashes.
 */
#include "vorn/project/rename/rename.hpp"

#include <re2/re2.h>

#include <charconv>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "vorn/core/strs/strs.hpp"

namespace vorn::project::rename {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;

namespace renameplan_detail {

// A padded number never grows beyond this many characters, whatever width a pattern asks.
constexpr size_t kMaxWidth = 64;

// Text in braces that does not match, such as {foo}, stays in the new name as it is. A width is
// accepted after every token, but Plan reads it just for {n}.
const RE2& tokenPattern() {
  static const RE2 re(R"(\{(name|n|parent|ext)(?::(0?\d+))?\})");
  return re;
}

template <class Fn>
std::string mapRunes(std::string_view s, Fn&& fn) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    strs::Rune r = strs::DecodeRune(s);
    strs::AppendRune(out, fn(r.r));
    s.remove_prefix(size_t(r.size));
  }
  return out;
}

std::string upper(std::string_view s) { return mapRunes(s, [](char32_t r) { return strs::ToUpper(r); }); }

// Leading and trailing white space removed (Unicode spaces).
std::string trim(std::string_view s) {
  while (!s.empty()) {
    strs::Rune r = strs::DecodeRune(s);
    if (!strs::IsSpace(r.r)) break;
    s.remove_prefix(size_t(r.size));
  }
  while (!s.empty()) {
    strs::Rune r = strs::DecodeLastRune(s);
    if (!strs::IsSpace(r.r)) break;
    s.remove_suffix(size_t(r.size));
  }
  return std::string(s);
}

bool nameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Appends the replacement template with its group references expanded: $$ is one "$",
// $name and ${name} a group by number or name (the longest run of letters, digits and
// underscores), empty when there is no such group or it did not take part.
void expand(std::string& out, std::string_view tmpl, const RE2& re, const re2::StringPiece* groups, int n) {
  const auto& names = re.NamedCapturingGroups();
  for (size_t i = 0; i < tmpl.size();) {
    // A "$" at the very end has nothing to refer to and is copied as text.
    if (tmpl[i] != '$' || i + 1 == tmpl.size()) {
      out += tmpl[i++];
      continue;
    }
    if (tmpl[i + 1] == '$') {
      out += '$';
      i += 2;
      continue;
    }
    std::string_view name;
    size_t next;
    if (tmpl[i + 1] == '{') {
      size_t close = tmpl.find('}', i + 2);
      size_t j = i + 2;
      while (j < tmpl.size() && nameChar(tmpl[j])) ++j;
      // For a malformed reference such as "${a-b}" or "${}", just the "$" is copied here; the
      // following characters then pass through the loop as ordinary text.
      if (close == std::string_view::npos || close != j || j == i + 2) {
        out += tmpl[i++];
        continue;
      }
      name = tmpl.substr(i + 2, j - i - 2);
      next = close + 1;
    } else {
      size_t j = i + 1;
      while (j < tmpl.size() && nameChar(tmpl[j])) ++j;
      if (j == i + 1) {
        out += tmpl[i++];
        continue;
      }
      name = tmpl.substr(i + 1, j - i - 1);
      next = j;
    }
    int group = -1;
    int64_t num = 0;
    auto [p, ec] = std::from_chars(name.data(), name.data() + name.size(), num);
    // The number must use up the whole name. "$1x" is therefore looked up as a group called "1x",
    // not as group 1 followed by "x"; "${1}x" gives the latter.
    if (ec == std::errc() && p == name.data() + name.size()) {
      if (num >= 0 && num < n) group = int(num);
    } else if (auto it = names.find(std::string(name)); it != names.end() && it->second < n) {
      group = it->second;
    }
    // RE2 leaves a null data pointer for a group that took no part in the match.
    if (group >= 0 && groups[group].data() != nullptr) out.append(groups[group].data(), groups[group].size());
    i = next;
  }
}

// Every leftmost-first, non-overlapping match replaced by the expanded template; after
// an empty match the search moves on by one character, and an empty match right after
// another match is not replaced.
std::string regexReplace(const RE2& re, std::string_view src, std::string_view tmpl) {
  const int n = 1 + re.NumberOfCapturingGroups();
  std::vector<re2::StringPiece> groups;
  groups.resize(size_t(n));
  std::string out;
  size_t lastEnd = 0, pos = 0;
  const re2::StringPiece text(src.data(), src.size());
  while (pos <= src.size()) {
    // The whole text is passed with a start offset rather than a substring, so ^ and \b still see
    // the characters before pos.
    if (!re.Match(text, pos, src.size(), RE2::UNANCHORED, groups.data(), n)) break;
    const size_t start = size_t(groups[0].data() - src.data());
    const size_t end = start + groups[0].size();
    out.append(src.substr(lastEnd, start - lastEnd));
    // An empty match that ends where the previous match ended is skipped; start == 0 lets one at
    // the very beginning through. With "x*" and "-", "abc" becomes "-a-b-c-".
    if (end > lastEnd || start == 0) expand(out, tmpl, re, groups.data(), n);
    lastEnd = end;
    // Moving by a whole character keeps an empty match from repeating forever or landing inside a
    // UTF-8 sequence. At the end of the text a width of 1 pushes pos past the size and ends the
    // loop.
    size_t width = pos < src.size() ? size_t(strs::DecodeRune(src.substr(pos)).size) : 1;
    if (pos + width > end) {
      pos += width;
    } else if (pos + 1 > end) {
      pos++;
    } else {
      pos = end;
    }
  }
  out.append(src.substr(std::min(lastEnd, src.size())));
  return out;
}

// Identifies a full file name within its parent. The NUL keeps parent "a" with name "bc" apart
// from parent "ab" with name "c". Folding covers the parent and extension too, so both tables in
// Plan must be built with the same fold value.
std::string key(const Item& it, std::string_view to, bool fold) {
  std::string k = it.Parent;
  k += '\0';
  k += to;
  k += it.Ext;
  return fold ? strs::LowerRunes(k) : k;
}

}  // namespace renameplan_detail

namespace rpd = renameplan_detail;

bool ValidName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  return name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos;
}

// Digits count as part of a word, so "2ND" becomes "2nd", while "_" ends one: "hello_world"
// becomes "Hello_World".
std::string title(std::string_view text) {
  std::string out;
  bool prevWord = false;
  while (!text.empty()) {
    strs::Rune r = strs::DecodeRune(text);
    const bool word = strs::IsLetter(r.r) || strs::IsDigit(r.r);
    if (word) {
      strs::AppendRune(out, prevWord ? strs::ToLower(r.r) : strs::ToUpper(r.r));
    } else {
      out.append(text.substr(0, size_t(r.size)));
    }
    prevWord = word;
    text.remove_prefix(size_t(r.size));
  }
  return out;
}

std::string applyCase(std::string_view text, Case c) {
  switch (c) {
    case Case::Lower: return strs::LowerRunes(text);
    case Case::Upper: return rpd::upper(text);
    case Case::Title: return title(text);
    // Keep, and any value outside the enum, leaves the text unchanged.
    default: return std::string(text);
  }
}

// The width must hold decimal digits or be empty, which the token expression guarantees for Plan.
// It is a minimum that includes the minus sign: -5 with width "3" gives "-05".
std::string number(int64_t value, std::string_view width) {
  std::string digits = std::to_string(value);
  if (width.empty()) return digits;
  size_t w = 0;
  for (char c : width) {
    w = w * 10 + size_t(c - '0');
    // Clamping after each digit keeps w small, so a very long width cannot overflow it.
    if (w > rpd::kMaxWidth) w = rpd::kMaxWidth;
  }
  if (w <= digits.size()) return digits;
  const size_t zeros = w - digits.size();
  if (value < 0) return "-" + std::string(zeros, '0') + digits.substr(1);
  return std::string(zeros, '0') + digits;
}

errs::Result<std::vector<Row>> Plan(const std::vector<Item>& items, const Rule& rule, const NameCheck& valid,
                                    const ExistsCheck& exists, bool fold) {
  std::unique_ptr<RE2> find;
  if (!rule.Find.empty() && rule.Regex) {
    RE2::Options opts;
    // RE2 would otherwise log a bad pattern itself; here the error goes back to the caller.
    opts.set_log_errors(false);
    find = std::make_unique<RE2>(rule.Find, opts);
    if (!find->ok())
      return std::unexpected(
          errs::New("editor.command", "the find pattern is not a valid regular expression: " + find->error()));
  }
  const bool blank = rpd::trim(rule.Pattern).empty();
  const std::string pattern = blank ? std::string("{name}") : rule.Pattern;
  const int64_t step = rule.Step == 0 ? 1 : rule.Step;

  // Names held by the batch now. They may be reused, because their holders are being renamed as
  // well, which is what lets two items swap names.
  std::unordered_set<std::string> current;
  for (const Item& it : items) current.insert(rpd::key(it, it.Name, fold));

  std::vector<Row> rows(items.size());
  // Maps each new name's key to the index of the first row that claimed it.
  std::unordered_map<std::string, size_t> taken;
  const RE2& tokens = rpd::tokenPattern();
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& it = items[i];
    Row& row = rows[i];
    std::string name = it.Name;
    if (find) {
      name = rpd::regexReplace(*find, name, rule.Replace);
    } else if (!rule.Find.empty()) {
      name = strs::ReplaceAll(name, rule.Find, rule.Replace);
    }
    // Unsigned arithmetic makes huge starts or steps wrap instead of overflowing a signed integer.
    // Start -5 and step 10 give -5, 5, 15.
    const int64_t n = int64_t(uint64_t(rule.Start) + uint64_t(i) * uint64_t(step));

    std::string out;
    re2::StringPiece m[3];
    const re2::StringPiece text(pattern);
    size_t at = 0;
    // The search runs over the pattern, not over the output, so a name that itself contains "{n}"
    // is inserted without being expanded.
    while (at <= pattern.size() && tokens.Match(text, at, pattern.size(), RE2::UNANCHORED, m, 3)) {
      const size_t start = size_t(m[0].data() - pattern.data());
      out.append(pattern, at, start - at);
      const std::string_view t(m[1].data(), m[1].size());
      if (t == "name") {
        out += name;
      } else if (t == "n") {
        out += number(n, std::string_view(m[2].data(), m[2].size()));
      } else if (t == "parent") {
        out += it.Parent;
      } else {
        out += it.Ext.empty() || it.Ext[0] != '.' ? it.Ext : it.Ext.substr(1);
      }
      at = start + m[0].size();  // a token is never empty
    }
    out.append(pattern, std::min(at, pattern.size()));

    row.From = it.Name;
    // The case change also reaches the pattern's literal text and inserted parents. Trimming comes
    // before the checks below, so a result of blanks counts as empty. The item's extension is not
    // part of To and keeps its case.
    row.To = rpd::trim(applyCase(out, rule.Case));
    if (row.To.empty()) {
      row.Conflict = "empty name";
    } else if (valid && !valid(row.To)) {
      row.Conflict = "not a valid name";
    }
    const std::string k = rpd::key(it, row.To, fold);
    if (auto hit = taken.find(k); hit != taken.end()) {
      // A clash replaces this row's earlier conflict, but the first holder keeps any it already
      // has. If a, b and c all become "icon", a reports b, while b and c both report a.
      row.Conflict = "same name as " + items[hit->second].Name;
      if (rows[hit->second].Conflict.empty()) rows[hit->second].Conflict = "same name as " + it.Name;
    } else {
      taken.emplace(k, i);
    }
    // The callback is asked last, and just for a changed name without conflict that no item holds
    // now. With fold on, "icon" to "Icon" finds its own old key in current and is not reported.
    if (row.Conflict.empty() && row.To != row.From && !current.contains(k) && exists && exists(it.Parent, row.To + it.Ext))
      row.Conflict = "already exists";
  }
  return rows;
}

}  // namespace vorn::project::rename
