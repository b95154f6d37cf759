// The style lint of the documentation (DOC010 to DOC023): forbidden phrases from the
// built-in rule list, decision numbers and internal source paths, long paragraphs, bold
// lead-ins, code references that name nothing, repeated sentences, guide pages without
// an opening paragraph, native code blocks that do not parse, the shape of diagnostic
// pages, and the length of field descriptions and first sentences.
//
// Native code blocks are C++ against vorn/sdk, fenced as "cpp"; whether one parses is
// asked of the registry's native check (the docs tool's compiler run), and without one
// such blocks are not parsed.
#include <re2/re2.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/docs/internal.hpp"
#include "vorn/format/vntext/parser.hpp"

namespace vorn::engine::docs {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;

namespace {

// The built-in rule list.
constexpr std::string_view kLintRules = R"(lint version=1 {
  pattern {
    regex = "\\bin this (stage|commit|release)\\b"
    why = "history of the work belongs in ARCHITECTURE.md"
  }
  pattern {
    regex = "\\bwe (added|implemented)\\b"
    why = "history of the work belongs in ARCHITECTURE.md"
  }
  pattern {
    regex = "\\bagent\\b"
    skip_group = "tools"
    why = "AI agents are described on the Tools & Agents pages"
  }
  pattern {
    regex = "\\bsimply\\b"
    why = "filler"
  }
  pattern {
    regex = "\\bjust\\b"
    why = "filler"
  }
  pattern {
    regex = "\\beasily\\b"
    why = "filler"
  }
  pattern {
    regex = "\\bbasically\\b"
    why = "filler"
  }
  pattern {
    regex = "\\bof course\\b"
    why = "filler"
  }
  pattern {
    regex = "\\bnote that\\b"
    why = "filler"
  }
  pattern {
    regex = "\\bplease\\b"
    why = "filler"
  }
  pattern {
    regex = "\\bin order to\\b"
    why = "filler"
  }
  pattern {
    regex = "\\bit is important\\b"
    why = "filler"
  }
  pattern {
    regex = "\\bit should be noted\\b"
    why = "filler"
  }
  pattern {
    regex = "\\bas mentioned\\b"
    why = "filler"
  }
  pattern {
    regex = "\\bobviously\\b"
    why = "filler"
  }
  pattern {
    regex = "\\bin this guide we\\b"
    why = "start with what the page covers"
  }
}
)";

// One compiled pattern of the rule list. RE2 objects can be neither copied nor moved, so the rule
// holds its expression through a shared pointer and can itself move into the vector. An empty skip
// means that no group is exempt.
struct lintRule {
  std::shared_ptr<const RE2> re;
  std::string src, skip, why;
};

// A missing field reads as an empty string, which is how a pattern block without skip_group ends
// up with no exempt group.
std::string lintFieldText(const format::vntext::Node& n, std::string_view name) {
  const format::vntext::Value* v = n.Field(name);
  return v != nullptr ? std::string(v->Str()) : std::string();
}

// Stops at the first parse error or bad expression and returns that error instead of a partial
// list. Blocks with a head other than "pattern" are passed over.
errs::Result<std::vector<lintRule>> lintRules(std::string_view doc) {
  auto root = format::vntext::Parse(doc, "lint.vntext");
  if (!root) return std::unexpected(root.error());
  std::vector<lintRule> out;
  for (const auto& b : root->Blocks) {
    if (b.Head != "pattern") continue;
    lintRule r;
    r.src = lintFieldText(b, "regex");
    r.skip = lintFieldText(b, "skip_group");
    r.why = lintFieldText(b, "why");
    RE2::Options o;
    // The error text goes back to the caller together with the pattern, so RE2 need not log it as
    // well.
    o.set_log_errors(false);
    // The prefix makes matching ignore case, so "Simply" is found by a lower-case rule. It is left
    // out of src, and messages therefore quote the pattern as the list writes it.
    auto re = std::make_shared<const RE2>("(?i)" + r.src, o);
    if (!re->ok()) return std::unexpected(errs::Plain("lint.vntext: pattern " + strs::Quote(r.src) + ": " + re->error()));
    r.re = std::move(re);
    out.push_back(std::move(r));
  }
  return out;
}

// The rules, read once: the document is part of the program.
const errs::Result<std::vector<lintRule>>& builtinRules() {
  // A failed read is kept just like a good one: later calls return the same error without parsing
  // again.
  static const errs::Result<std::vector<lintRule>> rules = lintRules(kLintRules);
  return rules;
}

