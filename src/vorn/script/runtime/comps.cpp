// Component types as scripts see them: their registration in the host interface table
// (fields, signals, Get<T> and Has<T>), their pairing with schema types at link time, and
// component field reads and writes through the machine's component hook.
#include <cstring>

#include <fmt/format.h>

#include "vorn/core/strs/strs.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/abi/table.hpp"
#include "vorn/script/bind/pack.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/runtime/internal.hpp"
#include "vorn/script/runtime/runtime.hpp"
#include "vorn/script/vm/fault.hpp"

namespace vorn::script::runtime {

namespace errs = core::errs;
using schema::Kind;

namespace detail {

// The script type of a component field, or none when scripts cannot see it.
std::optional<abi::TypeRef> fieldABI(const schema::FieldDescriptor& f) {
  // The three integer-like kinds collapse into Int and both float widths into Float, so a script
  // cannot tell an enum from an int32. GetField and SetField do the matching conversions on the
  // stored bytes.
  switch (f.Kind) {
    case Kind::Bool: return abi::T(abi::Kind::Bool);
    case Kind::Int32:
    case Kind::Int64:
    case Kind::Enum: return abi::T(abi::Kind::Int);
    case Kind::Float32:
    case Kind::Float64: return abi::T(abi::Kind::Float);
    case Kind::Vec2: return abi::T(abi::Kind::Vec2);
    case Kind::Vec3: return abi::T(abi::Kind::Vec3);
    case Kind::Color: return abi::T(abi::Kind::Color);
    case Kind::Quat: return abi::T(abi::Kind::Quat);
    case Kind::Rect: return abi::T(abi::Kind::Rect);
    case Kind::String: return abi::T(abi::Kind::String);
    // An asset reference carries its asset kind in the script type; a field that names none is
    // typed as a texture reference.
    case Kind::AssetRef: return abi::TypeRef{abi::Kind::AssetRef, f.AssetKind.empty() ? "texture" : f.AssetKind, nullptr};
    case Kind::NodeRef: return abi::T(abi::Kind::NodeRef);
    case Kind::Curve: return abi::T(abi::Kind::Curve);
    case Kind::List:
      // Lists are limited to these element kinds, the same ones the List case in GetField can
      // convert. A list of strings or of float64 yields none, and ComponentFields then leaves the
      // field out.
      switch (f.Elem) {
        case Kind::Bool: return abi::SliceOf(abi::T(abi::Kind::Bool));
        case Kind::Int32:
        case Kind::Int64: return abi::SliceOf(abi::T(abi::Kind::Int));
        case Kind::Float32: return abi::SliceOf(abi::T(abi::Kind::Float));
        case Kind::Vec2: return abi::SliceOf(abi::T(abi::Kind::Vec2));
        default: return std::nullopt;
      }
    default: return std::nullopt;
  }
}

// Only the first code point changes, so speed becomes Speed. Decoding a rune rather than a byte
// keeps a multi-byte first letter whole: r.size bytes are cut from the input and the uppercase
// form, which may have another length, takes their place.
std::string upperFirst(std::string_view s) {
  if (s.empty()) return {};
  const core::strs::Rune r = core::strs::DecodeRune(s);
  std::string out;
  core::strs::AppendRune(out, core::strs::ToUpper(r.r));
  out += s.substr(size_t(r.size));
  return out;
}

}  // namespace detail

// The position of a field in this result is the column number that compiled scripts use.
// BindComponents and linkComponents both call it, and must get the same fields in the same order,
// or a column would address another field. The pointers lead into t.Fields, so the descriptor has
// to outlive the result.
std::vector<const schema::FieldDescriptor*> ComponentFields(const schema::TypeDescriptor& t) {
  std::vector<const schema::FieldDescriptor*> out;
  for (const auto& f : t.Fields) {
    bool seen;
    // When ScriptFields is present it alone decides, and the field's own script flag is not looked
    // at. A present but empty list therefore hides all fields of the type.
    if (t.ScriptFields)
      seen = std::find(t.ScriptFields->begin(), t.ScriptFields->end(), f.ID) != t.ScriptFields->end();
    else
      seen = f.Flags.Has(schema::FlagScript);
    if (seen && detail::fieldABI(f)) out.push_back(&f);
  }
  return out;
}

// Static, so the intrinsic closures need not capture a runtime: the owning one is found at call
// time through the machine's signal hook. A machine whose hook is absent or of another class gets
// an error instead of a connection.
errs::Status Runtime::connectIntrinsic(uint8_t kind, vm::Machine& m, std::span<vm::Value> w) {
  auto* b = dynamic_cast<bridge*>(m.Signals);
  if (!b) return std::unexpected(errs::Plain("no scene is bound to the script runtime"));
  return b->r.connectScript(kind, m, w);
}

void BindComponents(bind::Registry& bindings, const schema::Registry& types) {
  bindings.Intrinsic("#signal", "ConnectComponent",
                     vm::HostClosure([](vm::Machine& m, std::span<vm::Value> w) {
                       // The kind byte tells connectScript what the first argument refers to: 1
                       // for a component reference here, 2 for a handle below, in line with the
                       // two signatures.
                       return Runtime::connectIntrinsic(1, m, w);
                     }),
                     abi::ConnectSig(abi::Kind::ComponentRef));
  bindings.Intrinsic("#signal", "ConnectHandle",
                     vm::HostClosure([](vm::Machine& m, std::span<vm::Value> w) {
                       return Runtime::connectIntrinsic(2, m, w);
                     }),
                     abi::ConnectSig(abi::Kind::Handle));
  // Descriptors are gathered first and bound afterwards, so the registry is not being walked while
  // bindings are added or errors reported.
  std::vector<const schema::TypeDescriptor*> comps;
  types.Each([&](const schema::TypeDescriptor& d) {
    if (d.Kind == schema::TypeKind::Component) comps.push_back(&d);
  });
  for (const schema::TypeDescriptor* d : comps) {
    if (d->FullName == "engine.Script" || d->FullName == "engine.Unknown") continue;
    const auto fields = ComponentFields(*d);
    // The limit is checked before anything is registered. A component with 256 script fields is
    // refused whole, without a table entry, Get or Has, while one with 255 passes.
    if (fields.size() > 255) {
      bindings.Fail(errs::Plain(fmt::format("component {} of module {} exposes {} script fields, the limit is {}",
                                            d->FullName, d->Owner, fields.size(), 255)));
      continue;
    }
    auto c = std::make_shared<abi::Component>();
    c->Name = d->FullName;
    c->Builtin = d->Builtin;
    for (const auto* f : fields) {
      abi::Field af;
      // Scripts see the uppercased name, and the signal check below compares against it: a field
      // speed clashes with a signal Speed.
      af.Name = detail::upperFirst(f->Name);
      af.Type = *detail::fieldABI(*f);
      // Lists and curves are read-only whatever their flags say, because GetField hands out a
      // freshly built slice or a curve reference and SetField has no path that stores either kind.
      af.ReadOnly = f->Flags.Has(schema::FlagReadOnly) || f->Kind == Kind::List || f->Kind == Kind::Curve;
      c->Fields.push_back(std::move(af));
    }
    for (const auto& s : d->Signals) {
      // This lookup works only because the fields were added to c beforehand; signals and fields
      // share one namespace on a component reference.
      if (c->Field(s.Name)) {
        bindings.Fail(errs::Plain(fmt::format("component {}: signal {} has the name of a script field", d->FullName, s.Name)));
        continue;
      }
      abi::SignalDef sd;
      sd.Name = s.Name;
      bool bad = false;
      for (const auto& p : s.Params) {
        auto t = abi::Parse(p);
        if (!t) {
          bindings.Fail(errs::Plain(fmt::format("component {}: signal {} has a malformed parameter type \"{}\"",
                                                d->FullName, s.Name, p)));
          bad = true;
          break;
        }
        sd.Params.push_back(*t);
      }
      if (bad) break;
      c->Signals.push_back(std::move(sd));
    }
    const std::string name = d->FullName;
    bindings.Component(*c);
    // The row is the component's index in the table, and it ends up in the second word of each
    // reference that Get returns. linkComponents sizes and fills comps_ by the same index, which
    // is how locate finds the component again. If the name is not in the table, row stays -1,
    // which as an unsigned word is beyond any row and is refused by locate.
    int64_t row = -1;
    const auto& all = bindings.Table().AllComponents();
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i]->Name == name) {
        row = int64_t(i);
        break;
      }
    // The closures capture the type id and row by value, so a call needs neither the descriptor
    // nor a lookup by name.
    const uint64_t typ = d->ID;
    bindings.Intrinsic("#NodeRef", "Get<" + name + ">",
                       vm::HostClosure([typ, row](vm::Machine& m, std::span<vm::Value> w) -> errs::Status {
                         // The argument arrives in w[0] and the result replaces it there. The node
                         // word in A is kept and B becomes the row, so a component reference is a
                         // node plus a row and holds no pointer to the component.
                         bind::Ctx* ctx = bind::envCtx(m);
                         if (!ctx || !ctx->Scene) return std::unexpected(errs::Plain("no scene is bound to the script runtime"));
                         const scene::NodeHandle h = bind::NodeOf(w[0]);
                         // A nil node faults, but a destroyed node or one without the component
                         // gives the zero value, which scripts can compare with nil.
                         if (h.Gen == 0) return std::unexpected(vm::NewFault("VNS6004", "node reference is nil"));
                         if (ctx->Scene->IsAlive(h) && ctx->Scene->GetByType(h, typ))
                           w[0] = vm::Value{w[0].A, uint64_t(row)};
                         else
                           w[0] = {};
                         return {};
                       }),
                       abi::Signature{{abi::T(abi::Kind::NodeRef)}, abi::TypeRef{abi::Kind::ComponentRef, name, nullptr}});
    bindings.Intrinsic("#NodeRef", "Has<" + name + ">",
                       vm::HostClosure([typ](vm::Machine& m, std::span<vm::Value> w) -> errs::Status {
                         bind::Ctx* ctx = bind::envCtx(m);
                         const scene::NodeHandle h = bind::NodeOf(w[0]);
                         // Unlike Get, this never faults: a nil or dead node, or a missing scene,
                         // simply answers false.
                         const bool has = ctx && ctx->Scene && ctx->Scene->IsAlive(h) && ctx->Scene->GetByType(h, typ);
                         w[0] = vm::Value{has ? 1u : 0u, 0};
                         return {};
                       }),
                       abi::Signature{{abi::T(abi::Kind::NodeRef)}, abi::T(abi::Kind::Bool)});
  }
}

