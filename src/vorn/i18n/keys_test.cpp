// The message keys the code looks up, found by reading the sources at test time, checked
// against the Russian catalogues: every key has a Russian text (the forms one, few and many
// for counted messages) that carries the English text's placeholders. Keys are added all
// the time, so the walk reads the tree as it is rather than a list kept by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "vorn/core/strs/strs.hpp"
#include "vorn/i18n/i18n.hpp"

namespace vorn::i18n {
namespace {

namespace fs = std::filesystem;

// ---- reading C++ sources --------------------------------------------------------------

struct keyWalkToken {
  enum Kind : uint8_t { Str, Word, Punct };
  Kind kind = Punct;
  std::string text;  // a string literal decoded to UTF-8; adjacent literals joined
  int line = 0;
};

// The escape at s[i] (after the backslash) appended to out; returns the index after it.
size_t keyWalkEscape(std::string_view s, size_t i, std::string& out) {
  if (i >= s.size()) return i;
  const char c = s[i];
  auto hex = [&](size_t from, size_t n) {
    uint32_t v = 0;
    size_t k = from;
    for (; k < s.size() && k < from + n && std::isxdigit(static_cast<unsigned char>(s[k])); ++k)
      v = v * 16 + uint32_t(std::isdigit(static_cast<unsigned char>(s[k])) ? s[k] - '0' : (s[k] | 0x20) - 'a' + 10);
    return std::pair{v, k};
  };
  switch (c) {
    case 'n': out += '\n'; return i + 1;
    case 't': out += '\t'; return i + 1;
    case 'r': out += '\r'; return i + 1;
    case '0': out += '\0'; return i + 1;
    case 'u':
    case 'U': {
      auto [v, end] = hex(i + 1, c == 'u' ? 4 : 8);
      core::strs::AppendRune(out, char32_t(v));
      return end;
    }
    case 'x': {
      auto [v, end] = hex(i + 1, 2);
      out += char(v);
      return end;
    }
    default: out += c; return i + 1;
  }
}

// The tokens of a C++ source: string literals, words (identifiers and numbers) and single
// punctuation characters ("::" as one); comments, character literals and white space
// are dropped.
std::vector<keyWalkToken> keyWalkTokens(std::string_view s) {
  std::vector<keyWalkToken> out;
  int line = 1;
  auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  auto push = [&](keyWalkToken t) {
    if (t.kind == keyWalkToken::Str && !out.empty() && out.back().kind == keyWalkToken::Str) {
      out.back().text += t.text;
      return;
    }
    out.push_back(std::move(t));
  };
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\n') ++line;
    if (s.substr(i, 2) == "//") {
      i = std::min(s.size(), s.find('\n', i));
      continue;
    }
    if (s.substr(i, 2) == "/*") {
      const size_t end = s.find("*/", i + 2);
      const size_t stop = end == std::string_view::npos ? s.size() : end + 2;
      line += int(std::count(s.begin() + i, s.begin() + stop, '\n'));
      i = stop;
      continue;
    }
    if (c == '"') {
      // A raw string: R"delim( … )delim", with the R (and any u8, u, U or L) before it
      // already read as the last word.
      const bool raw = !out.empty() && out.back().kind == keyWalkToken::Word && out.back().text.ends_with('R') &&
                       i > 0 && s[i - 1] == 'R';
      keyWalkToken t{keyWalkToken::Str, "", line};
      if (raw) {
        out.pop_back();
        const size_t open = s.find('(', i);
        const std::string close = ")" + std::string(s.substr(i + 1, open - i - 1)) + "\"";
        const size_t end = s.find(close, open);
        t.text = std::string(s.substr(open + 1, end - open - 1));
        line += int(std::count(t.text.begin(), t.text.end(), '\n'));
        i = end + close.size();
      } else {
        if (!out.empty() && out.back().kind == keyWalkToken::Word &&
            (out.back().text == "u8" || out.back().text == "u" || out.back().text == "U" || out.back().text == "L") &&
            i > 0 && isWord(s[i - 1]))
          out.pop_back();
        ++i;
        while (i < s.size() && s[i] != '"' && s[i] != '\n') {
          if (s[i] == '\\') i = keyWalkEscape(s, i + 1, t.text);
          else t.text += s[i++];
        }
        ++i;
      }
      push(std::move(t));
      continue;
    }
    if (c == '\'') {
      // A digit separator inside a number, or a character literal.
      if (!out.empty() && out.back().kind == keyWalkToken::Word && i > 0 && isWord(s[i - 1]) &&
          std::isdigit(static_cast<unsigned char>(out.back().text[0]))) {
        ++i;
        continue;
      }
      ++i;
      while (i < s.size() && s[i] != '\'' && s[i] != '\n') i += s[i] == '\\' ? 2 : 1;
      ++i;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (isWord(c)) {
      size_t j = i;
      while (j < s.size() && isWord(s[j])) ++j;
      // A number continues through digit separators.
      if (std::isdigit(static_cast<unsigned char>(c)) && !out.empty() && out.back().kind == keyWalkToken::Word &&
          i > 0 && s[i - 1] == '\'' && std::isdigit(static_cast<unsigned char>(out.back().text[0]))) {
        out.back().text += s.substr(i, j - i);
      } else {
        out.push_back({keyWalkToken::Word, std::string(s.substr(i, j - i)), line});
      }
      i = j;
      continue;
    }
    if (s.substr(i, 2) == "::") {
      out.push_back({keyWalkToken::Punct, "::", line});
      i += 2;
      continue;
    }
    out.push_back({keyWalkToken::Punct, std::string(1, c), line});
    ++i;
  }
  return out;
}

// A message key of the engine's user-interface families: dot-separated words under
// "editor.", "launcher.", "cli.", "settings." or a module's "i18n.<owner>.".
bool keyWalkIsKey(std::string_view s) {
  static constexpr std::string_view families[] = {"editor.", "launcher.", "cli.", "settings.", "i18n."};
  if (std::none_of(std::begin(families), std::end(families), [&](std::string_view f) { return s.starts_with(f); }))
    return false;
  bool word = false;
  for (char c : s) {
    if (c == '.') {
      if (!word) return false;
      word = false;
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      word = true;
    } else {
      return false;
    }
  }
  return word;
}

struct keyWalkUse {
  std::string key;
  bool plural = false;
  std::vector<std::string> en;  // the English text, or its singular and plural; empty when not a literal
  int line = 0;
};

// Where a message key is looked up in a source. A key is a literal of the families above
//  - given to Tr, Lookup or Note (a text) or to TrN (a counted text), or
//  - written beside its English text, as tables and the helpers that call Tr take them:
//    key, text; or key, count, singular, plural; or key, singular, plural when both
//    forms hold the count "{n}".
// The code of an error (the first argument of errs::New and errs::Wrap) is no key.
std::vector<keyWalkUse> keyWalkUses(std::string_view src) {
  const std::vector<keyWalkToken> t = keyWalkTokens(src);
  std::vector<keyWalkUse> out;
  auto is = [&](size_t i, keyWalkToken::Kind k, std::string_view text = {}) {
    return i < t.size() && t[i].kind == k && (text.empty() || t[i].text == text);
  };
  auto str = [&](size_t i) { return is(i, keyWalkToken::Str); };
  auto comma = [&](size_t i) { return is(i, keyWalkToken::Punct, ","); };
  // The index of the comma or closing bracket that ends the argument starting at i.
  auto argEnd = [&](size_t i) {
    int depth = 0;
    for (; i < t.size(); ++i) {
      if (t[i].kind != keyWalkToken::Punct) continue;
      const std::string& p = t[i].text;
      if (p == "(" || p == "[" || p == "{") ++depth;
      else if (p == ")" || p == "]" || p == "}") {
        if (depth == 0) return i;
        --depth;
      } else if (p == "," && depth == 0) {
        return i;
      }
    }
    return i;
  };
  for (size_t i = 0; i < t.size(); ++i) {
    if (!str(i) || !keyWalkIsKey(t[i].text)) continue;
    const std::string callee = i >= 2 && is(i - 1, keyWalkToken::Punct, "(") && t[i - 2].kind == keyWalkToken::Word
                                   ? t[i - 2].text
                                   : std::string();
    if (callee == "New" || callee == "Wrap") continue;
    keyWalkUse u{.key = t[i].text, .plural = false, .en = {}, .line = t[i].line};
    // A row that names something with a key-like id before its key ({"editor.scene",
    // "editor.document.scene", "Scene"}): the id is no key; the key is found next.
    const bool keyThenText = comma(i + 1) && str(i + 2) && !keyWalkIsKey(t[i + 2].text);
    if (callee == "Tr" || callee == "Lookup" || callee == "Note") {
      if (keyThenText) u.en = {t[i + 2].text};
    } else if (callee == "TrN") {
      u.plural = true;
      const size_t afterCount = argEnd(i + 2);
      if (comma(afterCount) && str(afterCount + 1) && comma(afterCount + 2) && str(afterCount + 3))
        u.en = {t[afterCount + 1].text, t[afterCount + 3].text};
    } else if (keyThenText) {
      u.en = {t[i + 2].text};
      if (comma(i + 3) && str(i + 4) && t[i + 2].text.find("{n}") != std::string::npos &&
          t[i + 4].text.find("{n}") != std::string::npos) {
        u.plural = true;
        u.en.push_back(t[i + 4].text);
      }
    } else {
      // A helper that counts: key, count, singular, plural.
      const size_t afterCount = comma(i + 1) && !str(i + 2) ? argEnd(i + 2) : 0;
      if (afterCount == 0 || !comma(afterCount) || !str(afterCount + 1) || !comma(afterCount + 2) ||
          !str(afterCount + 3))
        continue;
      u.plural = true;
      u.en = {t[afterCount + 1].text, t[afterCount + 3].text};
    }
    out.push_back(std::move(u));
  }
  return out;
}

// English phrases a function returns as they are while another of its returns translates:
// a text built in code past the catalogue for some cases only ("attached to 1 node" beside
// Tr("…attached_to_n_nodes", …)), so the language shows in some cases and not in others.
// A phrase is a literal of letters, digits, blanks and a few marks, starting with a letter,
// with at least one blank.
std::vector<keyWalkUse> keyWalkHalfTranslated(std::string_view src) {
  const std::vector<keyWalkToken> t = keyWalkTokens(src);
  auto is = [&](size_t i, keyWalkToken::Kind k, std::string_view text = {}) {
    return i < t.size() && t[i].kind == k && (text.empty() || t[i].text == text);
  };
  auto phrase = [](std::string_view s) {
    if (s.find(' ') == std::string_view::npos || s.empty() || !std::isalpha(static_cast<unsigned char>(s[0])))
      return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == ',' || c == '\'' || c == '-';
    });
  };
  // Whether the ")" at k closes the condition of if, for, while, switch or catch.
  auto control = [&](size_t k) {
    int d = 0;
    for (size_t j = k + 1; j-- > 0;) {
      if (is(j, keyWalkToken::Punct, ")")) ++d;
      if (is(j, keyWalkToken::Punct, "(") && --d == 0) {
        if (j == 0 || t[j - 1].kind != keyWalkToken::Word) return false;
        const std::string& w = t[j - 1].text;
        return w == "if" || w == "for" || w == "while" || w == "switch" || w == "catch";
      }
    }
    return false;
  };
  // The token range of the function body around token i: the innermost block opened right
  // after a parameter list (or its const, override or noexcept).
  auto body = [&](size_t i) -> std::pair<size_t, size_t> {
    int depth = 0;
    for (size_t k = i; k-- > 0;) {
      if (is(k, keyWalkToken::Punct, "}")) ++depth;
      if (!is(k, keyWalkToken::Punct, "{")) continue;
      if (depth > 0) {
        --depth;
        continue;
      }
      const bool fn = k > 0 && ((is(k - 1, keyWalkToken::Punct, ")") && !control(k - 1)) ||
                                is(k - 1, keyWalkToken::Word, "const") ||
                                is(k - 1, keyWalkToken::Word, "override") || is(k - 1, keyWalkToken::Word, "noexcept"));
      if (!fn) continue;
      int d = 0;
      for (size_t e = k; e < t.size(); ++e) {
        if (is(e, keyWalkToken::Punct, "{")) ++d;
        if (is(e, keyWalkToken::Punct, "}") && --d == 0) return {k, e};
      }
      return {k, t.size()};
    }
    return {0, 0};
  };
  std::vector<keyWalkUse> out;
  for (size_t i = 0; i + 2 < t.size(); ++i) {
    if (!is(i, keyWalkToken::Word, "return") || !is(i + 1, keyWalkToken::Str) || !is(i + 2, keyWalkToken::Punct, ";") ||
        !phrase(t[i + 1].text))
      continue;
    const auto [from, to] = body(i);
    bool translates = false;
    for (size_t k = from; k + 1 < to && !translates; ++k) {
      if (!is(k, keyWalkToken::Word, "return")) continue;
      size_t n = k + 1;
      if (is(n, keyWalkToken::Word, "i18n") && is(n + 1, keyWalkToken::Punct, "::")) n += 2;
      translates = (is(n, keyWalkToken::Word, "Tr") || is(n, keyWalkToken::Word, "TrN") ||
                    is(n, keyWalkToken::Word, "Note")) &&
                   is(n + 1, keyWalkToken::Punct, "(");
    }
    if (translates) out.push_back({.key = {}, .plural = false, .en = {t[i + 1].text}, .line = t[i + 1].line});
  }
  return out;
}

