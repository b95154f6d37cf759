// Test support for everything that consumes checked scripts: a small text description
// of a host interface table, a loader for the script corpus under testdata/script, and a
// printer of diagnostics as one line each. Header-only, so that the tests of the
// compiler, the verifier and the virtual machine can include it as well.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "vorn/core/strs/strs.hpp"
#include "vorn/script/abi/table.hpp"
#include "vorn/script/checker/checker.hpp"
#include "vorn/script/parser/parser.hpp"

namespace vorn::script::checker::testing {

namespace harness_detail {

inline std::vector<std::string> words(std::string_view line) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : line) {
    if (c == ' ' || c == '\t') {
      if (!cur.empty()) out.push_back(std::move(cur)), cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

// "(int,float)" or "()" into type references; false when a type does not parse.
inline bool params(std::string_view text, std::vector<abi::TypeRef>& out) {
  if (text.size() < 2 || text.front() != '(' || text.back() != ')') return false;
  text = text.substr(1, text.size() - 2);
  while (!text.empty()) {
    size_t comma = text.find(',');
    auto t = abi::Parse(text.substr(0, comma));
    if (!t) return false;
    out.push_back(*t);
    if (comma == std::string_view::npos) break;
    text = text.substr(comma + 1);
  }
  return true;
}

// "(int,float)" followed by an optional result word.
inline bool signature(const std::vector<std::string>& w, size_t at, abi::Signature& sig) {
  if (at >= w.size() || !params(w[at], sig.Params)) return false;
  if (at + 1 < w.size()) {
    auto r = abi::Parse(w[at + 1]);
    if (!r) return false;
    sig.Result = *r;
  }
  return true;
}

}  // namespace harness_detail

// Reads a host description: one declaration per line, "#" starts a comment, parameter
// lists are written without spaces:
//   module <path>
//   func <module> <name> (<params>) [<result>]
//   method <host kind> <name> (<params>) [<result>]
//   const <module> <name> <type> <value>
//   enum <module> <name> <member>=<value>...
//   struct <module> <name> <field>:<type>...
//   handle <module.Name> [await]
//   handlemethod <module.Name> <name> (<params>) [<result>]
//   handlesignal <module.Name> <name> (<params>)
//   event <name> (<params>)
//   component <full name> <short name> [builtin]
//   field <component full name> <name> <type> [readonly]
//   signal <component full name> <name> (<params>)
//   compmethod <component full name> <name> (<params>) [<result>]
// Types are written as abi::Parse reads them ("int", "[]Vec2", "enum:vorn/physics.Body").
// Components take the fields, signals and methods declared after them. Returns the
// frozen table, or null with a message naming the line that failed.
inline std::shared_ptr<abi::Table> ReadHost(std::string_view text, std::string* err) {
  using namespace harness_detail;
  auto t = abi::NewTable();
  std::map<std::string, std::shared_ptr<abi::Component>> comps;
  std::vector<std::string> compOrder;
  std::vector<std::pair<std::string, std::pair<std::string, abi::Signature>>> compMethods;
  int lineNo = 0;
  auto fail = [&](const std::string& why) {
    if (err) *err = "line " + std::to_string(lineNo) + ": " + why;
    return nullptr;
  };
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    ++lineNo;
    if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    auto w = words(line);
    if (w.empty()) continue;
    const std::string& k = w[0];
    bool ok = true;
    if (k == "module" && w.size() == 2) {
      ok = t->AddModule(w[1]).has_value();
    } else if (k == "func" && w.size() >= 4) {
      abi::Signature sig;
      ok = signature(w, 3, sig) && t->AddFunc(w[1], w[2], sig).has_value();
    } else if (k == "method" && w.size() >= 4) {
      abi::Signature sig;
      auto kind = abi::KindOf(w[1]);
      ok = kind && signature(w, 3, sig) && t->AddMethod(*kind, w[2], sig).has_value();
    } else if (k == "const" && w.size() == 5) {
      abi::Const c;
      auto ty = abi::Parse(w[3]);
      ok = ty.has_value();
      if (ok) {
        c.Type = *ty;
        if (ty->Kind == abi::Kind::Float) c.Float = std::strtod(w[4].c_str(), nullptr);
        else if (ty->Kind == abi::Kind::Bool) c.Bool = w[4] == "true";
        else if (ty->Kind == abi::Kind::String) c.Str = w[4];
        else c.Int = std::strtoll(w[4].c_str(), nullptr, 10);
        ok = t->AddConst(w[1], w[2], c).has_value();
      }
    } else if (k == "enum" && w.size() >= 3) {
      auto e = std::make_shared<abi::EnumDef>();
      e->Module = w[1];
      e->Name = w[2];
      for (size_t i = 3; i < w.size() && ok; ++i) {
        size_t eq = w[i].find('=');
        ok = eq != std::string::npos;
        if (ok) e->Members.push_back({w[i].substr(0, eq), std::strtoll(w[i].c_str() + eq + 1, nullptr, 10)});
      }
      ok = ok && t->AddEnum(e).has_value();
    } else if (k == "struct" && w.size() >= 3) {
      auto s = std::make_shared<abi::StructDef>();
      s->Module = w[1];
      s->Name = w[2];
      for (size_t i = 3; i < w.size() && ok; ++i) {
        size_t colon = w[i].find(':');
        auto ty = colon == std::string::npos ? std::nullopt : abi::Parse(std::string_view(w[i]).substr(colon + 1));
        ok = ty.has_value();
        if (ok) s->Fields.push_back({w[i].substr(0, colon), *ty});
      }
      s->Slots = int(s->Fields.size());
      ok = ok && t->AddStruct(s).has_value();
    } else if (k == "handle" && (w.size() == 2 || w.size() == 3)) {
      ok = t->AddHandle(w[1], w.size() == 3 && w[2] == "await").has_value();
    } else if (k == "handlemethod" && w.size() >= 4) {
      abi::Signature sig;
      ok = signature(w, 3, sig) && t->AddHandleMethod(w[1], w[2], sig).has_value();
    } else if (k == "handlesignal" && w.size() == 4) {
      std::vector<abi::TypeRef> ps;
      ok = params(w[3], ps) && t->AddHandleSignal(w[1], w[2], ps).has_value();
    } else if (k == "event" && w.size() == 3) {
      std::vector<abi::TypeRef> ps;
      ok = params(w[2], ps) && t->AddEvent(w[1], ps).has_value();
    } else if (k == "component" && (w.size() == 3 || w.size() == 4)) {
      auto c = std::make_shared<abi::Component>();
      c->Name = w[1];
      c->Short = w[2];
      c->Builtin = w.size() == 4 && w[3] == "builtin";
      comps[w[1]] = c;
      compOrder.push_back(w[1]);
    } else if (k == "field" && (w.size() == 4 || w.size() == 5) && comps.contains(w[1])) {
      auto ty = abi::Parse(w[3]);
      ok = ty.has_value();
      if (ok) comps[w[1]]->Fields.push_back(abi::Field{w[2], *ty, w.size() == 5 && w[4] == "readonly", 0});
    } else if (k == "signal" && w.size() == 4 && comps.contains(w[1])) {
      abi::SignalDef s;
      s.Name = w[2];
      ok = params(w[3], s.Params);
      if (ok) comps[w[1]]->Signals.push_back(std::move(s));
    } else if (k == "compmethod" && w.size() >= 4) {
      abi::Signature sig;
      ok = signature(w, 3, sig);
      if (ok) compMethods.push_back({w[1], {w[2], sig}});
    } else {
      return fail("cannot read \"" + line + "\"");
    }
    if (!ok) return fail("refused \"" + line + "\"");
  }
  for (const auto& name : compOrder) {
    if (!t->AddComponent(comps[name]).has_value()) return fail("refused component " + name);
  }
  for (const auto& [comp, m] : compMethods) {
    if (!t->AddComponentMethod(comp, m.first, m.second).has_value()) return fail("refused method of " + comp);
  }
  t->Freeze();
  return t;
}

// Parsed and checked script sources.
struct Checked {
  std::unique_ptr<source::Manager> Sources = std::make_unique<source::Manager>();
  resolver::PackageFiles Files;
  std::vector<diag::Diagnostic> ParseDiags;
  std::unique_ptr<Analysis> A;

