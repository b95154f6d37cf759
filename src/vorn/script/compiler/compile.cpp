// The compiler driver: refuses unchecked and faulty packages, numbers every function
// before any body is compiled, builds the enum, struct and script definitions and fills
// the module's index tables on first use.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "vorn/script/compiler/internal.hpp"

namespace vorn::script::compiler {

namespace detail {

// Narrows by round-to-nearest without casting a value beyond FLT_MAX, which the language leaves
// undefined. 3.4028235e38 is just past the largest float and gives FLT_MAX, while 1e39 gives
// infinity; the sign is kept in both cases. Every NaN comes out as the same quiet NaN.
float narrowF32(double v) {
  if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
  // From halfway between the largest float and 2^128 on, the value rounds to infinity;
  // below that, to the largest float.
  constexpr double kOverflow = 3.4028235677973366e38;  // 2^128 - 2^103
  if (std::fabs(v) >= kOverflow) return std::signbit(v) ? -HUGE_VALF : HUGE_VALF;
  if (std::fabs(v) > double(FLT_MAX)) return std::signbit(v) ? -FLT_MAX : FLT_MAX;
  return static_cast<float>(v);
}

std::string typeText(const types::Type* t) { return types::ToABI(t).String(); }

// Field slots count from the start of the struct: an int, a float and a three-slot struct lie at
// 0, 1 and 2 and make a total of 5.
bc::StructDef structDef(const types::Type* t) {
  bc::StructDef d;
  d.Name = t->Qualified();
  d.Slots = uint16_t(t->Slots());
  d.Fields.reserve(t->Fields.size());
  for (const types::Field& f : t->Fields)
    d.Fields.push_back(bc::StructField{f.Name, typeText(f.Type), uint16_t(f.Slot), uint8_t(f.Type->Slots())});
  return d;
}

bc::Const constValue(const types::Const& c, const types::Type* t) {
  if (c.Kind == types::ConstKind::Lanes) {
    std::array<float, 4> lanes{};
    // Lanes past c.N stay zero, and no more than four are read.
    for (int i = 0; i < c.N && i < 4; ++i) lanes[size_t(i)] = narrowF32(c.Lanes[size_t(i)]);
    return bc::LanesK(lanes);
  }
  // The target type decides here, before the constant's kind is looked at, so the integer constant
  // 2 given to a float field is stored as the float 2. Moving this below the kind tests would not
  // change that, but dropping it would store an integer.
  if (t->Kind == types::Kind::Float || t->Kind == types::Kind::UntypedFloat) return bc::FloatK(narrowF32(c.Float64()));
  if (c.Kind == types::ConstKind::String) return bc::StringK(c.Str);
  if (c.Kind == types::ConstKind::Bool) return bc::IntK(c.Bool ? 1 : 0);
  // Whatever is left is carried by its integer value, enum members included: the second member of
  // an enum is 1.
  return bc::IntK(c.Int);
}

int paramSlots(const checker::Func& f) {
  int n = 0;
  // A parameter without a type counts as one slot.
  for (const resolver::Object* p : f.Params) n = types::AddSlots(n, p->Type != nullptr ? p->Type->Slots() : 1);
  return n;
}

// A package is refused when it or any script package it imports, directly or not, has an
// error; imports of engine modules have no checked package and are not looked into.
bool hasErrors(const checker::Analysis& a, const checker::Package& p) {
  std::unordered_set<source::FileID> files;
  core::strs::StringSet visited;
  std::vector<const checker::Package*> stack{&p};
  while (!stack.empty()) {
    const checker::Package* q = stack.back();
    stack.pop_back();
    // A package imported along two paths is handled once, and an import cycle ends here too.
    if (!visited.insert(q->Path).second) continue;
    if (q->Res != nullptr)
      for (const auto& f : q->Res->Files) files.insert(f->ID);
    for (const std::string& path : q->Imports)
      if (auto it = a.Packages.find(path); it != a.Packages.end()) stack.push_back(it->second.get());
  }
  // Errors are matched to packages by the file of their primary position, so an error in an
  // unrelated package does not refuse this one. Warnings are passed over.
  for (const diag::Diagnostic& d : a.Diagnostics)
    if (d.Severity == diag::Severity::Error && files.contains(d.Primary.File)) return true;
  return false;
}

// ---- unit ---------------------------------------------------------------------------

types::Type* unit::abiType(const abi::TypeRef& ref) { return a.Universe->FromABI(ref, a.Surface); }

int unit::abiSlots(const abi::TypeRef& ref) { return abiType(ref)->Slots(); }

std::vector<int> unit::sigSlots(const std::vector<abi::TypeRef>& refs) {
  std::vector<int> out;
  out.reserve(refs.size());
  for (const auto& r : refs) out.push_back(abiSlots(r));
  return out;
}

// Gives -1 for a null function or one that has no number in this unit. Script definitions store
// that -1 as it is, which is how a script without FixedUpdate is recorded.
int unit::index(const checker::Func* f) const {
  if (f == nullptr) return -1;
  auto it = funcs.find(f);
  return it == funcs.end() ? -1 : it->second;
}

// The signature is part of the key, so one name used with two signatures gets two entries. keyBuf
// must still hold this key when the new entry is stored, so nothing called in between may build
// another key in it.
int unit::hostImport(std::string_view module, std::string_view name, const abi::Signature& sig) {
  keyBuf.assign(module);
  keyBuf += '.';
  keyBuf += name;
  keyBuf += sig.String();
  if (auto it = imports.find(std::string_view(keyBuf)); it != imports.end()) return it->second;
  for (const auto& p : sig.Params) need(abiType(p));
  need(abiType(sig.Result));
  // The size before the append is the new entry's index. The other tables below number their
  // entries the same way, so entries must not be removed or reordered once an index has been
  // handed out.
  const int i = int(mod.Imports.size());
  mod.Imports.push_back(bc::HostImport{std::string(module), std::string(name), sig});
  imports.emplace(keyBuf, i);
  return i;
}

int unit::externOf(const checker::Func* f) {
  std::string key = f->Pkg + "." + f->Name;
  if (auto it = externs.find(key); it != externs.end()) return it->second;
  const int i = int(mod.Externs.size());
  mod.Externs.push_back(bc::Extern{f->Pkg, f->Name, uint8_t(paramSlots(*f)), uint8_t(f->Result->Slots())});
  externs.emplace(std::move(key), i);
  return i;
}

// Field and method references both go through here, so a script that is used for both still has
// one entry.
int unit::scriptRef(const std::string& fullName) {
  if (auto it = refs.find(fullName); it != refs.end()) return it->second;
  const int i = int(mod.ScriptRefs.size());
  mod.ScriptRefs.push_back(fullName);
  refs.emplace(fullName, i);
  return i;
}

int unit::xfield(const checker::ScriptType* s, const checker::ScriptField* f) {
  std::string key = s->FullName + "." + f->Name;
  if (auto it = xfields.find(key); it != xfields.end()) return it->second;
  // The field's type may hold host structs whose layout this module has to carry.
  need(f->Type);
  const int ref = scriptRef(s->FullName);
  const int i = int(mod.XFields.size());
  mod.XFields.push_back(bc::XFieldDef{uint16_t(ref), f->Name, typeText(f->Type), uint8_t(f->Type->Slots())});
  xfields.emplace(std::move(key), i);
  return i;
}

int unit::xmethod(const checker::Func* f) {
  // A function that belongs to no script is listed under its package path instead.
  const std::string& script = f->Script != nullptr ? f->Script->FullName : f->Pkg;
  std::string key = script + "." + f->Name;
  if (auto it = xmethods.find(key); it != xmethods.end()) return it->second;
  const int ref = scriptRef(script);
  const int i = int(mod.XMethods.size());
  mod.XMethods.push_back(bc::XMethodDef{uint16_t(ref), f->Name, uint8_t(paramSlots(*f)), uint8_t(f->Result->Slots())});
  xmethods.emplace(std::move(key), i);
  return i;
}

int unit::connect(bc::ConnectDef c) {
  // The zero bytes keep the four parts apart: without them, the names ab and c would give the same
  // key as a and bc. The key has to be built before c is moved into the table.
  std::string key = c.Source + '\0' + c.Signal + '\0' + c.Target + '\0' + c.Handler;
  if (auto it = connects.find(key); it != connects.end()) return it->second;
  const int i = int(mod.Connects.size());
  mod.Connects.push_back(std::move(c));
  connects.emplace(std::move(key), i);
  return i;
}

// Describes the element of t, not t itself. An element that is too wide is reported and still gets
// an entry, so the caller has a valid index and compiling goes on to find further errors; Compile
// then withholds the module.
int unit::typeIndex(types::Type* t, source::Span span) {
  if (auto it = types.find(t); it != types.end()) return it->second;
  need(t);
  types::Type* e = t->Elem != nullptr ? t->Elem : types::Invalid;
  const int n = e->Slots();
  if (n > 32)
    diags.push_back(diag::Errorf("VNS2032", span, "slice element %s is %d slots, the limit is %d", e->Name, n, 32));
  // One bit for each slot that holds a heap value: an element of an int followed by a string gives
  // 2. This is why 32 slots is the limit, and the bound inside keeps the shift defined for an
  // element already reported as too wide.
  uint32_t mask = 0;
  e->HeapSlots(0, [&](int slot) {
    if (slot >= 0 && slot < 32) mask |= uint32_t(1) << slot;
  });
  const int i = int(mod.Types.size());
  mod.Types.push_back(bc::TypeDef{typeText(e), uint8_t(std::min(n, 255)), mask});
  types.emplace(t, i);
  return i;
}

// Marks every struct t reaches by value and keeps each host struct among them for the
// module's struct table (sorted by name at the end, so the order met does not matter).
void unit::need(types::Type* t) {
  // The needed set lasts for the whole unit, so a host struct met through a field, a signal and an
  // import is kept once.
  std::vector<types::Type*> stack{t};
  forEachStruct(stack, needed, [&](types::Type* x) {
    if (x->Host) hostDefs.push_back(structDef(x));
  });
}

// Needs funcs to be filled already; otherwise every function index taken here would be -1.
void unit::script(const checker::ScriptType& s) {
  bc::ScriptDef d;
  d.FullName = s.FullName;
  d.Former = s.Former;
  d.Hidden = s.Hidden;
  d.Pause = s.Pause;
  // Instance and field slot counts are 16- and 8-bit in the module: larger ones would
  // wrap and give a module that every loader refuses.
  if (s.Slots + 1 > 65535) {
    source::Span at = s.Decl != nullptr && s.Decl->Name != nullptr ? s.Decl->Name->Sp : source::Span{};
    diags.push_back(diag::Errorf("VNS2029", at, "script %s needs %d instance slots, the limit is %d", s.FullName,
                                 s.Slots + 1, 65535));
  }
  d.Slots = uint16_t(std::min(s.Slots + 1, 65535));  // slot 0 holds the instance's node
  d.Ready = index(s.Ready);
  d.FixedUpdate = index(s.FixedUpdate);
  d.Update = index(s.Update);
  d.Reloaded = index(s.Reloaded);
  for (const checker::ScriptField* f : s.Fields) {
    need(f->Type);
    bc::FieldDef fd;
    fd.Name = f->Name;
    fd.Former = f->Former;
    fd.Type = typeText(f->Type);
    // Shifted by one because of the node in slot 0: the first field, at 0 in the checker's layout,
    // lands at 1.
    fd.Slot = uint16_t(f->Slot + 1);
    if (const int n = f->Type->Slots(); n > 255) {
      source::Span at = f->Decl != nullptr && f->Decl->Name != nullptr ? f->Decl->Name->Sp : source::Span{};
      diags.push_back(diag::Errorf("VNS2029", at, "field %s is %d value slots, the limit is %d", f->Name, n, 255));
    }
    fd.Slots = uint8_t(std::min(f->Type->Slots(), 255));
    fd.Export = f->Export;
    fd.Persist = f->Persist;
    const checker::Hints& h = f->Hints;
    fd.Hints = bc::ExportHints{h.Min,  h.Max,     h.Step,     h.HasMin,   h.HasMax, h.Unit,
                               h.Display, h.Tip, h.Category, h.Gizmo, h.Space};
    if (f->Default) {
      fd.HasDefault = true;
      fd.Default = constValue(*f->Default, f->Type);
    }
    d.Fields.push_back(std::move(fd));
    // Starting from the field's place in the instance makes these instance slots, not offsets
    // within the field.
    f->Type->HeapSlots(f->Slot + 1, [&](int slot) { d.HeapSlots.push_back(uint16_t(slot)); });
  }
  for (const checker::ScriptSignal* g : s.Signals) {
    bc::SignalDef sd;
    sd.Name = g->Name;
    int sum = 0;
    for (types::Type* p : g->Params) {
      need(p);
      sd.Params.push_back(types::ToABI(p));
      sum = types::AddSlots(sum, p->Slots());
    }
    if (sum > 255) {
      source::Span at = g->Decl != nullptr && g->Decl->Name != nullptr ? g->Decl->Name->Sp : source::Span{};
      diags.push_back(
          diag::Errorf("VNS2029", at, "signal %s carries %d value slots, the limit is %d", g->Name, sum, 255));
    }
    sd.Slots = uint8_t(std::min(sum, 255));
    d.Signals.push_back(std::move(sd));
  }
  for (const checker::Func* h : s.Events) d.Events.push_back(bc::HandlerDef{h->Name, index(h)});
  mod.Scripts.push_back(std::move(d));
}

// The host table's hash, or zeros when the check had none: a table that was never
// frozen (the empty one the checker makes when given none) has no hash.
bc::Hash abiHashOf(const checker::Analysis& a) {
  if (a.Surface == nullptr) return {};
  // A surface of another kind than abi::Table fails the cast and is asked for its hash directly.
  if (const auto* t = dynamic_cast<const abi::Table*>(a.Surface); t != nullptr && !t->Frozen()) return {};
  return a.Surface->Hash();
}

}  // namespace detail

Output Compile(checker::Analysis& a, std::string_view path, const Options& opt) {
  using namespace detail;
  Output out;
  auto it = a.Packages.find(path);
  if (it == a.Packages.end()) {
    out.Diagnostics.push_back(diag::Errorf("VNS2030", {}, "package %s was not checked", path));
    return out;
  }
  const checker::Package& pkg = *it->second;
  if (hasErrors(a, pkg)) {
    out.Diagnostics.push_back(diag::Errorf("VNS2030", {}, "package %s has errors and was not compiled", path));
    return out;
  }

  bc::Module mod = bc::NewModule(std::string(path));
  // The copy given to the unit has the version already settled, so code below never meets 0.
  Options o = opt;
  if (o.LangVersion == 0) o.LangVersion = bc::kLangVersion;
  mod.LangVersion = o.LangVersion;
  mod.Hash = InterfaceHash(a, path);
  mod.ABIHash = abiHashOf(a);
  // The unit fills mod in place, so mod may be moved out only after the last call on u.
  unit u(a, pkg, o, mod);

  // Package functions come first, then those of each script in script order. A function's position
  // here is its index throughout the module.
  std::vector<checker::Func*> order(pkg.Funcs.begin(), pkg.Funcs.end());
  for (size_t i = 0; i < pkg.Scripts.size(); ++i) {
    u.scripts.emplace(pkg.Scripts[i], int(i));
    order.insert(order.end(), pkg.Scripts[i]->Funcs.begin(), pkg.Scripts[i]->Funcs.end());
  }
  for (size_t i = 0; i < order.size(); ++i) u.funcs.emplace(order[i], int(i));
  // Sized in full now, so each index in funcs has its place before any body is compiled.
  mod.Functions.resize(order.size());

  for (const types::Type* e : pkg.Enums) mod.Enums.push_back(bc::EnumDef{e->Qualified(), e->Members});
  for (types::Type* s : pkg.Structs) {
    mod.Structs.push_back(structDef(s));
    u.need(s);
  }
  for (const checker::ScriptType* s : pkg.Scripts) u.script(*s);
  for (size_t i = 0; i < order.size(); ++i) u.function(*order[i], int(i));

  // Compiling bodies can still add host structs through imports and slice types, so the sort has
  // to wait until here. They follow the package's own structs.
  std::sort(u.hostDefs.begin(), u.hostDefs.end(),
            [](const bc::StructDef& x, const bc::StructDef& y) { return x.Name < y.Name; });
  for (auto& d : u.hostDefs) mod.Structs.push_back(std::move(d));

  out.Diagnostics = std::move(u.diags);
  // Limits found along the way do not stop the work, so one run reports them together. A single
  // error withholds the module; warnings alone do not.
  if (!diag::HasErrors(out.Diagnostics)) out.Module = std::move(mod);
  return out;
}

}  // namespace vorn::script::compiler
