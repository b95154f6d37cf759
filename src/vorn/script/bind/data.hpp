// Data structs and data access: an engine module that owns the row type of its data
// assets and tables makes the rows readable from scripts with one call, which registers
// the row type as a script struct of "vorn/data" and four intrinsics that copy a record
// out of a data asset, copy a row out of a table, test a table for a key and count its
// rows. The module supplies the loaders. Also here: asset-reference types (records of
// one asset identity that scripts see as AssetRef values of a named kind).
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "vorn/core/ids/ids.hpp"
#include "vorn/script/bind/codec.hpp"
#include "vorn/script/bind/ctx.hpp"
#include "vorn/script/bind/func.hpp"
#include "vorn/script/bind/structs.hpp"

namespace vorn::script::bind {

// The loaders of rows of type T, supplied by the module that owns them. A successful
// Record and a found Row give a record.
template <class T>
struct DataLoaders {
  // The record of a data asset.
  std::function<core::errs::Result<T>(Ctx&, core::ids::AssetID)> Record;
  // One row of a table by key; nullopt when the table has no such row.
  std::function<core::errs::Result<std::optional<T>>(Ctx&, core::ids::AssetID, std::string_view key)> Row;
  // The number of rows of a table.
  std::function<core::errs::Result<int64_t>(Ctx&, core::ids::AssetID)> Rows;
};

// An error as a script fault: a fault unchanged, anything else VNS6010 with its text.
core::errs::Error hostFault(const core::errs::Error& err);

// The row type t as a script struct of module m, keeping only the fields a script struct
// can carry: unexported, embedded and "-"-tagged fields are left out silently, fields
// of other types are left out and named in the second result. Errors are returned.
core::errs::Result<std::pair<const StructDesc*, std::vector<std::string>>> dataStruct(
    Module& m, const Name& name, const schema::NativeType& t, std::span<const Option> opts);

namespace detail {

enum class dataOp : uint8_t { Copy, Row, Has, Len };

// What every data intrinsic does before and after its loader: the context, the identity
// in slot 0 (nil faults), the key in slot 1.
struct dataArgs {
  Ctx* ctx = nullptr;
  core::ids::AssetID id;
  std::string key;
};
// slots: the registers the result takes.
core::errs::Result<dataArgs> dataBegin(vm::Machine& m, std::span<vm::Value> w, dataOp op, int slots);
core::errs::Error noRow(std::string_view key);
// Registers the four intrinsics of struct d; each hostFn made by make for its operation.
void dataIntrinsics(Registry& r, const StructDesc& d, const std::string& rowName,
                    const std::function<hostFn(dataOp)>& make);

template <class T>
struct dataCall {
  DataLoaders<T> load;
  const std::vector<leaf>* leaves = nullptr;
  int slots = 0;
  dataOp op = dataOp::Copy;

  static core::errs::Status call(void* self, vm::Machine& m, std::span<vm::Value> w) {
    auto& b = *static_cast<dataCall*>(self);
    auto a = dataBegin(m, w, b.op, b.slots);
    if (!a) return std::unexpected(a.error());
    Ctx& ctx = *a->ctx;
    callScope scope(ctx);
    switch (b.op) {
      case dataOp::Copy: {
        auto rec = b.load.Record(ctx, a->id);
        if (!rec) return std::unexpected(hostFault(rec.error()));
        encodeLeaves(&*rec, *b.leaves, w);
        break;
      }
      case dataOp::Row:
      case dataOp::Has: {
        auto row = b.load.Row(ctx, a->id, a->key);
        if (!row) return std::unexpected(hostFault(row.error()));
        if (b.op == dataOp::Has) {
          w[0] = vm::Value{row->has_value() ? 1u : 0u, 0};
        } else {
          if (!row->has_value()) return std::unexpected(noRow(a->key));
          encodeLeaves(&**row, *b.leaves, w);
        }
        break;
      }
      case dataOp::Len: {
        auto n = b.load.Rows(ctx, a->id);
        if (!n) return std::unexpected(hostFault(n.error()));
        w[0] = vm::Int(*n);
        break;
      }
    }
    return ctx.finish();
  }
};

core::errs::Status refError(const schema::NativeType& t);
core::errs::Status putRef(Registry& r, const schema::NativeType& t, const std::string& kind, erasedCodec c);

template <class T>
T refGet(const void*, vm::Machine*, std::span<const vm::Value> w) {
  T v{};
  v.ID = AssetOf(w[0]);
  return v;
}
template <class T>
void refPut(const void*, vm::Machine*, std::span<vm::Value> w, const T& v) {
  w[0] = AssetValue(v.ID);
}

}  // namespace detail

// Makes the rows of type T readable from scripts under the name N (struct "vorn/data.N").
// Gives the names of the fields left out, or why the row type cannot be carried. A
// failure of the intrinsics' registration is recorded in the registry.
template <class T, class... O>
core::errs::Result<std::vector<std::string>> DataAccess(Registry& r, const Name& name, DataLoaders<T> loaders,
                                                        O&&... opts) {
  Module& m = r.Module("vorn/data");
  const auto os = detail::options(std::forward<O>(opts)...);
  auto d = dataStruct(m, name, schema::NativeOf<T>(), os);
  if (!d) return std::unexpected(core::errs::Plain("data type " + std::string(name.Text) + ": " + d.error().Text(), d.error()));
  const StructDesc& desc = *d->first;
  detail::dataIntrinsics(r, desc, std::string(name.Text), [&](detail::dataOp op) {
    auto b = std::make_shared<detail::dataCall<T>>();
    b->load = loaders;
    b->leaves = &desc.leaves;
    b->slots = desc.Slots;
    b->op = op;
    return detail::hostOf(std::move(b));
  });
  return std::move(d->second);
}

// Whether T is a record of exactly one asset identity, at its start.
template <class T>
constexpr bool refLayout() {
  if constexpr (std::is_class_v<T> && std::is_standard_layout_v<T> && sizeof(T) == sizeof(core::ids::AssetID)) {
    if constexpr (requires(T t) { { t.ID } -> std::same_as<core::ids::AssetID&>; })
      return true;
    else
      return false;
  } else {
    return false;
  }
}

// Registers T, a record of one asset identity, as a script asset reference of kind: its
// values cross as AssetRef<kind>. Registering it again with the same kind does nothing;
// with another kind it fails and the first kind stays. Errors are returned.
template <class T>
core::errs::Status AssetRefType(Registry& r, const std::string& kind) {
  const schema::NativeType& t = schema::NativeOf<T>();
  if constexpr (!refLayout<T>()) {
    return detail::refError(t);
  } else {
    auto c = std::make_shared<codec<T>>();
    c->ref = abi::TypeRef{abi::Kind::AssetRef, kind, nullptr};
    c->getFn = &detail::refGet<T>;
    c->putFn = &detail::refPut<T>;
    return detail::putRef(r, t, kind, erasedCodec{&t, std::move(c)});
  }
}

}  // namespace vorn::script::bind
