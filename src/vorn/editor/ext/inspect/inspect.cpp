/*
 * Tracks which inspector object draws each component type and answers its per-field questions, and
 * works out the type's display data. Load pulls declared inspectors out of the module hooks into
 * custom_, and RegisterCustomID adds single ones. Lookups for use consult disabled_ before
 * custom_, so a disabled type behaves like one without an inspector while its entry stays.
 * SetEditor supplies the pointer passed on to inspector calls, so it has to come before an
 * inspector that needs the editor runs.
 */
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/ext/inspect/inspect.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "vorn/schema/labels.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::editor::ext::inspect {

namespace {

}  // namespace

// The readable name of a value's dynamic type, for messages.
std::string TypeName(const std::type_info& t) {
  int status = 0;
  // Returns a malloc'd buffer, or null on failure, which is why it is released with free; freeing
  // null does nothing. When status is not 0 the raw type name is used instead.
  char* s = ::abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
  std::string out = status == 0 && s ? s : t.name();
  std::free(s);
  return out;
}

std::string Module(std::string_view fullName) {
  const size_t dot = fullName.find('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(fullName.substr(0, dot));
}

errs::Status Registry::Load(const schema::Registry* schema, const Declared& declared) {
  schema_ = schema;
  // Cached category, icon and badge may stem from an earlier schema, so they are dropped even when
  // the return below leaves nothing to load.
  resolved_.clear();
  if (!schema || !declared.Hooks || !declared.IndexOf) return {};
  std::vector<errs::Error> failures;
  for (const schema::TypeDescriptor* t : schema->Components()) {
    const engine::module::ComponentHooks* h = declared.Hooks->At(declared.IndexOf(t->ID));
    if (!h || !h->Inspector) continue;
    // The hooks hold only the base Inspector type, so this cast decides whether the object can
    // draw here. A failed cast is collected rather than returned, so one bad declaration does not
    // stop the types after it.
    if (auto c = std::dynamic_pointer_cast<const inspect::Custom>(h->Inspector)) {
      custom_[t->ID] = std::move(c);
      continue;
    }
    const engine::module::Inspector& v = *h->Inspector;
    failures.push_back(errs::New("editor.panel",
                                 "custom inspector of " + t->FullName + " has the unsupported type " + TypeName(typeid(v)),
                                 errs::F("module", t->Owner)));
  }
  if (failures.empty()) return {};
  if (failures.size() == 1) return std::unexpected(failures.front());
  return std::unexpected(errs::Join(std::move(failures)));
}

void Registry::SetModules(std::span<const std::string> names) {
  order_.clear();
  for (size_t i = 0; i < names.size(); ++i) order_[names[i]] = int64_t(i);
  ordered_ = true;
}

Meta Registry::Meta(const schema::TypeDescriptor& t) {
  const std::string title = schema::Title(schema::EngineCatalog(), t);
  // Only the name is worked out afresh on each call; category, icon and badge stay as first
  // resolved until Load clears the cache, even if the descriptor changes in between.
  if (auto it = resolved_.find(t.ID); it != resolved_.end()) {
    it->second.DisplayName = title;
    return it->second;
  }
  inspect::Meta m;
  m.DisplayName = title;
  m.Category = t.Category.empty() ? Module(t.FullName) : t.Category;
  // Reads m.Category, so it must follow the category fallback: "Cameras" without an icon of its
  // own gives "cat.cameras".
  m.Icon = t.Icon.empty() ? "cat." + vorn::core::strs::LowerASCII(m.Category) : t.Icon;
  if (!t.Builtin) m.Badge = t.Owner.empty() ? Module(t.FullName) : t.Owner;
  resolved_[t.ID] = m;
  return m;
}

int64_t Registry::Rank(const schema::TypeDescriptor& t) const {
  if (!ordered_) return 0;
  auto it = order_.find(t.Owner);
  // With the modules {audio, camera}, camera ranks 1 and an owner outside the list ranks 2, after
  // both.
  return it == order_.end() ? int64_t(order_.size()) : it->second;
}

std::pair<std::shared_ptr<const Custom>, bool> Registry::Custom(TypeID type) const {
  if (disabled_.contains(type)) return {nullptr, false};
  auto it = custom_.find(type);
  if (it == custom_.end()) return {nullptr, false};
  return {it->second, true};
}

errs::Status Registry::RegisterCustomID(TypeID type, std::shared_ptr<const inspect::Custom> c) {
  if (custom_.contains(type)) return std::unexpected(errs::New("editor.panel", "custom inspector is already registered"));
  custom_[type] = std::move(c);
  // Disable also accepts types that have no inspector yet; an old mark left in place would hide
  // the one just stored.
  disabled_.erase(type);
  return {};
}

void Registry::Disable(TypeID type, std::string reason) { disabled_[type] = std::move(reason); }

std::string Registry::DisabledReason(TypeID type) const {
  auto it = disabled_.find(type);
  return it == disabled_.end() ? std::string() : it->second;
}

void Registry::DrawCustom(const inspect::Custom& c, Nodes nodes, const Done& done) const { c.Draw(editor_, nodes, done); }

// The pointer is borrowed and valid while custom_ holds the entry. On null, the three field
// queries below answer as the generic field list does.
const Custom* Registry::usable(TypeID type) const {
  if (disabled_.contains(type)) return nullptr;
  auto it = custom_.find(type);
  return it == custom_.end() ? nullptr : it->second.get();
}

bool Registry::FieldVisible(TypeID type, Nodes nodes, const schema::FieldDescriptor& f) const {
  const inspect::Custom* c = usable(type);
  return c ? c->FieldVisible(editor_, nodes, f) : true;
}

std::string Registry::FieldError(TypeID type, Nodes nodes, const schema::FieldDescriptor& f) const {
  const inspect::Custom* c = usable(type);
  return c ? c->FieldError(editor_, nodes, f) : std::string();
}

bool Registry::NormalizedCurve(TypeID type, Nodes nodes, const schema::FieldDescriptor& f) const {
  const inspect::Custom* c = usable(type);
  return c ? c->NormalizedCurve(editor_, nodes, f) : false;
}

std::vector<FieldValue> Registry::Defaults(TypeID type) const {
  if (!schema_) return {};
  const schema::TypeDescriptor* t = schema_->ByID(type);
  return t ? DefaultValues(*t) : std::vector<FieldValue>{};
}

std::vector<FieldValue> DefaultValues(const schema::TypeDescriptor& t) {
  std::vector<FieldValue> out;
  if (!t.Default) return out;
  std::shared_ptr<void> value = t.Default();
  if (!value) return out;
  out.reserve(t.Fields.size());
  for (const auto& f : t.Fields) {
    FieldValue fv;
    fv.Field = f.ID;
    f.Get(value.get(), fv.Value);
    out.push_back(std::move(fv));
  }
  return out;
}

}  // namespace vorn::editor::ext::inspect