// The placeholder names of a text, as the filler reads them.
std::set<std::string> keyWalkPlaceholders(std::string_view s) {
  std::set<std::string> out;
  for (size_t i = s.find('{'); i != std::string_view::npos; i = s.find('{', i + 1)) {
    const size_t end = s.find('}', i);
    if (end == std::string_view::npos) break;
    const std::string_view name = s.substr(i + 1, end - i - 1);
    const bool valid = !name.empty() && (std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_') &&
                       std::all_of(name.begin(), name.end(), [](char c) {
                         return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
                       });
    if (valid) out.insert(std::string(name));
  }
  return out;
}

std::string keyWalkNames(const std::set<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "{" : ", {") + n + "}";
  return out.empty() ? "none" : out;
}

// ---- the catalogues -------------------------------------------------------------------

struct keyWalkEntry {
  Message msg;
  std::string file;
};

struct keyWalkCatalogues {
  // The Russian messages of the engine and of the modules; the English catalogues'
  // messages, which must have Russian ones too.
  std::map<std::string, keyWalkEntry, std::less<>> engine, modules, english;
  std::vector<std::string> errors;  // unreadable files, keys given twice
};

void keyWalkAdd(keyWalkCatalogues& into, bool module, std::string_view text, const std::string& name) {
  auto c = Parse(text, name);
  if (!c) {
    into.errors.push_back(c.error().Text());
    return;
  }
  if (c->Lang != "ru" && c->Lang != "en") return;
  auto& msgs = c->Lang == "en" ? into.english : module ? into.modules : into.engine;
  for (const auto& key : c->Order) {
    auto [it, fresh] = msgs.try_emplace(key, keyWalkEntry{c->Msgs.find(key)->second, name});
    // Only the first text of a key is ever shown: a second one elsewhere is lost work.
    if (!fresh) into.errors.push_back(name + ": msg \"" + key + "\" is also in " + it->second.file);
  }
}

