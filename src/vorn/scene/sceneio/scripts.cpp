#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/internal.hpp"
#include "vorn/scene/sceneio/value.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"
#include "vorn/schema/access.hpp"

namespace vorn::scene::sceneio {

namespace errs = core::errs;
namespace ids = core::ids;
using schema::Kind;

namespace scripts_detail {

bool isNumber(const vntext::Value& v) { return v.Kind() == vntext::KindInt || v.Kind() == vntext::KindFloat; }

// The members of a list of exactly n numbers (other element kinds count as 0), or false.
bool members(const vntext::Value& v, size_t n, float* out) { return vecOf(v, n, out) > 0; }

}  // namespace scripts_detail

errs::Result<schema::Value> scriptValue(const schema::FieldDescriptor& f, const vntext::Value& v) {
  using namespace scripts_detail;
  auto misfit = [&] {
    return std::unexpected(errs::New("sceneio.parse", "value does not fit script property " + f.Name));
  };
  schema::Value out{.Kind = f.Kind};
  float xs[4] = {0, 0, 0, 0};
  switch (f.Kind) {
    case Kind::Bool:
      if (v.Kind() != vntext::KindBool) return misfit();
      out.I = v.Bool() ? 1 : 0;
      return out;
    case Kind::Int32:
    case Kind::Int64:
    case Kind::Float32:
    case Kind::Float64: {
      if (!isNumber(v)) return misfit();
      // A number the property cannot hold is refused, never cut to its low bits.
      schema::Value n = v.Kind() == vntext::KindFloat ? schema::Value{.Kind = Kind::Float64, .F = v.Float()}
                                                      : schema::Value{.Kind = Kind::Int64, .I = v.Int()};
      if (f.Kind == Kind::Int32) {
        int32_t x;
        if (!schema::detail::FitInt(n, x)) return misfit();
        out.I = x;
      } else if (f.Kind == Kind::Int64) {
        int64_t x;
        if (!schema::detail::FitInt(n, x)) return misfit();
        out.I = x;
      } else if (f.Kind == Kind::Float32) {
        const double d = v.AsFloat();
        if (std::fabs(d) > double(FLT_MAX)) return misfit();
        out.F = double(float(d));
      } else {
        out.F = v.AsFloat();
      }
      return out;
    }
    case Kind::Vec2:
      if (!members(v, 2, xs)) return misfit();
      out.V = {xs[0], xs[1]};
      return out;
    case Kind::Vec3:
      if (!members(v, 3, xs)) return misfit();
      out.V3 = {xs[0], xs[1], xs[2]};
      return out;
    case Kind::Vec4:
      if (!members(v, 4, xs)) return misfit();
      out.V4 = {xs[0], xs[1], xs[2], xs[3]};
      return out;
    case Kind::Quat:
      if (!members(v, 4, xs)) return misfit();
      out.Q = {xs[0], xs[1], xs[2], xs[3]};
      return out;
    case Kind::Rect:
      if (!members(v, 4, xs)) return misfit();
      out.R = {xs[0], xs[1], xs[2], xs[3]};
      return out;
    case Kind::Color:
      if (v.Kind() != vntext::KindColor) return misfit();
      out.C = unpackColor(v.Color());
      return out;
    case Kind::String:
      if (v.Kind() != vntext::KindString) return misfit();
      out.S = v.Str();
      return out;
    case Kind::Enum:
      if (v.Kind() == vntext::KindIdent) {
        auto n = f.EnumValueOf(v.Ident());
        if (!n)
          return std::unexpected(
              errs::New("sceneio.parse", "unknown enum value " + std::string(v.Ident()) + " for " + f.Name));
        out.I = *n;
        return out;
      }
      if (!isNumber(v)) return misfit();
      {
        schema::Value n = v.Kind() == vntext::KindFloat ? schema::Value{.Kind = Kind::Float64, .F = v.Float()}
                                                        : schema::Value{.Kind = Kind::Int64, .I = v.Int()};
        int64_t x;
        if (!schema::detail::FitInt(n, x)) return misfit();
        out.I = x;
      }
      return out;
    case Kind::AssetRef:
      if (v.Kind() != vntext::KindAssetRef && v.Kind() != vntext::KindString) return misfit();
      if (!v.Str().empty()) {
        auto id = ids::ParseAssetID(v.Str());
        if (!id) return std::unexpected(id.error());
        out.Asset = *id;
      }
      return out;
    case Kind::NodeRef:
      if (v.Kind() != vntext::KindNodeRef && v.Kind() != vntext::KindString) return misfit();
      if (!v.Str().empty()) {
        auto id = ids::ParseNodeID(v.Str());
        if (!id) return std::unexpected(id.error());
        out.Node = *id;
      }
      return out;
    default:
      return misfit();
  }
}

errs::Status loadScripts(loader& l, NodeHandle h, const vntext::Node& obj) {
  auto* sc = Add<scriptcomp::ScriptComponent>(*l.scene, h);
  if (!sc) return {};
  for (const vntext::Node& child : obj.Blocks) {
    if (child.Head != "script") {
      l.report->warn(l.path, child.Pos, "unknown block " + child.Head + " in engine.Script");
      continue;
    }
    scriptcomp::Attachment att{child.Label, true, {}, std::nullopt};
    if (const vntext::Value* en = child.Attr("enabled")) att.Enabled = en->Bool();
    auto keep = [&](const vntext::Field& fld) {
      if (!att.Unknown) att.Unknown.emplace();
      att.Unknown->push_back({fld.Name, fld.Value.Clone(), fld.Pos});
    };
    std::vector<deferredRef> refs;
    const schema::TypeDescriptor* t = l.reg->ByName(child.Label);
    if (t && t->Kind == schema::TypeKind::Script) {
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
          if (l.opts.Strict) return std::unexpected(v.error());
          keep(fld);
          l.report->warn(l.path, fld.Pos, v.error().Text());
          continue;
        }
        if (hasNodes(*v)) refs.push_back({h, t->ID, f->ID, {}, *v, {}, f->Name});
        att.Props.Set(f->Name, std::move(*v));
      }
    } else {
      for (const vntext::Field& fld : child.Fields) keep(fld);
      l.report->Unknown.push_back("script " + child.Label);
    }
    if (sc->Index(att.TypeName) >= 0) {
      l.report->warn(l.path, child.Pos, "script " + att.TypeName + " is attached twice, the second copy is dropped");
      continue;
    }
    if (!sc->Attachments) sc->Attachments.emplace();
    for (deferredRef& d : refs) {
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
      for (const schema::FieldDescriptor& f : t->Fields) {
        f.Get(&a.Props, v);
        s.Fields.push_back({f.Name, value(w, f, v), {}});
      }
    }
    if (a.Unknown) {
      for (const vntext::Field& kept : *a.Unknown) {
        if (typed && t->Field(kept.Name)) continue;  // the typed value wins
        s.Fields.push_back({kept.Name, kept.Value.Clone(), kept.Pos});
      }
    }
    obj.Blocks.push_back(std::move(s));
  }
  return obj;
}

}  // namespace vorn::scene::sceneio
