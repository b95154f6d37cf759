// The layer of script-declared types: described anew on every load or hot swap of the
// script modules and published whole, so a reader on any thread sees either the old set
// or the new one.
#include "vorn/schema/bag.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/schema/registry_internal.hpp"

namespace vorn::schema {

namespace errs = vorn::core::errs;
using errs::F;

// Builds the descriptor in two passes: the first completes each field and indexes it by name and
// ID, the second adds the former names. An error returns at once and drops the partly built
// descriptor.
errs::Result<std::shared_ptr<TypeDescriptor>> NewScriptType(std::string fullName, std::vector<std::string> former,
                                                            std::vector<FieldDescriptor> fields) {
  if (fullName.empty()) return std::unexpected(errs::New("schema.bad_field", "script type needs a name"));
  auto d = std::make_shared<TypeDescriptor>();
  // Hashed before the next statement moves fullName away.
  d->ID = HashName(fullName);
  d->FullName = std::move(fullName);
  d->Former = std::move(former);
  d->Version = 1;
  d->Kind = TypeKind::Script;
  d->Space = SpaceKind::Any;
  d->Fields.reserve(fields.size());
  for (FieldDescriptor& f : fields) {
    if (f.Name.empty())
      return std::unexpected(errs::New("schema.bad_field", "script field needs a name", F("type", d->FullName)));
    if (d->index.contains(f.Name))
      return std::unexpected(
          errs::New("schema.duplicate", "duplicate script field", F("type", d->FullName), F("field", f.Name)));
    // The type's ID goes into the hash, so fields of one name in two types get different IDs. The
    // name check comes first because equal names would also hash alike and be reported as a
    // collision.
    f.ID = HashField(d->ID, f.Name);
    if (d->byID.contains(f.ID))
      return std::unexpected(errs::New("schema.hash_collision", "script field name hash collides",
                                       F("type", d->FullName), F("field", f.Name)));
    f.reg = nullptr;
    f.native = nullptr;
    bagAccessors(f);
    // Both maps store the position the field is about to take, and must be filled before f is
    // moved from.
    d->index.emplace(f.Name, d->Fields.size());
    d->byID.emplace(f.ID, d->Fields.size());
    d->Fields.push_back(std::move(f));
  }
  // Runs after all current names are indexed, so a former name is also caught when it matches a
  // later field. Former names share the index: if speed is field 1 and was once vel, both lead to
  // 1. They get no entry in byID.
  for (size_t i = 0; i < d->Fields.size(); ++i) {
    for (const std::string& former : d->Fields[i].Former) {
      if (d->index.contains(former))
        return std::unexpected(errs::New("schema.duplicate", "former field name collides with a field",
                                         F("type", d->FullName), F("former", former)));
      d->index.emplace(former, i);
    }
  }
  return d;
}

// Builds a complete layer off to the side and changes nothing in the registry, so a failure at any
// type simply discards it.
errs::Result<std::unique_ptr<const Registry::Layer>> Registry::validate(std::span<const TypeRef> types) const {
  if (!frozen_)
    return std::unexpected(errs::New("schema.frozen", "the native layer must be frozen before script types are set"));
  auto l = std::make_unique<Layer>();
  // Reserves one name, current or former, against the native types and the types claimed so far.
  // Meeting its own descriptor again is no conflict, so Enemy may list Enemy as a former name; the
  // second emplace then does nothing.
  auto claim = [&](const TypeRef& d, const std::string& name) -> errs::Status {
    if (auto it = st_->byName_.find(name); it != st_->byName_.end())
      return std::unexpected(errs::New("schema.duplicate", "script type name collides with a native type",
                                       F("type", d->FullName), F("name", name), F("native", it->second->FullName)));
    if (auto it = l->byName.find(name); it != l->byName.end() && it->second != d.get())
      return std::unexpected(errs::New("schema.duplicate", "two script types use the same name", F("name", name),
                                       F("a", it->second->FullName), F("b", d->FullName)));
    TypeID id = HashName(name);
    if (auto it = st_->byID_.find(id); it != st_->byID_.end())
      return std::unexpected(errs::New("schema.hash_collision", "script type name hash collides with a native type",
                                       F("name", name), F("native", it->second->FullName)));
    if (auto it = l->byID.find(id); it != l->byID.end() && it->second != d.get())
      return std::unexpected(errs::New("schema.hash_collision", "script type name hash collides", F("name", name),
                                       F("other", it->second->FullName)));
    l->byName.emplace(name, d.get());
    l->byID.emplace(id, d.get());
    return {};
  };
  for (const TypeRef& d : types) {
    if (!d || d->Kind != TypeKind::Script)
      return std::unexpected(errs::New("schema.bad_value", "only script types can be set dynamically"));
    if (auto st = claim(d, d->FullName); !st) return std::unexpected(st.error());
    for (const std::string& former : d->Former)
      if (auto st = claim(d, former); !st) return std::unexpected(st.error());
    // order shares ownership of the type, while the two maps hold raw pointers that are good only
    // as long as the layer keeps it.
    l->order.push_back(d);
  }
  return std::unique_ptr<const Layer>(std::move(l));
}

errs::Status Registry::CheckDynamic(std::span<const TypeRef> types) const {
  auto l = validate(types);
  if (!l) return std::unexpected(l.error());
  return {};
}

// Validation finishes before anything is stored, so a refused set leaves the current layer in
// place and notifies nobody. The release store pairs with the acquire load in Scripts: a reader
// that gets the pointer also sees the finished layer.
errs::Status Registry::SetDynamic(std::span<const TypeRef> types) {
  auto l = validate(types);
  if (!l) return std::unexpected(l.error());
  // Readers may still be inside the old layer: it is parked until the frame boundary
  // after next (Retire).
  st_->layer_.store(l->get(), std::memory_order_release);
  if (st_->current_) st_->replaced_.push_back(std::move(st_->current_));
  // Moving the unique_ptr does not move the Layer, so the pointer already published stays valid.
  st_->current_ = std::move(*l);
  // A snapshot, so that a subscriber that misbehaves and subscribes from inside its
  // notification cannot invalidate the walk.
  std::vector<Sub> subs = *st_->subs_;
  // Called on the publishing thread after the store, so a lookup made in a subscriber finds the
  // new types.
  for (const Sub& s : subs) s.fn();
  return {};
}

// Returns a copy whose references keep the types alive even after their layer is retired. Before
// the first SetDynamic there is no layer and the list is empty.
std::vector<TypeRef> Registry::Scripts() const {
  const Layer* l = st_->layer_.load(std::memory_order_acquire);
  return l ? l->order : std::vector<TypeRef>{};
}

// The clear must come before the swap. A layer replaced during a frame moves to retiring_ at the
// first call and is destroyed at the second; swapping first would destroy it at once.
void Registry::Retire() {
  st_->retiring_.clear();
  st_->retiring_.swap(st_->replaced_);
}

// Returns the function that cancels the subscription; merely dropping it leaves fn subscribed. Ids
// keep counting up, so a second cancel matches nothing, and the weak pointer keeps a late cancel
// from touching a list that is gone.
std::function<void()> Registry::Subscribe(std::function<void()> fn) {
  uint64_t id = ++st_->nextSub_;
  st_->subs_->push_back({id, std::move(fn)});
  return [weak = std::weak_ptr<std::vector<Sub>>(st_->subs_), id] {
    if (auto subs = weak.lock()) std::erase_if(*subs, [id](const Sub& s) { return s.id == id; });
  };
}

}  // namespace vorn::schema