// The engine's catalogues as built into the program, and every module's from its
// res/i18n folder.
keyWalkCatalogues keyWalkCatalogueFiles() {
  keyWalkCatalogues out;
  for (const auto& [path, bytes] : embedded())
    if (path.ends_with(".vntext")) keyWalkAdd(out, false, bytes, std::string(path));
  std::vector<fs::path> files;
  for (const auto& m : fs::directory_iterator("src/vorn/modules"))
    if (fs::is_directory(m.path() / "res" / "i18n"))
      for (const auto& f : fs::directory_iterator(m.path() / "res" / "i18n"))
        if (f.path().extension() == ".vntext") files.push_back(f.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    keyWalkAdd(out, true, ss.str(), f.generic_string());
  }
  return out;
}

// What is wrong with the Russian message of a use; empty when nothing.
std::string keyWalkFault(const keyWalkUse& u, const Message* m) {
  if (m == nullptr) return "no Russian message";
  std::set<std::string> en;
  for (const auto& e : u.en) en.merge(keyWalkPlaceholders(e));
  if (!u.plural) {
    if (m->Text.empty()) return m->HasPlural ? "plural forms for a text looked up without a count" : "empty Russian text";
    if (u.en.empty()) return {};
    auto ru = keyWalkPlaceholders(m->Text);
    if (ru != en) return "placeholders " + keyWalkNames(ru) + ", the English text has " + keyWalkNames(en);
    return {};
  }
  static constexpr std::pair<Form, const char*> forms[] = {{FormOne, "one"}, {FormFew, "few"}, {FormMany, "many"}};
  for (auto [f, name] : forms) {
    const auto& text = m->Plural[f];
    if (!text || text->empty()) return std::string("no plural form \"") + name + "\"";
    if (u.en.empty()) continue;
    auto ru = keyWalkPlaceholders(*text);
    // Every form may show the count; none may drop another value or name one not given.
    std::set<std::string> want = en, allowed = en;
    want.erase("n");
    allowed.insert("n");
    const bool drops = !std::includes(ru.begin(), ru.end(), want.begin(), want.end());
    const bool extra = !std::includes(allowed.begin(), allowed.end(), ru.begin(), ru.end());
    if (drops || extra)
      return std::string("form \"") + name + "\" has placeholders " + keyWalkNames(ru) + ", the English text has " +
             keyWalkNames(en);
  }
  return {};
}

