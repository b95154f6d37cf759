/*
 * Translates interface text by key, falling back to the English text that the caller passes along.
 * Catalogue files are parsed, checked against a key prefix and merged into one table per language;
 * texts given to Defer are parsed only when their language is first needed. Changes happen under
 * mu_, while the usual lookups read the current table through an atomic pointer without locking.
 * For that reason a published table is never altered: a merge builds a new one, and the old ones
 * are kept alive. The free functions at the end work on one process-wide bundle, filled from the
 * embedded files.
 */
#include "vorn/i18n/i18n.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "vorn/format/vntext/lexer.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/vfs/tree.hpp"

namespace vorn::i18n {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace vntext = vorn::format::vntext;

Arg Str(std::string_view name, std::string_view text) {
  return Arg{.name = std::string(name), .kind = Arg::text, .s = std::string(text)};
}
Arg Int(std::string_view name, int64_t v) { return Arg{.name = std::string(name), .kind = Arg::integer, .i = v}; }
// A negative prec hands the number to strs::AppendFloat when it is filled in; otherwise prec is
// the number of digits after the point.
Arg Real(std::string_view name, double v, int prec) {
  return Arg{.name = std::string(name), .kind = Arg::real, .f = v, .prec = prec};
}

// ---- catalogue files -----------------------------------------------------------------

namespace {

// The position in this list is the index into Message::Plural, which TrN reads with a Form value,
// so the order has to match Form.
constexpr std::string_view i18nFormNames[] = {"other", "one", "few", "many"};

std::string i18nLine(std::string_view name, int64_t line) { return std::string(name) + ":" + std::to_string(line); }

}  // namespace

// Stops at the first error and returns no partial catalogue. Errors inside a msg block carry the
// name and line of the place.
errs::Result<Catalog> Parse(std::string_view contents, std::string_view name) {
  auto doc = vntext::Parse(contents, name);
  if (!doc) return std::unexpected(doc.error());
  const vntext::Node& top = *doc;
  if (top.Head != "messages")
    return std::unexpected(errs::Plain(std::string(name) + ": want a messages block, got " + strs::Quote(top.Head)));
  Catalog c;
  if (const vntext::Value* lang = top.Attr("lang")) {
    // The language may be written as a string or as a bare word; the bare word is tried when the
    // string is absent or empty.
    c.Lang = std::string(lang->Kind() == vntext::KindString ? lang->Str() : std::string_view());
    if (c.Lang.empty()) c.Lang = std::string(lang->Ident());
  }
  if (c.Lang.empty()) return std::unexpected(errs::Plain(std::string(name) + ": messages has no lang"));

  for (const vntext::Node& b : top.Blocks) {
    // Blocks of other kinds are skipped without an error, whereas unknown fields inside a msg are
    // refused below.
    if (b.Head != "msg") continue;
    if (b.Label.empty()) return std::unexpected(errs::Plain(i18nLine(name, b.Pos.Line) + ": msg without a key"));
    Message m;
    for (const vntext::Field& f : b.Fields) {
      // A value that is not a string is read as empty text. For the text field this later counts
      // as no translation, and Lookup returns the English.
      std::string text(f.Value.Kind() == vntext::KindString ? f.Value.Str() : std::string_view());
      if (f.Name == "text") {
        m.Text = std::move(text);
      } else if (f.Name == "context") {
        m.Context = std::move(text);
      } else {
        auto form = std::find(std::begin(i18nFormNames), std::end(i18nFormNames), f.Name);
        if (form == std::end(i18nFormNames))
          return std::unexpected(errs::Plain(i18nLine(name, f.Pos.Line) + ": unknown field " + strs::Quote(f.Name) +
                                             " in msg " + strs::Quote(b.Label)));
        m.Plural[size_t(form - std::begin(i18nFormNames))] = std::move(text);
        // Tells TrN that this message has forms of its own; without it TrN keeps to the caller's
        // English.
        m.HasPlural = true;
      }
    }
    // A repeated key is an error within one catalogue. Between catalogues it is allowed, and
    // addLocked keeps the first.
    if (c.Msgs.contains(b.Label))
      return std::unexpected(
          errs::Plain(i18nLine(name, b.Pos.Line) + ": msg " + strs::Quote(b.Label) + " declared twice"));
    c.Msgs.emplace(b.Label, std::move(m));
    // Order records the keys as they stand in the file; the prefix check and addLocked walk this
    // list and look the messages up by key.
    c.Order.push_back(b.Label);
  }
  return c;
}

// ---- the bundle ----------------------------------------------------------------------

Bundle::Bundle() { lang_.store(intern("en"), std::memory_order_release); }

Bundle::~Bundle() = default;

// Each string has its own allocation and is never removed, so the pointer in lang_ stays valid for
// readers without a lock even when langs_ grows. Apart from the constructor, callers hold mu_.
const std::string* Bundle::intern(std::string_view lang) {
  for (const auto& l : langs_)
    if (*l == lang) return l.get();
  langs_.push_back(std::make_unique<std::string>(lang));
  return langs_.back().get();
}

namespace {

// The prefix rule of Add: with a prefix, every key lies under prefix + ".".
errs::Status i18nCheckPrefix(const Catalog& c, std::string_view prefix) {
  if (prefix.empty()) return {};
  // The dot is part of the match: prefix "ui" admits "ui.ok" but neither "ui" nor "uix.ok".
  std::string want = std::string(prefix) + ".";
  for (const auto& k : c.Order)
    if (!k.starts_with(want))
      return std::unexpected(
          errs::Plain(c.Lang + " catalog: key " + strs::Quote(k) + " is outside " + std::string(prefix) + ".*"));
  return {};
}

// The language a catalogue text declares in its head ("messages ... lang=ru {"), read
// without parsing the messages.
errs::Result<std::string> i18nHeadLanguage(std::string_view text, std::string_view name) {
  vntext::Lexer lx(text, name);
  vntext::Token t;
  std::string last, lang;
  bool value = false;
  // For lang=ru the word lang is kept in last, "=" sets value, and ru is then taken as the
  // language. The loop ends at the first brace, so mistakes in the messages themselves show up
  // only when the text is fully parsed.
  while (lx.Next(t) && t.Kind != vntext::TokenKind::Eof) {
    if (t.Kind == vntext::TokenKind::Punct && t.Text == "{") break;
    if (t.Kind == vntext::TokenKind::Punct && t.Text == "=") {
      value = true;
      continue;
    }
    if (value && last == "lang" && (t.Kind == vntext::TokenKind::String || t.Kind == vntext::TokenKind::Ident))
      lang = std::string(t.Text);
    if (t.Kind == vntext::TokenKind::Ident) last = std::string(t.Text);
    value = false;
  }
  if (lang.empty()) return std::unexpected(errs::Plain(std::string(name) + ": messages has no lang"));
  return lang;
}

// Ends the process. It serves places such as readLocked, whose callers have no status through
// which to report a bad catalogue.
[[noreturn]] void i18nFatal(const errs::Error& e) {
  std::fprintf(stderr, "i18n: %s\n", e.Text().c_str());
  std::exit(1);
}

}  // namespace

// Merges catalogues of one language into a new table and publishes it; the caller holds mu_. With
// owned set, messages are moved out of the catalogues, which must not be used for their texts
// afterwards.
void Bundle::addLocked(const std::string& lang, std::span<Catalog* const> cs, bool owned) {
  // Texts deferred earlier for this language go in first, so that they win over the ones being
  // added now.
  readLocked(lang);
  catalogue& cat = cats_[lang];
  size_t more = 0;
  for (const Catalog* c : cs) more += c->Order.size();
  // Works on a copy because lookup may be reading the present table at this moment without the
  // lock.
  auto next = cat.msgs ? std::make_shared<table>(*cat.msgs) : std::make_shared<table>();
  next->reserve(next->size() + more);
  for (Catalog* c : cs)
    for (const auto& k : c->Order) {
      if (next->contains(k)) continue;  // the first text loaded for a key wins
      auto m = c->Msgs.find(k);
      next->emplace(k, owned ? std::move(m->second) : m->second);
    }
  cat.msgs = next;
  // Keeps every table ever published. Message pointers and string views handed out by lookups
  // point into them and would dangle if an old table were freed.
  tables_.push_back(next);
  // English is the source language: its catalogue is never consulted for lookups.
  if (lang != "en" && *lang_.load(std::memory_order_relaxed) == lang) {
    // Release order pairs with the acquire in lookup, so a reader that sees the pointer also sees
    // the filled table. The generation is raised after it.
    cur_.store(next.get(), std::memory_order_release);
    gen_.fetch_add(1, std::memory_order_acq_rel);
  }
}

// Parses the waiting texts of one language, or of every language when lang is empty, and merges
// them. The caller holds mu_. A failure here ends the process, since the texts were already
// accepted by Defer.
void Bundle::readLocked(std::string_view lang) const {
  if (deferred_.empty()) return;
  auto from = lang.empty() ? deferred_.begin() : deferred_.find(lang);
  auto to = lang.empty() ? deferred_.end() : from == deferred_.end() ? from : std::next(from);
  for (auto it = from; it != to;) {
    // Taken out first: adding the parsed texts below reads this language again.
    std::string l = it->first;
    std::vector<deferred> texts = std::move(it->second);
    it = deferred_.erase(it);
    std::vector<Catalog> cs;
    cs.reserve(texts.size());
    for (const deferred& d : texts) {
      auto c = Parse(d.text, d.name);
      if (!c) i18nFatal(c.error());
      // The head scan chose the language this text was filed under; the full parse has to agree,
      // or its messages would land in the wrong table.
      if (c->Lang != l) i18nFatal(errs::Plain(std::string(d.name) + ": messages changed its lang"));
      if (auto ok = i18nCheckPrefix(*c, d.prefix); !ok) i18nFatal(ok.error());
      cs.push_back(std::move(*c));
    }
    std::vector<Catalog*> ptrs;
    for (Catalog& c : cs) ptrs.push_back(&c);
    const_cast<Bundle*>(this)->addLocked(l, ptrs, true);
  }
}

// A key outside the prefix refuses the whole catalogue before anything is changed. The messages
// are copied, so c stays intact.
errs::Status Bundle::Add(const Catalog& c, std::string_view prefix) {
  if (auto ok = i18nCheckPrefix(c, prefix); !ok) return ok;
  std::lock_guard lk(mu_);
  Catalog* one = const_cast<Catalog*>(&c);  // read only: not owned
  addLocked(c.Lang, std::span(&one, 1), false);
  return {};
}

errs::Status Bundle::Defer(std::span<const std::pair<std::string_view, std::string_view>> texts,
                           std::string_view prefix) {
  std::vector<std::pair<std::string, deferred>> read;
  // All heads are read before the lock is taken, so one bad text means that none of them is
  // registered.
  for (const auto& [name, text] : texts) {
    auto lang = i18nHeadLanguage(text, name);
    if (!lang) return std::unexpected(lang.error());
    read.emplace_back(std::move(*lang), deferred{name, text, std::string(prefix)});
  }
  std::lock_guard lk(mu_);
  for (auto& [lang, d] : read) {
    // A language already in use is read at once: lookups are answered from its table.
    if (cats_.contains(lang) || *lang_.load(std::memory_order_relaxed) == lang) {
      deferred_[lang].push_back(std::move(d));
      readLocked(lang);
    } else {
      deferred_[lang].push_back(std::move(d));
    }
  }
  return {};
}

errs::Status Bundle::Load(const vfs::Tree& t, std::string_view folder, std::string_view prefix) {
  std::string dir = folder == "." ? std::string() : std::string(folder);
  auto entries = t.ReadDir(dir);
  if (!entries) return std::unexpected(entries.error());
  // Every file read first, then each language merged in one step; on a failure the files
  // before it are still added, as one by one would have.
  std::vector<Catalog> cs;
  errs::Status failed;
  for (const auto& e : *entries) {
    // Subfolders are not entered, and files with other endings are ignored.
    if (e.IsDir || !e.Name.ends_with(".vntext")) continue;
    std::string path = dir.empty() ? e.Name : dir + "/" + e.Name;
    auto bytes = t.ReadFile(path);
    if (!bytes) {
      failed = std::unexpected(bytes.error());
      break;
    }
    auto cat = Parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), path);
    if (!cat) {
      failed = std::unexpected(cat.error());
      break;
    }
    if (auto ok = i18nCheckPrefix(*cat, prefix); !ok) {
      failed = ok;
      break;
    }
    cs.push_back(std::move(*cat));
  }
  // Grouping gives each language one new table in place of one per file, and keeps file order
  // within a language, so the earlier file wins a shared key. The pointers refer into cs, which
  // must not grow from here on.
  std::map<std::string, std::vector<Catalog*>> byLang;
  for (Catalog& c : cs) byLang[c.Lang].push_back(&c);
  std::lock_guard lk(mu_);
  for (const auto& [lang, list] : byLang) addLocked(lang, list, true);
  return failed;
}

