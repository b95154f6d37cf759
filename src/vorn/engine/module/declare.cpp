// The erased steps of the section, structure, enumeration and data-type declarations.
#include "vorn/engine/module/declare.hpp"

#include <utility>

namespace vorn::engine::module {

namespace errs = vorn::core::errs;
namespace vntext = vorn::format::vntext;
using errs::F;

namespace detail {

std::shared_ptr<Section> sectionOf(Registry& r, std::string id, std::vector<std::string> former, std::string title,
                                   int64_t order, int64_t version, const schema::NativeType& t, bool needsCodec) {
  // Tested before the id, so an empty id declared from a finaliser is reported as outside a
  // module. Without a current module the section would have no owner.
  if (!r.cur()) {
    r.fail("project section " + id + " is registered outside a module");
    return nullptr;
  }
  if (id.empty()) {
    r.fail("project section needs an id");
    return nullptr;
  }
  auto s = std::make_shared<Section>();
  s->Former = std::move(former);
  // An empty title copies id, so id may be moved into s->ID only after this line.
  s->Title = title.empty() ? id : std::move(title);
  s->Order = order;
  s->Version = version < 1 ? 1 : version;
  s->Owner = r.Owner();
  s->Type = r.Schema().ByNativeType(t);
  s->ID = std::move(id);
  // ProjectSection fills a codec left out with one that dereferences Type, so a null or unsuitable
  // type must be refused here. With both codecs given, a null Type is accepted.
  if (needsCodec) {
    if (!s->Type) {
      r.fail("project section " + s->ID + " needs Decode and Encode or a type registered with module.Struct");
      return nullptr;
    }
    if (auto fits = codecFits(*s->Type); !fits) {
      r.fail("project section " + s->ID + " cannot use the schema codec", fits.error());
      return nullptr;
    }
  }
  return s;
}

vntext::Node sectionBlock(const std::string& id, int64_t version) {
  vntext::Node n;
  n.Head = id;
  if (version > 1) n.Attrs.push_back(vntext::Field{"version", vntext::Int(version), {}});
  return n;
}

errs::Error wrongType(const std::string& id) {
  return errs::New("project.bad_file", id + ": value has the wrong type", F("section", id));
}

void addSection(Registry& r, std::shared_ptr<Section> s) { r.declared()->sections.push_back(std::move(s)); }

// A false failure means the registration succeeded. Otherwise the error that fail records is also
// the one returned, with the schema's error as its cause.
errs::Status declaredStruct(Registry& r, errs::Error failure, const schema::NativeType& t) {
  if (!failure) return {};
  return std::unexpected(r.fail("struct " + schema::defaultName(t) + " registration failed", std::move(failure)));
}

errs::Status declaredEnum(Registry& r, errs::Error failure, const std::string& name) {
  if (!failure) return {};
  return std::unexpected(r.fail("enum " + name + " registration failed", std::move(failure)));
}

}  // namespace detail

void dataCore::declared(const errs::Result<schema::TypeDescriptor*>& reg, const schema::NativeType& t) {
  if (!reg) {
    fail("data type " + schema::defaultName(t) + " registration failed", reg.error());
    return;
  }
  schema::TypeDescriptor* d = *reg;
  // Data assets are read outside any scene, where a node reference means nothing. The
  // type stays registered.
  for (const auto& f : d->Fields) {
    // Elem catches lists: a vector of NodeRef has NodeRef as its element kind, not as its own
    // Kind.
    if (f.Kind == schema::Kind::NodeRef || f.Elem == schema::Kind::NodeRef) {
      fail("data type " + d->FullName + " field " + f.Name + " is a node reference; data assets live outside scenes");
      return;
    }
  }
  // Only an accepted type gets here. The early returns skip own, so the builder's Descriptor stays
  // null and later builder calls leave the type unchanged.
  own(d);
  r->declared()->datas.push_back(d);
}

// The check is stored under the type's ID; the test on d passes over a declaration that may not be
// edited.
void dataCore::Validate(dataValidate v) {
  auto* d = edit();
  if (d && v.fn) r->declared()->hooks.SetDataCheck(d->ID, std::move(v));
}

}  // namespace vorn::engine::module