TEST(MessageKeyWalk, FindsTheFormsOfLookupAndSkipsWhatIsNoKey) {
  const std::string src = R"~~(
    // i18n::Tr("editor.in_comment", "Commented out");
    /* Tr("editor.in_block", "Also out") */
    auto a = i18n::Tr("editor.panel.title",
                      "Scene "
                      "View");
    auto b = i18n::TrN("editor.shell.errors", count(x, y), "{n} error", "{n} errors");
    auto c = presentN("editor.agent.step.items", Items(o), "{n} item", "{n} items");
    auto d = plural("editor.agent.step.nodes", "{n} node", "{n} nodes", Nodes);
    static constexpr std::pair<const char*, const char*> rows[] = {{"editor.menu.file", "File"}};
    auto e = i18n::Lookup("cli.usage", usageText);
    auto f = errs::New("editor.command", "shortcut is already bound");
    auto g = c.ID("settings.confirm.revert");
    int h = 1'000'000; char q = '"';
    auto i = i18n::Tr("launcher.raw", R"(Raw "text")");
    auto j = i18n::Tr("editor.unicode", "Delete\u2026");
    auto k = entry("editor.x", "{n} things", "{n} shown");
    auto l = entry("scene.vnscene", "not a family");
    const row rows[] = {{"editor.scene", "editor.document.scene", "Scene", "file.scene"}};
  )~~";
  std::string got;
  for (const auto& u : keyWalkUses(src)) {
    got += u.key + (u.plural ? " plural" : "") + " @" + std::to_string(u.line);
    for (const auto& e : u.en) got += " [" + e + "]";
    got += "\n";
  }
  EXPECT_EQ(got,
            "editor.panel.title @4 [Scene View]\n"
            "editor.shell.errors plural @7 [{n} error] [{n} errors]\n"
            "editor.agent.step.items plural @8 [{n} item] [{n} items]\n"
            "editor.agent.step.nodes plural @9 [{n} node] [{n} nodes]\n"
            "editor.menu.file @10 [File]\n"
            "cli.usage @11\n"
            "launcher.raw @15 [Raw \"text\"]\n"
            "editor.unicode @16 [Delete\u2026]\n"
            "editor.x plural @17 [{n} things] [{n} shown]\n"
            "editor.document.scene @19 [Scene]\n");
}