// Rebuilds the row table that locate reads. It must run against the same bindings the scripts were
// compiled with, since rows are plain indices into AllComponents. Without a schema the table stays
// empty and locate refuses all references.
void Runtime::linkComponents() {
  comps_.clear();
  compByType_.clear();
  if (!opt_.Schema) return;
  const auto& all = opt_.Bindings->Table().AllComponents();
  comps_.resize(all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    const schema::TypeDescriptor* d = opt_.Schema->ByName(all[i]->Name);
    // A table entry unknown to the schema keeps its row so that later rows do not shift. Its field
    // list is empty, so locate rejects any column on it.
    if (!d) continue;
    comps_[i] = detail::compInfo{d->ID, all[i]->Name, ComponentFields(*d), all[i]->Signals, d};
    compByType_[d->ID] = int(i);
  }
}

// Common gate for GetField, SetField and CurveOf. Node and component are looked up again on each
// access, so a reference kept by a script across frames turns into a fault once its target is
// gone, not into a stale pointer. The returned record pointer is meant for immediate use only.
errs::Result<Runtime::located> Runtime::locate(uint64_t node, uint64_t row, uint64_t pos) const {
  if (!scene_) return std::unexpected(errs::Plain("no scene is bound to the script runtime"));
  // The row is tested first because the second test indexes with it. Callers cast a signed column
  // to uint64_t, so -1 becomes a huge number and fails here as well.
  if (row >= comps_.size() || pos >= comps_[row].fields.size())
    return std::unexpected(errs::Plain("component reference does not match the linked bindings"));
  const scene::NodeHandle h = detail::nodeOfWord(node);
  // Checked before the component lookup so that the two faults stay distinct: the node is gone, or
  // the node lives on without the component.
  if (!scene_->IsAlive(h)) return std::unexpected(vm::NewFault("VNS6004", "component reference points to a destroyed node"));
  void* rec = scene_->GetByType(h, comps_[row].typ);
  if (!rec) return std::unexpected(vm::NewFault("VNS6004", "component is no longer on the node"));
  return located{rec, comps_[row].fields[pos]};
}