errs::Status Bundle::LoadOnce(std::string_view source, const vfs::Tree* t, std::string_view folder,
                              std::string_view prefix) {
  {
    // The lock covers only the mark and is released at the end of this block, because Load takes
    // mu_ itself.
    std::lock_guard lk(mu_);
    // Marked before loading: a failed load is not tried again.
    if (!loaded_.emplace(source).second) return {};
  }
  // Without a tree there is nothing to load, but the source stays marked as done.
  if (!t) return {};
  return Load(*t, folder, prefix);
}

void Bundle::SetLanguage(std::string_view code) {
  std::lock_guard lk(mu_);
  // English needs no table, as its texts come from the callers, so its deferred texts are left
  // unread.
  if (code != "en") readLocked(code);
  lang_.store(intern(code), std::memory_order_release);
  auto it = cats_.find(code);
  // A null table sends every lookup to the English text. This also covers a language that has no
  // catalogue yet; addLocked publishes a table once one arrives.
  const table* t = code == "en" || it == cats_.end() ? nullptr : it->second.msgs.get();
  cur_.store(t, std::memory_order_release);
  gen_.fetch_add(1, std::memory_order_acq_rel);
}

// Needs no lock: lang_ is set in the constructor and points to an interned string that is never
// freed.
std::string Bundle::Language() const { return *lang_.load(std::memory_order_acquire); }

