/*
 * Carries values between script registers and host types that are known only by their run-time
 * descriptor, and binds reflected component methods on top of that. dynFor chooses a codec for a
 * descriptor: types with a static codec first, then built-in asset references, then scalars by
 * class. Method asks it for the parameters and the result, lays out the registers and stores all
 * of it in a reflectedCall. A script call then only decodes, invokes and encodes, with no type
 * lookup left to do.
 */
#include <fmt/format.h>

#include "vorn/core/check/check.hpp"
#include "vorn/script/bind/codec.hpp"
#include "vorn/script/bind/method.hpp"
#include "vorn/script/bind/reflect.hpp"
#include "vorn/script/bind/structs.hpp"

namespace vorn::script::bind {

namespace errs = core::errs;
namespace mathx = core::mathx;

namespace dynDetail {

// The dynamic codec of a type with a static codec of its own.
template <class T>
errs::Result<dyn> dynOf(const Registry& r) {
  auto c = codecOf<T>(r);
  if (!c) return std::unexpected(c.error());
  dyn d;
  d.ref = c->ref;
  d.slots = int(c->slots);
  // The closures hold their own copy of the static codec, so the dyn stays valid after c is gone.
  // When writing, v must hold exactly a T, or std::get throws.
  d.get = [c = *c](vm::Machine* m, std::span<const vm::Value> w) { return Carried(c.get(m, w)); };
  d.put = [c = *c](vm::Machine* m, std::span<vm::Value> w, const Carried& v) { c.put(m, w, std::get<T>(v)); };
  return d;
}

// A one-slot dynamic codec over a plain value of type T stored in word A as get and put
// of the static scalar codec would.
template <class T>
dyn scalarOf(abi::TypeRef ref) {
  dyn d;
  d.ref = std::move(ref);
  if constexpr (std::is_same_v<T, bool>) {
    // Any nonzero word reads as true, while writing produces only 1 or 0.
    d.get = [](vm::Machine*, std::span<const vm::Value> w) { return Carried(w[0].A != 0); };
    d.put = [](vm::Machine*, std::span<vm::Value> w, const Carried& v) {
      w[0] = vm::Value{std::get<bool>(v) ? 1u : 0u, 0};
    };
  } else if constexpr (std::is_integral_v<T>) {
    d.get = [](vm::Machine*, std::span<const vm::Value> w) {
      // Values outside T wrap instead of failing: 300 read as uint8_t gives 44.
      return Carried(static_cast<T>(static_cast<int64_t>(w[0].A)));
    };
    d.put = [](vm::Machine*, std::span<vm::Value> w, const Carried& v) {
      using wide = std::conditional_t<std::is_signed_v<T>, int64_t, uint64_t>;
      // Widening follows the sign of T: an int8_t of -1 fills all 64 bits and reads back as -1,
      // while a uint32_t of 4294967295 keeps its upper half zero.
      w[0] = vm::Value{static_cast<uint64_t>(static_cast<wide>(std::get<T>(v))), 0};
    };
  } else if constexpr (std::is_floating_point_v<T>) {
    d.get = [](vm::Machine*, std::span<const vm::Value> w) { return Carried(static_cast<T>(w[0].Float())); };
    d.put = [](vm::Machine*, std::span<vm::Value> w, const Carried& v) {
      w[0] = vm::Float(narrow(double(std::get<T>(v))));
    };
  } else {
    d.get = [](vm::Machine* m, std::span<const vm::Value> w) {
      // Text is reached through the machine. Without one, reading gives an empty string and
      // writing gives a zero value.
      return Carried(m ? std::string(m->Str(w[0]).first) : std::string());
    };
    d.put = [](vm::Machine* m, std::span<vm::Value> w, const Carried& v) {
      const auto& s = std::get<std::string>(v);
      w[0] = m ? m->NewString(s) : vm::Value{};
    };
  }
  return d;
}

errs::Error crossing(const schema::NativeType& t) {
  return errs::Plain(fmt::format("host type {} cannot cross the script boundary", typeName(t)));
}

// The integer dynamic codec of representation class c.
errs::Result<dyn> intOf(schema::NativeClass c, abi::TypeRef ref, const schema::NativeType& t) {
  using C = schema::NativeClass;
  // c sets the width and t serves only the error text. For an enum, c is the class of its
  // underlying type, so the message still names the enum. Uint64 has no case and is refused.
  switch (c) {
    case C::Int8: return scalarOf<int8_t>(std::move(ref));
    case C::Int16: return scalarOf<int16_t>(std::move(ref));
    case C::Int32: return scalarOf<int32_t>(std::move(ref));
    case C::Int64: return scalarOf<int64_t>(std::move(ref));
    case C::Uint8: return scalarOf<uint8_t>(std::move(ref));
    case C::Uint16: return scalarOf<uint16_t>(std::move(ref));
    case C::Uint32: return scalarOf<uint32_t>(std::move(ref));
    default: return std::unexpected(crossing(t));
  }
}

// The calling side of a reflected method, with everything worked out at registration.
struct reflectedCall {
  std::shared_ptr<const Reflected> fn;
  // Runs parallel to first: params[i] decodes from register first[i].
  std::vector<dyn> params;
  std::vector<int> first;  // each parameter's first register
  bool hasResult = false;
  dyn result;
  uint64_t typ = 0;
  std::string missing;
  // Registers a call must supply: the receiver plus the parameters, or the result's slots if those
  // are more.
  uint32_t window = 1;

