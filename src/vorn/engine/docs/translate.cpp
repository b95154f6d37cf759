// Translations of the documentation: translated page files read beside the English
// pages, catalogue texts of the generated entries and of the built-in groups, and the
// checks of a language's page translations against their English pages.
#include <iterator>
#include <string>
#include <vector>

#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/docs/internal.hpp"
#include "vorn/i18n/i18n.hpp"

namespace vorn::engine::docs {

namespace strs = vorn::core::strs;

// Merges the records of translated files into entries that must already exist, so the English
// pages have to be loaded first. A file that cannot be read or parsed is reported and the rest
// still go in.
void translations(State& st, const module::DocSource& src, const std::vector<std::string>& paths) {
  for (const std::string& p : paths) {
    const std::string where = src.Owner + ":" + p;
    // The two characters before a three-character ending: "guide.fr.md" has 11, so the language
    // starts at 6 and is "fr". A path shorter than five characters would make substr throw.
    const std::string lang = p.substr(p.size() - 5, 2);
    auto bytes = src.FS->ReadFile(p);
    if (!bytes) {
      problem(st, where, true, bytes.error().Text());
      continue;
    }
    auto records = parseRecords(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!records) {
      problem(st, where, true, records.error().Text());
      continue;
    }
    // Stays empty when the source has no directory, and LangProblems then treats the entry as
    // having no translated page.
    const std::string source = src.Dir.empty() ? std::string() : cleanPath(src.Dir + "/" + p);
    for (record& r : *records) {
      // A reference into the record: the moves below must leave code and id alone while key is in
      // use.
      const std::string& key = !r.code.empty() ? r.code : r.id;
      Entry* e = st.find(key);
      if (e == nullptr) {
        problem(st, where, true, "translation of " + key + ", which no page declares");
        continue;
      }
      e->SearchNames.insert(e->SearchNames.end(), std::make_move_iterator(r.searchNames.begin()),
                            std::make_move_iterator(r.searchNames.end()));
      // Creates the translation on first use. Several records may name the same entry: the first
      // body is kept and later ones are appended after a blank line.
      Translation& t = e->Translations[lang];
      if (!r.title.empty()) {
        (e->Kind == Kind::Code ? t.Summary : t.Title) = std::move(r.title);
      } else if (t.Title.empty()) {
        t.Title = heading(r.body);
      }
      if (!r.summary.empty())
        t.Summary = std::move(r.summary);
      else if (t.Summary.empty() && e->Kind == Kind::Page)
        t.Summary = firstSentence(summary(r.body));
      // The body last: the title and summary above may be read from it.
      if (t.Body.empty())
        t.Body = std::move(r.body);
      else if (!r.body.empty())
        t.Body += "\n\n" + r.body;
      // The first record to supply a source keeps it, and the line goes with that file.
      if (t.Source.empty()) {
        t.Source = source;
        t.Line = r.line;
      }
      if (!r.groupTitle.empty()) st.groupT[r.group][lang] = r.groupTitle;
    }
  }
}

// "MaxSpeed" becomes "maxSpeed"; text that starts with an invalid byte is returned unchanged.
std::string lowerFirst(std::string_view s) {
  if (s.empty()) return {};
  const strs::Rune r = strs::DecodeRune(s);
  if (r.r == strs::kRuneError && r.size == 1) return std::string(s);
  std::string out;
  strs::AppendRune(out, strs::ToLower(r.r));
  out += s.substr(size_t(r.size));
  return out;
}

// The language is part of each string, so a fence changed from "cpp" to another language counts as
// a difference.
std::vector<std::string> codeBlocks(std::string_view body) {
  std::vector<std::string> out;
  for (const Snippet& s : snippets(body)) out.push_back(s.Lang + "\n" + s.Code);
  return out;
}

// Lines inside fences are left out, because a comment or directive there may also start with "#".
int64_t headingCount(std::string_view body) {
  int64_t n = 0;
  bool code = false;
  for (auto line : splitLines(body)) {
    if (isFence(line)) {
      code = !code;
      continue;
    }
    if (!code && line.starts_with("#")) ++n;
  }
  return n;
}

// Fills translations of one language from catalogue texts. The order of the branches matters:
// component types, settings and section fields are picked out before the general cases that would
// also accept them. Text from translated page files takes precedence, so those should be merged
// before this runs.
void Registry::Localize(std::string_view lang,
                        const std::function<std::string(std::string_view key, std::string_view en)>& translate) {
  State& st = *st_;
  // Empty means "not translated", which includes a text equal to the English one. The direct calls
  // to translate below keep the English wording instead, for labels that must not vanish.
  auto tr = [&](const std::string& key, std::string_view en) -> std::string {
    if (en.empty()) return {};
    std::string t = translate(key, en);
    return t == en ? std::string() : t;
  };
  const std::string language(lang);
  for (Entry& e : st.entries) {
    Translation t;
    bool fits = true;
    const std::string& id = e.ID;
    // Parentheses become a suffix in the key: "text.Trim()" is looked up as
    // "api.text.Trim.method".
    const std::string api = id.ends_with("()") ? "api." + id.substr(0, id.size() - 2) + ".method" : "api." + id;
    if (e.Kind == Kind::Type && e.Component) {
      t.Title = tr("schema." + id, e.Title);
      t.Body = tr("schema." + id + ".doc", e.Body);
    } else if (id.starts_with("setting/")) {
      const std::string rest = id.substr(8);
      t.Title = tr("setting." + rest, e.Title);
      t.Body = tr("setting." + rest + ".doc", e.Body);
    } else if (e.Kind == Kind::Field && e.Field && e.Parent.starts_with("section/")) {
      t.Body = tr("docs.field." + id, e.Body);
    } else if (e.Kind == Kind::Field && e.Field) {
      // A field titled "Zoom" in Camera2D has the key "schema.Camera2D.zoom", while the English
      // text compared is its label.
      const std::string k = "schema." + e.Parent + "." + lowerFirst(e.Title);
      t.Title = tr(k, e.Field->Label);
      t.Body = tr(k + ".doc", e.Body);
    } else if (e.Kind == Kind::Code && e.Diag && !e.Diag->Fix.empty()) {
      const std::string msg = tr("diag." + id, e.Summary);
      // Without a translated message the fix and reason are dropped as well, so a page does not
      // mix a translated fix with an English message.
      if (msg.empty()) continue;
      const std::string fix = tr("diag." + id + ".fix", e.Diag->Fix);
      const std::string label = translate("docs.fix", "Fix:");
      t.Summary = msg;
      t.Body = msg + "\n\n" + label + " " + fix;
      t.Fix = fix;
      t.Why = tr("diag." + id + ".why", e.Diag->Why);
    } else if (e.Kind == Kind::Type) {
      t.Body = tr(api, e.Body);
    } else if (e.Kind == Kind::Page && e.Location.Source.empty()) {
      // Just the first paragraph of such a page has a catalogue text. The rest is carried over in
      // English, apart from the heading of the default block, whose 16 characters are replaced
      // below.
      const size_t cut = e.Body.find("\n\n");
      const std::string first = e.Body.substr(0, cut);
      const std::string rest = cut == std::string::npos ? std::string() : e.Body.substr(cut + 2);
      const std::string p = tr("docs.page." + id + ".doc", first);
      if (p.empty()) continue;
      t.Body = p;
      if (!rest.empty()) {
        std::string r = rest;
        if (const size_t at = r.find("## Default block"); at != std::string::npos)
          r.replace(at, 16, "## " + translate("docs.default_block", "Default block"));
        t.Body += "\n\n" + r;
      }
      t.Title = tr("docs.page." + id, e.Title);
    } else if (e.Kind == Kind::Module && id.starts_with("module/")) {
      const std::string title = tr("docs.module." + e.Owner, e.Title);
      if (title.empty()) continue;
      t.Title = title;
      std::string body = translate("docs.module", "Components of the %s module.");
      if (const size_t at = body.find("%s"); at != std::string::npos) body.replace(at, 2, title);
      t.Body = body;
    } else if (e.Kind == Kind::Function || e.Kind == Kind::Method || e.Kind == Kind::Signal ||
               e.Kind == Kind::Const || e.Kind == Kind::Enum) {
      t.Body = tr(api, e.Body);
    } else {
      fits = false;
    }
    if (!fits) continue;
    // Leaves no empty translation behind, so the presence of a language in the map means there is
    // text for it.
    if (t.Title.empty() && t.Summary.empty() && t.Body.empty() && t.Fix.empty() && t.Why.empty()) continue;
    if (t.Summary.empty() && !t.Body.empty()) t.Summary = summary(t.Body);
    auto it = e.Translations.find(language);
    if (it == e.Translations.end()) {
      e.Translations.emplace(language, std::move(t));
      continue;
    }
    // A translation exists already, so its title is just filled in if empty. For types the
    // catalogue body goes before the page's own body, unless the two are equal after trimming,
    // which would show the text twice.
    Translation& have = it->second;
    if (have.Title.empty()) have.Title = t.Title;
    if (e.Kind == Kind::Type) {
      if (!t.Body.empty() && trimText(t.Body) != trimText(have.Body))
        have.Body = have.Body.empty() ? t.Body : t.Body + "\n\n" + have.Body;
      if (have.Summary.empty()) have.Summary = t.Summary;
    }
  }
  for (const Group& g : builtinGroups()) {
    const std::string title = tr("docs.group." + g.ID, g.Title);
    // Replaces a group title that a translated page file set earlier.
    if (!title.empty()) st.groupT[g.ID][language] = title;
  }
}

void LocalizeCatalogues(Registry& reg, const i18n::Bundle& bundle) {
  for (const std::string& lang : bundle.Languages()) {
    // English is the source text and is not a translation of itself.
    if (lang == "en") continue;
    reg.Localize(lang, [&](std::string_view key, std::string_view en) { return bundle.In(lang, key, en); });
  }
}

// Covers pages and those diagnostics whose fix is not in their data, if they come from a file and
// are not editor-only; the other diagnostics are translated by Localize. A missing translation is
// an error just in strict mode, while a translation that disagrees with its page is one in either
// mode.
std::vector<Problem> Registry::LangProblems(std::string_view lang, bool strict) const {
  const State& st = *st_;
  std::vector<Problem> out;
  const std::string language(lang);
  for (const Entry& e : st.entries) {
    const bool code = e.Kind == Kind::Code && (!e.Diag || e.Diag->Fix.empty());
    if ((e.Kind != Kind::Page && !code) || e.Location.Source.empty() || e.EditorOnly) continue;
    auto it = e.Translations.find(language);
    // An empty Source means the text came from a catalogue, which does not replace a translated
    // file.
    if (it == e.Translations.end() || it->second.Source.empty()) {
      std::string expected = e.Location.Source;
      // Builds the file name to expect: "guide.md" becomes "guide.fr.md" for "fr".
      if (expected.ends_with(".md")) expected.resize(expected.size() - 3);
      out.push_back({e.ID, strict, "no " + language + " translation (" + expected + "." + language + ".md)"});
      continue;
    }
    const Translation& t = it->second;
    const auto en = codeBlocks(e.Body);
    const auto tr = codeBlocks(t.Body);
    if (en != tr) {
      size_t same = 0;
      // Compares by position: if the first of two blocks was left out of the translation, the
      // second no longer lines up and the message says 0 of 2, provided the blocks differ.
      for (size_t i = 0; i < en.size() && i < tr.size(); ++i) same += en[i] == tr[i];
      out.push_back({e.ID, true,
                     t.Source + ": the code blocks differ from the English page (" + std::to_string(same) + " of " +
                         std::to_string(en.size()) + " match in order); copy them unchanged"});
    }
    if (const int64_t a = headingCount(t.Body), b = headingCount(e.Body); a != b)
      out.push_back({e.ID, true,
                     t.Source + ": " + std::to_string(a) + " headings, the English page has " + std::to_string(b)});
    std::string_view body = t.Body;
    for (size_t at = 0; (at = body.find("](ref:", at)) != std::string_view::npos;) {
      // The length of "](ref:", so at stands on the first character of the target.
      at += 6;
      size_t end = at;
      // A "#" ends the target, so "ref:Camera2D#zoom" is checked as "Camera2D". The cast to an
      // unsigned byte keeps bytes above 0x7F from turning into huge character values.
      while (end < body.size() && body[end] != ')' && body[end] != '#' && !strs::IsSpace(char32_t(uint8_t(body[end]))))
        ++end;
      // An empty target is passed over; at has already moved past the marker, so the search still
      // advances.
      if (end == at) continue;
      const std::string_view target = body.substr(at, end - at);
      if (!Link(target) && st.find(target) == nullptr)
        out.push_back({e.ID, true, t.Source + ": broken link ref:" + std::string(target)});
      at = end;
    }
  }
  return out;
}

}  // namespace vorn::engine::docs