// The lint's fixed patterns, compiled once.
struct lintPatterns {
  // Exactly three digits between word boundaries: D042 matches, D0420 does not.
  RE2 decision{R"(\bD\d{3}\b)"};
  // Also matches paths that hold /res/, such as modules/audio/res/docs/a.md; proseChecks lets
  // those through afterwards.
  RE2 path{R"(\b(?:engine|editor|scene|core|modules/[a-z0-9_]+)/[A-Za-z0-9_./-]*)"};
  // The bold run must open the paragraph, end in a full stop or colon just inside or just outside
  // the asterisks, and be followed by more text. "**Warning.** It breaks." matches, "**Never** do
  // it" does not.
  RE2 bold{R"(^\*\*[^*\n]+(?:[.:]\*\*|\*\*[.:])\s+\S)"};
  // The (?m) flag lets ^ match at each line start, so the marker is found below the first
  // paragraph too. Trailing space belongs to the match, so what follows it starts with the fix
  // itself.
  RE2 fix{R"((?m)^(?:\*\*Fix\.\*\*|Fix:)\s*)"};
  // An optional lower-case head and a dot, then capitalised parts joined by dots, then optional
  // parentheses: text.Trim() and Camera2D.Nothing fit, engine/docs does not.
  RE2 refName{R"(^(?:[a-z][a-z0-9]*\.)?[A-Z][A-Za-z0-9]*(?:\.[A-Z][A-Za-z0-9]*)*(?:\(\))?$)"};
  RE2 wordSep{R"([^\p{L}\p{N}]+)"};
};
const lintPatterns& patterns() {
  static const lintPatterns p;
  return p;
}

// On success match is a view into text, not a copy; diagShape depends on that to turn the match
// into an offset. On failure match is left as it was.
bool lintFind(const RE2& re, std::string_view text, std::string_view& match) {
  re2::StringPiece in(text.data(), text.size()), m;
  if (!re.Match(in, 0, in.size(), RE2::UNANCHORED, &m, 1)) return false;
  match = std::string_view(m.data(), m.size());
  return true;
}

// Counts the steps from space to non-space, so runs of spaces and spaces at either end add
// nothing: " a  b " gives 2.
size_t lintWords(std::string_view text) {
  size_t n = 0;
  bool in = false;
  for (size_t i = 0; i < text.size();) {
    const strs::Rune r = strs::DecodeRune(text.substr(i));
    // A byte that does not decode comes back as kRuneError with size 1 and counts as part of a
    // word.
    const bool space = strs::IsSpace(r.r) && !(r.r == strs::kRuneError && r.size == 1);
    if (!space && !in) ++n;
    in = !space;
    i += size_t(r.size);
  }
  return n;
}

