// Library stubs: the engine modules, the built-in types and the components rendered as
// read-only script documents from the host table and the documentation manifest, with a
// table from anchors to lines and, where the manifest recorded it, the native place each
// binding was registered at. Built lazily per path, cached until the bindings or the
// documentation change.
#include <algorithm>

#include "vorn/core/strs/strs.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/script/langsvc/internal.hpp"

namespace vorn::script::langsvc {

namespace manifest = vorn::script::bind::manifest;
namespace strs = vorn::core::strs;

namespace langsvcstub {

// Builds the text of a stub and notes at which line each anchor's declaration begins. This works
// only while line matches the text, so lines have to go in through write and not into b directly.
struct stubWriter {
  std::string b;
  int line = 0;  // lines written so far: the 0-based number of the next line
  // Keys are anchors such as "type:Vec2" or "method:NodeRef.Get"; values are 0-based lines of b.
  std::map<std::string, int> lines;
  std::map<std::string, std::string> locs;

  // The text may span lines. A struct with two fields holds three newlines and moves line on by 4,
  // the last step being for the newline added here.
  void write(std::string_view text) {
    b += text;
    b += '\n';
    line += int(std::count(text.begin(), text.end(), '\n')) + 1;
  }
  // Empty text writes nothing, so an undocumented symbol gets no bare comment line. An empty line
  // inside the text still becomes "//", which keeps paragraphs apart.
  void comment(std::string_view indent, std::string_view text) {
    if (text.empty()) return;
    for (const std::string& piece : strs::Split(text, "\n"))
      write(piece.empty() ? std::string(indent) + "//" : std::string(indent) + "// " + piece);
  }
  // Writes documentation, example, declaration and a blank line, in that order. A repeated anchor
  // overwrites the earlier entry.
  void symbol(const std::string& anchor, std::string_view decl, std::string_view doc, std::string_view example,
              std::string_view loc) {
    comment("", doc);
    if (!example.empty()) {
      if (!doc.empty()) write("//");
      write("// Example:");
      for (const std::string& l : strs::Split(example, "\n")) write("//   " + l);
    }
    // Taken after the comments and before the declaration, so that the anchor leads to the
    // declaration and not to the text above it.
    lines[anchor] = line;
    // An anchor without an entry means that the native place is not known.
    if (!loc.empty()) locs[anchor] = std::string(loc);
    write(decl);
    write("");
  }
  // Moves the text and the maps out, so the writer is spent afterwards; callers have to write
  // std::move(w).finish(). The path stays empty until StubFor sets it.
  Stub finish() && { return Stub{{}, std::move(b), std::move(lines), std::move(locs)}; }
};

stubWriter newStubWriter(std::string_view title, std::string_view pkg) {
  stubWriter w;
  w.write("// " + i18n::Tr("editor.scripteditor.stub.header",
                           "Library stub for {title}, generated from the engine bindings. Read-only.",
                           {i18n::Str("title", title)}));
  w.write("// " + std::string(i18n::Lookup("editor.scripteditor.stub.native_hint",
                                           "Ctrl+Click a declaration to open its native C++ source when it is known.")));
  w.lines[""] = w.line;
  w.write("package " + std::string(pkg));
  w.write("");
  return w;
}

const std::vector<std::string>& noNames() {
  static const std::vector<std::string> none;
  return none;
}

}  // namespace langsvcstub

using langsvcstub::stubWriter;

std::string structDecl(const abi::StructDef& d) {
  std::string out = "type " + d.Name + " struct {";
  for (const auto& f : d.Fields) out += "\n\t" + f.Name + " " + abiType(f.Type);
  return out + "\n}";
}

// The lists of the binding table are not split by module, hence the filter in each loop. Symbols
// come out grouped as structs, functions, enums and constants; only functions pass on a native
// place.
Stub moduleStub(SnapRef s, std::string_view module) {
  const manifest::Manifest* m = s.Docs.get();
  stubWriter w = langsvcstub::newStubWriter(module, afterLast(module, '/'));
  for (const auto& st : s.Bindings->StructList()) {
    if (st->Module != module) continue;
    auto doc = manifest::StructDoc(m, module, st->Name);
    w.symbol("type:" + st->Name, structDecl(*st), doc ? doc->Doc : "", "", "");
  }
  for (const auto& f : s.Bindings->FuncList()) {
    if (f.Module != module) continue;
    auto doc = manifest::FuncDoc(m, module, f.Name);
    w.symbol("func:" + f.Name, hostSig("func " + f.Name, f.Sig, doc ? doc->Params : langsvcstub::noNames()),
             doc ? doc->Doc : "", doc ? doc->Example : "", doc ? doc->Loc : "");
  }
  for (const auto& e : s.Bindings->EnumList()) {
    if (e->Module != module) continue;
    std::string decl = "enum " + e->Name + " {";
    for (const auto& mem : e->Members) decl += "\n\t" + mem.Name;
    decl += "\n}";
    std::string doc;
    // The manifest may be absent, and this loop reads it directly.
    if (m != nullptr)
      for (const auto& me : m->Enums)
        if (me.Module == module && me.Name == e->Name) {
          doc = me.Doc;
          break;
        }
    w.symbol("enum:" + e->Name, decl, doc, "", "");
  }
  for (const auto& k : s.Bindings->ConstList()) {
    if (k.Module != module) continue;
    auto doc = manifest::ConstDoc(m, module, k.Name);
    w.symbol("const:" + k.Name, "const " + k.Name + " " + abiType(k.Val.Type) + " = " + constValue(k.Val),
             doc ? doc->Doc : "", "", "");
  }
  return std::move(w).finish();
}

// The type names, len, append and the generic NodeRef methods are fixed here; events and the other
// methods are read from the bindings.
Stub builtinStub(SnapRef s) {
  const manifest::Manifest* m = s.Docs.get();
  stubWriter w = langsvcstub::newStubWriter(i18n::Lookup("editor.scripteditor.stub.builtin_title", "the builtin types"),
                                            "builtin");
  for (std::string_view name : {"bool", "int", "float", "string", "Vec2", "Vec3", "Color", "Quat", "Rect", "Transform2D",
                                "Transform3D", "NodeRef", "AssetRef", "ComponentRef", "Coroutine", "Connection",
                                "ScriptRef"}) {
    std::string_view line = builtinTypeDoc(name);
    w.symbol("type:" + std::string(name), line.empty() ? "type " + std::string(name) : std::string(line), docKey(s, name),
             "", "");
  }
  w.symbol("func:len", "func len(v string | []T) int", docKey(s, "len"), "", "");
  w.symbol("func:append", "func append(s []T, v T) []T", docKey(s, "append"), "", "");
  w.symbol("method:NodeRef.Get", "func (NodeRef) Get<Component>() ComponentRef<Component>",
           i18n::Lookup("editor.scripteditor.stub.get", "Get returns the component of the given type on the node, or nil."),
           "sr := node.Get<SpriteRenderer>()", "");
  w.symbol("method:NodeRef.Has", "func (NodeRef) Has<Component>() bool",
           i18n::Lookup("editor.scripteditor.stub.has", "Has reports whether the node has a component of the given type."),
           "if node.Has<Camera2D>() {", "");
  for (const auto& ev : s.Bindings->EventList()) {
    auto doc = manifest::EventDoc(m, ev.Name);
    std::string text(i18n::Lookup(
        "editor.scripteditor.stub.event",
        "Engine event. Declare a script method with exactly this signature to receive it; only the engine calls it."));
    // The event's own documentation goes first and the general note follows on the next line.
    if (doc && !doc->Doc.empty()) text = doc->Doc + "\n" + text;
    w.symbol("event:" + ev.Name, hostSig("func " + ev.Name, ev.Sig(), doc ? doc->Names : langsvcstub::noNames()), text, "",
             "");
  }
  for (const auto& mt : s.Bindings->MethodList()) {
    const std::string kind = abi::String(mt.Recv);
    auto doc = manifest::MethodDoc(m, mt.Recv, mt.Name);
    w.symbol("method:" + kind + "." + mt.Name,
             hostSig("func (" + kind + ") " + mt.Name, mt.Sig, doc ? doc->Params : langsvcstub::noNames()),
             doc ? doc->Doc : "", doc ? doc->Example : "", doc ? doc->Loc : "");
  }
  return std::move(w).finish();
}

// Writes its lines one by one and does not call symbol, because fields and methods need their own
// anchors and indented comments inside the braces. Each anchor is therefore set by hand just
// before its line is written.
Stub componentStub(SnapRef s) {
  const manifest::Manifest* m = s.Docs.get();
  stubWriter w = langsvcstub::newStubWriter(
      i18n::Lookup("editor.scripteditor.stub.components_title", "the engine and native components"), "components");
  const auto methods = s.Bindings->ComponentMethodList();
  for (const auto& comp : s.Bindings->AllComponents()) {
    const manifest::Component* mc = manifest::FindComponent(m, comp->Name);
    if (mc != nullptr) w.comment("", mc->Doc);
    w.lines["component:" + comp->Name] = w.line;
    w.write("component " + comp->Name + " {");
    for (const auto& f : comp->Fields) {
      if (mc != nullptr)
        if (auto mf = mc->Field(f.Name)) w.comment("\t", mf->Doc);
      // Component names can hold a dot themselves, as in "field:engine.SpriteRenderer.Frame", so
      // the field is what follows the last dot.
      w.lines["field:" + comp->Name + "." + f.Name] = w.line;
      w.write("\t" + f.Name + " " + abiType(f.Type) + (f.ReadOnly ? " readonly" : ""));
    }
    for (const auto& mt : methods) {
      if (mt.Comp != comp->Name) continue;
      auto doc = manifest::CompMethodDoc(m, comp->Name, mt.Name);
      if (doc) w.comment("\t", doc->Doc);
      const std::string anchor = "method:" + comp->Name + "." + mt.Name;
      w.lines[anchor] = w.line;
      if (doc && !doc->Loc.empty()) w.locs[anchor] = doc->Loc;
      w.write("\t" + hostSig("func " + mt.Name, mt.Sig, doc ? doc->Params : langsvcstub::noNames()));
    }
    w.write("}");
    w.write("");
  }
  return std::move(w).finish();
}

// Builds without a cache. The scheme and the .vns ending are optional: "stub:vorn/input.vns" and
// "vorn/input" both give the name vorn/input. The two fixed names are tried before the modules,
// and a name that matches none gives null.
std::shared_ptr<const Stub> StubFor(const Snap& sp, std::string_view path) {
  if (!sp || !sp->Bindings) return nullptr;
  std::string_view name = path;
  if (name.size() > 4 && name.starts_with(StubScheme)) name.remove_prefix(StubScheme.size());
  if (name.size() > 3 && name.ends_with(".vns")) name.remove_suffix(4);
  std::optional<Stub> st;
  if (name == "vorn/builtin") {
    st = builtinStub(*sp);
  } else if (name == "engine/components") {
    st = componentStub(*sp);
  } else if (sp->Bindings->Module(name)) {
    st = moduleStub(*sp, name);
  }
  if (!st) return nullptr;
  st->Path = std::string(path);
  return std::make_shared<const Stub>(std::move(*st));
}

std::shared_ptr<const Stub> Service::Stub(std::string_view path) {
  Snap s = Latest();
  if (!s) return nullptr;
  std::lock_guard lk(smu_);
  // Stubs are valid for one pair of bindings and documentation, so a change of either empties the
  // cache. Stubs already handed out live on through their shared pointers.
  if (stubTab_ != s->Bindings || stubDocs_ != s->Docs) {
    stubs_.clear();
    stubTab_ = s->Bindings;
    stubDocs_ = s->Docs;
  }
  if (auto it = stubs_.find(std::string(path)); it != stubs_.end()) return it->second;
  auto built = StubFor(s, path);
  // Failures are not stored, so an unknown path is looked up again on each call. The lock is held
  // while building, so a second caller waits and finds the finished stub.
  if (built) stubs_.emplace(std::string(path), built);
  return built;
}

}  // namespace vorn::script::langsvc
