// Project sections: a module's project-wide settings, kept in one top-level block of the
// project file headed by the section's id. A section describes how to make, read,
// write, check and migrate its value; Sections holds the loaded values of a project.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/engine/module/section_value.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::engine::module {

// A value together with the error met while loading it; both can be present (a value
// that failed its validation).
struct Loaded {
  SectionValue Value;
  core::errs::Error Err;
};

struct Section {
  std::string ID;                   // the section's id and the head word of its block
  std::vector<std::string> Former;  // earlier ids; a block under one is still read
  std::string Title;
  int64_t Order = 0;
  int64_t Version = 1;  // the current layout version, at least 1
  std::string Owner;
  const schema::TypeDescriptor* Type = nullptr;  // the value's registered type, when it has one

  // Each callable accepts only values of the section's own type.
  std::function<SectionValue()> def;
  std::function<core::errs::Result<SectionValue>(const format::vntext::Node&)> decode;
  std::function<format::vntext::Node(const SectionValue&)> encode;
  std::function<core::errs::Status(const SectionValue&)> validate;
  // Rewrites a block of an older version in place; may be absent.
  std::function<core::errs::Status(format::vntext::Node&, int64_t from, int64_t to)> migrate;
  // The names a value offers under a list name; may be absent.
  std::function<std::vector<std::string>(const SectionValue&, std::string_view list)> names;

  SectionValue DefaultValue() const { return def(); }
  // The default value's block, as the documentation prints it.
  format::vntext::Node DefaultBlock() const { return encode(def()); }
  // The id followed by the former ids: the heads a section's block may have.
  std::vector<std::string> Heads() const;
  // Loads the section from its block, or its default without one: versions, migration
  // of a copy of the block, decoding and validation.
  Loaded load(const format::vntext::Node* block) const;
};

class Sections {
 public:
  // Each section starts at its default value.
  explicit Sections(std::vector<std::shared_ptr<const Section>> list = {}) : list(std::move(list)) {
    vals.reserve(this->list.size());
    for (const auto& sec : this->list) vals.push_back(sec && sec->def ? sec->def() : SectionValue{});
  }

  const std::vector<std::shared_ptr<const Section>>& List() const { return list; }
  const Section* Desc(std::string_view id) const;
  // The current value.
  std::optional<SectionValue> Get(std::string_view id) const;
  // The names the current value offers under a list name; empty without such a section
  // or names.
  std::vector<std::string> Names(std::string_view id, std::string_view list) const;
  // A new, independent copy of the current value (encoded, then decoded).
  core::errs::Result<SectionValue> Draft(std::string_view id) const;
  // A new, independent copy of a value.
  core::errs::Result<SectionValue> Copy(std::string_view id, const SectionValue& v) const;
  core::errs::Status Check(std::string_view id, const SectionValue& v) const;
  // Checks the value and makes it the current one.
  core::errs::Status Set(std::string_view id, SectionValue v);
  // The block to store for a value; none when it writes the same text as the default.
  core::errs::Result<std::optional<format::vntext::Node>> Node(std::string_view id, const SectionValue& v) const;
  // Whether two values write the same text; false for an unknown id.
  bool Same(std::string_view id, const SectionValue& a, const SectionValue& b) const;
  // Loads a value from a block (or the default without one); the current value stays.
  Loaded Decode(std::string_view id, const format::vntext::Node* block) const;
  // The block of a value, or of the current value when none is given.
  core::errs::Result<format::vntext::Node> Encode(std::string_view id, const SectionValue& v = {}) const;

 private:
  friend class Manifest;
  // The loaded section of an id, or null.
  const Section* find(std::string_view id) const;
  size_t indexOf(std::string_view id) const;

  std::vector<std::shared_ptr<const Section>> list;
  std::vector<SectionValue> vals;  // parallel to list
};

// Calls of a missing Sections behave as on one without sections.
inline const Sections& orEmpty(const Sections* s) {
  static const Sections empty;
  return s ? *s : empty;
}

}  // namespace vorn::engine::module
