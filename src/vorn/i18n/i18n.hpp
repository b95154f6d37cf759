// Translation of user-visible texts. Every text is written at its call site as a message
// key and its English text; catalogues in the text format supply other languages. English
// is the source language: while the language is "en" no catalogue is consulted.
//
// Rules:
//  1. Tr, TrN, Lookup, Note and Text::String may be called from any thread. Outside
//     development mode they take no lock: they read the current language's table through
//     an atomic pointer, and a published table is never changed (adding messages makes a
//     new one; the old ones stay alive for the bundle's life, so views into them stay valid).
//  2. The first text loaded for a key and language wins; catalogues are never removed.
//     A language's texts are merged into its table in one step per load, so loading many
//     files costs one table, not one copy of the table so far per file.
//  3. Missing translations never fail: the English text is shown; in development mode
//     the key is recorded as I18N001, a placeholder without a value as I18N003.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::vfs {
class Tree;
}

namespace vorn::i18n {

// A plural form: 0 other, 1 one, 2 few, 3 many.
using Form = uint8_t;
inline constexpr Form FormOther = 0, FormOne = 1, FormFew = 2, FormMany = 3;

struct Message {
  std::string Text{};
  // The plural forms by Form; HasPlural is false when the block had no plural field.
  std::array<std::optional<std::string>, 4> Plural{};
  bool HasPlural = false;
  std::string Context{};  // a note for translators; never used for lookup
};

struct Catalog {
  std::string Lang{};
  core::strs::StringMap<Message> Msgs{};
  std::vector<std::string> Order{};  // keys in the order they were read
};

// A named placeholder argument: "{name}" in a text is replaced by its value.
struct Arg {
  enum Kind : uint8_t { text = 0, integer = 1, real = 2 };
  std::string name{};
  Kind kind = text;
  std::string s{};
  int64_t i = 0;
  double f = 0;
  int prec = -1;  // digits after the point of a real value; -1: the shortest exact form
};
Arg Str(std::string_view name, std::string_view text);
Arg Int(std::string_view name, int64_t v);
Arg Real(std::string_view name, double v, int prec = -1);

struct Problem {
  std::string Code, Key, Message;
  friend bool operator==(const Problem&, const Problem&) = default;
};

// A translatable text kept in data (descriptors, titles).
struct Text {
  std::string Key{};
  std::string En{};
  // En without a key, else the translation of Key with En as fallback.
  std::string String() const;
};

// Reads a catalogue document; name is used in error messages.
core::errs::Result<Catalog> Parse(std::string_view contents, std::string_view name);

class Bundle {
 public:
  Bundle();
  Bundle(const Bundle&) = delete;
  Bundle& operator=(const Bundle&) = delete;
  ~Bundle();

  // Adds a catalogue's messages to the bundle's catalogue of its language. With a prefix,
  // every key must lie under prefix + "."; otherwise nothing is added.
  core::errs::Status Add(const Catalog& c, std::string_view prefix);
  // Adds every "*.vntext" of a folder of the tree, in name order; stops at the first error.
  core::errs::Status Load(const vfs::Tree& t, std::string_view folder, std::string_view prefix);
  // Catalogue texts read only when their language is first needed (SetLanguage, In,
  // Translations, or a later Add or Load of that language): a process that never leaves
  // English reads none of them. The language is taken from each text's head now; a text
  // without one is refused. The texts must outlive the bundle. A text that fails to read
  // once its language is needed ends the process with "i18n: " and the error, as the
  // engine's own catalogues always have.
  core::errs::Status Defer(std::span<const std::pair<std::string_view, std::string_view>> texts,
                           std::string_view prefix);
  // Load, once per source name: a later call with the same name (even after a failure)
  // does nothing. Nothing either without a tree.
  core::errs::Status LoadOnce(std::string_view source, const vfs::Tree* t, std::string_view folder,
                              std::string_view prefix);
  void SetLanguage(std::string_view code);
  std::string Language() const;
  // Moves whenever the texts Tr gives may change (a language switch, messages added to the
  // current language): a view that keeps translated texts compares it to know when to
  // build them again. Lock-free.
  uint64_t Generation() const { return gen_.load(std::memory_order_acquire); }
  // "en", then every other catalogue language in byte order.
  std::vector<std::string> Languages() const;
  // The non-empty texts of the key in every catalogue, English included, sorted.
  std::vector<std::string> Translations(std::string_view key) const;

