/*
 * Carries live script state from one compiled program to another. Build matches the scripts and
 * fields of the two programs and records in a Plan how each matched field is to be converted,
 * along with warnings for what will be lost. Apply then drives the swap in a fixed order: load the
 * modules, migrate the instances through Plan::migrate, commit, and after that cancel, rebind and
 * notify. Converter does the value work that a plain copy cannot, recursing through structs and
 * slices. Both sides are described by layouts that point into the programs' modules, so the plan
 * has to keep those alive.
 */
#include "vorn/script/reload/reload.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>

#include "vorn/script/signal/registry.hpp"

namespace vorn::script::reload {

namespace errs = core::errs;
namespace bc = bytecode;

namespace reloadDetail {

// Type nesting followed when comparing layouts or converting values; deeper (or cyclic
// through slices) types count as incompatible rather than walk on.
constexpr int kMaxDepth = 64;

// An unknown enum yields the shared empty list, which looks the same as an enum without members.
// classify therefore checks enums.count itself.
const std::vector<std::string>& members(const detail::layout& l, const std::string& name) {
  static const std::vector<std::string> none;
  auto it = l.enums.find(name);
  return it == l.enums.end() ? none : *it->second;
}

const bc::StructDef* structOf(const detail::layout& l, const std::string& name) {
  auto it = l.structs.find(name);
  return it == l.structs.end() ? nullptr : it->second;
}

// Stores pointers to the definitions instead of copies, so a layout is usable only while the
// modules it was built from exist.
detail::layout layoutOf(const Program& p) {
  detail::layout l;
  for (const auto& [pkg, m] : p.Modules) {
    for (const bc::StructDef& s : m->Structs) l.structs[s.Name] = &s;
    for (const bc::EnumDef& e : m->Enums) l.enums[e.Name] = &e.Members;
  }
  return l;
}

// A struct's width is looked up in the given layout, because the same name may have a different
// width in the old and the new program.
int slots(const abi::TypeRef& t, const detail::layout& l) {
  if (t.Kind == abi::Kind::Struct)
    if (const bc::StructDef* s = structOf(l, t.Name)) return s->Slots;
  return t.Slots();
}

// Bit i is set when slot i holds a string or a slice. For a struct with an int in slot 0, a string
// in slot 1 and, from slot 2, a nested struct whose own slot 1 is a slice, the result is 1<<1 |
// (1<<1)<<2 = 10.
uint32_t mask(const abi::TypeRef& t, const detail::layout& l, int depth = 0) {
  if (t.Kind == abi::Kind::String || t.Kind == abi::Kind::Slice) return 1;
  if (t.Kind != abi::Kind::Struct || depth > kMaxDepth) return 0;
  const bc::StructDef* s = structOf(l, t.Name);
  if (!s) return 0;
  uint32_t m = 0;
  for (const bc::StructField& f : s->Fields) {
    // Shifting a 32-bit value by 32 or more is undefined, so slots beyond the mask are left out.
    if (f.Slot >= 32) continue;
    if (auto ft = abi::Parse(f.Type)) m |= mask(*ft, l, depth + 1) << f.Slot;
  }
  return m;
}

// True means the old slots can be copied as they are. Enums need the same members in the same
// order, since values are stored as indexes; structs need the same fields at the same slots,
// compared recursively.
bool sameLayout(const abi::TypeRef& o, const detail::layout& lo, const abi::TypeRef& n, const detail::layout& ln,
                int depth) {
  if (depth > kMaxDepth || !o.Equal(n)) return false;
  switch (o.Kind) {
    case abi::Kind::Enum: return members(lo, o.Name) == members(ln, n.Name);
    case abi::Kind::Struct: {
      const bc::StructDef* so = structOf(lo, o.Name);
      const bc::StructDef* sn = structOf(ln, n.Name);
      // A struct known to neither side counts as unchanged, as its references are already equal;
      // one known to a single side does not.
      if (!so || !sn) return !so && !sn;
      if (so->Slots != sn->Slots || so->Fields.size() != sn->Fields.size()) return false;
      for (size_t i = 0; i < so->Fields.size(); i++) {
        const bc::StructField& fo = so->Fields[i];
        const bc::StructField& fn = sn->Fields[i];
        if (fo.Name != fn.Name || fo.Slot != fn.Slot || fo.Slots != fn.Slots) return false;
        auto to = abi::Parse(fo.Type), tn = abi::Parse(fn.Type);
        if (!to || !tn || !sameLayout(*to, lo, *tn, ln, depth + 1)) return false;
      }
      return true;
    }
    case abi::Kind::Slice:
      return o.Elem && n.Elem && sameLayout(*o.Elem, lo, *n.Elem, ln, depth + 1);
    default: return true;
  }
}

// Picks the cheapest way to carry a value over. Types with a different kind or name are reset, so
// an int that became a float is not converted. ConvEnum and ConvSlice are just a promise to try: a
// particular value may still fail in Converter::Value.
Conversion classify(const abi::TypeRef& o, const detail::layout& lo, const abi::TypeRef& n, const detail::layout& ln,
                    int depth = 0) {
  using C = Conversion;
  if (sameLayout(o, lo, n, ln, depth)) return o.Kind == abi::Kind::ComponentRef ? C::ConvComponentRef : C::ConvCopy;
  if (depth > kMaxDepth || o.Kind != n.Kind || o.Name != n.Name) return C::ConvReset;
  switch (o.Kind) {
    case abi::Kind::Enum:
      return lo.enums.count(o.Name) && ln.enums.count(n.Name) ? C::ConvEnum : C::ConvReset;
    case abi::Kind::Struct:
      return structOf(lo, o.Name) && structOf(ln, n.Name) ? C::ConvStruct : C::ConvReset;
    case abi::Kind::Slice:
      return o.Elem && n.Elem && classify(*o.Elem, lo, *n.Elem, ln, depth + 1) != C::ConvReset ? C::ConvSlice
                                                                                              : C::ConvReset;
    default: return C::ConvReset;
  }
}

void copyMin(std::span<const vm::Value> o, std::span<vm::Value> n) {
  std::copy_n(o.begin(), std::min(o.size(), n.size()), n.begin());
}

}  // namespace reloadDetail

std::vector<std::shared_ptr<const bc::Module>> Program::Ordered() const {
  std::vector<std::shared_ptr<const bc::Module>> out;
  for (const auto& [pkg, m] : Modules) out.push_back(m);
  // Makes the order depend on package names alone, so loading and the plan's entries do not follow
  // the iteration order of Modules.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->Package < b->Package; });
  return out;
}

// ---- Build ----

errs::Result<Plan> Build(Program from, Program to) {
  using namespace reloadDetail;
  Plan p;
  p.From = std::move(from);
  p.To = std::move(to);
  // The layouts are built from the plan's own programs after the moves, since from and to no
  // longer hold the modules by now.
  p.from_ = layoutOf(p.From);
  p.to_ = layoutOf(p.To);

  struct oldScript {
    const bc::ScriptDef* def;
    std::string key;  // the package key of its module in From
  };
  std::unordered_map<std::string, oldScript> olds;
  for (const auto& [key, m] : p.From.Modules)
    for (const bc::ScriptDef& s : m->Scripts) olds[s.FullName] = {&s, key};
  std::set<std::string> seen;

  for (const auto& m : p.To.Ordered()) {
    for (const bc::ScriptDef& s : m->Scripts) {
      const oldScript* old = nullptr;
      // The current full name wins; former names are tried in their listed order, and the first
      // that exists in the old program is used.
      if (auto it = olds.find(s.FullName); it != olds.end()) {
        old = &it->second;
      } else {
        for (const std::string& former : s.Former)
          if (auto f = olds.find(former); f != olds.end()) {
            old = &f->second;
            break;
          }
      }
      TypeChange tc;
      tc.Name = s.FullName;
      tc.New = &s;
      tc.Old = old ? old->def : nullptr;
      if (old) {
        // Records the old name, so a renamed script is not reported as removed further down.
        seen.insert(old->def->FullName);
        auto ho = p.From.Hashes.find(old->key);
        auto hn = p.To.Hashes.find(m->Package);
        // Unchanged requires the same full name and two known, equal hashes. Hashes are kept per
        // package, so a differing one marks every matched script of that package as changed.
        tc.Changed = !(old->def->FullName == s.FullName && ho != p.From.Hashes.end() && hn != p.To.Hashes.end() &&
                       ho->second == hn->second);
        std::set<std::string> matched;
        for (const bc::FieldDef& nf : s.Fields) {
          const bc::FieldDef* of = nullptr;
          std::vector<std::string_view> cands{nf.Name};
          cands.insert(cands.end(), nf.Former.begin(), nf.Former.end());
          for (std::string_view cand : cands) {
            if ((of = old->def->Field(cand))) break;
          }
          if (!of) continue;
          matched.insert(of->Name);
          auto ot = abi::Parse(of->Type), nt = abi::Parse(nf.Type);
          // A type that does not parse fails the whole build instead of resetting the one field.
          if (!ot || !nt)
            return std::unexpected(
                errs::Plain(fmt::format("script {} field {} has a malformed type", s.FullName, nf.Name)));
          const Conversion conv = classify(*ot, p.from_, *nt, p.to_);
          if (conv == Conversion::ConvReset) {
            tc.Reset.push_back(nf.Name);
            p.Diags.push_back(diag::Diagnostic{"", diag::Severity::Warning,
                                               fmt::format("field {}.{} changed from {} to {}, reset to its default",
                                                           s.FullName, nf.Name, of->Type, nf.Type),
                                               {},
                                               {}});
          }
          // Reset fields are recorded too, so that migrate can count them for each instance.
          tc.Fields.push_back(FieldMap{nf.Name, of->Slot, nf.Slot, of->Slots, nf.Slots, *ot, *nt, conv});
        }
        for (const bc::FieldDef& of : old->def->Fields)
          if (!matched.count(of.Name)) tc.Removed.push_back(of.Name);
      }
      p.Types.push_back(std::move(tc));
    }
  }
  // Indexes are stored instead of pointers, and only once Types has stopped growing.
  for (size_t i = 0; i < p.Types.size(); i++) p.byName_[p.Types[i].Name] = i;
  std::vector<std::string> removed;
  for (const auto& [name, o] : olds)
    if (!seen.count(name)) removed.push_back(name);
  // olds is unordered, so sorting keeps the warnings in the same order from run to run.
  std::sort(removed.begin(), removed.end());
  for (const std::string& name : removed)
    p.Diags.push_back(
        diag::Diagnostic{"", diag::Severity::Warning, fmt::format("script {} was removed, its instances stop", name), {}, {}});
  return p;
}

bool Plan::changed(std::string_view name) const {
  auto it = byName_.find(std::string(name));
  // A name the plan does not know, such as a removed script, counts as changed.
  return it == byName_.end() || Types[it->second].Changed;
}

// ---- migration ----

int Plan::migrate(Converter& c, std::string_view newName, std::span<const vm::Value> oldW,
                  std::span<vm::Value> newW) const {
  // Expects newW to hold the new defaults already: fields that are new, reset or fail to convert
  // are simply left untouched. Returns how many matched fields were reset or failed.
  auto it = byName_.find(std::string(newName));
  if (it == byName_.end()) return 0;
  const TypeChange& tc = Types[it->second];
  if (!tc.Old) return 0;
  int reset = 0;
  std::vector<vm::Value> tmp;
  for (const FieldMap& f : tc.Fields) {
    // The slot ranges come from the plan, not from the spans, and subspan past the end is
    // undefined. A field that does not fit counts as reset.
    if (oldW.size() < size_t(f.OldSlot + f.OldSlots) || newW.size() < size_t(f.NewSlot + f.NewSlots)) {
      reset++;
      continue;
    }
    const auto o = oldW.subspan(size_t(f.OldSlot), size_t(f.OldSlots));
    const auto n = newW.subspan(size_t(f.NewSlot), size_t(f.NewSlots));
    switch (f.Conv) {
      case Conversion::ConvCopy:
      case Conversion::ConvComponentRef: reloadDetail::copyMin(o, n); break;
      case Conversion::ConvReset: reset++; break;
      default:
        // The conversion works on a copy of the current default, which is written back only on
        // success, so a failure halfway cannot leave a mixed value.
        tmp.assign(n.begin(), n.end());
        if (c.Value(f.Old, f.New, o, tmp))
          std::copy(tmp.begin(), tmp.end(), n.begin());
        else
          reset++;
    }
  }
  return reset;
}

// Classifies again at each level, because the plan holds a conversion for top-level fields only.
// On false the contents of newV are not to be relied on, which is why callers pass a scratch
// buffer or discard the result.
bool Converter::Value(const abi::TypeRef& oldT, const abi::TypeRef& newT, std::span<const vm::Value> oldV,
                      std::span<vm::Value> newV, int depth) {
  using namespace reloadDetail;
  if (depth > kMaxDepth) return false;
  switch (classify(oldT, from_, newT, to_, depth)) {
    case Conversion::ConvCopy:
    case Conversion::ConvComponentRef: copyMin(oldV, newV); return true;
    case Conversion::ConvEnum: {
      if (oldV.empty() || newV.empty()) return false;
      const auto& om = members(from_, oldT.Name);
      const auto& nm = members(to_, newT.Name);
      const int64_t idx = oldV[0].Int();
      if (idx < 0 || uint64_t(idx) >= om.size()) return false;
      // Enum values follow the member's name, not its number. With old members {Idle, Run} and new
      // ones {Walk, Idle, Run}, the value 1 is Run and becomes 2. A member that is gone makes the
      // conversion fail.
      auto at = std::find(nm.begin(), nm.end(), om[size_t(idx)]);
      if (at == nm.end()) return false;
      newV[0] = vm::Int(at - nm.begin());
      return true;
    }
    case Conversion::ConvStruct: return structValue(oldT, newT, oldV, newV, depth);
    case Conversion::ConvSlice: return sliceValue(oldT, newT, oldV, newV, depth);
    case Conversion::ConvReset: return false;
  }
  return false;
}

// Matches fields by name and always reports success: a field without a counterpart, or one that
// cannot be converted, keeps what newV already held and does not make the whole struct reset.
bool Converter::structValue(const abi::TypeRef& oldT, const abi::TypeRef& newT, std::span<const vm::Value> oldV,
                            std::span<vm::Value> newV, int depth) {
  const bc::StructDef* so = reloadDetail::structOf(from_, oldT.Name);
  const bc::StructDef* sn = reloadDetail::structOf(to_, newT.Name);
  if (!so || !sn) return true;
  std::vector<vm::Value> tmp;
  for (const bc::StructField& nf : sn->Fields) {
    const bc::StructField* of = nullptr;
    for (const bc::StructField& f : so->Fields)
      if (f.Name == nf.Name) {
        of = &f;
        break;
      }
    if (!of || size_t(of->Slot) + of->Slots > oldV.size() || size_t(nf.Slot) + nf.Slots > newV.size()) continue;
    auto ot = abi::Parse(of->Type), nt = abi::Parse(nf.Type);
    if (!ot || !nt) continue;
    const auto n = newV.subspan(nf.Slot, nf.Slots);
    tmp.assign(n.begin(), n.end());
    if (Value(*ot, *nt, oldV.subspan(of->Slot, of->Slots), tmp, depth + 1)) std::copy(tmp.begin(), tmp.end(), n.begin());
  }
  return true;
}

bool Converter::sliceValue(const abi::TypeRef& oldT, const abi::TypeRef& newT, std::span<const vm::Value> oldV,
                           std::span<vm::Value> newV, int depth) {
  if (oldV.empty() || newV.empty()) return false;
  // A zero handle has no storage to convert, so it becomes a default value without asking the
  // machine.
  if (oldV[0].A == 0) {
    newV[0] = vm::Value{};
    return true;
  }
  const vm::Machine::SliceView d = m_.SliceData(oldV[0]);
  if (!d.Ok || d.Width == 0 || !oldT.Elem || !newT.Elem) return false;
  // Copy the old storage first: making the new slice may move the heap's records.
  const std::vector<vm::Value> old(d.Data.begin(), d.Data.end());
  const int ow = d.Width;
  const int nw = reloadDetail::slots(*newT.Elem, to_);
  if (nw <= 0) return false;
  const size_t count = old.size() / size_t(ow);
  // Elements start as default-constructed values, so a struct field that is new in the element
  // type gets that and not a declared default. With an old width of 2 and a new width of 3, six
  // old values give 3 elements and 9 slots; element 1 reads slots 2 to 3 and writes 3 to 5.
  std::vector<vm::Value> flat(count * size_t(nw));
  for (size_t i = 0; i < count; i++) {
    std::span<vm::Value> dst(flat.data() + i * size_t(nw), size_t(nw));
    // One element that cannot be converted fails the whole slice, so elements are never dropped or
    // shifted.
    if (!Value(*oldT.Elem, *newT.Elem, std::span<const vm::Value>(old.data() + i * size_t(ow), size_t(ow)), dst,
               depth + 1))
      return false;
  }
  // Each conversion makes a slice of its own, so two fields that shared an old slice no longer
  // share one afterwards.
  newV[0] = m_.MakeSlice(nw, reloadDetail::mask(*newT.Elem, to_), flat);
  return true;
}

// ---- Apply ----

std::string Report::String() const {
  std::string s = fmt::format("Hot reload {} \u2192 {}: {} migrated, {} reset", From, To, Migrated, Reset);
  if (Stopped > 0) s += fmt::format(", {} stopped", Stopped);
  // Going through whole microseconds drops the rest: 1234567 ns becomes 1234 and prints as 1.2 ms.
  const int64_t micros = std::chrono::duration_cast<std::chrono::microseconds>(Elapsed).count();
  s += fmt::format(", {} coroutines canceled, {} handlers disconnected, {:.1f} ms", Canceled, Disconnected,
                   double(micros) / 1000.0);
  return s;
}

// Any failure up to and including Commit goes through abandon, which aborts the swap and returns a
// report with just the two IDs. The steps after Commit have no way back.
std::pair<Report, errs::Error> Apply(Target& rt, schema::Registry* reg, const Plan& plan) {
  const auto start = std::chrono::steady_clock::now();
  Report rep;
  rep.From = plan.From.ID;
  rep.To = plan.To.ID;
  std::unique_ptr<Swap> swap = rt.BeginSwap(reg);
  auto abandon = [&](errs::Error e) {
    swap->Abort();
    return std::pair<Report, errs::Error>{Report{plan.From.ID, plan.To.ID}, std::move(e)};
  };
  const auto mods = plan.To.Ordered();
  if (auto st = swap->LoadModules(mods); !st) return abandon(st.error());
  vm::Machine* m = rt.Machine();
  if (!m) return abandon(errs::Plain("script runtime is not linked"));
  // The converter needs the machine to read old slices and to create new ones, so its absence ends
  // the swap before any instance is migrated.
  Converter conv(*m, plan.FromLayout(), plan.ToLayout());
  auto moved = swap->Migrate([&](std::string_view, std::string_view newType, std::span<const vm::Value> o,
                                 std::span<vm::Value> n) { return plan.migrate(conv, newType, o, n); });
  if (!moved) return abandon(moved.error());
  auto changed = [&plan](std::string_view name) { return plan.changed(name); };
  auto reloaded = swap->Commit(plan.To.ID, changed);
  if (!reloaded) return abandon(reloaded.error());
  // Uses the same predicate as Commit, so both agree on which scripts count as changed.
  rep.Canceled = rt.CancelChanged(changed);
  if (signal::Registry* sig = rt.Signals()) rep.Disconnected = sig->Rebind([&rt](signal::Conn& c) { return rt.Rebind(c); });
  // Comes after the cancelling and rebinding, and its time is included in Elapsed.
  rt.CallReloaded(*reloaded);
  rep.Migrated = moved->Migrated;
  rep.Reset = moved->Carried;
  rep.Stopped = moved->Killed;
  rep.Elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  return {rep, {}};
}

}  // namespace vorn::script::reload