  // Parser and checker diagnostics together, sorted.
  std::vector<diag::Diagnostic> All() const {
    std::vector<diag::Diagnostic> all = ParseDiags;
    all.insert(all.end(), A->Diagnostics.begin(), A->Diagnostics.end());
    diag::Sort(all);
    return all;
  }
};

// Parses and checks files (path -> text). A file "dir/name.vns" belongs to the package
// module + "/" + dir ("game/demo" for "demo/main.vns" under module "game"); a file
// without a directory belongs to the package module.
inline Checked CheckSources(const std::map<std::string, std::string>& files, const abi::Surface* host,
                            const std::string& module = "game") {
  Checked c;
  for (const auto& [path, text] : files) {
    auto r = parser::ParseSource(*c.Sources, path, text);
    c.ParseDiags.insert(c.ParseDiags.end(), r.Diags.begin(), r.Diags.end());
    size_t slash = path.rfind('/');
    std::string pkg = slash == std::string::npos ? module : module + "/" + path.substr(0, slash);
    c.Files[pkg].push_back(r.File);
  }
  c.A = Check(*c.Sources, c.Files, host, module);
  return c;
}

// One line per diagnostic, "path:line:col: severity CODE: message", each note on its own
// line below as "  note path:line:col: message" (a note without a place prints "-").
inline std::string Lines(const source::Manager& m, const std::vector<diag::Diagnostic>& list) {
  auto place = [&](source::Span sp) {
    if (!sp.Valid()) return std::string("-");
    auto [line, col] = m.LineCol(sp.File, sp.Start);
    return m.Path(sp.File) + ":" + std::to_string(line) + ":" + std::to_string(col);
  };
  std::string out;
  for (const auto& d : list) {
    out += place(d.Primary) + ": " + std::string(diag::String(d.Severity)) + " " + d.Code + ": " + d.Message + "\n";
    for (const auto& n : d.Notes) out += "  note " + place(n.Span) + ": " + n.Message + "\n";
  }
  return out;
}

// A text dump of what the analysis recorded, for golden comparisons: per file, every
// expression with a Types entry in source order ("line:col text: type = const addr"),
// then the calls, selections, composites and starts keyed by the node's place and text.
inline std::string Dump(const Checked& c) {
  const source::Manager& m = *c.Sources;
  const Analysis& a = *c.A;
  auto text = [&](const ast::Node* n) {
    auto src = m.Source(n->Sp.File);
    std::string t = src ? src->substr(n->Sp.Start, n->Sp.End - n->Sp.Start) : std::string();
    for (char& ch : t)
      if (ch == '\n' || ch == '\t') ch = ' ';
    if (t.size() > 40) t = t.substr(0, 37) + "...";
    return t;
  };
  auto at = [&](const ast::Node* n) {
    auto [line, col] = m.LineCol(n->Sp.File, n->Sp.Start);
    return std::to_string(line) + ":" + std::to_string(col);
  };
  static const char* const kCall[] = {"Func", "Self", "Host", "HostMethod", "Len", "Append", "Convert",
                                      "GetComponent", "HasComponent", "?", "Emit", "Connect", "Disconnect",
                                      "Connected", "Stop", "Running", "GetScript", "ScriptMethod",
                                      "ComponentMethod", "HostConnect"};
  static const char* const kSel[] = {"Field", "Lane", "Package", "Enum", "Component", "HostConst",
                                     "ScriptSignal", "ScriptField", "Data"};
  std::string out;
  std::vector<std::pair<std::string, std::shared_ptr<ast::File>>> files;
  for (const auto& [path, list] : c.Files)
    for (const auto& f : list) files.emplace_back(m.Path(f->ID), f);
  std::sort(files.begin(), files.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  for (const auto& [path, f] : files) {
    out += "== " + path + "\n";
    ast::Inspect(f.get(), [&](ast::Node* n) {
      auto* e = ast::As<ast::Expr>(n);
      if (e == nullptr) return true;
      std::string line;
      if (auto it = a.Types.find(e); it != a.Types.end()) {
        line += " : " + it->second.Type->Name;
        if (it->second.Const) line += " = " + it->second.Const->String();
        if (it->second.Addr) line += " addr";
      }
      if (auto* ce = ast::As<ast::CallExpr>(e)) {
        if (auto it = a.Calls.find(ce); it != a.Calls.end()) {
          const Call& k = it->second;
          line += std::string(" call ") + kCall[k.Kind];
          if (k.Func) line += " func=" + k.Func->FullName();
          if (!k.Module.empty()) line += " module=" + k.Module;
          if (!k.Name.empty()) line += " name=" + k.Name;
          if (k.Kind == CallHost || k.Kind == CallHostMethod || k.Kind == CallComponentMethod)
            line += " sig=" + k.Sig.String();
          if (k.Component) line += " comp=" + k.Component->Name;
          if (k.Type) line += " type=" + k.Type->Name;
          if (k.Recv) line += " recv=" + text(k.Recv);
          if (k.Signal) line += " signal=" + k.Signal->Name;
          if (k.Host) line += " host=" + k.Host->Name + "#" + std::to_string(k.Host->Index);
          if (k.Handler) line += " handler=" + k.Handler->FullName();
          if (k.HandlerRecv) line += " hrecv=" + text(k.HandlerRecv);
          if (!k.Target.empty()) line += " target=" + k.Target;
        }
      }
      if (auto* se = ast::As<ast::SelectorExpr>(e)) {
        if (auto it = a.Selections.find(se); it != a.Selections.end()) {
          const Selection& s = it->second;
          line += std::string(" sel ") + kSel[s.Kind];
          if (s.Kind == SelField || s.Kind == SelLane || s.Kind == SelData)
            line += " field=" + s.Field.Name + "@" + std::to_string(s.Field.Slot) + "/" + std::to_string(s.Field.Lane);
          if (s.Object) line += " object=" + s.Object->Name;
          if (s.Kind == SelEnum) line += " value=" + std::to_string(s.Value);
          if (s.Comp) line += " comp=" + s.Comp->Name + "#" + std::to_string(s.Comp->Index);
          if (s.Script) line += " script=" + s.Script->FullName;
          if (s.ScriptField) line += " sfield=" + s.ScriptField->Name;
          if (s.Signal) line += " signal=" + s.Signal->Name;
          if (s.Data) line += " data=" + s.Data->Name;
        }
      }
      if (auto* cl = ast::As<ast::CompositeLit>(e)) {
        if (auto it = a.Composites.find(cl); it != a.Composites.end()) line += " composite " + it->second->Name;
      }
      if (auto* st = ast::As<ast::StartExpr>(e)) {
        if (auto it = a.Starts.find(st); it != a.Starts.end()) line += " starts " + it->second->FullName();
      }
      if (!line.empty()) out += at(e) + " " + text(e) + line + "\n";
      return true;
    });
  }
  return out;
}

// ---- the corpus ------------------------------------------------------------------------

// testdata/script: $VORN_TESTDATA/script when the variable is set, else found from the
// working directory.
inline std::filesystem::path CorpusDir() {
  if (const char* d = std::getenv("VORN_TESTDATA")) return std::filesystem::path(d) / "script";
  return std::filesystem::path("testdata") / "script";
}

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// One case of the corpus: its name and its .vns files by path relative to the case.
struct Case {
  std::string Name;
  std::filesystem::path Dir;
  std::map<std::string, std::string> Files;
  std::string Expect;  // the expected diagnostic lines; empty for a valid case
};

// The cases of "valid" or "invalid", sorted by name.
inline std::vector<Case> Cases(const std::string& kind) {
  std::vector<Case> out;
  auto root = CorpusDir() / kind;
  if (!std::filesystem::is_directory(root)) return out;
  for (const auto& e : std::filesystem::directory_iterator(root)) {
    if (!e.is_directory()) continue;
    Case c;
    c.Name = e.path().filename().string();
    c.Dir = e.path();
    for (const auto& f : std::filesystem::recursive_directory_iterator(e.path())) {
      if (!f.is_regular_file() || f.path().extension() != ".vns") continue;
      c.Files[std::filesystem::relative(f.path(), e.path()).generic_string()] = ReadFile(f.path());
    }
    if (std::filesystem::exists(e.path() / "expect.txt")) c.Expect = ReadFile(e.path() / "expect.txt");
    out.push_back(std::move(c));
  }
  std::sort(out.begin(), out.end(), [](const Case& a, const Case& b) { return a.Name < b.Name; });
  return out;
}

// The host table of the corpus (testdata/script/host.txt); null with err set when it
// does not read.
inline std::shared_ptr<abi::Table> CorpusHost(std::string* err) {
  return ReadHost(ReadFile(CorpusDir() / "host.txt"), err);
}

// The corpus host read once per process; a failure to read it fails the test that asked
// first and leaves an empty table.
inline const abi::Table& SharedCorpusHost() {
  static const std::shared_ptr<abi::Table> host = [] {
    std::string err;
    auto t = CorpusHost(&err);
    if (!t) ADD_FAILURE() << "testdata/script/host.txt: " << err;
    return t ? t : abi::NewTable();
  }();
  return *host;
}

}  // namespace vorn::script::checker::testing
