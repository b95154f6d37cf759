/*
 * Converts the engine.Script component between its document form and its attachments, one per
 * script block. Loading matches each written field to the registered script type and converts it;
 * leftovers are kept as raw copies, so scripts whose type is not registered can still be written
 * back. Values that hold node references are also queued on the loader's deferred list. Writing
 * emits the typed properties first, then the raw fields whose names the type does not have.
 */
#include <string>
#include <vector>

#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/internal.hpp"
#include "vorn/scene/sceneio/value.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"

namespace vorn::scene::sceneio {

namespace errs = core::errs;
namespace ids = core::ids;
using schema::Kind;

namespace scripts_detail {

bool isNumber(const vntext::Value& v) { return v.Kind() == vntext::KindInt || v.Kind() == vntext::KindFloat; }
bool isList(const vntext::Value& v, size_t n) { return v.Kind() == vntext::KindList && v.List().size() == n; }

// Whether a script property of kind k takes a written value of v's kind (and shape).
bool takes(Kind k, const vntext::Value& v) {
  switch (k) {
    case Kind::Bool: return v.Kind() == vntext::KindBool;
    // Only the shape is tested: 1.5 passes for an Int32 here, and convert decides whether the
    // number fits.
    case Kind::Int32: case Kind::Int64: case Kind::Float32: case Kind::Float64: return isNumber(v);
    case Kind::Vec2: return isList(v, 2);
    case Kind::Vec3: return isList(v, 3);
    case Kind::Vec4: case Kind::Quat: case Kind::Rect: return isList(v, 4);
    case Kind::Color: return v.Kind() == vntext::KindColor;
    case Kind::String: return v.Kind() == vntext::KindString;
    case Kind::Enum: return isNumber(v) || v.Kind() == vntext::KindIdent;
    case Kind::AssetRef: return v.Kind() == vntext::KindAssetRef || v.Kind() == vntext::KindString;
    case Kind::NodeRef: return v.Kind() == vntext::KindNodeRef || v.Kind() == vntext::KindString;
    default: return false;  // lists, structures and curves have no script property form
  }
}

}  // namespace scripts_detail

errs::Result<schema::Value> scriptValue(const schema::FieldDescriptor& f, const vntext::Value& v) {
  auto misfit = [&] {
    return std::unexpected(errs::New("sceneio.parse", "value does not fit script property " + f.Name));
  };
  if (!scripts_detail::takes(f.Kind, v)) return misfit();
  // An enum written as a name is looked up here; one written as a number goes on to convert.
  if (f.Kind == Kind::Enum && v.Kind() == vntext::KindIdent) {
    auto n = f.EnumValueOf(v.Ident());
    if (!n)
      return std::unexpected(
          errs::New("sceneio.parse", "unknown enum value " + std::string(v.Ident()) + " for " + f.Name));
    return schema::Value{.Kind = Kind::Enum, .I = *n};
  }
  // The shape is right: the field conversion reads it, refusing numbers the property's
  // kind cannot hold.
  Report scratch;
  // Whatever convert reports into scratch is dropped on return; only its error reaches the caller.
  auto out = convert(readCtx{nullptr, nullptr, &scratch}, f, v);
  if (!out && errs::Has(out.error(), "schema.bad_value")) return misfit();
  return out;
}

errs::Status loadScripts(loader& l, NodeHandle h, const vntext::Node& obj) {
  auto* sc = Add<scriptcomp::ScriptComponent>(*l.scene, h);
  if (!sc) return {};
  for (const vntext::Node& child : obj.Blocks) {
    if (child.Head != "script") {
      l.report->warn(l.path, child.Pos, "unknown block " + child.Head + " in engine.Script");
      continue;
    }
    // A block without an enabled attribute stays enabled.
    scriptcomp::Attachment att{child.Label, true, {}, std::nullopt};
    if (const vntext::Value* en = child.Attr("enabled")) att.Enabled = en->Bool();
    auto keep = [&](const vntext::Field& fld) {
      if (!att.Unknown) att.Unknown.emplace();
      att.Unknown->push_back({fld.Name, fld.Value.Clone(), fld.Pos});
    };
    // Held back until the duplicate check below, so a dropped copy leaves no deferred reference
    // behind.
    std::vector<deferredRef> refs;
    const schema::TypeDescriptor* t = l.reg->ByName(child.Label);
    if (t && t->Kind == schema::TypeKind::Script) {
      // The full name replaces the written label, so two labels that find the same type count as
      // duplicates.
      att.TypeName = t->FullName;
      for (const vntext::Field& fld : child.Fields) {
        const schema::FieldDescriptor* f = t->Field(fld.Name);
        if (!f) {
          keep(fld);
          l.report->warn(l.path, fld.Pos, "unknown property " + t->FullName + "." + fld.Name + " kept as is");
          continue;
        }
        auto v = scriptValue(*f, fld.Value);
        if (!v) {
          // A strict failure stops midway: attachments from earlier blocks stay on the component,
          // this one is not added.
          if (l.opts.Strict) return std::unexpected(v.error());
          keep(fld);
          l.report->warn(l.path, fld.Pos, v.error().Text());
          continue;
        }
        // The deferred entry takes its own copy of the value, so this must come before the move
        // into Props.
        if (hasNodes(*v)) refs.push_back({h, t->ID, f->ID, {}, *v, {}, f->Name});
        att.Props.Set(f->Name, std::move(*v));
      }
    } else {
      // With no script type to convert by, every field is kept raw and the block is reported once.
      for (const vntext::Field& fld : child.Fields) keep(fld);
      l.report->unknown("script " + child.Label, child.Pos);
    }
    // The first attachment of a type wins; a second block's properties, raw fields and references
    // all go.
    if (sc->Index(att.TypeName) >= 0) {
      l.report->warn(l.path, child.Pos, "script " + att.TypeName + " is attached twice, the second copy is dropped");
      continue;
    }
    if (!sc->Attachments) sc->Attachments.emplace();
    for (deferredRef& d : refs) {
      // The name is read from att, so this loop has to run before att is moved into the list.
      d.script = att.TypeName;
      d.name = att.TypeName;
      l.deferred.push_back(std::move(d));
    }
    sc->Attachments->push_back(std::move(att));
  }
  return {};
}

vntext::Node scripts(const writer& w, const scriptcomp::ScriptComponent& sc) {
  vntext::Node obj;
  obj.Head = "component";
  obj.Label = "engine.Script";
  obj.Attrs.push_back({"version", vntext::Int(1), {}});
  if (!sc.Attachments) return obj;
  for (const scriptcomp::Attachment& a : *sc.Attachments) {
    vntext::Node s;
    s.Head = "script";
    s.Label = a.TypeName;
    s.Attrs.push_back({"enabled", vntext::Bool(a.Enabled), {}});
    const schema::TypeDescriptor* t = w.reg ? w.reg->ByName(a.TypeName) : nullptr;
    const bool typed = t && t->Kind == schema::TypeKind::Script;
    if (typed) {
      s.Label = t->FullName;
      schema::Value v;
      // Every field of the type is written in descriptor order, including those the loaded
      // document never set.
      for (const schema::FieldDescriptor& f : t->Fields) {
        f.Get(&a.Props, v);
        s.Fields.push_back({f.Name, value(w, f, v), {}});
      }
    }
    if (a.Unknown) {
      for (const vntext::Field& kept : *a.Unknown) {
        // A field whose value did not fit at loading was kept raw, yet its name is already written
        // from Props; skipping it avoids the same name twice.
        if (typed && t->Field(kept.Name)) continue;  // the typed value wins
        s.Fields.push_back({kept.Name, kept.Value.Clone(), kept.Pos});
      }
    }
    obj.Blocks.push_back(std::move(s));
  }
  return obj;
}

}  // namespace vorn::scene::sceneio
