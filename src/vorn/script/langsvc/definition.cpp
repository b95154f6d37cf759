// Definition, references and implementation. A definition is a place in a project script
// or an anchor inside a library stub; the implementation of a stub anchor is the native
// module source line that registered the binding, offered only inside the project's
// native folder.
#include <algorithm>
#include <filesystem>

#include "vorn/core/strs/strs.hpp"
#include "vorn/script/langsvc/internal.hpp"

namespace vorn::script::langsvc {

namespace strs = vorn::core::strs;

Location loc(SnapRef s, source::Span sp) {
  return Location{sp.File, s.Sources ? s.Sources->Path(sp.File) : std::string(), sp, false, {}, {}};
}

namespace langsvcdef {

const std::string kBuiltinStub = "stub:vorn/builtin.vns";
const std::string kComponentStub = "stub:engine/components.vns";

Location stubAt(std::string stub, std::string anchor) { return Location{0, {}, {}, true, std::move(stub), std::move(anchor)}; }
std::string moduleStubPath(std::string_view module) { return std::string(StubScheme) + std::string(module) + ".vns"; }

// Whether clean path p lies strictly beneath clean folder dir, lexically.
bool strictlyBeneath(std::string_view p, std::string_view dir) {
  if (strs::IsAbs(p) != strs::IsAbs(dir) || p == dir) return false;
  if (dir == ".") return p != ".." && !p.starts_with("../");
  if (dir == "/") return p.size() > 1;
  return p.size() > dir.size() + 1 && p.starts_with(dir) && p[dir.size()] == '/';
}

}  // namespace langsvcdef

void sortLocations(std::vector<Location>& v) {
  std::stable_sort(v.begin(), v.end(), [](const Location& a, const Location& b) {
    if (a.Path != b.Path) return a.Path < b.Path;
    return a.Span.Start < b.Span.Start;
  });
}

std::optional<Location> Service::DefinitionIn(const Snap& sp, source::FileID file, uint32_t off) const {
  using namespace langsvcdef;
  if (!sp || !sp->Analysis) return std::nullopt;
  SnapRef s = *sp;
  const checker::Analysis& a = *s.Analysis;
  const identHit hit = identAt(fileTree(s, file), off);
  if (hit.id == nullptr) return std::nullopt;
  if (const resolver::Object* o = objectOf(a, hit.id)) {
    if (o->Ident != nullptr) return loc(s, o->Ident->Sp);
    switch (o->Kind) {
      case resolver::ObjImport: {
        if (o->Host) return stubAt(moduleStubPath(o->Target), "");
        if (o->Target.empty()) return std::nullopt;
        auto it = a.Symbols.Packages.find(o->Target);
        if (it == a.Symbols.Packages.end() || !it->second || it->second->Files.empty() ||
            it->second->Files.front()->Package == nullptr)
          return std::nullopt;
        return loc(s, it->second->Files.front()->Package->Sp);
      }
      case resolver::ObjType:
      case resolver::ObjGeneric: return stubAt(kBuiltinStub, "type:" + o->Name);
      case resolver::ObjBuiltin: return stubAt(kBuiltinStub, "func:" + o->Name);
      case resolver::ObjNode: return stubAt(kBuiltinStub, "type:NodeRef");
      default: return std::nullopt;
    }
  }
  if (hit.chain.empty()) return std::nullopt;
  ast::Node* parent = hit.chain.back();
  ast::Node* grand = hit.chain.size() >= 2 ? hit.chain[hit.chain.size() - 2] : nullptr;
  const checker::Call* gcall = nullptr;
  if (auto* call = ast::As<ast::CallExpr>(grand))
    if (auto it = a.Calls.find(call); it != a.Calls.end()) gcall = &it->second;
  if (auto* nt = ast::As<ast::NamedType>(parent); nt != nullptr && nt->Name == hit.id && gcall != nullptr &&
                                                 (gcall->Kind == checker::CallGetComponent ||
                                                  gcall->Kind == checker::CallHasComponent) && gcall->Component)
    return stubAt(kComponentStub, "component:" + gcall->Component->Name);
  auto* sel = ast::As<ast::SelectorExpr>(parent);
  if (sel == nullptr || sel->Sel != hit.id) return std::nullopt;
  const std::string name(hit.id->Name);
  if (gcall != nullptr && static_cast<ast::CallExpr*>(grand)->Fun == sel) {
    const checker::Call& c = *gcall;
    switch (c.Kind) {
      case checker::CallHost: return stubAt(moduleStubPath(c.Module), "func:" + c.Name);
      case checker::CallHostMethod:
        return stubAt(kBuiltinStub, "method:" + abi::String(types::ToABI(a.TypeOf(c.Recv)).Kind) + "." + c.Name);
      case checker::CallGetComponent:
      case checker::CallHasComponent:
        if (c.Component) return stubAt(kComponentStub, "component:" + c.Component->Name);
        break;
      case checker::CallComponentMethod:
        if (c.Component) return stubAt(kComponentStub, "method:" + c.Component->Name + "." + c.Name);
        break;
      default: break;
    }
  }
  if (auto it = a.Selections.find(sel); it != a.Selections.end()) {
    const checker::Selection& sn = it->second;
    if (sn.Kind == checker::SelField) {
      if (ast::Field* fd = fieldDecl(a, fieldKey{a.TypeOf(sel->X), sn.Field.Name}); fd != nullptr && fd->Name != nullptr)
        return loc(s, fd->Name->Sp);
    } else if (sn.Kind == checker::SelComponent) {
      const types::Type* ot = a.TypeOf(sel->X);
      std::string comp = ot->Component ? ot->Component->Name : std::string();
      return stubAt(kComponentStub, "field:" + comp + "." + name);
    } else if (sn.Kind == checker::SelHostConst && sn.Object != nullptr) {
      return stubAt(moduleStubPath(sn.Object->Target), "const:" + name);
    }
  }
  const types::Type* t = a.TypeOf(sel);
  if (t->Kind == types::Kind::Struct && t->Host) return stubAt(moduleStubPath(t->Pkg), "type:" + t->Local);
  return std::nullopt;
}

std::optional<Location> Service::Definition(source::FileID file, uint32_t off) const {
  return DefinitionIn(Latest(), file, off);
}

std::vector<Location> fieldRefs(SnapRef s, const fieldKey& k) {
  const checker::Analysis& a = *s.Analysis;
  std::vector<Location> out;
  if (ast::Field* fd = fieldDecl(a, k); fd != nullptr && fd->Name != nullptr) out.push_back(loc(s, fd->Name->Sp));
  for (const auto& [sel, sn] : a.Selections) {
    if (sn.Kind != checker::SelField || sn.Field.Name != k.name || sel->Sel == nullptr) continue;
    if (a.TypeOf(sel->X) == k.owner) out.push_back(loc(s, sel->Sel->Sp));
  }
  return out;
}

std::vector<Location> Service::ReferencesIn(const Snap& sp, source::FileID file, uint32_t off) const {
  std::vector<Location> out;
  if (!sp || !sp->Analysis) return out;
  SnapRef s = *sp;
  const checker::Analysis& a = *s.Analysis;
  const identHit hit = identAt(fileTree(s, file), off);
  if (hit.id == nullptr) return out;
  if (const resolver::Object* o = objectOf(a, hit.id)) {
    if (auto k = structField(a, *o)) {
      out = fieldRefs(s, *k);
    } else {
      for (const checker::Reference& r : a.References)
        if (r.Object == o && r.Ident != nullptr) out.push_back(loc(s, r.Ident->Sp));
    }
  } else if (auto* sel = ast::As<ast::SelectorExpr>(hit.chain.empty() ? nullptr : hit.chain.back());
             sel != nullptr && sel->Sel == hit.id) {
    if (auto k = selectedField(a, sel)) out = fieldRefs(s, *k);
  }
  sortLocations(out);
  return out;
}

std::vector<Location> Service::References(source::FileID file, uint32_t off) const {
  return ReferencesIn(Latest(), file, off);
}

std::optional<NativeSource> projectImpl(std::string_view recorded, std::string_view nativeDir) {
  namespace fs = std::filesystem;
  if (recorded.empty() || nativeDir.empty()) return std::nullopt;
  const size_t colon = recorded.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  auto line = strs::ParseInt(recorded.substr(colon + 1));
  if (!line || *line <= 0) return std::nullopt;
  const std::string path = strs::Clean(recorded.substr(0, colon));
  const std::string dir = strs::Clean(nativeDir);
  if (!langsvcdef::strictlyBeneath(path, dir)) return std::nullopt;
  // Only native module sources, and no symbolic link that leads out of the folder.
  const std::string ext = strs::Ext(path);
  if (std::find(NativeSourceExts.begin(), NativeSourceExts.end(), ext) == NativeSourceExts.end()) return std::nullopt;
  std::error_code ec1, ec2;
  const fs::path realDir = fs::weakly_canonical(fs::path(dir), ec1);
  const fs::path realPath = fs::weakly_canonical(fs::path(path), ec2);
  if (ec1 || ec2 || !langsvcdef::strictlyBeneath(strs::Clean(realPath.generic_string()), strs::Clean(realDir.generic_string())))
    return std::nullopt;
  return NativeSource{path, *line};
}

std::optional<NativeSource> Service::StubImplementation(std::string_view stub, std::string_view anchor) {
  auto st = Stub(stub);
  if (!st) return std::nullopt;
  const std::string dir = nativeRoot();
  auto it = st->Locs.find(std::string(anchor));
  return projectImpl(it == st->Locs.end() ? std::string_view() : std::string_view(it->second), dir);
}

std::optional<NativeSource> Service::Implementation(const Location& l) {
  if (!l.Native || l.Stub.empty()) return std::nullopt;
  return StubImplementation(l.Stub, l.Symbol);
}

}  // namespace vorn::script::langsvc
