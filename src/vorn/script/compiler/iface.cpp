// The interface hash: one line per exported declaration, sorted, digested. Script
// structs that the exported interface reaches by value (through struct fields and slice
// elements), also unexported ones and those of other packages, add a line of their own:
// their layout decides the slot counts that dependants compile against.
#include <algorithm>

#include "vorn/script/compiler/compiler.hpp"
#include "vorn/script/compiler/internal.hpp"
#include "vorn/core/digest/sha256.hpp"

namespace vorn::script::compiler {

namespace detail {

std::string signature(const checker::Func& f) {
  std::string s = "(";
  for (size_t i = 0; i < f.Params.size(); ++i) {
    if (i > 0) s += ",";
    s += typeText(f.Params[i]->Type != nullptr ? f.Params[i]->Type : types::Invalid);
  }
  s += ")";
  s += typeText(f.Result);
  if (f.Decl != nullptr && f.Decl->Coroutine) s += " coroutine";
  return s;
}

std::string scriptInterface(const checker::ScriptType& s) {
  std::string line = "x " + s.Name;
  for (const checker::ScriptField* f : s.Fields)
    if (abi::Exported(f->Name)) line += " v:" + f->Name + ":" + typeText(f->Type);
  for (const checker::ScriptSignal* g : s.Signals) {
    if (!abi::Exported(g->Name)) continue;
    line += " s:" + g->Name + "(";
    for (size_t i = 0; i < g->Params.size(); ++i) {
      if (i > 0) line += ",";
      line += typeText(g->Params[i]);
    }
    line += ")";
  }
  for (const checker::Func* m : s.Funcs)
    if (abi::Exported(m->Name) && !s.IsLifecycle(m)) line += " m:" + m->Name + signature(*m);
  return line;
}

// " name:type" for every field of a struct, exported or not.
std::string structFields(const types::Type* t) {
  std::string s;
  for (const types::Field& f : t->Fields) s += " " + f.Name + ":" + typeText(f.Type);
  return s;
}

}  // namespace detail

bytecode::Hash InterfaceHash(const checker::Analysis& a, std::string_view path) {
  using namespace detail;
  auto it = a.Packages.find(path);
  if (it == a.Packages.end()) return {};
  const checker::Package& p = *it->second;

  std::vector<std::string> lines;
  std::vector<types::Type*> reach;  // types whose script structs enter the digest
  for (const resolver::Object* o : p.Consts)
    if (o->Exported() && o->Const && o->Type != nullptr)
      lines.push_back("c " + o->Name + " " + o->Type->Name + " " + o->Const->Key());
  for (types::Type* s : p.Structs) {
    if (!abi::Exported(s->Local)) continue;
    lines.push_back("s " + s->Local + structFields(s));
    reach.push_back(s);
  }
  for (const types::Type* e : p.Enums) {
    if (!abi::Exported(e->Local)) continue;
    std::string line = "e " + e->Local + " ";
    for (size_t i = 0; i < e->Members.size(); ++i) line += (i > 0 ? "," : "") + e->Members[i];
    lines.push_back(std::move(line));
  }
  auto reachFunc = [&](const checker::Func& f) {
    for (const resolver::Object* q : f.Params) reach.push_back(q->Type);
    reach.push_back(f.Result);
  };
  for (const checker::Func* f : p.Funcs) {
    if (!abi::Exported(f->Name)) continue;
    lines.push_back("f " + f->Name + signature(*f));
    reachFunc(*f);
  }
  for (const checker::ScriptType* s : p.Scripts) {
    if (!abi::Exported(s->Name)) continue;
    lines.push_back(scriptInterface(*s));
    for (const checker::ScriptField* f : s->Fields)
      if (abi::Exported(f->Name)) reach.push_back(f->Type);
    for (const checker::ScriptSignal* g : s->Signals)
      if (abi::Exported(g->Name)) reach.insert(reach.end(), g->Params.begin(), g->Params.end());
    for (const checker::Func* m : s->Funcs)
      if (abi::Exported(m->Name) && !s->IsLifecycle(m)) reachFunc(*m);
  }

  // Every script struct reached by value, once; the package's exported structs have
  // their line already.
  // Host structs are covered by the host table's hash.
  core::strs::StringSet seen;
  forEachStruct(reach, seen, [&](types::Type* t) {
    if (!t->Host && !(t->Pkg == p.Path && abi::Exported(t->Local))) lines.push_back("r " + t->Qualified() + structFields(t));
  });

  std::sort(lines.begin(), lines.end());
  core::digest::Sha256 h;
  for (const std::string& l : lines) {
    h.Write(l);
    h.Write("\n");
  }
  return h.Sum();
}

}  // namespace vorn::script::compiler