TEST(MessageKeyWalk, FindsPhrasesReturnedBesideATranslation) {
  const std::string src = R"~~(
    std::string lensLabel(int64_t n) {
      if (n == 0) return "not attached to any node";
      if (n == 1) { return "attached to 1 node"; }
      return i18n::Tr("editor.x.attached", "attached to {n} nodes", {i18n::Int("n", n)});
    }
    std::string_view Validate() const {
      if (bad) return "the queue holds more than its limit";
      return {};
    }
    std::string title() const { return Tr("editor.x.title", "Title"); }
    std::string_view kind(int k) {
      if (k == 0) return "texture";
      return TrN("editor.x.n", k, "{n} thing", "{n} things");
    }
  )~~";
  std::string got;
  for (const auto& u : keyWalkHalfTranslated(src)) got += u.en.front() + " @" + std::to_string(u.line) + "\n";
  EXPECT_EQ(got, "not attached to any node @3\nattached to 1 node @4\n");
}

TEST(MessageKeyWalk, FaultsOfARussianMessage) {
  auto msg = [](std::string_view body) {
    auto c = Parse("messages lang=\"ru\" { msg \"k\" { " + std::string(body) + " } }", "t");
    EXPECT_TRUE(c) << c.error().Text();
    return c->Msgs.find("k")->second;
  };
  const keyWalkUse text{.key = "k", .plural = false, .en = {"Open {path} in {app}"}, .line = 0};
  const keyWalkUse counted{.key = "k", .plural = true, .en = {"{n} node in {doc}", "{n} nodes in {doc}"}, .line = 0};
  struct faultCase {
    const keyWalkUse* use;
    const char* body;
    const char* want;
  } cases[] = {
      {&text, R"(text = "Открыть {path} в {app}")", ""},
      {&text, R"(text = "Открыть {path}")", "placeholders {path}, the English text has {app}, {path}"},
      {&text, R"(text = "Открыть {pth} в {app}")", "placeholders {app}, {pth}, the English text has {app}, {path}"},
      {&text, R"(text = "")", "empty Russian text"},
      {&text, R"(one = "а" few = "б" many = "в")", "plural forms for a text looked up without a count"},
      {&counted, R"(one = "{n} узел в {doc}" few = "{n} узла в {doc}" many = "{n} узлов в {doc}")", ""},
      {&counted, R"(one = "Один узел в {doc}" few = "{n} узла в {doc}" many = "{n} узлов в {doc}")", ""},
      {&counted, R"(one = "{n} узел в {doc}" many = "{n} узлов в {doc}")", "no plural form \"few\""},
      {&counted, R"(text = "{n} узлов в {doc}")", "no plural form \"one\""},
      {&counted, R"(one = "{n} узел" few = "{n} узла в {doc}" many = "{n} узлов в {doc}")",
       "form \"one\" has placeholders {n}, the English text has {doc}, {n}"},
  };
  for (const auto& c : cases) {
    const Message m = msg(c.body);
    EXPECT_EQ(keyWalkFault(*c.use, &m), c.want) << c.body;
  }
  EXPECT_EQ(keyWalkFault(text, nullptr), "no Russian message");
}

