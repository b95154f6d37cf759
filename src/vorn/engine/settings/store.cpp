#include "vorn/engine/settings/store.hpp"

#include <utility>

namespace vorn::engine::settings {

namespace errs = vorn::core::errs;
namespace schema = vorn::schema;
using errs::F;
using schema::Kind;

namespace {

errs::Error refuse(const std::string& path, std::string msg) {
  return errs::New("engine.module", std::move(msg), F("setting", path));
}

bool storable(Kind k) {
  switch (k) {
    case Kind::Bool: case Kind::Int64: case Kind::Float64: case Kind::Vec2:
    case Kind::Color: case Kind::String: case Kind::Enum: case Kind::List:
      return true;
    default:
      return false;
  }
}

const schema::Value& zeroValue() {
  static const schema::Value z{};
  return z;
}

}  // namespace

Store::owner& Store::ownerRecord(const std::string& name) {
  auto it = owners.find(name);
  if (it != owners.end()) return it->second;
  order.push_back(name);
  return owners.emplace(name, owner{}).first->second;
}

errs::Result<Key> Store::Register(settings::Desc d) {
  const std::string& id = d.ID;
  if (frozen) return std::unexpected(refuse(id, "setting " + id + " is registered after the settings were frozen"));
  if (d.Owner.empty() || !id.starts_with(d.Owner + ".") || !ValidPath(id))
    return std::unexpected(
        refuse(id, "setting " + id + " must be named " + d.Owner + ".<name> with letters, digits and dots"));
  if (!storable(d.Kind))
    return std::unexpected(refuse(id, "setting " + id + " has the unsupported kind " + std::string(schema::String(d.Kind))));
  if (byID.contains(id)) return std::unexpected(refuse(id, "setting " + id + " is registered twice"));

  for (auto& c : d.Choices) {
    // A choice that cannot take the setting's kind keeps its value; the store's checks
    // then never match it.
    if (auto n = Normalize(d.Kind, c.Value); n.Ok) c.Value = std::move(n.Value);
    if (c.Label.empty()) c.Label = c.Name;
  }
  if (d.Default.Kind == Kind::Invalid) d.Default = zeroOf(d);
  auto def = Normalize(d.Kind, d.Default);
  if (!def.Ok)
    return std::unexpected(
        refuse(id, "setting " + id + " has a default of kind " + std::string(schema::String(d.Default.Kind))));
  d.Default = std::move(def.Value);

  if (d.Preset) {
    if (preset != 0) return std::unexpected(refuse(id, "setting " + id + " is a second preset"));
    bool custom = false;
    for (const auto& c : d.Choices) custom = custom || c.Name == "Custom";
    if (d.Kind != Kind::Enum || !custom)
      return std::unexpected(refuse(id, "setting " + id + " is a preset and needs enum choices with Custom"));
  }

  ownerRecord(d.Owner);
  auto e = std::make_unique<entry>();
  e->eff = d.Default;
  e->d = std::move(d);
  list.push_back(std::move(e));
  auto k = settings::Key(list.size());
  byID.emplace(list.back()->d.ID, k);
  if (list.back()->d.Preset) preset = k;
  return k;
}

errs::Status Store::OwnerVersion(std::string name, int64_t version, MigrateFn migrate) {
  if (frozen) return std::unexpected(refuse(name, "setting " + name + " version is set after the settings were frozen"));
  if (version < 1) return std::unexpected(refuse(name, "setting " + name + " version must be positive"));
  owner& o = ownerRecord(name);
  o.version = version;
  o.migrate = std::move(migrate);
  return {};
}

Key Store::Key(std::string_view path) const {
  auto it = byID.find(path);
  return it == byID.end() ? 0 : it->second;
}

const Desc* Store::Desc(settings::Key k) const {
  if (k == 0 || k > list.size()) return nullptr;
  return &list[k - 1]->d;
}

const schema::Value& Store::Value(settings::Key k) const {
  if (k == 0 || k > list.size()) return zeroValue();
  return list[k - 1]->eff;
}

int64_t Store::VersionOf(std::string_view name) const {
  auto it = owners.find(name);
  return it == owners.end() ? 0 : it->second.version;
}

const MigrateFn* Store::MigrationOf(std::string_view name) const {
  auto it = owners.find(name);
  return it == owners.end() || !it->second.migrate ? nullptr : &it->second.migrate;
}

}  // namespace vorn::engine::settings
