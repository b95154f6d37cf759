// Clone functions of registered records. A record's copy assignment already copies its
// lists (a std::vector copies its elements, at any depth), so the plain copy is a full
// clone of every described member; what a copy can still share is what a member points
// at. Described members hold values only; a member skipped with "-" may hold anything,
// so a record whose skipped members hold references needs a clone function of its own.
#include <algorithm>
#include <optional>

#include "vorn/schema/registry.hpp"
#include "vorn/schema/registry_internal.hpp"

namespace vorn::schema {

namespace errs = vorn::core::errs;
using errs::F;

namespace detail {

bool RecordRefs(RefsVisit& v, const NativeType& t) {
  if (std::find(v.seen.begin(), v.seen.end(), &t) != v.seen.end()) return false;
  v.seen.push_back(&t);
  for (const NativeField& f : t.Fields())
    if (f.Type->Refs(v)) return true;
  return false;
}

}  // namespace detail

namespace {

// The first skipped member that holds references, searching embedded records that are
// not skipped.
std::optional<std::string_view> skippedRef(const NativeType& t) {
  for (const NativeField& f : t.Fields()) {
    bool skipped = f.Tag == "-";
    if (!skipped && f.Embedded && f.Type->Record) {
      if (auto inner = skippedRef(*f.Type)) return inner;
      continue;
    }
    if (!skipped) continue;
    RefsVisit v;
    if (f.Type->Refs(v)) return f.Name;
  }
  return std::nullopt;
}

}  // namespace

errs::Status finishClone(TypeDescriptor& d, const NativeType& t, const RegOptions& o) {
  if (o.fullClone) {
    d.CloneInto = o.clone;
    d.Flat = false;
    return {};
  }
  if (!o.clone) {
    if (auto name = skippedRef(t))
      return std::unexpected(errs::New(
          "schema.bad_field",
          "field " + std::string(*name) + " of " + d.FullName +
              " is skipped with vorn:\"-\" and holds references; register schema.Clone for the type",
          F("type", d.FullName), F("field", *name)));
    d.CloneInto = t.Copy;
    // Stores may copy such records as plain memory.
    d.Flat = t.Trivial;
    return {};
  }
  d.CloneInto = [copy = t.Copy, custom = o.clone](void* dst, const void* src) {
    copy(dst, src);
    custom(dst, src);
  };
  d.Flat = false;
  return {};
}

}  // namespace vorn::schema