std::string keyWalkRead(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every key use of the program's sources (tests left out), with the file it is in.
std::vector<std::pair<std::string, keyWalkUse>> keyWalkSourceUses() {
  std::vector<fs::path> sources;
  for (const auto& e : fs::recursive_directory_iterator("src")) {
    const std::string name = e.path().filename().string();
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".cpp" || ext == ".hpp") && name.find("_test.") == std::string::npos)
      sources.push_back(e.path());
  }
  std::sort(sources.begin(), sources.end());
  std::vector<std::pair<std::string, keyWalkUse>> out;
  for (const auto& path : sources)
    for (auto& u : keyWalkUses(keyWalkRead(path))) out.emplace_back(path.generic_string(), std::move(u));
  return out;
}

TEST(RussianCatalogues, EveryKeyTheCodeLooksUpHasItsRussianMessage) {
  ASSERT_TRUE(fs::is_directory("src/vorn")) << "run from the source tree (ctest does)";
  const keyWalkCatalogues ru = keyWalkCatalogueFiles();
  EXPECT_TRUE(ru.errors.empty()) << [&] {
    std::string s;
    for (const auto& e : ru.errors) s += "  " + e + "\n";
    return s;
  }();
  std::map<std::string, std::string> faults;  // key → the fault and where the key is used
  size_t uses = 0;
  for (const auto& [path, u] : keyWalkSourceUses()) {
    ++uses;
    const auto& cats = u.key.starts_with("i18n.") ? ru.modules : ru.engine;
    auto it = cats.find(u.key);
    const std::string fault = keyWalkFault(u, it == cats.end() ? nullptr : &it->second.msg);
    if (fault.empty() || faults.contains(u.key)) continue;
    std::string line = u.key + ": " + fault + " (" + path + ":" + std::to_string(u.line);
    if (!u.en.empty()) line += ", English \"" + u.en.front() + (u.en.size() > 1 ? "\" / \"" + u.en[1] : "") + "\"";
    faults[u.key] = line + ")";
  }
  EXPECT_GT(uses, 500u) << "the walk found too few keys: is it reading the sources?";
  std::string report;
  for (const auto& [key, line] : faults) report += "  " + line + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " message keys lack a sound Russian message "
                              << "(editor, launcher, cli and settings keys belong in src/vorn/i18n/files/messages, "
                              << "i18n.<owner> keys in the module's res/i18n):\n"
                              << report;
}

