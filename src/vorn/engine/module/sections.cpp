/*
 * Turns project file blocks into checked section values, and values back into blocks. For each
 * declared section, Manifest::LoadSections picks a block and hands it to Section::load, which
 * migrates, decodes and validates it; the results fill the two parallel vectors of a Sections, or
 * come back as one joined error. Later calls find a section by id and work through its callables,
 * and a value must pass validate before Set makes it current.
 */
#include "vorn/engine/module/sections.hpp"

#include <algorithm>
#include <utility>

#include "vorn/engine/module/guard.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/format/vntext/writer.hpp"

namespace vorn::engine::module {

namespace errs = vorn::core::errs;
namespace vntext = vorn::format::vntext;
using errs::F;

namespace {

errs::Error badFile(std::string_view id, std::string_view detail) {
  return errs::New("project.bad_file", std::string(id) + ": " + std::string(detail), F("section", id));
}

errs::Error noSection(std::string_view id) { return badFile(id, "no such project section"); }

// The block's version: the first head-line "version"; an integer as is, a float
// truncated toward zero, any other value 0; 1 without the attribute.
int64_t blockVersion(const vntext::Node& n) {
  const vntext::Value* v = n.Attr("version");
  if (!v) return 1;
  if (v->Kind() == vntext::KindInt || v->Kind() == vntext::KindFloat) return v->AsInt();
  // Layout versions start at 1, so 0 sends the block down the migration path in load: version="x"
  // in a section at version 3 counts as 0 and needs a migration to 3.
  return 0;
}

}  // namespace

// The order is the search order of LoadSections, which stops at the first head with a block, so a
// block under the current id wins over one under a former id.
std::vector<std::string> Section::Heads() const {
  std::vector<std::string> out{ID};
  out.insert(out.end(), Former.begin(), Former.end());
  return out;
}

Loaded Section::load(const vntext::Node* block) const {
  if (!block) {
    SectionValue v = def();
    // The default is validated too: a section whose own default fails its check cannot load
    // without a block.
    auto ok = validate(v);
    return {std::move(v), ok ? errs::Error() : ok.error()};
  }
  int64_t version = blockVersion(*block);
  if (version > Version)
    return {{}, badFile(ID, "written by a newer engine, version " + std::to_string(version) + ", supported " +
                                std::to_string(Version))};
  std::optional<vntext::Node> migrated;
  if (version < Version) {
    if (!migrate)
      return {{}, badFile(ID, "version " + std::to_string(version) + " has no migration to " + std::to_string(Version))};
    // A deep copy: the project's own block stays as it was read.
    migrated.emplace(*block);
    // One call has to cover the whole distance, such as from 1 to 3; there is no stepping through
    // the versions between.
    if (auto ok = migrate(*migrated, version, Version); !ok) return {{}, ok.error()};
  }
  auto v = decode(migrated ? *migrated : *block);
  if (!v) return {{}, v.error()};
  auto ok = validate(*v);
  // A value that decodes but fails validation is returned with its error, so the caller must look
  // at Err and not only at Value.
  return {std::move(*v), ok ? errs::Error() : ok.error()};
}

// ---- Sections ----------------------------------------------------------------------

size_t Sections::indexOf(std::string_view id) const {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i]->ID == id) return i;
  // The list size stands for not found; it is one past the last valid index of both list and vals.
  return list.size();
}

const Section* Sections::find(std::string_view id) const {
  size_t i = indexOf(id);
  return i < list.size() ? list[i].get() : nullptr;
}

const Section* Sections::Desc(std::string_view id) const { return find(id); }

std::optional<SectionValue> Sections::Get(std::string_view id) const {
  size_t i = indexOf(id);
  if (i == list.size()) return std::nullopt;
  return vals[i];
}

std::vector<std::string> Sections::Names(std::string_view id, std::string_view listName) const {
  size_t i = indexOf(id);
  if (i == list.size() || !list[i]->names) return {};
  return list[i]->names(vals[i], listName);
}

