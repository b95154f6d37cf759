/*
 * Turns a list of entries into checked modules and hands them to the module system. Load depends
 * on Modules, which depends on Validate, and an error from one stage keeps the next from starting.
 * Within the validating and building stages, problems are collected and joined, so a caller sees
 * them together rather than one per run.
 */
#include "vorn/app/assembly/assembly.hpp"

#include <algorithm>
#include <set>

#include "vorn/app/assembly/hooked.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/module.hpp"
#include "vorn/engine/module/registry.hpp"

namespace vorn::app::assembly {

namespace errs = vorn::core::errs;
namespace module = vorn::engine::module;
using errs::F;

std::vector<std::string> Catalog::IDs() const {
  std::vector<std::string> ids;
  ids.reserve(entries_.size());
  for (const auto& e : entries_) ids.push_back(e.ID);
  return ids;
}

Catalog Catalog::With(std::string_view id, std::shared_ptr<const engine::module::EditorHook> editor) const {
  std::vector<Entry> out = entries_;
  // An identifier that matches nothing gives an equal copy, without an error. A null editor clears
  // the part, and Modules then leaves that module unwrapped.
  for (auto& e : out)
    if (e.ID == id) e.Editor = editor;
  return Catalog(std::move(out));
}

Catalog Catalog::Without(std::span<const std::string_view> ids) const {
  std::vector<Entry> out;
  for (const auto& e : entries_)
    if (std::find(ids.begin(), ids.end(), e.ID) == ids.end()) out.push_back(e);
  return Catalog(std::move(out));
}

errs::Status Catalog::Validate() const {
  std::vector<errs::Error> found;
  std::set<std::string, std::less<>> seen;
  for (const auto& e : entries_) {
    // An entry reports only the first problem that applies, so two empty identifiers are two
    // missing ids and not a duplicate.
    if (e.ID.empty())
      found.push_back(errs::New("engine.module", "catalog entry needs an id"));
    else if (!e.New)
      found.push_back(errs::New("engine.module", "catalog entry " + e.ID + " has no constructor", F("module", e.ID)));
    else if (seen.contains(e.ID))
      found.push_back(
          errs::New("engine.module", "module " + e.ID + " is listed twice in the catalog", F("module", e.ID)));
    // Entries with problems are recorded too: a later entry with the same identifier as one
    // lacking a constructor is still reported as a repeat.
    seen.insert(e.ID);
  }
  if (auto err = errs::Join(std::move(found))) return std::unexpected(err);
  return {};
}

namespace assemblydetail {

// The same set: the same length and the same elements once both are sorted, so repeats
// count.
bool sameSet(std::vector<std::string> a, std::vector<std::string> b) {
  if (a.size() != b.size()) return false;
  // The parameters are copies, so sorting does not disturb the callers' lists.
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

}  // namespace assemblydetail

Built Catalog::Modules(const Options& opt) const {
  Built out;
  // This must come before the loop, because calling an empty New would throw
  // std::bad_function_call.
  if (auto ok = Validate(); !ok) {
    out.Err = ok.error();
    return out;
  }
  std::vector<errs::Error> found;
  for (const auto& e : entries_) {
    auto m = e.New(opt);
    if (!m) {
      found.push_back(errs::New("engine.module", "catalog entry " + e.ID + " builds no module", F("module", e.ID)));
      continue;
    }
    module::Info info = m->Info();
    if (info.ID != e.ID) {
      found.push_back(errs::New("engine.module", "catalog entry " + e.ID + " builds module " + info.ID,
                                F("module", e.ID)));
      continue;
    }
    if (!assemblydetail::sameSet(info.Requires, e.Requires))
      found.push_back(errs::New("engine.module",
                                "catalog entry " + e.ID + " lists requirements that differ from the module",
                                F("module", e.ID)));
    // Wrapping comes last, so the checks above read the Info of the module itself.
    if (e.Editor) m = NewHooked(std::move(m), e.Editor);
    out.Modules.push_back(std::move(m));
  }
  out.Err = errs::Join(std::move(found));
  return out;
}

errs::Result<std::shared_ptr<module::Manifest>> Catalog::Load(std::shared_ptr<scene::Types> types,
                                                              std::shared_ptr<script::bind::Registry> bindings,
                                                              const Options& opt, ModuleList extra) const {
  Built b = Modules(opt);
  // One error discards the whole build, including the modules that Modules kept.
  if (b.Err) return std::unexpected(b.Err);
  // Extra modules have no entry, so the identity and requirement checks above do not cover them.
  for (auto& m : extra) b.Modules.push_back(std::move(m));
  return module::Load(std::move(types), std::move(bindings), std::move(b.Modules));
}

}  // namespace vorn::app::assembly