// No function shows some of its texts translated and returns others as English phrases.
TEST(RussianCatalogues, NoTextIsLeftEnglishBesideItsTranslatedSiblings) {
  ASSERT_TRUE(fs::is_directory("src/vorn")) << "run from the source tree (ctest does)";
  std::string report;
  for (const auto& e : fs::recursive_directory_iterator("src")) {
    const std::string name = e.path().filename().string();
    if (!e.is_regular_file() || e.path().extension() != ".cpp" || name.find("_test.") != std::string::npos) continue;
    for (const auto& u : keyWalkHalfTranslated(keyWalkRead(e.path())))
      report += "  " + e.path().generic_string() + ":" + std::to_string(u.line) + ": \"" + u.en.front() + "\"\n";
  }
  EXPECT_TRUE(report.empty()) << "English phrases returned past the catalogue beside a translated text:\n" << report;
}

// A message an English catalogue holds (the engine's plural texts, the modules' texts)
// is shown in Russian too, with the same placeholders.
TEST(RussianCatalogues, EveryEnglishCatalogueMessageHasItsRussianOne) {
  ASSERT_TRUE(fs::is_directory("src/vorn")) << "run from the source tree (ctest does)";
  const keyWalkCatalogues cats = keyWalkCatalogueFiles();
  ASSERT_FALSE(cats.english.empty());
  std::string report;
  for (const auto& [key, en] : cats.english) {
    keyWalkUse u{.key = key, .plural = en.msg.HasPlural, .en = {}, .line = 0};
    if (en.msg.HasPlural) {
      for (Form f : {FormOne, FormOther})
        if (en.msg.Plural[f]) u.en.push_back(*en.msg.Plural[f]);
    } else {
      u.en.push_back(en.msg.Text);
    }
    const auto& ru = key.starts_with("i18n.") ? cats.modules : cats.engine;
    auto it = ru.find(key);
    if (auto fault = keyWalkFault(u, it == ru.end() ? nullptr : &it->second.msg); !fault.empty())
      report += "  " + key + " (" + en.file + "): " + fault + "\n";
  }
  EXPECT_TRUE(report.empty()) << "English catalogue messages without a sound Russian one:\n" << report;
}

