/*
 * Does the part of data access that does not depend on the row's C++ type. At registration,
 * dataStruct builds the script struct and dataIntrinsics then adds its four host functions. At run
 * time, dataBegin checks and unpacks the arguments before a loader runs, and hostFault and noRow
 * turn what went wrong into script faults. putRef stores asset-reference types on their own path.
 */
#include "vorn/script/bind/data.hpp"

#include <fmt/format.h>

#include "vorn/core/strs/strs.hpp"
#include "vorn/script/vm/fault.hpp"

namespace vorn::script::bind {

namespace errs = core::errs;

errs::Error hostFault(const errs::Error& err) {
  // Only the error's own node is tested, so a fault that is merely the cause of another error is
  // replaced by VNS6010.
  if (dynamic_cast<const vm::Fault*>(err.node().get())) return err;
  return vm::NewFault("VNS6010", err.Text());
}

// The calls made by DataAccess keep a pointer to the leaves of the returned description, so it
// must stay in place for as long as they can run. A type can be a script struct once per registry,
// under whatever name.
errs::Result<std::pair<const StructDesc*, std::vector<std::string>>> dataStruct(Module& m, const Name& nm,
                                                                               const schema::NativeType& t,
                                                                               std::span<const Option> opts) {
  Registry& r = m.Registry();
  const std::string_view name = nm.Text;
  if (!t.Record) return std::unexpected(errs::Plain(fmt::format("{} is not a struct", typeName(t))));
  if (r.structOf(&t))
    return std::unexpected(errs::Plain(fmt::format("host type {} is already a script struct", typeName(t))));
  structBuild b = beginStruct(m, name);
  std::vector<std::string> left;
  for (const schema::NativeField& f : t.Fields()) {
    // Only a tag of exactly "-" drops a field; "-cool" does not.
    if (!abi::Exported(f.Name) || f.Embedded || f.Tag == "-") continue;
    auto lay = leafFor(r, *f.Type);
    // A field type without a leaf is no error: its name is collected and the struct is built from
    // the rest.
    if (!lay) {
      left.emplace_back(f.Name);
      continue;
    }
    addField(b, f, *lay);
  }
  auto out = finishStruct(r, t, std::move(b));
  if (!out) return std::unexpected(out.error());
  (void)r.describe(m.Path(), name, opts, -1, nm.Loc);
  return std::pair{*out, std::move(left)};
}

namespace detail {

errs::Result<dataArgs> dataBegin(vm::Machine& m, std::span<vm::Value> w, dataOp op, int slots) {
  static const errs::Error nilRef = vm::NewFault("VNS6004", "data reference is nil");
  dataArgs a;
  a.ctx = envCtx(m);
  if (!a.ctx) return std::unexpected(noContext());
  // Row and Has take a key in slot 1 besides the reference.
  const size_t in = op == dataOp::Row || op == dataOp::Has ? 2 : 1;
  // Arguments and result share one window, so it must hold the larger of the two. Copy of a
  // two-slot struct takes 1 slot in and needs 2; Row of a one-slot struct still needs 2 for its
  // arguments. Has and Len answer in slot 0.
  const size_t need = op == dataOp::Copy || op == dataOp::Row ? std::max(in, size_t(slots)) : in;
  if (w.size() < need) return std::unexpected(windowError(w.size(), uint32_t(need)));
  a.id = AssetOf(w[0]);
  // Copied, so the loader and noRow can read the key whatever becomes of the machine's string.
  if (in == 2) a.key = std::string(m.Str(w[1]).first);
  if (a.id.IsZero()) return std::unexpected(nilRef);
  return a;
}

errs::Error noRow(std::string_view key) { return vm::NewFault("VNS6004", "table has no row " + core::strs::Quote(key)); }

// The struct's name is part of each intrinsic's name, which keeps the sets of different row types
// apart. For AudioEvent, "Copy<vorn/data.AudioEvent>" takes an AssetRef<data:AudioEvent>, while
// the other three take an AssetRef<table:AudioEvent>.
void dataIntrinsics(Registry& r, const StructDesc& d, const std::string& rowName,
                    const std::function<hostFn(dataOp)>& make) {
  const std::string q = d.Qualified();
  const abi::TypeRef data{abi::Kind::AssetRef, "data:" + rowName, nullptr};
  const abi::TypeRef table{abi::Kind::AssetRef, "table:" + rowName, nullptr};
  const abi::TypeRef rec{abi::Kind::Struct, q, nullptr};
  const abi::TypeRef str = abi::T(abi::Kind::String);
  r.Intrinsic("#AssetRef", "Copy<" + q + ">", make(dataOp::Copy), abi::Signature{{data}, rec});
  r.Intrinsic("#AssetRef", "Row<" + q + ">", make(dataOp::Row), abi::Signature{{table, str}, rec});
  r.Intrinsic("#AssetRef", "Has<" + q + ">", make(dataOp::Has), abi::Signature{{table, str}, abi::T(abi::Kind::Bool)});
  r.Intrinsic("#AssetRef", "Len<" + q + ">", make(dataOp::Len), abi::Signature{{table}, abi::T(abi::Kind::Int)});
}

errs::Status refError(const schema::NativeType& t) {
  return std::unexpected(errs::Plain(fmt::format("{} must be a struct with a single ids.AssetID field", typeName(t))));
}

errs::Status putRef(Registry& r, const schema::NativeType& t, const std::string& kind, erasedCodec c) {
  // A repeat with the same kind returns before c is stored, so the first codec stays in use.
  if (const std::string* had = r.refKind(&t)) {
    if (*had == kind) return {};
    return std::unexpected(
        errs::Plain(fmt::format("{} is already an asset reference of kind {}", typeName(t), *had)));
  }
  r.putRef(&t, kind);
  r.putHandle(&t, std::move(c));
  return {};
}

}  // namespace detail

}  // namespace vorn::script::bind
