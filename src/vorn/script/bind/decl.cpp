/*
 * Finishes the declarations whose templates have already reduced a host type to plain facts such
 * as named, integer or converts. The functions share one path: refuse what the module or type does
 * not allow, add the entry to the registry's table, then attach its description. A failure goes to
 * the module's valid with its name and ends the declaration there. Describing comes last, so an
 * error in the options leaves the table entry in place.
 */
#include "vorn/script/bind/decl.hpp"

#include <fmt/format.h>

namespace vorn::script::bind {

namespace errs = core::errs;

void Signal(Module& m, const Name& nm, std::vector<abi::TypeRef> params, std::span<const Option> opts) {
  const std::string_view name = nm.Text;
  // HandleName is empty for an ordinary module such as "vorn/physics", which has no handle type to
  // own the signal.
  if (m.HandleName().empty()) {
    m.valid(name, {errs::Plain("signals can be declared only on the methods module of a handle type")});
    return;
  }
  // The first parameter that is not plain ends the declaration before the table is touched; the
  // index in the message counts from 0.
  for (size_t i = 0; i < params.size(); i++) {
    if (!params[i].Plain()) {
      m.valid(name, {errs::Plain(fmt::format("param {}: {} cannot be a signal parameter", i, params[i].String()))});
      return;
    }
  }
  // A repeated name is refused here, before describe, so the first signal keeps its description.
  if (auto st = m.Registry().Table().AddHandleSignal(m.HandleName(), name, params); !st) {
    m.valid(name, {st.error()});
    return;
  }
  // The parameter count lets describe compare it with the names given: two names for one parameter
  // are an error, yet the signal stays declared.
  auto st = m.Registry().describe(m.Path(), name, opts, static_cast<int>(params.size()), nm.Loc);
  if (!st) m.valid(name, {st.error()});
}

namespace detail {

errs::Error constKindError(const abi::TypeRef& ref) {
  return errs::Plain(fmt::format("constants of type {} are not allowed", ref.String()));
}

void addConst(Module& m, const Name& nm, abi::Const c, std::span<const Option> opts) {
  const std::string_view name = nm.Text;
  if (auto st = m.Registry().Table().AddConst(m.Path(), name, std::move(c)); !st) {
    m.valid(name, {st.error()});
    return;
  }
  // A constant has no parameters to count, so -1 stands where Signal passes their number.
  auto st = m.Registry().describe(m.Path(), name, opts, -1, nm.Loc);
  if (!st) m.valid(name, {st.error()});
}

void addEnum(Module& m, const Name& nm, const schema::NativeType& t, bool named, bool integer,
             std::vector<abi::EnumMember> members) {
  const std::string_view name = nm.Text;
  Registry& r = m.Registry();
  if (m.KindMethods()) {
    m.valid(name, {errs::Plain("enums cannot live in a method module")});
    return;
  }
  // Tested before integer because a type that is no enumeration arrives with both flags false, and
  // this message names the real cause.
  if (!named) {
    m.valid(name, {errs::Plain(fmt::format("enum {} must be a named type", typeName(t)))});
    return;
  }
  if (!integer) {
    m.valid(name, {errs::Plain(fmt::format("enum {} must have an integer underlying type", typeName(t)))});
    return;
  }
  auto def = std::make_shared<abi::EnumDef>();
  def->Module = m.Path();
  def->Name = std::string(name);
  def->Members = std::move(members);
  if (auto st = r.Table().AddEnum(def); !st) {
    m.valid(name, {st.error()});
    return;
  }
  // The host type is mapped only once the table has accepted the definition, so a refused enum
  // never changes how its type crosses.
  r.putEnum(&t, def->Qualified());
  auto st = r.describe(m.Path(), name, {}, -1, nm.Loc);
  if (!st) m.valid(name, {st.error()});
}

bool handleChecks(Module& m, const Name& nm, const schema::NativeType& key, bool converts, bool await) {
  const std::string_view name = nm.Text;
  Registry& r = m.Registry();
  if (m.AnyMethods()) return m.valid(name, {errs::Plain("handle types cannot live in a method module")});
  if (!converts) return m.valid(name, {errs::Plain("handle type needs its key conversions")});
  // Codecs are found by host type, so one host type can stand for one handle type only.
  if (r.handleCodec(&key))
    return m.valid(name, {errs::Plain(fmt::format("host type {} already is a script handle", typeName(key)))});
  auto st = r.Table().AddHandle(m.Path() + "." + std::string(name), await);
  // An empty error makes valid return true, which tells Handle to build the codec. The table entry
  // already exists by then.
  return m.valid(name, {st ? errs::Error() : st.error()});
}

// Must follow a handleChecks that returned true: nothing is checked again before the codec is
// published for the key type.
void handleDone(Module& m, const Name& nm, const schema::NativeType& key, erasedCodec c,
                std::span<const Option> opts) {
  Registry& r = m.Registry();
  r.putHandle(&key, std::move(c));
  auto st = r.describe(m.Path(), nm.Text, opts, -1, nm.Loc);
  if (!st) m.valid(nm.Text, {st.error()});
}

}  // namespace detail

}  // namespace vorn::script::bind