  // self must point to a reflectedCall. The window size is checked before register 0 is read for
  // the receiver, and a missing context, short window or missing component returns before the
  // method runs.
  static errs::Status call(void* self, vm::Machine& m, std::span<vm::Value> w) {
    auto& b = *static_cast<reflectedCall*>(self);
    Ctx* ctx = envCtx(m);
    if (!ctx) return std::unexpected(noContext());
    if (w.size() < b.window) return std::unexpected(detail::windowError(w.size(), b.window));
    auto comp = receiver(*ctx, w[0], b.typ, b.missing);
    if (!comp) return std::unexpected(comp.error());
    callScope scope(*ctx);
    std::vector<Carried> args;
    args.reserve(b.params.size());
    // All arguments are decoded before the call because the result is later written from register
    // 0 on, over the receiver and the parameters.
    for (size_t i = 0; i < b.params.size(); i++) args.push_back(b.params[i].get(&m, w.subspan(size_t(b.first[i]))));
    Carried out = b.fn->Invoke(*ctx, *comp, args);
    if (b.hasResult) b.result.put(&m, w, out);
    // The result is already in the registers here, even when finish reports an error. The scope
    // closes only after finish has run.
    return ctx->finish();
  }
};

}  // namespace dynDetail

namespace detail {
void notCarried() {
  core::check::Fail("carried", __FILE__, __LINE__,
                    "a method whose types no dynamic codec carries was called; binding refuses it");
}
}  // namespace detail

errs::Result<dyn> scalarDyn(const Registry& r, const schema::NativeType& t) {
  using C = schema::NativeClass;
  using namespace dynDetail;
  switch (t.Class) {
    case C::Bool:
      return scalarOf<bool>(abi::T(abi::Kind::Bool));
    case C::Int8:
    case C::Int16:
    case C::Int32:
    case C::Int64:
    case C::Uint8:
    case C::Uint16:
    case C::Uint32:
      return intOf(t.Class, abi::T(abi::Kind::Int), t);
    case C::Enum: {
      auto ref = intRef(r, t);
      if (!ref) return std::unexpected(ref.error());
      // The script type comes from the registry but the width from the underlying type, so an enum
      // over uint8_t is read and written as 8 bits.
      return intOf(t.Elem().Class, *ref, t);
    }
    case C::Float32:
      return scalarOf<float>(abi::T(abi::Kind::Float));
    case C::Float64:
      return scalarOf<double>(abi::T(abi::Kind::Float));
    case C::String:
      return scalarOf<std::string>(abi::T(abi::Kind::String));
    default:
      return std::unexpected(crossing(t));
  }
}

errs::Result<dyn> dynFor(const Registry& r, const schema::NativeType& t) {
  using namespace dynDetail;
  // Types are compared by the address of their descriptor, so t must be the object NativeOf
  // returns and not a copy.
  auto is = [&t]<class U>(std::type_identity<U>) { return &t == &schema::NativeOf<U>(); };
  if (is(std::type_identity<mathx::Vec2>{})) return dynOf<mathx::Vec2>(r);
  if (is(std::type_identity<mathx::Vec3>{})) return dynOf<mathx::Vec3>(r);
  if (is(std::type_identity<mathx::Color>{})) return dynOf<mathx::Color>(r);
  if (is(std::type_identity<mathx::Quat>{})) return dynOf<mathx::Quat>(r);
  if (is(std::type_identity<mathx::Rect>{})) return dynOf<mathx::Rect>(r);
  if (is(std::type_identity<scene::NodeHandle>{})) return dynOf<scene::NodeHandle>(r);
  if (is(std::type_identity<scene::Transform2D>{})) return dynOf<scene::Transform2D>(r);
  if (is(std::type_identity<scene::Transform3D>{})) return dynOf<scene::Transform3D>(r);
  // Typed asset references of the engine's kinds travel as their identity.
  if (t.Class == schema::NativeClass::AssetRef && t.RefKind && !r.refKind(&t)) {
    std::string kind = t.RefKind();
    if (BuiltinAssetKind(kind)) {
      dyn d;
      d.ref = abi::TypeRef{abi::Kind::AssetRef, std::move(kind), nullptr};
      d.get = [](vm::Machine*, std::span<const vm::Value> w) { return Carried(AssetOf(w[0])); };
      d.put = [](vm::Machine*, std::span<vm::Value> w, const Carried& v) {
        w[0] = AssetValue(std::get<core::ids::AssetID>(v));
      };
      return d;
    }
  }
  return scalarDyn(r, t);
}

// Returns its errors instead of leaving them in the registry; an empty error means the method is
// bound. Nothing is added to the module until the codecs of the parameters and the result have
// been found.
errs::Error Method(Module& m, const Name& nm, uint64_t typ, const Reflected& fn, std::span<const Option> opts) {
  using namespace dynDetail;
  const std::string name(nm.Text);
  if (!fn) return errs::Plain(fmt::format("{} is not a function", name));
  if (m.KindMethods()) return errs::Plain(fmt::format("{}: component methods cannot live in a method module", name));
  Registry& r = m.Registry();
  auto call = std::make_shared<reflectedCall>();
  call->fn = std::make_shared<const Reflected>(fn);
  std::vector<abi::TypeRef> params{abi::T(abi::Kind::NodeRef)};
  // Register 0 holds the receiver node, so parameters start at 1. With parameters of 1 and 2
  // slots, first becomes 1, 2 and at ends as 4.
  int at = 1;
  for (const schema::NativeType* p : fn.Params) {
    auto d = dynFor(r, *p);
    if (!d) return errs::Plain(fmt::format("{}: {}", name, d.error().Text()), d.error());
    params.push_back(d->ref);
    call->first.push_back(at);
    at += d->slots;
    call->params.push_back(std::move(*d));
  }
  abi::TypeRef result = abi::T(abi::Kind::Void);
  call->window = uint32_t(at);
  if (fn.Result) {
    auto d = dynFor(r, *fn.Result);
    if (!d) return errs::Plain(fmt::format("{}: {}", name, d.error().Text()), d.error());
    result = d->ref;
    // A result can need more room than the inputs: without parameters at is 1, and a result of 3
    // slots raises the window to 3.
    call->window = std::max(call->window, uint32_t(d->slots));
    call->hasResult = true;
    call->result = std::move(*d);
  }
  call->typ = typ;
  // Built once here, so a call that finds no component has its message ready. Without a receiver
  // type the type name is empty.
  call->missing = missingText(name, detail::bareTypeName(fn.Recv ? fn.Recv->Name : std::string_view()));
  auto& list = r.errList();
  // addRecv reports into the registry's list, so its length before the call marks where new errors
  // begin.
  const size_t n = list.size();
  m.addRecv(nm, std::move(params), detail::hostOf(std::move(call)), std::move(result), opts);
  if (list.size() == n) return {};
  std::vector<errs::Error> taken(list.begin() + static_cast<std::ptrdiff_t>(n), list.end());
  // The new errors were copied out first; cutting them from the list leaves the returned error as
  // their one report, and earlier entries stay untouched.
  list.resize(n);
  return errs::Join(std::move(taken));
}

}  // namespace vorn::script::bind