std::vector<std::string> Bundle::Languages() const {
  std::lock_guard lk(mu_);
  std::set<std::string, std::less<>> langs;
  for (const auto& [lang, _] : cats_) langs.insert(lang);
  // Deferred languages are listed from their heads alone, without parsing them.
  for (const auto& [lang, _] : deferred_) langs.insert(lang);
  std::vector<std::string> out{"en"};
  for (const auto& lang : langs)  // a set: already in byte order
    if (lang != "en") out.push_back(lang);
  return out;
}

std::vector<std::string> Bundle::Translations(std::string_view key) const {
  std::lock_guard lk(mu_);
  // The empty name reads every language still waiting, so the first call may parse many texts
  // while holding the lock.
  readLocked("");
  std::vector<std::string> out;
  for (const auto& [lang, cat] : cats_) {
    auto it = cat.msgs->find(key);
    // Languages with an empty text are left out. Equal texts from two languages both stay in the
    // list.
    if (it != cat.msgs->end() && !it->second.Text.empty()) out.push_back(it->second.Text);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Null means that the caller should use its own English. The pointer stays valid after a language
// change, because old tables are kept. With no table current, nothing is reported as missing.
const Message* Bundle::lookup(std::string_view key) const {
  const table* t = cur_.load(std::memory_order_acquire);
  if (!t) return nullptr;
  auto it = t->find(key);
  const Message* m = it == t->end() ? nullptr : &it->second;
  if (!m && dev_.load(std::memory_order_relaxed)) {
    std::lock_guard lk(mu_);
    // Each key is noted once, however often it is looked up. Here seen_ holds the bare key, while
    // report adds the code in front, so one key can have a missing text and a missing value noted
    // separately.
    if (seen_.emplace(key).second)
      problems_.push_back(Problem{"I18N001", std::string(key),
                                  "no " + *lang_.load(std::memory_order_acquire) + " text for " + std::string(key)});
  }
  return m;
}

void Bundle::report(std::string_view code, std::string_view key, std::string message) const {
  if (!dev_.load(std::memory_order_relaxed)) return;
  std::lock_guard lk(mu_);
  if (seen_.emplace(std::string(code) + std::string(key)).second)
    problems_.push_back(Problem{std::string(code), std::string(key), std::move(message)});
}

namespace {

// Accepts an ASCII letter or underscore followed by letters, underscores or digits; anything else
// in braces stays ordinary text.
bool i18nPlaceholderName(std::string_view n) {
  if (n.empty()) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(n[0])) return false;
  for (char c : n)
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

void i18nAppendArg(std::string& out, const Arg& a) {
  switch (a.kind) {
    case Arg::integer:
      out += std::to_string(a.i);
      break;
    case Arg::real:
      if (a.prec < 0) {
        strs::AppendFloat(out, a.f);
      } else {
        char buf[64];
        int n = std::snprintf(buf, sizeof buf, "%.*f", a.prec > 40 ? 40 : a.prec, a.f);
        out.append(buf, size_t(n > 0 ? n : 0));
      }
      break;
    default:
      out += a.s;
      break;
  }
}

}  // namespace

// The placeholder filler: one output buffer, the text scanned left to right. missing is
// told of each valid placeholder name without a value.
template <class Missing>
std::string i18nFill(std::string_view text, std::span<const Arg> args, Missing&& missing) {
  std::string out;
  out.reserve(text.size() + 16);
  size_t i = 0;
  for (;;) {
    size_t open = text.find('{', i);
    if (open == std::string_view::npos) break;
    size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos) break;
    out.append(text.substr(i, open - i));
    std::string_view name = text.substr(open + 1, close - open - 1);
    if (!i18nPlaceholderName(name)) {
      // Not a placeholder: keep the brace and scan on after it.
      out += '{';
      // In "{ {n}" the first brace pairs with the only closing one and gives the name " {n", which
      // is not valid. Going on just after that brace still finds {n}.
      i = open + 1;
      continue;
    }
    // The first argument with the name wins, which TrN relies on. Inserted values go straight to
    // the output and are not scanned, so braces in them are kept as they are.
    auto found = std::find_if(args.begin(), args.end(), [&](const Arg& a) { return a.name == name; });
    if (found != args.end()) {
      i18nAppendArg(out, *found);
    } else {
      // A placeholder without a value stays visible in the text as written.
      out.append(text.substr(open, close - open + 1));
      missing(name);
    }
    i = close + 1;
  }
  // Adds what follows the last placeholder, including an opening brace that is never closed.
  out.append(text.substr(i));
  return out;
}

std::string Bundle::fill(std::string_view key, std::string_view text, std::span<const Arg> args) const {
  return i18nFill(text, args, [&](std::string_view name) {
    report("I18N003", key, "placeholder {" + std::string(name) + "} has no value");
  });
}

std::string_view Bundle::Lookup(std::string_view key, std::string_view en) const {
  const Message* m = lookup(key);
  // An empty translation counts as none. The view points into a kept table or at the caller's en,
  // so en has to outlive the result.
  return m && !m->Text.empty() ? std::string_view(m->Text) : en;
}

std::string Bundle::Tr(std::string_view key, std::string_view en, std::span<const Arg> args) const {
  std::string_view text = Lookup(key, en);
  // The shortcut needs both conditions: a text with a brace still goes through fill without
  // arguments, so that its missing value is reported.
  if (args.empty() && text.find('{') == std::string_view::npos) return std::string(text);
  return fill(key, text, args);
}

Form PluralForm(std::string_view lang, int64_t n) {
  // Negating in unsigned arithmetic also works for the smallest int64_t, whose positive value does
  // not fit the signed type.
  uint64_t m = n < 0 ? uint64_t(0) - uint64_t(n) : uint64_t(n);
  if (lang == "ru") {
    // The last digit decides, except in the teens: 1 and 21 take One, 2 and 22 take Few, while 5,
    // 11, 12 and 14 take Many.
    if (m % 10 == 1 && m % 100 != 11) return FormOne;
    if (m % 10 >= 2 && m % 10 <= 4 && (m % 100 < 12 || m % 100 > 14)) return FormFew;
    return FormMany;
  }
  return m == 1 ? FormOne : FormOther;
}

std::string Bundle::TrN(std::string_view key, int64_t n, std::string_view singular, std::string_view plural,
                        std::span<const Arg> args) const {
  const std::string* lang = lang_.load(std::memory_order_acquire);
  const Message* m = lookup(key);
  const uint64_t abs = n < 0 ? uint64_t(0) - uint64_t(n) : uint64_t(n);
  // The caller's English is chosen by the English rule and stands unless a translated form
  // replaces it.
  std::string_view text = abs == 1 ? singular : plural;
  if (m && m->HasPlural) {
    Form f = PluralForm(*lang, n);
    // If the exact form is missing, the "other" form is tried, and after that the English stays. A
    // message that has only a text field does not reach this point.
    if (m->Plural[f])
      text = *m->Plural[f];
    else if (m->Plural[FormOther])
      text = *m->Plural[FormOther];
  }
  if (args.empty()) {
    const Arg only = Int("n", n);
    return fill(key, text, std::span<const Arg>(&only, 1));
  }
  std::vector<Arg> all(args.begin(), args.end());
  // Added last, so an argument named n from the caller is found first and takes precedence.
  all.push_back(Int("n", n));
  return fill(key, text, all);
}

// Answers for a given language without changing the current one, reading its deferred texts if
// needed. It returns a copy and takes the lock, unlike Lookup.
std::string Bundle::In(std::string_view lang, std::string_view key, std::string_view en) const {
  if (lang.empty() || lang == "en") return std::string(en);
  std::lock_guard lk(mu_);
  readLocked(lang);
  auto it = cats_.find(lang);
  if (it == cats_.end()) return std::string(en);
  auto m = it->second.msgs->find(key);
  return m != it->second.msgs->end() && !m->second.Text.empty() ? m->second.Text : std::string(en);
}

std::vector<Problem> Bundle::TakeProblems() {
  std::lock_guard lk(mu_);
  // Empties the list but not seen_, so a problem already taken is not reported again.
  return std::exchange(problems_, {});
}

// Without a key the English is returned exactly as it is, with any braces left unfilled.
std::string Text::String() const { return Key.empty() ? En : Default().Tr(Key, En); }

// ---- the process-wide bundle ---------------------------------------------------------

namespace {

Bundle& i18nLoadDefault() {
  // Never destroyed: freeing every table at exit is work the process need not do.
  static Bundle& b = *new Bundle;
  // The engine's catalogues are read a language at a time, when it is first needed: the
  // message files first, then the data files, each folder in name order (the first text
  // of a key wins).
  std::vector<std::pair<std::string_view, std::string_view>> texts;
  for (std::string_view folder : {"messages/", "data/"}) {
    const size_t from = texts.size();
    for (const auto& [path, data] : embedded())
      if (path.starts_with(folder) && path.ends_with(".vntext") &&
          path.substr(folder.size()).find('/') == std::string_view::npos)
        texts.emplace_back(path, data);
    // Sorts only the part added for this folder; sorting the whole list would put data/ ahead of
    // messages/ and change which text wins.
    std::sort(texts.begin() + std::ptrdiff_t(from), texts.end());
  }
  if (auto ok = b.Defer(texts, ""); !ok) i18nFatal(ok.error());
  return b;
}

}  // namespace

Bundle& Default() {
  // A local static is initialised once even when several threads make the first call together.
  static Bundle& b = i18nLoadDefault();
  return b;
}

std::string Tr(std::string_view key, std::string_view en, std::span<const Arg> args) {
  return Default().Tr(key, en, args);
}

std::string_view Lookup(std::string_view key, std::string_view en) { return Default().Lookup(key, en); }

std::string TrN(std::string_view key, int64_t n, std::string_view singular, std::string_view plural,
                std::span<const Arg> args) {
  return Default().TrN(key, n, singular, plural, args);
}

namespace {

// Remembers which English text belongs to a translated one that was shown, so that EnglishOf can
// go back. mu guards the table.
struct i18nNoted {
  std::mutex mu;
  std::optional<strs::StringMap<std::string>> table;
};

i18nNoted& i18nNotes() {
  static i18nNoted n;
  return n;
}

}  // namespace

std::string Note(std::string_view key, std::string_view en, std::span<const Arg> args) {
  Bundle& b = Default();
  std::string shown = b.Tr(key, en, args);
  // When English is current, the shown text is already the English, and EnglishOf returns unknown
  // texts unchanged.
  if (b.Language() == "en") return shown;
  // Missing values are ignored in this second fill, as Tr above has reported them already.
  std::string english = !args.empty() || en.find('{') != std::string_view::npos
                            ? i18nFill(en, args, [](std::string_view) {})
                            : std::string(en);
  auto& n = i18nNotes();
  std::lock_guard lk(n.mu);
  // Bounds the memory by dropping the whole table once it holds more than 256 entries. Older texts
  // are then no longer known to EnglishOf.
  if (!n.table || n.table->size() > 256) n.table.emplace();
  (*n.table)[shown] = std::move(english);
  return shown;
}

std::string EnglishOf(std::string_view text) {
  auto& n = i18nNotes();
  std::lock_guard lk(n.mu);
  if (n.table) {
    auto it = n.table->find(text);
    if (it != n.table->end()) return it->second;
  }
  // A text that was never noted, or was dropped since, comes back unchanged.
  return std::string(text);
}

std::string Resolve(std::string_view value, std::span<const std::string> preferred,
                    std::span<const std::string> available) {
  // An explicit choice is returned even if no catalogue exists for it; the available list only
  // matters for the automatic case.
  if (!value.empty() && value != "auto") return std::string(value);
  for (const auto& loc : preferred) {
    std::string l = loc;
    for (char& c : l) {
      if (c == '_') c = '-';
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    // Keeps what stands before the first dash: "ru_RU" becomes "ru-ru" and then "ru". A locale
    // without a dash is kept whole. Preferences are tried in order, and the first with a catalogue
    // wins.
    std::string lang = l.substr(0, l.find('-'));
    for (const auto& a : available)
      if (a == lang) return a;
  }
  return "en";
}

std::string Apply(std::string_view value, const std::function<std::vector<std::string>()>& locales) {
  std::string v(value);
  // A non-empty environment variable overrides the stored value, and setting it to "auto" brings
  // back the choice by locale.
  if (const char* env = std::getenv("VORN_LANG"); env && env[0]) v = env;
  std::vector<std::string> pref;
  // The locales are asked for only when the choice is automatic, and a missing callback leaves the
  // list empty, which resolves to English.
  if ((v.empty() || v == "auto") && locales) pref = locales();
  Bundle& b = Default();
  std::string lang = Resolve(v, pref, b.Languages());
  b.SetLanguage(lang);
  return lang;
}

}  // namespace vorn::i18n