// The Russian texts of the editor's own guide pages (the Getting Started steps), each
// with its file: the records of the *.ru.md files marked editor_only.
std::vector<std::pair<std::string, std::string>> keyWalkEditorGuides() {
  std::vector<std::pair<std::string, std::string>> out;
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator("src"))
    if (e.is_regular_file() && e.path().filename().string().ends_with(".ru.md")) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    // Records alternate: "---", front matter, "---", body; the next "---" starts the next.
    std::istringstream in(keyWalkRead(f));
    std::string line, front, body;
    int part = 0;  // 0 before a record, 1 in its front matter, 2 in its body
    auto flush = [&] {
      if (front.find("editor_only: true") != std::string::npos) out.emplace_back(f.generic_string(), front + body);
      front.clear();
      body.clear();
    };
    while (std::getline(in, line)) {
      if (line == "---") {
        if (part == 2) flush();
        part = part == 1 ? 2 : 1;
        continue;
      }
      (part == 1 ? front : body) += line + "\n";
    }
    if (part == 2) flush();
  }
  return out;
}

// A Russian guide page names the editor's panels, menus and buttons as the Russian editor
// shows them: "Откройте панель Problems" sends the reader to a tab that reads
// "Проблемы". The English names are the panel titles, the menu titles and the play
// buttons' labels whose Russian texts differ.
TEST(RussianCatalogues, TheEditorsGuidesNameItsPartsInRussian) {
  ASSERT_TRUE(fs::is_directory("src/vorn")) << "run from the source tree (ctest does)";
  const keyWalkCatalogues ru = keyWalkCatalogueFiles();
  std::map<std::string, std::string> names;  // English name → its Russian text
  auto add = [&](std::string_view key, const std::string& en) {
    auto it = ru.engine.find(key);
    if (en.empty() || it == ru.engine.end() || it->second.msg.Text.empty() || it->second.msg.Text == en) return;
    names.emplace(en, it->second.msg.Text);
  };
  for (const auto& [path, u] : keyWalkSourceUses()) {
    const bool title = u.key.starts_with("editor.") && u.key.ends_with(".title");
    const bool button = u.key == "editor.shell.play" || u.key == "editor.shell.pause" || u.key == "editor.shell.stop";
    if ((title || button) && !u.en.empty() && !u.plural) add(u.key, u.en.front());
  }
  // The menu titles' keys are made from their names: "editor.menu.help" is "Help".
  for (const auto& [key, e] : ru.engine)
    if (key.starts_with("editor.menu.") && key.find('_') == std::string::npos) {
      std::string en = key.substr(std::string_view("editor.menu.").size());
      if (!en.empty()) en[0] = char(std::toupper(static_cast<unsigned char>(en[0])));
      add(key, en);
    }
  ASSERT_TRUE(names.contains("Problems") && names.contains("Play")) << "the walk found no panel titles";
  const auto guides = keyWalkEditorGuides();
  ASSERT_FALSE(guides.empty()) << "no Russian editor guide pages found";
  auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  std::string report;
  for (const auto& [file, text] : guides)
    for (const auto& [en, ruName] : names)
      for (size_t at = text.find(en); at != std::string::npos; at = text.find(en, at + 1)) {
        const bool whole = (at == 0 || !isWord(text[at - 1])) &&
                           (at + en.size() == text.size() || !isWord(text[at + en.size()]));
        if (!whole) continue;
        report += "  " + file + ": \"" + en + "\" where the editor shows \"" + ruName + "\"\n";
        break;
      }
  EXPECT_TRUE(report.empty()) << "Russian guide pages name parts of the editor in English:\n" << report;
}

}  // namespace
}  // namespace vorn::i18n