errs::Result<SectionValue> Sections::Draft(std::string_view id) const {
  size_t i = indexOf(id);
  if (i == list.size()) return std::unexpected(noSection(id));
  // Decoding the freshly encoded node yields a separate value that carries only what encode
  // writes. It is not validated here; Set does that.
  return list[i]->decode(list[i]->encode(vals[i]));
}

errs::Result<SectionValue> Sections::Copy(std::string_view id, const SectionValue& v) const {
  const Section* s = find(id);
  if (!s) return std::unexpected(noSection(id));
  return s->decode(s->encode(v));
}

errs::Status Sections::Check(std::string_view id, const SectionValue& v) const {
  const Section* s = find(id);
  if (!s) return std::unexpected(noSection(id));
  return s->validate(v);
}

errs::Status Sections::Set(std::string_view id, SectionValue v) {
  if (auto ok = Check(id, v); !ok) return ok;
  // Check has already refused an unknown id, so the index is in range here. On a refusal the old
  // value stays.
  vals[indexOf(id)] = std::move(v);
  return {};
}

errs::Result<std::optional<vntext::Node>> Sections::Node(std::string_view id, const SectionValue& v) const {
  const Section* s = find(id);
  if (!s) return std::unexpected(noSection(id));
  if (auto ok = s->validate(v); !ok) return std::unexpected(ok.error());
  vntext::Node n = s->encode(v);
  if (vntext::Write(n) == vntext::Write(s->encode(s->def()))) return std::optional<vntext::Node>();
  return std::optional<vntext::Node>(std::move(n));
}

bool Sections::Same(std::string_view id, const SectionValue& a, const SectionValue& b) const {
  const Section* s = find(id);
  return s && vntext::Write(s->encode(a)) == vntext::Write(s->encode(b));
}

Loaded Sections::Decode(std::string_view id, const vntext::Node* block) const {
  const Section* s = find(id);
  if (!s) return {{}, noSection(id)};
  return s->load(block);
}

errs::Result<vntext::Node> Sections::Encode(std::string_view id, const SectionValue& v) const {
  size_t i = indexOf(id);
  if (i == list.size()) return std::unexpected(noSection(id));
  // An empty SectionValue selects the current value. Unlike Node, this neither validates nor
  // leaves out a block equal to the default.
  return list[i]->encode(v.has_value() ? v : vals[i]);
}

// ---- loading -----------------------------------------------------------------------

errs::Result<std::shared_ptr<Sections>> Manifest::LoadSections(const BlockLookup& lookup,
                                                               std::span<const std::string> reserved) const {
  auto out = std::make_shared<module::Sections>();
  // Failures are collected, not returned at once, so that one load reports every failing section.
  std::vector<errs::Error> failed;
  for (const auto& s : d->sections) {
    if (std::find(reserved.begin(), reserved.end(), s->ID) != reserved.end()) {
      failed.push_back(badFile(s->ID, "collides with a core project block"));
      continue;
    }
    const vntext::Node* block = nullptr;
    if (lookup)
      for (const auto& head : s->Heads())
        if ((block = lookup(head))) break;
    // The section's callables are the module's own code reading outside input: an
    // exception fails this section, naming its module, instead of ending the process.
    Loaded l;
    try {
      l = s->load(block);
    } catch (...) {
      l.Err = errs::Wrap("engine.module", "project section " + s->ID + " of module " + s->Owner + " failed to load",
                         caught(), F("module", s->Owner));
    }
    if (l.Err) {
      failed.push_back(std::move(l.Err));
      continue;
    }
    // Both vectors grow together, which keeps index i the same section in each.
    out->list.push_back(s);
    out->vals.push_back(std::move(l.Value));
  }
  if (auto err = errs::Join(std::move(failed))) return std::unexpected(err);
  return out;
}

}  // namespace vorn::engine::module