// At most max bytes of s, cut back to a character boundary.
std::string_view lintCut(std::string_view s, size_t max) {
  if (s.size() <= max) return s;
  // s[n] is the first byte dropped. While it is a UTF-8 continuation byte the cut lies inside a
  // character, so n steps back: with max 80 and a two-byte character at bytes 79 and 80, the
  // result ends after 79 bytes.
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

// Turns each run of whitespace into one space and drops it at both ends. A space is held back
// until the next visible character and written if something stands before it, so " a \n b "
// becomes "a b".
std::string lintCollapse(std::string_view s) {
  std::string out;
  bool space = false;
  for (size_t i = 0; i < s.size();) {
    const strs::Rune r = strs::DecodeRune(s.substr(i));
    if (strs::IsSpace(r.r) && !(r.r == strs::kRuneError && r.size == 1)) {
      space = true;
    } else {
      if (space && !out.empty()) out += ' ';
      space = false;
      out += s.substr(i, size_t(r.size));
    }
    i += size_t(r.size);
  }
  return out;
}

// The state of one lint run. The registry, its state and the rules are held by reference and must
// outlive it; the sets and maps below are filled during the run, so a second run needs a new
// linter.
struct linter {
  const Registry& reg;
  const State& st;
  bool strict;
  const std::vector<lintRule>& rules;
  std::vector<Problem> out;
  // The transparent comparator lets codeSpans look up string views without building strings.
  std::set<std::string, std::less<>> knownNames, knownHeads;
  std::map<std::string, std::string> aliases;
  // Normalised sentence to the ID of the entry that had it first.
  std::map<std::string, std::string> sentencesSeen;

  // The rule's code leads the message, and a line of 0 or less means unknown and is left out of
  // the text.
  void report(const Entry& e, std::string_view code, const std::string& msg, int64_t line, bool error) {
    std::string text = std::string(code) + " " + msg;
    if (line > 0) text += " (line " + std::to_string(line) + ")";
    out.push_back(Problem{e.ID, error, std::move(text)});
  }
  // Without an explicit severity a finding is an error in strict mode and a warning otherwise.
  void report(const Entry& e, std::string_view code, const std::string& msg, int64_t line) {
    report(e, code, msg, line, strict);
  }

  // Fills the names codeSpans checks against, so it has to come before the first prose check.
  // "vorn/x.Long" gives the name "Long" and the head "vorn/x"; "text.Trim()" gives "Trim" and
  // "text".
  void collect() {
    for (const Entry& e : st.entries) {
      std::string_view id = e.ID;
      if (id.ends_with("()")) id.remove_suffix(2);
      const size_t cut = id.find_last_of("./");
      knownNames.emplace(cut == std::string_view::npos ? id : id.substr(cut + 1));
      const size_t dot = id.find('.');
      if (dot != std::string_view::npos && dot > 0) knownHeads.emplace(id.substr(0, dot));
    }
    for (const auto& [k, i] : st.keys) knownNames.insert(k);
    aliases = reg.Aliases();
  }

  // Compares the whole matched text without regard to case: an allow entry SIMPLY lets "simply"
  // through, but would not cover a longer match that contains it.
  bool allowed(const std::vector<std::string>& allow, std::string_view match) const {
    const std::string m = lowerText(match);
    for (const auto& a : allow)
      if (lowerText(a) == m) return true;
    return false;
  }

  // Judges just those spans that look like a qualified name or a call, and reports one when its
  // head is known but neither a link, an alias nor the last part of the name resolves it.
  void codeSpans(const Entry& e, const paragraph& p, int64_t line) {
    const lintPatterns& pt = patterns();
    std::string_view raw = p.raw;
    for (size_t i = 0; i < raw.size();) {
      if (raw[i] != '`') {
        ++i;
        continue;
      }
      const size_t close = raw.find('`', i + 1);
      // A backtick without a partner ends the scan, since no later span can exist.
      if (close == std::string_view::npos) break;
      if (close == i + 1) {
        i = close;  // "``" is no span; the second backtick may open one
        continue;
      }
      const std::string_view c = raw.substr(i + 1, close - i - 1);
      // Moved past the span before the checks, because each of them leaves by continue.
      i = close + 1;
      std::string_view base = c;
      if (base.ends_with("()")) base.remove_suffix(2);
      if (!RE2::FullMatch(re2::StringPiece(c.data(), c.size()), pt.refName)) continue;
      // A lone capitalised word such as `Camera2D` may be ordinary text, so without a dot or
      // parentheses it is not judged.
      if (c.find('.') == std::string_view::npos && !c.ends_with("()")) continue;
      if (const size_t dot = base.find('.'); dot != std::string_view::npos) {
        const std::string_view head = base.substr(0, dot);
        // A head the reference does not know marks a name from somewhere else, which is not
        // reported. `Camera2D.Nothing` is judged because Camera2D is known.
        if (!head.empty() && head[0] >= 'a' && head[0] <= 'z' && !knownHeads.contains(head)) continue;
        if (!head.empty() && head[0] >= 'A' && head[0] <= 'Z' && !knownNames.contains(head)) continue;
      }
      if (reg.Link(c)) continue;
      if (aliases.contains(std::string(base))) continue;
      const size_t last = base.rfind('.');
      // The last part may belong to a different owner and still pass: if text.Trim() exists,
      // `Camera2D.Trim` is accepted.
      if (knownNames.contains(last == std::string_view::npos ? base : base.substr(last + 1))) continue;
      report(e, "DOC020", "`" + std::string(c) + "` looks like a component, function or field but names nothing in the reference",
             line);
    }
  }

  // Compares sentences by their words alone and reports the later entry. Entries must come in a
  // steady order, since whichever is visited first becomes the owner of the sentence.
  void repeats(const Entry& e, const paragraph& p, int64_t line) {
    const lintPatterns& pt = patterns();
    std::string_view rest = trimText(p.text);
    while (!rest.empty()) {
      const std::string sentence = firstSentence(rest);
      // The min keeps the offset within rest, because substr throws when it starts past the end.
      rest = trimText(rest.substr(std::min(sentence.size(), rest.size())));
      std::string norm = sentence;
      // Punctuation and case go before the comparison, so two copies that differ just in a comma
      // still share a key. A hyphenated word counts as two here.
      RE2::GlobalReplace(&norm, pt.wordSep, " ");
      norm = lowerText(norm);
      std::vector<std::string_view> words;
      for (size_t i = 0; i < norm.size();) {
        while (i < norm.size() && norm[i] == ' ') ++i;
        size_t j = i;
        while (j < norm.size() && norm[j] != ' ') ++j;
        if (j > i) words.push_back(std::string_view(norm).substr(i, j - i));
        i = j;
      }
      // Short sentences recur naturally; one of 11 words is ignored and one of 12 is compared.
      if (words.size() < 12) continue;
      std::string key;
      for (auto w : words) key += (key.empty() ? "" : " ") + std::string(w);
      // try_emplace leaves the first owner in place, and a sentence repeated inside that same
      // entry is not reported.
      auto [it, fresh] = sentencesSeen.try_emplace(key, e.ID);
      if (fresh || it->second == e.ID) continue;
      std::string shown(lintCut(sentence, 80));
      if (shown.size() < sentence.size()) shown += "…";
      report(e, "DOC017", "repeats a sentence of " + it->second + ": " + strs::Quote(shown), line);
    }
  }

  // Wants one sentence before the fix marker and one after it. The text is first cut at the first
  // second-level heading and the first code fence, so details below them do not count: "It
  // broke.", then "**Fix.** Mend it. Then rebuild it." gives 1 and 2, and the second number is
  // reported.
  void diagShape(const Entry& e) {
    const lintPatterns& pt = patterns();
    std::string_view body = e.Body;
    if (size_t s = body.find("\n## "); s != std::string_view::npos) body = body.substr(0, s);
    if (size_t s = body.find("\n```"); s != std::string_view::npos) body = body.substr(0, s);
    const int64_t line = e.Location.Line >= 1 ? e.Location.Line : 0;
    std::string_view m;
    if (!lintFind(pt.fix, body, m)) {
      report(e, "DOC023", "diagnostic has no **Fix.** sentence", line);
      return;
    }
    // Valid because m points into body; the offset splits the text around the marker.
    const size_t at = size_t(m.data() - body.data());
    const std::string before = lintCollapse(plainProse(body.substr(0, at)));
    const std::string after = lintCollapse(plainProse(body.substr(at + m.size())));
    if (int64_t n = sentences(before); n != 1)
      report(e, "DOC023", "diagnostic says what happened in " + std::to_string(n) + " sentences, want one", line);
    if (int64_t n = sentences(after); n != 1)
      report(e, "DOC023", "diagnostic says how to fix it in " + std::to_string(n) + " sentences, want one", line);
  }

  // Runs the paragraph rules, then the opening paragraph, native block and diagnostic shape rules
  // that need the whole entry. A first of 0 means the position is unknown.
  void proseChecks(const Entry& e) {
    const lintPatterns& pt = patterns();
    static const std::vector<std::string> none;
    const std::vector<std::string>* allow = &none;
    // A page read from a file counts its lines from the body's first line in that file,
    // so a finding names the line an author opens; other entries count from their
    // source line.
    int64_t first = e.Location.Line >= 1 ? e.Location.Line + 1 : 0;
    if (e.Kind == Kind::Page)
      if (auto it = st.meta.find(e.ID); it != st.meta.end()) {
        // Points into the page's metadata instead of copying it; entries without metadata keep the
        // empty list.
        allow = &it->second.allow;
        if (first > 0 && it->second.bodyLine > 0) first = it->second.bodyLine;
      }
    for (const paragraph& p : prose(e.Body)) {
      const int64_t line = first > 0 ? first + p.line : 0;
      for (const lintRule& r : rules) {
        // The exemption is by group: the "agent" rule is silent on pages of the group "tools".
        if (!r.skip.empty() && r.skip == e.Group) continue;
        std::string_view m;
        if (lintFind(*r.re, p.text, m) && !allowed(*allow, m))
          report(e, "DOC010", "matches " + strs::Quote(r.src) + ": " + strs::Quote(m) + ", " + r.why, line);
      }
      std::string_view m;
      // A decision number is looked for before a path, so a paragraph yields at most one DOC011.
      if (lintFind(pt.decision, p.text, m))
        report(e, "DOC011", "names decision " + std::string(m) + "; implementation notes belong in ARCHITECTURE.md", line);
      else if (lintFind(pt.path, p.text, m) && m.find("/res/") == std::string_view::npos)
        report(e, "DOC011", "names internal path " + std::string(m), line);
      // A paragraph of exactly 120 words passes; 121 is reported.
      if (const size_t n = lintWords(p.text); n > 120)
        report(e, "DOC012", "paragraph of " + std::to_string(n) + " words, at most 120", line);
      const re2::StringPiece raw(p.raw.data(), p.raw.size());
      // "**Fix.** Mend it." has the shape of a bold lead-in but is what diagShape asks for, so
      // diagnostics are let off when the marker is there.
      if (RE2::PartialMatch(raw, pt.bold) && !(e.Kind == Kind::Code && RE2::PartialMatch(raw, pt.fix)))
        report(e, "DOC013", "paragraph starts with a bold phrase; make it a heading", line);
      codeSpans(e, p, line);
      if (e.Kind == Kind::Page) repeats(e, p, line);
    }
    if (guide(st, e) && intro(e.Body).empty())
      report(e, "DOC019", "has no opening paragraph before its first section; say what it is and when it is needed",
             e.Location.Line >= 1 ? e.Location.Line : 0);
    // With no check installed the function is empty and calling it would throw.
    if (st.native)
      for (const Snippet& s : e.Snippets) {
        if (s.Lang != "cpp") continue;
        const std::string msg = st.native(s.Code);
        if (msg.empty()) continue;
        // A snippet's line counts one higher than a paragraph's for the same place in the body,
        // hence the minus one here and not above.
        const int64_t line = first > 0 ? first + s.Line - 1 : s.Line + e.Location.Line;
        report(e, "DOC022", "cpp block " + msg, line > 0 ? line : 0);
      }
    if (e.Kind == Kind::Code) diagShape(e);
  }

  // Reads e.Field, so the caller must have made sure that it is set.
  void fieldChecks(const Entry& e) {
    const std::string_view d = trimText(e.Body);
    if (d.empty()) {
      // Passes true for the severity: a missing description is an error even when strict is off,
      // and nothing else about the field is worth checking.
      report(e, "DOC021", "component field has no description; give it a FieldDoc", 0, true);
      return;
    }
    const size_t chars = strs::RuneCount(d);
    const int64_t n = sentences(d);
    // Either limit is enough to report; 160 characters in 2 sentences still pass.
    if (chars > 160 || n > 2)
      report(e, "DOC014",
             "field description of " + std::to_string(chars) + " characters and " + std::to_string(n) +
                 " sentences, at most 160 and 2",
             0);
    if (e.Field->Runtime && lowerText(d).find("during play") != std::string::npos)
      report(e, "DOC015", "runtime field says \"during Play\"; it is listed under Runtime state", 0);
  }

  // Walks the entries in stored order, which decides who owns a repeated sentence. Types are
  // checked as prose if they are components, and fields if they carry field data; kinds without a
  // case are skipped.
  void run() {
    collect();
    for (const Entry& e : st.entries) {
      switch (e.Kind) {
        case Kind::Page:
        case Kind::Module:
        case Kind::Code: proseChecks(e); break;
        case Kind::Type:
          if (e.Component) proseChecks(e);
          break;
        case Kind::Field:
          if (e.Field) fieldChecks(e);
          break;
        case Kind::Function:
        case Kind::Method:
        case Kind::Signal:
          if (const size_t n = strs::RuneCount(firstSentence(e.Body)); n > 160)
            report(e, "DOC016", "first sentence of " + std::to_string(n) + " characters, at most 160", 0);
          break;
        default: break;
      }
    }
  }
};

}  // namespace

// True for a page outside the editor-only set and the "script" group whose group exists and lies
// outside the "reference" section. These pages owe the reader an opening paragraph; a page in an
// unknown group does not.
bool guide(const State& st, const Entry& e) {
  if (e.Kind != Kind::Page || e.EditorOnly || e.Group == "script") return false;
  const Group* g = findGroup(st, e.Group);
  return g != nullptr && g->Section != "reference";
}

// A rule list that cannot be read gives a single error under "lint.vntext" whatever strict says,
// and no entry is checked.
std::vector<Problem> Registry::StyleProblems(bool strict) const {
  const auto& rules = builtinRules();
  if (!rules) return {Problem{"lint.vntext", true, rules.error().Text()}};
  // Aggregate initialisation follows the member order: the five empty braces stand for out,
  // knownNames, knownHeads, aliases and sentencesSeen.
  linter l{*this, *st_, strict, *rules, {}, {}, {}, {}, {}};
  l.run();
  // A member of a local object is not moved out implicitly, so without the move the list would be
  // copied.
  return std::move(l.out);
}

}  // namespace vorn::engine::docs