namespace detail {

// Copies through memcpy, so the offset needs no particular alignment and the type punning used
// below, such as two floats read as one uint64_t, stays defined. T must be trivially copyable, and
// the caller vouches that off plus its size lies inside the record.
template <class T>
T fieldAt(const void* rec, size_t off) {
  T v;
  std::memcpy(&v, static_cast<const char*>(rec) + off, sizeof(T));
  return v;
}
template <class T>
void putField(void* rec, size_t off, T v) {
  std::memcpy(static_cast<char*>(rec) + off, &v, sizeof(T));
}

}  // namespace detail

// Plain kinds are read straight from the record at the descriptor's offset. Lists and reference
// fields that are not Direct go through the descriptor's Get accessor instead. On an error, out is
// left as it was.
errs::Status Runtime::GetField(vm::Value ref, int col, vm::Value& out) {
  auto l = locate(ref.A, ref.B, uint64_t(col));
  if (!l) return std::unexpected(l.error());
  const schema::FieldDescriptor& f = *l->f;
  const void* rec = l->rec;
  const size_t off = f.Offset;
  using detail::fieldAt;
  switch (f.Kind) {
    // Any nonzero byte reads as 1, so script booleans hold only 0 or 1.
    case Kind::Bool: out = vm::Value{fieldAt<uint8_t>(rec, off) != 0 ? 1u : 0u, 0}; return {};
    case Kind::Int32: out = vm::Int(fieldAt<int32_t>(rec, off)); return {};
    case Kind::Int64: out = vm::Int(fieldAt<int64_t>(rec, off)); return {};
    case Kind::Enum: {
      int64_t v;
      // The stored width and signedness decide how the enum widens to 64 bits. The byte 200 gives
      // 200 when Unsigned is set and 200 - 256 = -56 otherwise.
      switch (f.Size) {
        case 1: v = f.Unsigned ? int64_t(fieldAt<uint8_t>(rec, off)) : int64_t(fieldAt<int8_t>(rec, off)); break;
        case 2: v = f.Unsigned ? int64_t(fieldAt<uint16_t>(rec, off)) : int64_t(fieldAt<int16_t>(rec, off)); break;
        case 4: v = f.Unsigned ? int64_t(fieldAt<uint32_t>(rec, off)) : int64_t(fieldAt<int32_t>(rec, off)); break;
        default: v = fieldAt<int64_t>(rec, off);
      }
      out = vm::Int(v);
      return {};
    }
    // The float's bit pattern is copied unchanged into the low half of the first word; no numeric
    // conversion takes place.
    case Kind::Float32: out = vm::Value{fieldAt<uint32_t>(rec, off), 0}; return {};
    // Script floats have 32 bits, so a double loses precision here: 0.1 arrives as 0.1f.
    case Kind::Float64: out = vm::Float(float(fieldAt<double>(rec, off))); return {};
    case Kind::Vec2: out = vm::Value{fieldAt<uint64_t>(rec, off), 0}; return {};
    // Three packed floats: x and y fill the first word, z the low half of the second. The
    // four-float kinds below fill both words completely.
    case Kind::Vec3: out = vm::Value{fieldAt<uint64_t>(rec, off), fieldAt<uint32_t>(rec, off + 8)}; return {};
    case Kind::Color:
    case Kind::Rect:
    case Kind::Quat: out = vm::Value{fieldAt<uint64_t>(rec, off), fieldAt<uint64_t>(rec, off + 8)}; return {};
    case Kind::String:
      // The bytes at this offset must be a live std::string, since the record is reinterpreted
      // without a check.
      out = m_->HostString(*reinterpret_cast<const std::string*>(static_cast<const char*>(rec) + off));
      return {};
    case Kind::AssetRef:
    case Kind::NodeRef:
      // Direct marks a field whose 16 bytes in the record are nothing but the identity. Others
      // break out of the switch and use the accessor path at the end.
      if (f.Direct) {
        const uint64_t a = fieldAt<uint64_t>(rec, off), b = fieldAt<uint64_t>(rec, off + 8);
        if (f.Kind == Kind::AssetRef) {
          out = vm::Value{a, b};
        } else {
          core::ids::NodeID id;
          std::memcpy(&id, static_cast<const char*>(rec) + off, sizeof(id));
          // Records store a persistent node id while scripts hold handles, so the id is translated
          // through the scene on each read. The zero id reads as nil.
          out = id.IsZero() ? vm::Value{} : bind::NodeValue(scene_->Handle(id));
        }
        return {};
      }
      break;
    case Kind::List: {
      schema::Value v;
      f.Get(rec, v);
      // listBuf_ is a member reused between calls to save allocations, so it has to be cleared
      // first. The elements are converted copies: changing the resulting slice does not touch the
      // component.
      listBuf_.clear();
      for (const auto& e : v.Items()) {
        switch (f.Elem) {
          case Kind::Bool: listBuf_.push_back(vm::Value{e.I != 0 ? 1u : 0u, 0}); break;
          case Kind::Int32:
          case Kind::Int64: listBuf_.push_back(vm::Int(e.I)); break;
          case Kind::Float32: listBuf_.push_back(vm::Float(float(e.F))); break;
          case Kind::Vec2: listBuf_.push_back(bind::Vec2Value(e.V)); break;
          default: break;
        }
      }
      // An empty list reads as the zero value, which costs no slice allocation.
      out = listBuf_.empty() ? vm::Value{} : m_->MakeSlice(1, 0, listBuf_);
      return {};
    }
    // A curve is not copied. The result is the component reference with the column packed into the
    // upper half of B: row 3 and column 7 give 3 + 7 * 2^32 = 30064771075. CurveOf takes the two
    // apart again.
    case Kind::Curve: out = vm::Value{ref.A, ref.B | uint64_t(col) << 32}; return {};
    default: break;
  }
  // The accessor path: reference fields that keep more than their identity.
  schema::Value v;
  f.Get(rec, v);
  switch (v.Kind) {
    case Kind::Int32:
    case Kind::Int64:
    case Kind::Enum: out = vm::Int(v.I); break;
    case Kind::String: out = m_->HostString(v.S); break;
    case Kind::AssetRef: out = bind::AssetValue(v.Asset); break;
    case Kind::NodeRef: out = v.Node.IsZero() ? vm::Value{} : bind::NodeValue(scene_->Handle(v.Node)); break;
    default: out = {};
  }
  return {};
}

