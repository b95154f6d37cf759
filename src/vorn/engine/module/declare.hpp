// How a module declares its other types while its Register runs: its project section
// (its block of the project file), plain structure types, enumerations and data-asset
// types. Each registers the type in the schema and books it to the module; a refusal is
// recorded in the module registry's error list, as every declaration's is.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/engine/module/builder.hpp"
#include "vorn/engine/module/codec.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::engine::module {

// ---- project sections -----------------------------------------------------------------

// A module's project section over its value type T. Every callable may be absent.
template <class T>
struct SectionDesc {
  std::string ID{};                   // the section's id and the head of its block
  std::vector<std::string> Former{};  // ids the block may still carry from older versions
  std::string Title{};                // empty: the ID
  int64_t Order = 0;                  // position among the sections in the project settings
  int64_t Version = 0;                // the current format version; below 1 counts as 1
  std::function<T()> Default{};       // absent: the zero T
  // Absent: the schema codec reads (writes) the fields of T's registered type.
  std::function<core::errs::Status(const format::vntext::Node&, T*)> Decode{};
  std::function<void(T*, format::vntext::Node&)> Encode{};
  std::function<core::errs::Status(T*)> Validate{};
  std::function<core::errs::Status(format::vntext::Node&, int64_t from, int64_t to)> Migrate{};
  // The names the value offers to the editor's choice lists, per list key.
  std::function<std::vector<std::string>(T*, std::string_view list)> Names{};
};

namespace detail {
// The section's plain members after the declaration's checks, or null when refused (the
// refusal recorded). needsCodec: Decode or Encode was not given.
std::shared_ptr<Section> sectionOf(Registry& r, std::string id, std::vector<std::string> former, std::string title,
                                   int64_t order, int64_t version, const schema::NativeType& t, bool needsCodec);
// A new block headed by the section's id, carrying its version when above 1.
format::vntext::Node sectionBlock(const std::string& id, int64_t version);
core::errs::Error wrongType(const std::string& id);
void addSection(Registry& r, std::shared_ptr<Section> s);

core::errs::Status declaredStruct(Registry& r, core::errs::Error failure, const schema::NativeType& t);
core::errs::Status declaredEnum(Registry& r, core::errs::Error failure, const std::string& name);
}  // namespace detail

// Declares the project section of the module whose Register is running.
template <class T>
void ProjectSection(Registry& r, SectionDesc<T> d) {
  std::shared_ptr<Section> s = detail::sectionOf(r, std::move(d.ID), std::move(d.Former), std::move(d.Title), d.Order,
                                                 d.Version, schema::NativeOf<T>(), !d.Decode || !d.Encode);
  if (!s) return;
  const schema::TypeDescriptor* type = s->Type;
  if (!d.Decode) d.Decode = [type](const format::vntext::Node& n, T* v) { return decodeFields(*type, v, n); };
  if (!d.Encode) d.Encode = [type](T* v, format::vntext::Node& n) { encodeFields(*type, v, n); };
  std::function<T()> make = d.Default ? std::move(d.Default) : [] { return T{}; };

  s->def = [make] { return SectionValue(std::make_shared<T>(make())); };
  s->decode = [make, dec = std::move(d.Decode)](const format::vntext::Node& n) -> core::errs::Result<SectionValue> {
    auto v = std::make_shared<T>(make());
    if (auto ok = dec(n, v.get()); !ok) return std::unexpected(ok.error());
    return SectionValue(std::move(v));
  };
  // A value of another type writes only the block's head.
  s->encode = [id = s->ID, version = s->Version, enc = std::move(d.Encode)](const SectionValue& v) {
    format::vntext::Node n = detail::sectionBlock(id, version);
    if (auto p = SectionAs<T>(v)) enc(p.get(), n);
    return n;
  };
  s->validate = [id = s->ID, val = std::move(d.Validate)](const SectionValue& v) -> core::errs::Status {
    auto p = SectionAs<T>(v);
    if (!p) return std::unexpected(detail::wrongType(id));
    return val ? val(p.get()) : core::errs::Status{};
  };
  s->migrate = std::move(d.Migrate);
  if (d.Names)
    s->names = [names = std::move(d.Names)](const SectionValue& v, std::string_view list) {
      auto p = SectionAs<T>(v);
      return p ? names(p.get(), list) : std::vector<std::string>{};
    };
  detail::addSection(r, std::move(s));
}

// ---- structures and enumerations ----------------------------------------------------

// Registers T as a plain structure type; the failure is recorded and returned.
template <class T, class... O>
  requires(std::convertible_to<O, schema::Option> && ...)
core::errs::Status Struct(Registry& r, O&&... opts) {
  auto d = schema::RegisterStruct<T>(r.Schema(), {schema::Option(std::forward<O>(opts))...});
  return detail::declaredStruct(r, d ? core::errs::Error() : d.error(), schema::NativeOf<T>());
}

// Registers the enumeration T; the failure is recorded and returned.
template <class T>
  requires std::is_enum_v<T>
core::errs::Status Enum(Registry& r, std::string name, std::vector<schema::EnumValue> values) {
  auto ok = schema::RegisterEnum<T>(r.Schema(), name, std::move(values));
  return detail::declaredEnum(r, ok ? core::errs::Error() : ok.error(), name);
}

// ---- data types -----------------------------------------------------------------------

class dataCore : public builderCore {
 public:
  explicit dataCore(Registry& r) : builderCore(r, "data type") {}
  // Finishes the declaration after the schema registration.
  void declared(const core::errs::Result<schema::TypeDescriptor*>& reg, const schema::NativeType& t);
  // An empty check is ignored.
  void Validate(dataValidate v);
};

template <class T>
class DataBuilder {
 public:
  // Registers T as a data type with the options; DataType is the usual way.
  DataBuilder(Registry& r, std::vector<schema::Option> opts) : c(r) {
    c.declared(schema::RegisterData<T>(r.Schema(), std::move(opts)), schema::NativeOf<T>());
  }

  DataBuilder& Validate(std::type_identity_t<std::function<std::vector<problems::Diagnostic>(T*)>> f) {
    dataValidate v;
    if (f) v.fn = [f = std::move(f)](void* p) { return f(static_cast<T*>(p)); };
    c.Validate(std::move(v));
    return *this;
  }
  DataBuilder& Default(std::type_identity_t<std::function<T()>> f) {
    c.Default(defaultOf<T>(std::move(f)));
    return *this;
  }
  DataBuilder& Category(std::string text) {
    c.Category(std::move(text));
    return *this;
  }
  DataBuilder& Display(std::string text) {
    c.Display(std::move(text));
    return *this;
  }
  // Null after a failed declaration.
  schema::TypeDescriptor* Descriptor() const { return c.Descriptor(); }
  core::errs::Error Err() const { return c.Err(); }

 private:
  dataCore c;
};

// Declares T as a data-asset type of the module whose Register is running.
template <class T, class... O>
  requires(std::convertible_to<O, schema::Option> && ...)
DataBuilder<T> DataType(Registry& r, O&&... opts) {
  return DataBuilder<T>(r, {schema::Option(std::forward<O>(opts))...});
}

}  // namespace vorn::engine::module