  // The text to show, with "{name}" placeholders filled from args.
  std::string Tr(std::string_view key, std::string_view en, std::span<const Arg> args = {}) const;
  std::string Tr(std::string_view key, std::string_view en, std::initializer_list<Arg> args) const {
    return Tr(key, en, std::span<const Arg>(args.begin(), args.size()));
  }
  // The text to show without placeholders, without a copy: a view of the catalogue's
  // text or of en.
  std::string_view Lookup(std::string_view key, std::string_view en) const;
  // The plural form for n in the current language, with an argument "n" added after args.
  std::string TrN(std::string_view key, int64_t n, std::string_view singular, std::string_view plural,
                  std::span<const Arg> args = {}) const;
  // The text of the key in a given language, without placeholders and without recording.
  std::string In(std::string_view lang, std::string_view key, std::string_view en) const;

  std::vector<Problem> TakeProblems();
  void SetDev(bool on) { dev_.store(on, std::memory_order_relaxed); }

 private:
  using table = core::strs::StringMap<Message>;
  struct catalogue {
    std::shared_ptr<const table> msgs;
  };

  struct deferred {
    std::string_view name, text;
    std::string prefix;
  };

  const Message* lookup(std::string_view key) const;
  // Both with mu_ held. addLocked merges catalogues of one language into one new table;
  // readLocked reads the deferred texts of a language (all languages for an empty one).
  // With owned, the catalogues' messages are moved out rather than copied.
  void addLocked(const std::string& lang, std::span<Catalog* const> cs, bool owned);
  void readLocked(std::string_view lang) const;
  std::string fill(std::string_view key, std::string_view text, std::span<const Arg> args) const;
  void report(std::string_view code, std::string_view key, std::string message) const;
  const std::string* intern(std::string_view lang);

  mutable std::mutex mu_;
  // mutable: reading deferred texts on a const query changes what is stored, not what the
  // bundle answers.
  mutable std::map<std::string, catalogue, std::less<>> cats_;
  mutable std::map<std::string, std::vector<deferred>, std::less<>> deferred_;
  std::atomic<const std::string*> lang_;
  std::atomic<const table*> cur_{nullptr};
  std::atomic<bool> dev_{false};
  std::atomic<uint64_t> gen_{0};
  mutable std::set<std::string, std::less<>> seen_;
  std::set<std::string, std::less<>> loaded_;
  mutable std::vector<Problem> problems_;
  // Every table ever published and every language code ever set: readers may still hold
  // them, so they live as long as the bundle.
  mutable std::vector<std::shared_ptr<const table>> tables_;
  std::vector<std::unique_ptr<std::string>> langs_;
};

// The process-wide bundle, holding the engine's own catalogues from the first use on (each
// language read when it is first needed). A failure to read them ends the process with
// "i18n: " and the error. It is never destroyed: the process gives its memory back at exit.
Bundle& Default();

// The forms of Default that call sites use.
std::string Tr(std::string_view key, std::string_view en, std::span<const Arg> args = {});
inline std::string Tr(std::string_view key, std::string_view en, std::initializer_list<Arg> args) {
  return Tr(key, en, std::span<const Arg>(args.begin(), args.size()));
}
std::string_view Lookup(std::string_view key, std::string_view en);
std::string TrN(std::string_view key, int64_t n, std::string_view singular, std::string_view plural,
                std::span<const Arg> args = {});

// Tr, remembering the English form of the result so a log can show it (EnglishOf).
std::string Note(std::string_view key, std::string_view en, std::span<const Arg> args = {});
// The English text remembered for a translated one, else the text itself.
std::string EnglishOf(std::string_view text);

// The language for a setting value: the value itself unless empty or "auto"; otherwise
// the first preferred locale whose language part is available; else "en".
std::string Resolve(std::string_view value, std::span<const std::string> preferred,
                    std::span<const std::string> available);
// Sets Default's language from the value (VORN_LANG, when set, replaces it) and returns it.
std::string Apply(std::string_view value, const std::function<std::vector<std::string>()>& locales);

// The plural form for |n| in a language.
Form PluralForm(std::string_view lang, int64_t n);

// The engine's own catalogue files, built into the executable.
std::span<const std::pair<std::string_view, std::string_view>> embedded();

}  // namespace vorn::i18n
