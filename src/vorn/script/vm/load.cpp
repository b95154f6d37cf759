// Loading verified modules and linking a program's modules to each other.
#include <fmt/format.h>

#include <unordered_map>

#include "vorn/script/bytecode/module.hpp"
#include "vorn/script/verify/verify.hpp"
#include "vorn/script/vm/fuse.hpp"
#include "vorn/script/vm/machine.hpp"

namespace vorn::script::vm {

namespace loadDetail {

namespace bc = bytecode;
namespace errs = core::errs;

errs::Error fail(std::string text) { return errs::Plain(std::move(text)); }

// Where a script is defined, for the cross-script binding.
struct scriptLoc {
  vm::Module* mod = nullptr;
  // Position in the module's script list, the same number that Func::Script holds for the script's
  // functions.
  int idx = 0;
  // Points into the module's bytecode, which the loaded module keeps alive through its shared src.
  const bc::ScriptDef* def = nullptr;

  // Whether f is one of the script's life-cycle or engine event functions.
  bool lifecycle(const Func* f) const {
    // The definition names these functions by index, negative where the script has none. Addresses
    // are compared, so f must come from this same module.
    auto is = [&](int32_t i) { return i >= 0 && size_t(i) < mod->Funcs.size() && &mod->Funcs[size_t(i)] == f; };
    if (is(def->Ready) || is(def->FixedUpdate) || is(def->Update) || is(def->Reloaded)) return true;
    for (const auto& e : def->Events)
      if (is(e.Func)) return true;
    return false;
  }
};

using scriptMap = std::unordered_map<std::string_view, scriptLoc>;

errs::Error notLoaded(const bc::Module& m, std::string_view script) {
  return fail(fmt::format("{} refers to script {}, which is not loaded", m.Package, script));
}

}  // namespace loadDetail

// Copies the bytecode, so the caller may change or drop its own module afterwards.
core::errs::Result<vm::Module*> Machine::Load(const bytecode::Module& m, const Resolver& resolve) {
  return Load(std::make_shared<const bytecode::Module>(m), resolve);
}

// Verifies the bytecode, resolves its imports, checks the host windows and only then translates
// the functions. Everything is built in a module owned by this call, so an early return discards
// it. The cross-module tables are sized here but stay unbound until Link.
core::errs::Result<vm::Module*> Machine::Load(std::shared_ptr<const bytecode::Module> src, const Resolver& resolve) {
  using namespace loadDetail;
  const bc::Module& m = *src;
  if (auto probs = verify::Module(m); !probs.empty())
    return std::unexpected(fail(fmt::format("module {} failed verification: {}", m.Package, probs.front().Message)));

  auto mod = std::make_unique<vm::Module>();
  mod->Package = m.Package;
  mod->externs.assign(m.Externs.size(), nullptr);
  for (const bc::HostImport& im : m.Imports) {
    std::optional<HostEntry> e;
    // Without a resolver every import fails, while a module that imports nothing still loads.
    if (resolve) e = resolve(im.Module, im.Name, im.Sig);
    if (!e || !e->Fn)
      return std::unexpected(fail(fmt::format("module {} imports unknown host function {}.{} {}", m.Package, im.Module,
                                              im.Name, im.Sig.String())));
    const int w = int(m.Window(im.Sig));
    // The module sizes the window from its own struct table; the host writes as many
    // slots as it lays the signature out in. A difference would let the host read or
    // write registers the script does not own.
    if (e->Window >= 0 && e->Window != w)
      return std::unexpected(fail(fmt::format("module {} imports host function {}.{} {} with a window of {} slots, the "
                                              "host uses {}",
                                              m.Package, im.Module, im.Name, im.Sig.String(), w, e->Window)));
    // Both lists grow once per import, in import order, because the Bx operand of CALLH indexes
    // them.
    mod->hosts.push_back(e->Fn);
    mod->windows.push_back(w);
  }
  // A host call uses the window that starts at register A. With A = 2 and a window of 2 slots it
  // needs 4 registers, so a function with 3 is refused.
  for (const bc::Function& f : m.Functions)
    for (const bc::Instr in : f.Code)
      if (in.Op() == bc::Opcode::CALLH && in.Bx() < mod->windows.size() &&
          int(in.A()) + mod->windows[in.Bx()] > int(f.Registers))
        return std::unexpected(fail(fmt::format("module {} calls host function {} with a window past the {} registers of {}",
                                                m.Package, in.Bx(), f.Registers, f.Name)));
  for (const bc::TypeDef& t : m.Types) mod->types.push_back({t.Width, t.Mask});
  for (const bc::ScriptDef& s : m.Scripts) {
    std::vector<int> slots;
    for (const auto& sig : s.Signals) slots.push_back(sig.Slots);
    mod->sigSlots.push_back(std::move(slots));
  }
  mod->xfields.resize(m.XFields.size());
  mod->xmethods.resize(m.XMethods.size());
  mod->connects.resize(m.Connects.size());

  // Nothing fails from here on: interning only now leaves a failed load without trace.
  mod->Funcs.reserve(m.Functions.size());
  for (const bc::Function& f : m.Functions) {
    // Link and callers keep pointers to these elements, so Funcs must not grow once the module is
    // loaded.
    vm::Func& g = mod->Funcs.emplace_back();
    g.Name = f.Name;
    g.File = f.File;
    g.Params = f.Params;
    g.Results = f.Results;
    g.Regs = f.Registers;
    g.Script = f.Script;
    g.Coroutine = f.Coroutine;
    g.xcode.resize(f.Code.size());
    for (size_t pc = 0; pc < f.Code.size(); pc++) {
      // Only the low byte, the opcode, is replaced, as in 0x00020105 becoming 0x000201C0 for k =
      // 0xC0. Operands and the instructions that follow stay in place, so jump distances hold and
      // a jump into the middle of a fused group finds its own word. Matching reads f.Code, not
      // xcode, so a group may also start inside another one.
      uint32_t word = f.Code[pc].Word;
      if (pc + 1 < f.Code.size()) {
        // NOP fills in for a third instruction past the end, so a pair at the very end can still
        // be matched.
        const bc::Opcode third = pc + 2 < f.Code.size() ? f.Code[pc + 2].Op() : bc::Opcode::NOP;
        if (const uint8_t k = fuseDetail::Fused(f.Code[pc].Op(), f.Code[pc + 1].Op(), third))
          word = (word & ~0xFFu) | k;
        else if (f.Code[pc].Op() == bc::Opcode::ADDS && fuseDetail::ChainNext(f.Code[pc + 1].Word, word >> 8 & 0xFF))
          word = (word & ~0xFFu) | fuseDetail::kAddsChain;
      }
      g.xcode[pc] = word;
    }
    // A raw pointer into xcode, which must keep its size from here on; kvals below depends on
    // consts in the same way.
    g.code = g.xcode.data();
    g.consts.reserve(f.Consts.size());
    for (const bc::Const& k : f.Consts)
      g.consts.push_back(k.Kind == bc::ConstKind::String ? Intern(k.Str) : Value{k.A, k.B});
    g.kvals = g.consts.data();
    g.mod = mod.get();
    // Points into the bytecode, not a copy. It stays valid because the shared pointer to that
    // bytecode moves into the module below, and moving it leaves the bytecode where it is.
    g.src = &f;
  }
  mod->src = std::move(src);
  mods_.push_back(std::move(mod));
  // The machine owns the module through a unique_ptr, so this address holds when more modules are
  // loaded.
  return mods_.back().get();
}

// Binds in two passes. The first checks script roots and resolves package calls, the second
// resolves fields, methods and signal connections between scripts. The first problem ends the
// call, and bindings written before it stay written.
core::errs::Status Machine::Link(std::span<vm::Module* const> mods) {
  using namespace loadDetail;
  std::unordered_map<std::string_view, vm::Module*> byPackage;
  verify::StructMap structs;
  // Collected over all modules before any is checked, since a module may call one that comes later
  // in the list. Assignment overwrites, so the last module of a package wins.
  for (vm::Module* m : mods) {
    byPackage[m->Package] = m;
    for (const bc::StructDef& s : m->src->Structs) structs[s.Name] = &s;
  }
  for (vm::Module* m : mods) {
    const bc::Module& src = *m->src;
    for (const bc::ScriptDef& s : src.Scripts)
      if (auto probs = verify::ScriptRoots(s, structs, true); !probs.empty())
        return std::unexpected(fail(fmt::format("{}: {}", src.Package, probs.front())));
    for (size_t i = 0; i < src.Externs.size(); i++) {
      const bc::Extern& x = src.Externs[i];
      auto it = byPackage.find(x.Package);
      if (it == byPackage.end())
        return std::unexpected(fail(fmt::format("{} calls {}.{}, but package {} is not loaded", src.Package, x.Package,
                                                x.Name, x.Package)));
      const vm::Func* f = it->second->Func(x.Name);
      // A Script of 0 or more marks a function that belongs to a script; those cannot be called as
      // package functions.
      if (!f || f->Script >= 0)
        return std::unexpected(
            fail(fmt::format("{} calls {}.{}, which is not a package function", src.Package, x.Package, x.Name)));
      // The slot counts must match because the caller's code was laid out for them: an extern
      // recorded as one in, none out does not bind to a function that returns one.
      if (f->Params != x.Params || f->Results != x.Results)
        return std::unexpected(fail(fmt::format("{} calls {}.{} with a stale signature", src.Package, x.Package, x.Name)));
      m->externs[i] = f;
    }
  }

  // Cross-script binding: every record names its target by full name; resolve it to the
  // script loaded last under that name.
  scriptMap scripts;
  for (vm::Module* m : mods)
    for (size_t k = 0; k < m->src->Scripts.size(); k++) {
      const bc::ScriptDef& def = m->src->Scripts[k];
      scripts[def.FullName] = scriptLoc{m, int(k), &def};
    }
  auto method = [](const scriptLoc& l, std::string_view name) { return l.mod->ScriptMethod(l.idx, name); };
  for (vm::Module* m : mods) {
    const bc::Module& src = *m->src;
    for (size_t i = 0; i < src.XFields.size(); i++) {
      const bc::XFieldDef& x = src.XFields[i];
      const std::string& name = src.ScriptRefs[x.Ref];
      auto it = scripts.find(name);
      if (it == scripts.end()) return std::unexpected(notLoaded(src, name));
      const bc::FieldDef* f = it->second.def->Field(x.Name);
      // Type and width must agree, but the slot may differ. It is taken from the target's
      // definition, so a field that moved from slot 1 to slot 2 still binds.
      if (!f || f->Type != x.Type || f->Slots != x.Slots)
        return std::unexpected(fail(fmt::format("{} uses field {}.{} with a stale layout", src.Package, name, x.Name)));
      m->xfields[i] = {name, f->Slot, f->Slots};
    }
    for (size_t i = 0; i < src.XMethods.size(); i++) {
      const bc::XMethodDef& x = src.XMethods[i];
      const std::string& name = src.ScriptRefs[x.Ref];
      auto it = scripts.find(name);
      if (it == scripts.end()) return std::unexpected(notLoaded(src, name));
      const vm::Func* f = method(it->second, x.Name);
      // The lifecycle test uses the script the method was found in, since a function's role is
      // recorded there and not in the function itself.
      if (!f || f->Coroutine || it->second.lifecycle(f) || f->Params != x.Params || f->Results != x.Results)
        return std::unexpected(fail(fmt::format("{} calls {}.{} through a ScriptRef, but it is missing, a lifecycle "
                                                "method, a coroutine or has another signature",
                                                src.Package, name, x.Name)));
      m->xmethods[i] = {name, f};
    }
    for (size_t i = 0; i < src.Connects.size(); i++) {
      const bc::ConnectDef& c = src.Connects[i];
      auto s = scripts.find(c.Source);
      if (s == scripts.end()) return std::unexpected(notLoaded(src, c.Source));
      auto t = scripts.find(c.Target);
      if (t == scripts.end()) return std::unexpected(notLoaded(src, c.Target));
      // A signal is bound by its index in the source script, negative when the name is unknown.
      const int sig = s->second.def->Signal(c.Signal);
      if (sig < 0)
        return std::unexpected(
            fail(fmt::format("{} connects to signal {}.{}, which does not exist", src.Package, c.Source, c.Signal)));
      const vm::Func* h = method(t->second, c.Handler);
      // The handler must take exactly the slots the signal carries and return nothing. Hit carries
      // two ints, 2 slots, so a handler with one parameter is refused.
      if (!h || h->Coroutine || t->second.lifecycle(h) || h->Results != 0 ||
          h->Params != s->second.def->Signals[size_t(sig)].Slots)
        return std::unexpected(fail(fmt::format("{} connects {}.{} to {}.{}, which cannot handle it", src.Package,
                                                c.Source, c.Signal, c.Target, c.Handler)));
      m->connects[i] = vm::Connect{c.Source, sig, c.Signal, c.Target, h};
    }
  }
  return {};
}

}  // namespace vorn::script::vm
