// User-facing texts of registered types: message keys in the engine's catalogues and the
// English defaults used when a catalogue has no text. Script-declared types are never
// looked up: their texts are always the English defaults. Keys and English defaults are
// built once per descriptor and kept in it, so asking for every label every frame
// builds no strings.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/schema/registry.hpp"

namespace vorn::schema {

// What labels need of the message catalogue. An absent Lookup gives the English default;
// an absent Translations gives none.
struct Catalog {
  // The current language's non-empty text of key, else def.
  std::function<std::string(std::string_view key, std::string_view def)> Lookup;
  // The non-empty texts of key in every loaded catalogue, sorted.
  std::function<std::vector<std::string>(std::string_view key)> Translations;
};

// The engine's message bundle as a catalogue. Its lookup lists no translations yet.
const Catalog& EngineCatalog();

// "schema." + the full name: the type's title key.
const std::string& TypeKey(const TypeDescriptor& t);
// "schema." + the full name + "." + the file name: the field's label key.
const std::string& FieldKey(const TypeDescriptor& t, const FieldDescriptor& f);
// "enum." + the enumeration's name + "." + the value's name.
std::string EnumKey(std::string_view enumName, std::string_view valueName);

// The display name, else Humanize of the short name.
const std::string& EnglishTitle(const TypeDescriptor& t);
// The display name hint, else Humanize of the file name.
const std::string& Label(const FieldDescriptor& f);

std::string Title(const Catalog& c, const TypeDescriptor& t);
// Title when the type has a display name, else its full name.
std::string TypeLabel(const Catalog& c, const TypeDescriptor& t);
std::string TypeDoc(const Catalog& c, const TypeDescriptor& t);
std::string FieldLabel(const Catalog& c, const TypeDescriptor& t, const FieldDescriptor& f);
std::string FieldHelp(const Catalog& c, const TypeDescriptor& t, const FieldDescriptor& f);
// FieldHelp when the tooltip is the documentation, else the tooltip as it is.
std::string FieldTip(const Catalog& c, const TypeDescriptor& t, const FieldDescriptor& f);
// The label of the enum value at position pos of the field's Enum list.
std::string EnumLabel(const Catalog& c, const FieldDescriptor& f, size_t pos);
std::string CategoryLabel(const Catalog& c, std::string_view category);
// The terms a type is searched by: full name, English title, aliases and every
// translation of the title, trimmed, without repeats that differ only in case.
std::vector<std::string> SearchNames(const Catalog& c, const TypeDescriptor& t);

// Words from an identifier: maxSpeed gives Max Speed, max_speed Max speed, UVMin UV Min.
std::string Humanize(std::string_view id);

}  // namespace vorn::schema
