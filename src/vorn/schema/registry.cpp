/*
 * Turns native types into type descriptors and answers lookups by ID, name and native type.
 * Registration gathers its options, builds the fields and checks them, and enters the descriptor
 * in the lookup maps once nothing can fail any more. Field kinds are resolved at that moment, so
 * enums and nested records must be registered before the records that use them. Freeze then adds
 * former names, fills the short-name table and builds the plans, after which native types and
 * enums are refused. Lookups by ID and name try the native maps first, then the current layer of
 * further types.
 */
#include "vorn/schema/registry.hpp"

#include <algorithm>

#include "vorn/schema/plan.hpp"
#include "vorn/schema/registry_internal.hpp"

namespace vorn::schema {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
using errs::F;

std::string_view String(SpaceKind s) {
  switch (s) {
    case SpaceKind::TwoD:
      return "2d";
    case SpaceKind::ThreeD:
      return "3d";
    default:
      return "any";
  }
}

// ---- options ---------------------------------------------------------------------

Option Name(std::string name) {
  // The captured name is copied into the options, not moved, so one Option can be applied more
  // than once. When Name is given twice, the later one wins.
  return [name = std::move(name)](RegOptions& o) { o.name = name; };
}
// Appends, so several FormerName options add up instead of replacing each other.
Option FormerName(std::vector<std::string> names) {
  return [names = std::move(names)](RegOptions& o) { o.former.insert(o.former.end(), names.begin(), names.end()); };
}
Option Doc(std::string text) {
  return [text = std::move(text)](RegOptions& o) { o.doc = text; };
}
Option Space(SpaceKind s) {
  return [s](RegOptions& o) { o.space = s; };
}
// Keyed by the field's registered name, which a tag can make different from the member's name. A
// second text for the same field replaces the first.
Option FieldDoc(std::string field, std::string text) {
  return [field = std::move(field), text = std::move(text)](RegOptions& o) { o.fieldDocs[field] = text; };
}
// The field must be a plain int32 or int64 field; collect refuses the hint on other kinds, lists
// of integers included.
Option ChoicesFrom(std::string field, std::string section, std::string list) {
  return [field = std::move(field), src = HintSource{std::move(section), std::move(list)}](RegOptions& o) {
    o.choices[field] = src;
  };
}
Option Bitset(std::string field, std::string section, std::string list) {
  return [field = std::move(field), src = HintSource{std::move(section), std::move(list)}](RegOptions& o) {
    o.bitsets[field] = src;
  };
}
Option Runtime(std::vector<std::string> fields) {
  return [fields = std::move(fields)](RegOptions& o) { o.runtime.insert(fields.begin(), fields.end()); };
}
// An empty list means the whole type: collect then flags the fields that are serialized. A field
// named here gets the flag whether or not it is serialized.
Option Persist(std::vector<std::string> fields) {
  return [fields = std::move(fields)](RegOptions& o) {
    if (fields.empty()) o.persistAll = true;
    o.persist.insert(fields.begin(), fields.end());
  };
}
Option CheckedLiterals() {
  return [](RegOptions& o) { o.checkedLiterals = true; };
}
// The function and its full flag are replaced together, so a later clone option never leaves a mix
// of two.
Option detail::cloneOption(std::function<void(void* dst, const void* src)> fn, bool full) {
  return [fn = std::move(fn), full](RegOptions& o) {
    o.clone = fn;
    o.fullClone = full;
  };
}

// ---- names -------------------------------------------------------------------------

std::string defaultName(const NativeType& t) {
  std::string pkg = PackagePath(t.Name);
  std::string_view bare = BareName(t.Name);
  if (pkg.empty()) return std::string(bare);
  // Keeps the last namespace: package "vorn::audio" and bare name "Source" give "audio.Source".
  // Two types whose last namespace and bare name agree get the same default, and the second is
  // refused as a duplicate unless it is given a Name.
  size_t cut = pkg.rfind("::");
  std::string_view last = cut == std::string::npos ? std::string_view(pkg) : std::string_view(pkg).substr(cut + 2);
  return std::string(last) + "." + std::string(bare);
}

// "a.b.C" gives "C", and a name without a dot is returned whole. The result points into the
// argument, which must outlive it.
std::string_view ShortName(std::string_view full) {
  size_t dot = full.rfind('.');
  return dot == std::string_view::npos ? full : full.substr(dot + 1);
}

// Built-in types are dropped when at least one project type is present. A list of one sort alone
// comes back unchanged, and the remaining types keep their order.
std::vector<const TypeDescriptor*> PreferProject(std::vector<const TypeDescriptor*> types) {
  bool project = false, builtin = false;
  for (const auto* t : types) (t->Builtin ? builtin : project) = true;
  if (project && builtin) std::erase_if(types, [](const TypeDescriptor* t) { return t->Builtin; });
  return types;
}

std::shared_ptr<Registry> NewRegistry() { return std::make_shared<Registry>(); }

Registry::Registry() : st_(std::make_unique<State>()) {}
// Defined here because destroying the unique_ptr needs State to be a complete type.
Registry::~Registry() = default;

// ---- type descriptor reads -------------------------------------------------------------

const FieldDescriptor* TypeDescriptor::Field(std::string_view name) const {
  // After Freeze the index also holds former field names, so an old name finds the field under its
  // present descriptor.
  auto it = index.find(name);
  return it == index.end() ? nullptr : &Fields[it->second];
}

// Freeze adds former names to the name index but not to this map, so an ID hashed from a native
// field's old name is not found.
const FieldDescriptor* TypeDescriptor::FieldByID(FieldID id) const {
  auto it = byID.find(id);
  return it == byID.end() ? nullptr : &Fields[it->second];
}

bool TypeDescriptor::Scripted(const FieldDescriptor& f) const {
  // Without a list of its own the type goes by the field flags. Once a list is present it decides
  // alone, and an empty one means that no field is scripted.
  if (!ScriptFields) return f.Flags.Has(FlagScript);
  return std::find(ScriptFields->begin(), ScriptFields->end(), f.ID) != ScriptFields->end();
}

// ---- registration --------------------------------------------------------------------

errs::Result<TypeDescriptor*> Registry::RegisterNative(const NativeType& t, TypeKind kind,
                                                       std::span<const Option> opts) {
  if (frozen_) return std::unexpected(errs::New("schema.frozen", "registry is frozen", F("type", t.Name)));
  if (!t.Record)
    return std::unexpected(errs::New("schema.not_struct", "only structs can be registered", F("type", t.Name)));
  RegOptions o;
  // Options run in the order given, which is what lets a later one override an earlier one; empty
  // ones are skipped.
  for (const auto& opt : opts)
    if (opt) opt(o);
  std::string full = o.name.empty() ? defaultName(t) : o.name;
  if (auto it = st_->byName_.find(full); it != st_->byName_.end())
    return std::unexpected(errs::New("schema.duplicate", "type name is already registered", F("name", full),
                                     F("existing", it->second->FullName)));
  if (st_->byType_.contains(&t))
    return std::unexpected(errs::New("schema.duplicate", "native type is already registered", F("type", t.Name)));
  // The ID is derived from the name, so two different names with the same hash cannot both be
  // registered: lookups by ID could not tell them apart.
  TypeID id = HashName(full);
  if (auto it = st_->byID_.find(id); it != st_->byID_.end())
    return std::unexpected(errs::New("schema.hash_collision", "type name hash collides", F("name", full),
                                     F("existing", it->second->FullName)));

  // Built apart from the registry: an error return below destroys it and leaves the maps as they
  // were.
  auto d = std::make_unique<TypeDescriptor>();
  d->ID = id;
  d->FullName = full;
  d->Former = o.former;
  // Version 0 stands for unset and becomes 1.
  d->Version = o.version == 0 ? 1 : o.version;
  d->Size = t.Size;
  d->Kind = kind;
  d->Space = o.space;
  d->Doc = o.doc;
  d->New = t.New;
  d->Copy = t.Copy;
  d->CheckedLiterals = o.checkedLiterals;
  d->native = &t;

  if (auto st = collect(*d, t, 0, o); !st) return std::unexpected(st.error());
  if (auto st = finishClone(*d, t, o); !st) return std::unexpected(st.error());

  // Every field an option names must exist.
  auto unknown = [&](std::string_view msg, const std::string& field) {
    return std::unexpected(errs::New("schema.bad_field", std::string(msg), F("type", full), F("field", field)));
  };
  // collect looks options up by the names of the fields it meets, so a misspelt name would pass
  // unnoticed without these checks. The index holds present names at this point; a former name
  // does not count.
  for (const auto& [field, text] : o.fieldDocs)
    if (!d->index.contains(field)) return unknown("FieldDoc names an unknown field", field);
  for (const auto& [field, g] : o.gizmos)
    if (!d->index.contains(field)) return unknown("Gizmo names an unknown field", field);
  for (const auto* hints : {&o.choices, &o.bitsets})
    for (const auto& [field, src] : *hints)
      if (!d->index.contains(field)) return unknown("hint names an unknown field", field);
  for (const auto* names : {&o.runtime, &o.persist})
    for (const auto& field : *names)
      if (!d->index.contains(field)) return unknown("Runtime or Persist names an unknown field", field);

  // The maps keep raw pointers. Moving the unique_ptr into order_, or order_ growing later, does
  // not move the descriptor itself, so they stay valid.
  TypeDescriptor* out = d.get();
  st_->byID_[id] = out;
  st_->byName_[full] = out;
  st_->byType_[&t] = out;
  order_.push_back(std::move(d));
  return out;
}

// Collects the listed fields of the record t, at byte position base in the registered
// record; embedded records are flattened in place.
errs::Status Registry::collect(TypeDescriptor& d, const NativeType& t, size_t base, const RegOptions& o) {
  for (const NativeField& nf : t.Fields()) {
    // An embedded record need not be registered, since its fields become fields of d. A "-" tag
    // leaves out the whole record.
    if (nf.Embedded && nf.Type->Record) {
      if (nf.Tag == "-") continue;
      // Offsets add up through the levels: a record embedded at byte 16 with a field at its own
      // byte 4 yields a field at byte 20 of the registered record.
      if (auto st = collect(d, *nf.Type, base + nf.Offset, o); !st) return st;
      continue;
    }
    auto tag = parseTag(d.FullName, nf.Name, nf.Tag);
    if (!tag) return std::unexpected(tag.error());
    // Skipped before the kind is chosen, so a field of an unsupported type can be left out by its
    // tag.
    if (tag->Skip) continue;
    auto built = buildField(d, nf, std::move(*tag), base + nf.Offset);
    if (!built) return std::unexpected(built.error());
    FieldDescriptor& fd = *built;
    // Refers to the name inside the descriptor, so everything that uses it must come before the
    // move into d.Fields at the end of the loop.
    const std::string& name = fd.Name;
    auto fieldErr = [&](errs::Code code, std::string msg) {
      return std::unexpected(errs::New(code, std::move(msg), F("type", d.FullName), F("field", name)));
    };

    if (auto it = o.formerFields.find(name); it != o.formerFields.end())
      fd.Former.insert(fd.Former.end(), it->second.begin(), it->second.end());
    if (auto it = o.fieldDocs.find(name); it != o.fieldDocs.end()) {
      fd.Doc = it->second;
      // A tooltip already given by the tag is kept; the text just fills an empty one.
      if (fd.Hints.Tooltip.empty()) fd.Hints.Tooltip = it->second;
    }
    if (auto it = o.gizmos.find(name); it != o.gizmos.end()) {
      fd.Hints.Gizmo = it->second.first;
      fd.Hints.GizmoSpace = it->second.second;
    }
    if (auto it = o.choices.find(name); it != o.choices.end()) fd.Hints.Choices = it->second;
    if (auto it = o.bitsets.find(name); it != o.bitsets.end()) fd.Hints.Bitset = it->second;
    // An empty section means no hint was given. Both sources, tag and option, have been merged by
    // now, so one check covers them.
    if ((!fd.Hints.Choices.Section.empty() || !fd.Hints.Bitset.Section.empty()) && fd.Kind != Kind::Int32 &&
        fd.Kind != Kind::Int64)
      return fieldErr("schema.bad_field", "choices and bitset hints need an integer field");
    // Marking a field as runtime also makes it read-only.
    if (o.runtime.contains(name)) {
      fd.Hints.Runtime = true;
      fd.Flags |= FlagReadOnly;
    }
    if (o.persist.contains(name) || (o.persistAll && fd.Flags.Has(FlagSerialized))) fd.Flags |= FlagPersist;
    // Runs after the option has replaced the tag's gizmo, so the pair that is stored is the one
    // checked against the field's kind.
    if (auto st = ValidGizmo(fd.Kind, fd.Hints.Gizmo, fd.Hints.GizmoSpace); !st)
      return std::unexpected(
          errs::Wrap("schema.bad_field", "bad gizmo", st.error(), F("type", d.FullName), F("field", name)));
    // The type's ID goes into the hash, so fields of the same name in two types get different IDs,
    // and renaming a type changes the IDs of its fields. Flattened fields hash with the outer
    // type, not the record they were written in.
    fd.ID = HashField(d.ID, name);
    // Flattening can cause this as well: an embedded record and the outer one may each list a
    // field of the same name.
    if (auto it = d.index.find(name); it != d.index.end())
      return std::unexpected(errs::New("schema.duplicate", "duplicate field name", F("type", d.FullName),
                                       F("field", name), F("previous", d.Fields[it->second].Name)));
    if (auto it = d.byID.find(fd.ID); it != d.byID.end())
      return std::unexpected(errs::New("schema.hash_collision", "field name hash collides", F("type", d.FullName),
                                       F("field", name), F("existing", d.Fields[it->second].Name)));
    // The size before the push is the position the field is about to take: 0 for the first one.
    d.index.emplace(name, d.Fields.size());
    d.byID.emplace(fd.ID, d.Fields.size());
    d.Fields.push_back(std::move(fd));
  }
  return {};
}

errs::Result<FieldDescriptor> Registry::buildField(const TypeDescriptor& d, const NativeField& nf, ParsedTag tag,
                                                   size_t offset) {
  const NativeType& t = *nf.Type;
  FieldDescriptor fd;
  fd.Name = std::move(tag.Name);
  fd.Former = std::move(tag.Former);
  fd.Flags = tag.Flags;
  fd.AssetKind = std::move(tag.AssetKind);
  fd.Min = tag.Min;
  fd.Max = tag.Max;
  fd.HasMin = tag.HasMin;
  fd.HasMax = tag.HasMax;
  fd.Hints = std::move(tag.Hints);
  fd.Doc = std::move(tag.Doc);
  fd.Offset = offset;
  fd.Size = t.Size;
  fd.reg = this;
  fd.native = &t;

  // Picked before the parts below, which depend on the kind. An error here, such as an
  // unregistered nested record, ends the whole registration.
  auto k = chooseKind(d, fd.Name, t);
  if (!k) return std::unexpected(k.error());
  fd.Kind = k->kind;
  fd.Elem = k->elem;
  fd.Struct = k->structID;
  fd.nested = k->nested;

  if (fd.Kind == Kind::Enum) {
    // The lookup cannot miss, because chooseKind answers Enum just for types found in this map.
    const EnumInfo& info = st_->enums_.at(&t);
    fd.Enum = info.values;
    fd.EnumName = info.name;
    NativeClass c = t.Class == NativeClass::Enum ? t.Elem().Class : t.Class;
    // Tells readers of the raw bytes to zero-extend: a stored byte of 200 must come back as 200,
    // not -56.
    fd.Unsigned = c == NativeClass::Uint8 || c == NativeClass::Uint16 || c == NativeClass::Uint32;
  } else if (fd.Kind == Kind::AssetRef) {
    // An asset kind written in the tag takes precedence over the one the reference type carries.
    if (fd.AssetKind.empty()) fd.AssetKind = t.RefKind();
    fd.Direct = t.Direct;
  } else if (fd.Kind == Kind::NodeRef) {
    fd.Direct = t.Direct;
  }
  fd.Fast = IsPOD(fd.Kind);

  // The accessors come with the native type; an enumeration stored in a type the
  // accessors cannot carry has none.
  if (!t.Get) {
    if (fd.Kind == Kind::Enum) {
      std::string_view under = t.Class == NativeClass::Enum ? t.Elem().Name : t.Name;
      return std::unexpected(errs::New("schema.bad_field", "enum must have an integer underlying type",
                                       F("field", fd.Name), F("kind", under)));
    }
    return std::unexpected(errs::New("schema.bad_field", "field kind has no accessor", F("field", fd.Name)));
  }
  fd.getter = t.Get;
  fd.setter = t.Set;
  return fd;
}

errs::Result<Registry::KindChoice> Registry::chooseKind(const TypeDescriptor& d, const std::string& field,
                                                        const NativeType& t) const {
  auto fail = [&](errs::Code code, std::string msg) {
    return std::unexpected(errs::New(code, std::move(msg), F("type", d.FullName), F("field", field)));
  };
  // Tested before the storage class, so a registered enum is an Enum field and not the integer
  // underneath. The map is keyed by the address of the NativeType, not by its name.
  if (st_->enums_.contains(&t)) return KindChoice{Kind::Enum};
  NativeClass c = t.Class;
  // An enumeration that is not registered is the integer it is stored in.
  if (c == NativeClass::Enum) c = t.Elem().Class;
  switch (c) {
    case NativeClass::AssetRef:
      return KindChoice{Kind::AssetRef};
    case NativeClass::NodeRef:
      return KindChoice{Kind::NodeRef};
    case NativeClass::Vec2:
      return KindChoice{Kind::Vec2};
    case NativeClass::Vec3:
      return KindChoice{Kind::Vec3};
    case NativeClass::Vec4:
      return KindChoice{Kind::Vec4};
    case NativeClass::Quat:
      return KindChoice{Kind::Quat};
    case NativeClass::Color:
      return KindChoice{Kind::Color};
    case NativeClass::Rect:
      return KindChoice{Kind::Rect};
    case NativeClass::Curve:
      return KindChoice{Kind::Curve};
    case NativeClass::Bool:
      return KindChoice{Kind::Bool};
    case NativeClass::Int64:
      return KindChoice{Kind::Int64};
    case NativeClass::Int32:
      return KindChoice{Kind::Int32};
    case NativeClass::Float32:
      return KindChoice{Kind::Float32};
    case NativeClass::Float64:
      return KindChoice{Kind::Float64};
    case NativeClass::List: {
      // Elements go through the same choice, which is why lists of enums, references and
      // registered records work. Refusing a list inside a list keeps the recursion one level deep.
      const NativeType& e = t.Elem();
      if (e.Class == NativeClass::List) return fail("schema.bad_field", "nested slices are not supported");
      auto ek = chooseKind(d, field, e);
      if (!ek) return ek;
      // The list's accessors read elements through the element's integer type; one
      // they cannot carry (unsigned 64 bits, bool) would come back with other values.
      if (ek->kind == Kind::Enum && !e.Get) {
        std::string_view under = e.Class == NativeClass::Enum ? e.Elem().Name : e.Name;
        return std::unexpected(errs::New("schema.bad_field", "enum must have an integer underlying type",
                                         F("field", field), F("kind", under)));
      }
      // The element's record ID and descriptor are lifted to the list, so a list of records
      // carries them just as a struct field does.
      return KindChoice{Kind::List, ek->kind, ek->structID, ek->nested};
    }
    case NativeClass::String:
      return KindChoice{Kind::String};
    case NativeClass::Record: {
      // A record enters this map after its own fields have been collected, so a type that holds a
      // list of itself is refused here too.
      auto it = st_->byType_.find(&t);
      if (it == st_->byType_.end())
        return std::unexpected(errs::New("schema.unknown_type",
                                         "struct field type must be registered with RegisterStruct first",
                                         F("type", d.FullName), F("field", field), F("fieldType", t.Name)));
      return KindChoice{Kind::Struct, Kind::Invalid, it->second->ID, it->second};
    }
    default:
      return fail("schema.bad_field",
                  "unsupported field type " + std::string(t.Name) + "; tag it with vorn:\"-\" to skip");
  }
}

// Must come before the records that use the enum: their fields choose a kind at registration and
// are not revisited. Neither the value names nor the numbers are compared with each other.
errs::Status Registry::RegisterEnumNative(const NativeType& t, std::string name, std::vector<EnumValue> values) {
  if (frozen_) return std::unexpected(errs::New("schema.frozen", "registry is frozen", F("enum", name)));
  if (st_->enums_.contains(&t))
    return std::unexpected(errs::New("schema.duplicate", "enum type is already registered", F("enum", name)));
  if (values.empty())
    return std::unexpected(errs::New("schema.bad_value", "enum needs at least one value", F("enum", name)));
  st_->enums_.emplace(&t, EnumInfo{std::move(name), std::move(values)});
  return {};
}

const Registry::EnumInfo* Registry::EnumOf(const NativeType& t) const {
  auto it = st_->enums_.find(&t);
  return it == st_->enums_.end() ? nullptr : &it->second;
}

namespace {
// The candidates of one short name.
struct Named {
  // Each pointer holds the last candidate added, so it means something just when its count is 1.
  const TypeDescriptor* project = nullptr;
  const TypeDescriptor* builtin = nullptr;
  int projects = 0, builtins = 0;

