/*
 * Loads script modules into one virtual machine, links them, calls the matching test functions in
 * turn and gathers the outcomes in a report that can be printed as text. A load or link error ends
 * the run with no report, while a failing test is recorded and the next one still runs. IsTestFunc
 * decides from a function's signature, file and name whether it is a test, and Run applies the
 * caller's filter after that.
 */
#include "vorn/script/harness/harness.hpp"

#include <fmt/format.h>

#include <ostream>

#include "vorn/core/strs/strs.hpp"
#include "vorn/script/bind/ctx.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/vm/fault.hpp"

namespace vorn::script::harness {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;

bool IsTestFunc(const vm::Func& f) {
  if (f.Script >= 0 || f.Params != 0 || f.Results != 0) return false;
  // The suffix "_test.vns" is nine bytes long, so a file named exactly that still qualifies.
  if (f.File.size() < 9 || !strs::HasSuffix(f.File, "_test.vns")) return false;
  if (!strs::HasPrefix(f.Name, "Test")) return false;
  if (f.Name.size() == 4) return true;
  // Decodes a whole UTF-8 character after "Test", so letters outside ASCII follow the rule too.
  return !strs::IsLower(strs::DecodeRune(std::string_view(f.Name).substr(4)).r);
}

errs::Result<Report> Run(const std::map<std::string, std::shared_ptr<const bytecode::Module>>& modules,
                         const bind::Registry& reg, bind::Ctx* ctx, vm::Options opt, std::string_view filter) {
  // Zero counts as unset, so a caller cannot ask for an unlimited budget by passing 0.
  if (opt.Budget == 0) opt.Budget = 10'000'000;
  if (opt.MaxCallDepth <= 0) opt.MaxCallDepth = 256;
  if (opt.InitialStack <= 0) opt.InitialStack = 4096;
  if (opt.GCThreshold <= 0) opt.GCThreshold = 1 << 20;
  vm::Machine m(opt);
  m.Env = ctx;
  const vm::Resolver resolve = reg.Resolver();
  std::vector<vm::Module*> loaded;
  for (const auto& [pkg, mod] : modules) {
    if (!mod) continue;
    auto l = m.Load(mod, resolve);
    if (!l) return std::unexpected(l.error());
    loaded.push_back(*l);
  }
  // Linking waits until the modules are loaded, because the map yields them in name order, not in
  // import order.
  if (auto ok = m.Link(loaded); !ok) return std::unexpected(ok.error());

  Report r;
  const auto start = std::chrono::steady_clock::now();
  for (vm::Module* mod : loaded) {
    for (const vm::Func& f : mod->Funcs) {
      if (!IsTestFunc(f)) continue;
      // The filter is a case-sensitive substring of the function name alone; the package name is
      // not searched.
      if (!filter.empty() && f.Name.find(filter) == std::string::npos) continue;
      const auto t0 = std::chrono::steady_clock::now();
      auto out = m.Call(&f, {});
      Result res{mod->Package, f.Name, out ? errs::Error() : out.error(), std::chrono::steady_clock::now() - t0};
      (res.Fault ? r.Failed : r.Passed)++;
      r.Results.push_back(std::move(res));
      // Runs after the test's time was taken, so collection counts towards the report's Elapsed
      // but not the test's.
      m.Collect(nullptr);
    }
  }
  r.Elapsed = std::chrono::steady_clock::now() - start;
  return r;
}

namespace harnessdetail {

double seconds(std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); }

}  // namespace harnessdetail

void Report::Print(std::ostream& out, bool verbose) const {
  using harnessdetail::seconds;
  std::string text;
  for (const auto& r : Results) {
    if (!r.Fault) {
      if (verbose) text += fmt::format("--- PASS: {}.{} ({:.3f}s)\n", r.Package, r.Name, seconds(r.Elapsed));
      continue;
    }
    text += fmt::format("--- FAIL: {}.{} ({:.3f}s)\n", r.Package, r.Name, seconds(r.Elapsed));
    const vm::Fault* f = r.Fault.As<vm::Fault>();
    if (!f) {
      // An error that is not a machine fault (a call the machine refused outright).
      text += fmt::format("    {} []\n", r.Fault.Text());
      continue;
    }
    std::string loc;
    // Frame 0 is where the fault arose and goes before the message; the remaining frames, the
    // callers, follow on lines of their own. Without a stack the message stands alone.
    if (!f->Stack.empty()) loc = fmt::format("{}:{}: ", f->Stack[0].File, f->Stack[0].Line);
    text += fmt::format("    {}{} [{}]\n", loc, f->Message, f->Code);
    for (size_t i = 1; i < f->Stack.size(); ++i)
      text += fmt::format("        {} {}:{}\n", f->Stack[i].Function, f->Stack[i].File, f->Stack[i].Line);
  }
  // A run without tests also has no failures and prints "ok" with 0 tests.
  if (Failed == 0)
    text += fmt::format("ok\t{} tests ({:.3f}s)\n", Passed, seconds(Elapsed));
  else
    text += fmt::format("FAIL\t{} passed, {} failed ({:.3f}s)\n", Passed, Failed, seconds(Elapsed));
  out << text;
}

}  // namespace vorn::script::harness
