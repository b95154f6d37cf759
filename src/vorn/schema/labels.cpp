/*
 * Builds the text shown for types, fields, enum values and categories by pairing a catalogue key
 * with an English default and handing both to lookup. Keys are cached in the descriptors, or for
 * categories in a process-wide map, but the text found is not kept, so it follows the catalogue.
 * Titles, documentation and field labels of script types return before any lookup. Humanize
 * supplies the defaults where no display name is set.
 */
#include "vorn/schema/labels.hpp"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "vorn/core/strs/strs.hpp"
#include "vorn/i18n/i18n.hpp"

namespace vorn::schema {

namespace strs = vorn::core::strs;

namespace {

std::string lookup(const Catalog& c, std::string_view key, std::string_view def) {
  return c.Lookup ? c.Lookup(key, def) : std::string(def);
}

bool isScript(const TypeDescriptor& t) { return t.Kind == TypeKind::Script; }

// The keys are kept in f but contain the name of t, so f must be passed with the type it belongs
// to: the first caller's type fixes the keys.
const detail::FieldKeys& fieldKeys(const TypeDescriptor& t, const FieldDescriptor& f) {
  return f.labelKeys.Get([&] {
    std::string key = "schema." + t.FullName + "." + f.Name;
    return detail::FieldKeys{key, key + ".doc"};
  });
}

// White space at both ends removed, Unicode white space included.
std::string_view trim(std::string_view s) {
  // A space may take several bytes, so each step decodes a whole rune and drops its full size.
  while (!s.empty()) {
    auto r = strs::DecodeRune(s);
    if (!strs::IsSpace(r.r)) break;
    s.remove_prefix(size_t(r.size));
  }
  while (!s.empty()) {
    auto r = strs::DecodeLastRune(s);
    if (!strs::IsSpace(r.r)) break;
    s.remove_suffix(size_t(r.size));
  }
  return s;
}

const detail::TypeLabels& typeLabels(const TypeDescriptor& t) {
  return t.labels.Get([&] {
    std::string key = "schema." + t.FullName;
    std::string en = t.DisplayName.empty() ? Humanize(ShortName(t.FullName)) : t.DisplayName;
    return detail::TypeLabels{key, key + ".doc", std::move(en)};
  });
}

}  // namespace

const Catalog& EngineCatalog() {
  static const Catalog c{[](std::string_view key, std::string_view def) { return i18n::Tr(key, def); },
                         nullptr};
  return c;
}

const std::string& TypeKey(const TypeDescriptor& t) { return typeLabels(t).title; }

const std::string& EnglishTitle(const TypeDescriptor& t) { return typeLabels(t).en; }

const std::string& FieldKey(const TypeDescriptor& t, const FieldDescriptor& f) { return fieldKeys(t, f).label; }

std::string EnumKey(std::string_view enumName, std::string_view valueName) {
  std::string key = "enum.";
  key += enumName;
  key += '.';
  key += valueName;
  return key;
}

const std::string& Label(const FieldDescriptor& f) {
  return f.labelEn.Get([&] { return f.Hints.DisplayName.empty() ? Humanize(f.Name) : f.Hints.DisplayName; });
}

std::string Title(const Catalog& c, const TypeDescriptor& t) {
  if (isScript(t)) return EnglishTitle(t);
  return lookup(c, TypeKey(t), EnglishTitle(t));
}

std::string TypeLabel(const Catalog& c, const TypeDescriptor& t) {
  // Without a display name the full name is returned even if the catalogue has a title for the
  // type.
  return t.DisplayName.empty() ? t.FullName : Title(c, t);
}

std::string TypeDoc(const Catalog& c, const TypeDescriptor& t) {
  if (t.Doc.empty() || isScript(t)) return t.Doc;
  return lookup(c, typeLabels(t).doc, t.Doc);
}

std::string FieldLabel(const Catalog& c, const TypeDescriptor& t, const FieldDescriptor& f) {
  if (isScript(t)) return Label(f);
  return lookup(c, fieldKeys(t, f).label, Label(f));
}

std::string FieldHelp(const Catalog& c, const TypeDescriptor& t, const FieldDescriptor& f) {
  if (f.Doc.empty() || isScript(t)) return f.Doc;
  return lookup(c, fieldKeys(t, f).doc, f.Doc);
}

std::string FieldTip(const Catalog& c, const TypeDescriptor& t, const FieldDescriptor& f) {
  if (f.Hints.Tooltip == f.Doc) return FieldHelp(c, t, f);
  return f.Hints.Tooltip;
}

std::string EnumLabel(const Catalog& c, const FieldDescriptor& f, size_t pos) {
  // at throws std::out_of_range for a bad pos, which also guards keys[pos] below, since keys holds
  // one entry per Enum value.
  const std::string& name = f.Enum.at(pos).Name;
  if (f.EnumName.empty()) return name;
  const auto& keys = f.enumKeys.Get([&] {
    std::vector<std::string> ks;
    ks.reserve(f.Enum.size());
    for (const auto& e : f.Enum) ks.push_back(EnumKey(f.EnumName, e.Name));
    return ks;
  });
  return lookup(c, keys[pos], name);
}

std::string CategoryLabel(const Catalog& c, std::string_view category) {
  // Category texts are few and fixed: their keys are made once for the process.
  static std::shared_mutex mu;
  // Entries are never erased or changed, and key is read after the lock is released, so the map
  // must keep its elements in place when it grows.
  static strs::StringMap<std::string> keys;
  const std::string* key = nullptr;
  {
    std::shared_lock lock(mu);
    if (auto it = keys.find(category); it != keys.end()) key = &it->second;
  }
  if (!key) {
    std::unique_lock lock(mu);
    // Another thread may have added the category between the two locks; try_emplace then keeps its
    // entry.
    auto [it, _] = keys.try_emplace(std::string(category), "schema.category." + std::string(category));
    key = &it->second;
  }
  return lookup(c, *key, category);
}

std::vector<std::string> SearchNames(const Catalog& c, const TypeDescriptor& t) {
  std::vector<std::string> terms;
  terms.push_back(t.FullName);
  terms.push_back(EnglishTitle(t));
  terms.insert(terms.end(), t.SearchAliases.begin(), t.SearchAliases.end());
  if (c.Translations) {
    std::vector<std::string> tr = c.Translations(TypeKey(t));
    terms.insert(terms.end(), tr.begin(), tr.end());
  }
  std::vector<std::string> out;
  std::vector<std::string> seen;
  // The first spelling of a term wins, so the order above decides which one is kept; comparison
  // uses the lower-cased copy and out gets the original case.
  for (const std::string& term : terms) {
    std::string_view s = trim(term);
    if (s.empty()) continue;
    std::string low = strs::LowerRunes(s);
    if (std::find(seen.begin(), seen.end(), low) != seen.end()) continue;
    seen.push_back(std::move(low));
    out.emplace_back(s);
  }
  return out;
}

std::string Humanize(std::string_view id) {
  struct Char {
    char32_t r;
    std::string_view bytes;  // copied as they are, invalid bytes included
  };
  std::vector<Char> cs;
  for (std::string_view s = id; !s.empty();) {
    auto r = strs::DecodeRune(s);
    cs.push_back({r.r, s.substr(0, size_t(r.size))});
    s.remove_prefix(size_t(r.size));
  }
  std::string out;
  for (size_t i = 0; i < cs.size(); ++i) {
    char32_t r = cs[i].r;
    // Tested before the first-letter rule, so _private becomes a space followed by an
    // uncapitalised private.
    if (r == '_') {
      out += ' ';
      continue;
    }
    if (i == 0) {
      strs::AppendRune(out, strs::ToUpper(r));
      continue;
    }
    if (strs::IsUpper(r)) {
      char32_t prev = cs[i - 1].r;
      bool nextLower = i + 1 < cs.size() && strs::IsLower(cs[i + 1].r);
      // A capital starts a word after a lower-case letter or digit, or when it ends a run of
      // capitals: in UVMin, V is followed by M and gets no space, while M is followed by i and
      // does. The same rule splits IDs into I Ds.
      if (strs::IsLower(prev) || strs::IsDigit(prev) || (strs::IsUpper(prev) && nextLower)) out += ' ';
    }
    out += cs[i].bytes;
  }
  return out;
}

}  // namespace vorn::schema