  void add(const TypeDescriptor* d) {
    if (d->Builtin) {
      builtin = d;
      ++builtins;
    } else {
      project = d;
      ++projects;
    }
  }
  // The one project component, else the one built-in component; none when ambiguous.
  const TypeDescriptor* answer() const {
    if (projects == 1) return project;
    // Two project components and one built-in give no answer: the built-in does not step in when
    // project names are ambiguous. One project component wins over any number of built-ins.
    if (projects == 0 && builtins == 1) return builtin;
    return nullptr;
  }
};
}  // namespace

// ---- freeze ------------------------------------------------------------------------------

errs::Status Registry::Freeze() {
  // Freezing again succeeds and changes nothing.
  if (frozen_) return {};
  strs::StringMap<const TypeDescriptor*> names;
  // Present names go in before any former name is looked at, so a clash is found whatever the
  // registration order.
  for (const auto& d : order_) names.emplace(d->FullName, d.get());
  for (const auto& dp : order_) {
    TypeDescriptor& d = *dp;
    for (const std::string& former : d.Former) {
      if (auto it = names.find(former); it != names.end())
        return std::unexpected(errs::New("schema.duplicate", "former name collides with an existing type",
                                         F("type", d.FullName), F("former", former),
                                         F("other", it->second->FullName)));
      // An old ID must lead to one type as well. Finding the type itself under the hash is no
      // clash.
      TypeID fid = HashName(former);
      if (auto it = st_->byID_.find(fid); it != st_->byID_.end() && it->second != &d)
        return std::unexpected(errs::New("schema.hash_collision", "former name hash collides",
                                         F("type", d.FullName), F("former", former),
                                         F("other", it->second->FullName)));
      // Recorded as claimed, so a second type, or the same one again, cannot list this former
      // name.
      names.emplace(former, &d);
      // From here the old name and the old ID find the descriptor as its present ones do.
      st_->byName_[former] = &d;
      st_->byID_[fid] = &d;
    }
    for (size_t i = 0; i < d.Fields.size(); ++i) {
      const FieldDescriptor& f = d.Fields[i];
      // A list field has kind List, so its record shows up in the element kind; both forms must
      // refer to a known type.
      if ((f.Kind == Kind::Struct || f.Elem == Kind::Struct) && !st_->byID_.contains(f.Struct))
        return std::unexpected(errs::New("schema.unknown_type", "field references an unregistered struct",
                                         F("type", d.FullName), F("field", f.Name)));
      for (const std::string& former : f.Former) {
        // The index also gains the former names added by this loop, so two fields cannot claim the
        // same old name.
        if (d.index.contains(former))
          return std::unexpected(errs::New("schema.duplicate", "former field name collides with an existing field",
                                           F("type", d.FullName), F("field", f.Name), F("former", former)));
        d.index.emplace(former, i);
      }
    }
  }
  // The components and their built-in flags are final now: answer lookups by short name
  // from a table.
  strs::StringMap<Named> named;
  for (const auto& d : order_)
    if (d->Kind == TypeKind::Component) named[std::string(ShortName(d->FullName))].add(d.get());
  // An ambiguous short name is stored with a null answer, so callers get null for it just as for
  // an unknown one.
  for (const auto& [name, n] : named) st_->componentNames_.emplace(name, n.answer());
  buildPlans();
  // Set last: ComponentNamed switches to the table on this flag, so the table has to be complete
  // first.
  frozen_ = true;
  return {};
}

// ---- lookups -----------------------------------------------------------------------------

const TypeDescriptor* Registry::ByID(TypeID id) const {
  // Native types are tried first, so one of them hides a layer type with the same ID.
  if (auto it = st_->byID_.find(id); it != st_->byID_.end()) return it->second;
  // Null means there is no layer. The acquire order lets a reader who sees the pointer also see
  // the maps that were filled before it was published with release order.
  if (const Layer* l = st_->layer_.load(std::memory_order_acquire)) {
    if (auto it = l->byID.find(id); it != l->byID.end()) return it->second;
  }
  return nullptr;
}

const TypeDescriptor* Registry::ByName(std::string_view name) const {
  // Matches full names and, after Freeze, former ones; short names are looked up with
  // ComponentNamed.
  if (auto it = st_->byName_.find(name); it != st_->byName_.end()) return it->second;
  if (const Layer* l = st_->layer_.load(std::memory_order_acquire)) {
    if (auto it = l->byName.find(name); it != l->byName.end()) return it->second;
  }
  return nullptr;
}

const TypeDescriptor* Registry::ByNativeType(const NativeType& t) const {
  auto it = st_->byType_.find(&t);
  return it == st_->byType_.end() ? nullptr : it->second;
}

TypeDescriptor* Registry::ByNativeType(const NativeType& t) {
  auto it = st_->byType_.find(&t);
  return it == st_->byType_.end() ? nullptr : it->second;
}

// Null for an unknown type as well as for an unknown field, so a caller cannot tell the two apart.
const FieldDescriptor* Registry::Field(TypeID type, std::string_view name) const {
  const TypeDescriptor* t = ByID(type);
  return t ? t->Field(name) : nullptr;
}

// In registration order, natively registered types alone; those of the layer are not part of
// order_.
std::vector<const TypeDescriptor*> Registry::Components() const {
  std::vector<const TypeDescriptor*> out;
  for (const auto& d : order_)
    if (d->Kind == TypeKind::Component) out.push_back(d.get());
  return out;
}

std::vector<const TypeDescriptor*> Registry::DataTypes() const {
  std::vector<const TypeDescriptor*> out;
  for (const auto& d : order_)
    if (d->Kind == TypeKind::Data) out.push_back(d.get());
  return out;
}

const TypeDescriptor* Registry::ComponentNamed(std::string_view name) const {
  // The table is filled by Freeze, so until then the registered types are searched one by one.
  if (!frozen_) return componentNamedScan(name);
  auto it = st_->componentNames_.find(name);
  return it == st_->componentNames_.end() ? nullptr : it->second;
}


// Counts with the same Named rules as the table, so the name gives the same answer before and
// after Freeze for the same set of types. A dotted full name finds nothing, as just the last part
// is compared.
const TypeDescriptor* Registry::componentNamedScan(std::string_view name) const {
  Named n;
  for (const auto& d : order_)
    if (d->Kind == TypeKind::Component && ShortName(d->FullName) == name) n.add(d.get());
  return n.answer();
}

}  // namespace vorn::schema