// Mirrors GetField: plain kinds are written in place at the field's offset, references that are
// not Direct go through the descriptor's Set. Nothing is written unless locate succeeds and the
// field is writable.
errs::Status Runtime::SetField(vm::Value ref, int col, vm::Value v) {
  auto l = locate(ref.A, ref.B, uint64_t(col));
  if (!l) return std::unexpected(l.error());
  const schema::FieldDescriptor& f = *l->f;
  void* rec = l->rec;
  const size_t off = f.Offset;
  using detail::putField;
  // Enforced again at run time, because a host caller can reach this without the compiler having
  // seen the ReadOnly mark. Curves are not caught here; without a read-only flag they end in the
  // last default below with another message.
  if (f.Flags.Has(schema::FlagReadOnly) || f.Kind == Kind::List)
    return std::unexpected(errs::Plain("component field is read-only"));
  // Turns a script's node word into the id that records store. Nil and dead nodes both become the
  // zero id, which reads back as nil.
  auto nodeID = [&](uint64_t a) -> core::ids::NodeID {
    const scene::NodeHandle h = detail::nodeOfWord(a);
    if (h.Gen == 0 || !scene_->IsAlive(h)) return {};
    return scene_->ID(h);
  };
  switch (f.Kind) {
    case Kind::Bool: putField<uint8_t>(rec, off, v.A != 0 ? 1 : 0); return {};
    case Kind::Int64: putField<uint64_t>(rec, off, v.A); return {};
    case Kind::Int32:
    // Int32 keeps the low 32 bits, so 2^32 + 5 is stored as 5. For Float32 those bits are the
    // float itself, so both kinds share one write.
    case Kind::Float32: putField<uint32_t>(rec, off, uint32_t(v.A)); return {};
    // Widening is exact but restores nothing: reading 0.1 and writing it back leaves double(0.1f)
    // in the field.
    case Kind::Float64: putField<double>(rec, off, double(v.Float())); return {};
    case Kind::Enum:
      // Only the low bytes that fit the enum's storage are kept, without a range check. A script
      // value of -56 is stored in one byte as 200, which the signed read turns back into -56.
      switch (f.Size) {
        case 1: putField<uint8_t>(rec, off, uint8_t(v.A)); break;
        case 2: putField<uint16_t>(rec, off, uint16_t(v.A)); break;
        case 4: putField<uint32_t>(rec, off, uint32_t(v.A)); break;
        default: putField<uint64_t>(rec, off, v.A);
      }
      return {};
    case Kind::Vec2: putField(rec, off, bind::Vec2Of(v)); return {};
    case Kind::Vec3: putField(rec, off, bind::Vec3Of(v)); return {};
    case Kind::Color: putField(rec, off, bind::ColorOf(v)); return {};
    case Kind::Rect: putField(rec, off, bind::RectOf(v)); return {};
    case Kind::Quat: putField(rec, off, bind::QuatOf(v)); return {};
    case Kind::String: {
      auto [s, ok] = m_->Str(v);
      // Assigned in place: the field's own buffer is reused when the text fits.
      std::string& dst = *reinterpret_cast<std::string*>(static_cast<char*>(rec) + off);
      // A value that the machine cannot resolve to text empties the field.
      if (ok)
        dst.assign(s);
      else
        dst.clear();
      return {};
    }
    case Kind::AssetRef:
    case Kind::NodeRef:
      if (f.Direct) {
        if (f.Kind == Kind::AssetRef) {
          putField<uint64_t>(rec, off, v.A);
          putField<uint64_t>(rec, off + 8, v.B);
        } else {
          putField(rec, off, nodeID(v.A));
        }
        return {};
      }
      break;
    default: break;
  }
  schema::Value sv;
  switch (f.Kind) {
    case Kind::String: {
      auto [s, ok] = m_->Str(v);
      sv.Kind = Kind::String;
      if (ok) sv.S = std::string(s);
      break;
    }
    case Kind::Enum: sv = schema::Value{.Kind = Kind::Enum, .I = int64_t(v.A)}; break;
    case Kind::AssetRef: sv.Kind = Kind::AssetRef; sv.Asset = bind::AssetOf(v); break;
    case Kind::NodeRef: sv.Kind = Kind::NodeRef; sv.Node = nodeID(v.A); break;
    // Curve fields that are not flagged read-only end up here.
    default: return std::unexpected(errs::Plain("component field kind cannot be set from a script"));
  }
  // The setter's status is passed on, so a value it refuses surfaces as an error of the script's
  // assignment.
  return f.Set(rec, sv);
}

// Resolves the reference that GetField made for a curve. The pointer leads into the component's
// own record, so use it at once and do not keep it across changes to the scene.
errs::Result<const core::curve::Curve*> Runtime::CurveOf(vm::Value v) {
  // Undoes the packing: the low 32 bits of B are the row, the upper 32 the column. Both pass
  // through locate's bounds checks.
  auto l = locate(v.A, uint32_t(v.B), v.B >> 32);
  if (!l) return std::unexpected(l.error());
  if (l->f->Kind != Kind::Curve) return std::unexpected(errs::Plain("component reference does not match the linked bindings"));
  return reinterpret_cast<const core::curve::Curve*>(static_cast<const char*>(l->rec) + l->f->Offset);
}

}  // namespace vorn::script::runtime
