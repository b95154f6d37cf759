// The compile step of the play-world harness: kept in a test source, since the module's
// own headers may not reach the script front end and compiler.
#include "vorn/modules/scripting/harness_test.hpp"
#include "vorn/script/checker/checker.hpp"
#include "vorn/script/compiler/compiler.hpp"
#include "vorn/script/parser/parser.hpp"

namespace vorn::scripttest {

std::shared_ptr<const sc::bytecode::Module> CompileSource(const sc::bind::Registry& table, const std::string& pkg,
                                                          const std::string& src) {
  sc::source::Manager sources;
  auto parsed = sc::parser::ParseSource(sources, pkg + "/main.vns", src);
  sc::resolver::PackageFiles files{{pkg, {parsed.File}}};
  auto a = sc::checker::Check(sources, files, &table.Surface(), pkg);
  for (const auto& d : a->Diagnostics) ADD_FAILURE() << d.Message;
  sc::compiler::Options opt;
  opt.Sources = &sources;
  auto out = sc::compiler::Compile(*a, pkg, opt);
  for (const auto& d : out.Diagnostics) ADD_FAILURE() << d.Message;
  if (!out.Module) return nullptr;
  return std::make_shared<const sc::bytecode::Module>(std::move(*out.Module));
}

}  // namespace vorn::scripttest
