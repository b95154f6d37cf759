/*
 * Reads the "physics" project block into a Project record, writes it back, checks it, and derives
 * the world configuration and the layer collision matrix from it. Decode checks only the shape of
 * the block; ranges, names and rules are left to Validate, which should pass before Config or
 * Matrix is relied on. In the tuning fields 0 means "not set", so Encode leaves it out and Config
 * keeps the world's default. Layer numbers are positions in LayerNames, so empty entries are kept
 * as places throughout.
 */
#include "vorn/modules/physics/settings/settings.hpp"

#include <cfloat>
#include <cmath>

#include "vorn/format/vntext/model.hpp"

namespace vorn::modules::physics::settings {

namespace vntext = vorn::format::vntext;

namespace {

// The order must match the pointer array in physicsCountField: a key and its field are paired by
// index only. Encode also writes the counts in this order.
constexpr std::string_view kPhysicsCountKeys[3] = {"substeps", "velocityIterations", "relaxIterations"};
// Paired by index with the pointer array in physicsFloatField, so a new setting has to be added at
// the same place in both, and the loop bounds of 8 raised.
constexpr std::string_view kPhysicsFloatKeys[8] = {"contactHertz", "contactDampingRatio", "contactPushVelocity",
                                                   "restitutionThreshold", "linearSlop", "sleepLinear",
                                                   "sleepAngular", "sleepTime"};

// The count and float settings in the order of their keys (const or not, as p is).
template <class P>
auto* physicsCountField(P& p, size_t i) {
  // The decltype gives pointers to const when p is const, which lets Decode write through the same
  // helper that Encode and Validate read with. The index is not checked and must be below 3.
  decltype(&p.Substeps) f[3] = {&p.Substeps, &p.VelocityIterations, &p.RelaxIterations};
  return f[i];
}
template <class P>
auto* physicsFloatField(P& p, size_t i) {
  decltype(&p.ContactHertz) f[8] = {&p.ContactHertz, &p.ContactDampingRatio, &p.ContactPushVelocity, &p.RestitutionThreshold,
                 &p.LinearSlop,   &p.SleepLinear,         &p.SleepAngular,         &p.SleepTime};
  return f[i];
}

errs::Error physicsBad(std::string text) { return errs::New("project.bad_file", "physics: " + std::move(text)); }
template <class V>
errs::Error physicsBad(std::string text, std::string key, V&& v) {
  // The extra field attached to the error names the offending key, layer or index separately from
  // the text.
  return errs::New("project.bad_file", "physics: " + std::move(text), errs::F(std::move(key), std::forward<V>(v)));
}

// A number of the file as a 32-bit float: an integer converted, a float taken, anything
// else 0. Finite doubles beyond the float range become infinities (refused later).
float physicsNumber(const vntext::Value& v) {
  double d = 0;
  if (v.Kind() == vntext::KindInt) d = double(v.Int());
  else if (v.Kind() == vntext::KindFloat) d = v.Float();
  // Converting a double outside the float range is undefined in C++, so it is replaced here first.
  // For example 1e300 becomes infinity, which Validate then refuses as not finite.
  if (std::isfinite(d) && std::fabs(d) > double(FLT_MAX)) return d > 0 ? INFINITY : -INFINITY;
  return float(d);
}

// A count of the file: an integer taken, a float truncated toward zero (saturating, NaN
// giving 0), anything else 0.
int64_t physicsCount(const vntext::Value& v) {
  if (v.Kind() == vntext::KindInt) return v.Int();
  if (v.Kind() != vntext::KindFloat) return 0;
  const double d = v.Float();
  if (std::isnan(d)) return 0;
  // The bounds lie just inside the int64_t range (about 9.223e18), because casting a double
  // outside it is undefined. So 2.9 gives 2, and 1e30 gives INT64_MAX.
  if (d >= 9.2e18) return INT64_MAX;
  if (d <= -9.2e18) return INT64_MIN;
  return int64_t(d);
}

// Accepts a layer name quoted or bare. Any other kind of value gives the empty name, which in a
// layer list is an unnamed place.
std::string physicsNameOf(const vntext::Value& v) {
  if (v.Kind() == vntext::KindString) return std::string(v.Str());
  if (v.Kind() == vntext::KindIdent) return std::string(v.Ident());
  return {};
}

// Names that are not plain identifiers are quoted. This matters most for the empty name, which has
// no bare form and must survive to keep the later layers at their numbers.
vntext::Value physicsLayerValue(std::string_view name) {
  return ValidLayerName(name) ? vntext::Ident(name) : vntext::String(name);
}

std::vector<std::string> physicsNames(const vntext::Value& v) {
  std::vector<std::string> out;
  // Nothing is skipped, even an empty name, because the position in the list is the layer number.
  for (const vntext::Value& it : v.List()) out.push_back(physicsNameOf(it));
  return out;
}

bool physicsFiniteNonNegative(float f) { return std::isfinite(f) && f >= 0; }

}  // namespace

bool ValidLayerName(std::string_view name) {
  // The words "true" and "false" would pass the letter test below, so they are excluded here. The
  // empty check also protects name[0].
  if (name.empty() || name == "true" || name == "false") return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(name[0])) return false;
  for (char c : name.substr(1))
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

// The braces matter: the scalar members have no initializers, so a plain "Project p;" would leave
// them indeterminate, while this zeroes them.
Project Default() { return Project{}; }

// Goes through the fields, then the child blocks. A repeated field replaces the earlier value,
// whereas collide rules accumulate over several blocks.
errs::Status Decode(const vntext::Node& block, Project* p) {
  for (const vntext::Field& f : block.Fields) {
    if (f.Name == "layers") {
      if (f.Value.Kind() != vntext::KindList) return std::unexpected(physicsBad("layers must be a list of names"));
      p->LayerNames = physicsNames(f.Value);
      continue;
    }
    if (f.Name == "gravity") {
      // Only the list and its length are checked. An element that is not a number is read as 0.
      if (f.Value.Kind() != vntext::KindList || f.Value.List().size() != 2)
        return std::unexpected(physicsBad("gravity must be [x, y]"));
      p->Gravity = {physicsNumber(f.Value.List()[0]), physicsNumber(f.Value.List()[1])};
      // Tells an explicit [0, 0] from a missing key; the vector alone could not.
      p->HasGravity = true;
      continue;
    }
    bool known = false;
    // The flag ends this loop at the first match and keeps the count loop from running after one.
    for (size_t i = 0; i < 8 && !known; ++i)
      if (f.Name == kPhysicsFloatKeys[i]) {
        *physicsFloatField(*p, i) = physicsNumber(f.Value);
        known = true;
      }
    for (size_t i = 0; i < 3 && !known; ++i)
      if (f.Name == kPhysicsCountKeys[i]) {
        *physicsCountField(*p, i) = physicsCount(f.Value);
        known = true;
      }
    if (!known) return std::unexpected(physicsBad("unknown setting " + f.Name, "field", f.Name));
  }
  for (const vntext::Node& b : block.Blocks) {
    if (b.Head != "collide") return std::unexpected(physicsBad("unknown block " + b.Head, "block", b.Head));
    for (const vntext::Field& f : b.Fields) {
      if (f.Value.Kind() != vntext::KindList)
        return std::unexpected(
            physicsBad("collide rule of " + f.Name + " must be a list of layers", "layer", f.Name));
      // A second rule for the same layer is stored as it is; Validate reports it.
      p->Collide.push_back(Rule{.Layer = f.Name, .With = physicsNames(f.Value)});
    }
  }
  return {};
}

void Encode(const Project& p, vntext::Node& block) {
  // Written whenever it was set, even as [0, 0], because leaving it out would bring back the
  // default gravity.
  if (p.HasGravity) {
    vntext::ValueList g;
    g.push_back(vntext::Float32(p.Gravity.X));
    g.push_back(vntext::Float32(p.Gravity.Y));
    block.Fields.push_back(vntext::Field{.Name = "gravity", .Value = vntext::List(std::move(g)), .Pos = {}});
  }
  for (size_t i = 0; i < 3; ++i)
    if (int64_t v = *physicsCountField(p, i); v != 0)
      block.Fields.push_back(vntext::Field{.Name = std::string(kPhysicsCountKeys[i]), .Value = vntext::Int(v), .Pos = {}});
  for (size_t i = 0; i < 8; ++i)
    if (float v = *physicsFloatField(p, i); v != 0)  // a NaN is written too
      block.Fields.push_back(
          vntext::Field{.Name = std::string(kPhysicsFloatKeys[i]), .Value = vntext::Float32(v), .Pos = {}});
  // An empty list and the single name "Default" produce the same layers, so neither is written.
  if (!p.LayerNames.empty() && !(p.LayerNames.size() == 1 && p.LayerNames[0] == "Default")) {
    vntext::ValueList l;
    for (const std::string& n : p.LayerNames) l.push_back(physicsLayerValue(n));
    block.Fields.push_back(vntext::Field{.Name = "layers", .Value = vntext::List(std::move(l)), .Pos = {}});
  }
  if (!p.Collide.empty()) {
    vntext::Node c;
    c.Head = "collide";
    // A rule with an empty list is written too: it means the layer collides with no named layer,
    // which is not the same as having no rule.
    for (const Rule& r : p.Collide) {
      vntext::ValueList l;
      for (const std::string& n : r.With) l.push_back(physicsLayerValue(n));
      c.Fields.push_back(vntext::Field{.Name = r.Layer, .Value = vntext::List(std::move(l)), .Pos = {}});
    }
    block.Blocks.push_back(std::move(c));
  }
}

std::array<std::string, 32> Project::Layers() const {
  std::array<std::string, 32> out;
  // Only a wholly empty list brings in "Default"; a list such as ["", Enemy] leaves layer 0
  // unnamed.
  if (LayerNames.empty()) {
    out[0] = "Default";
    return out;
  }
  for (size_t i = 0; i < 32 && i < LayerNames.size(); ++i) out[i] = LayerNames[i];
  return out;
}

std::pair<int64_t, bool> Project::LayerIndex(std::string_view name) const {
  // Without this the empty name would match the first unnamed place.
  if (name.empty()) return {0, false};
  const auto l = Layers();
  for (size_t i = 0; i < 32; ++i)
    if (l[i] == name) return {int64_t(i), true};
  return {0, false};
}

uint32_t Project::named() const {
  const auto l = Layers();
  uint32_t n = 0;
  for (size_t i = 0; i < 32; ++i)
    if (!l[i].empty()) n |= 1u << i;
  return n;
}

// Bit j of row i says whether layers i and j collide. With Default, Player, Enemy and the rule
// Player=[Enemy], the named mask is 0b111, so row 1 becomes ~0b111 | 0b100 = 0xFFFFFFFC. The
// symmetry pass then clears bit 1 of row 0.
std::array<uint32_t, 32> Project::Matrix() const {
  std::array<uint32_t, 32> m;
  m.fill(0xFFFFFFFFu);
  const uint32_t nm = named();
  for (const Rule& r : Collide) {
    auto [i, ok] = LayerIndex(r.Layer);
    if (!ok) continue;
    // Unnamed layers stay allowed, since a rule restricts only against named ones. Names that are
    // not found are passed over here; Validate is what reports them.
    uint32_t w = ~nm;
    for (const std::string& n : r.With)
      if (auto [j, found] = LayerIndex(n); found) w |= 1u << j;
    m[size_t(i)] = w;
  }
  // A pair collides only if both rows allow it. Bits are only ever cleared, so changing the matrix
  // in place does not depend on the order of the visits.
  for (size_t i = 0; i < 32; ++i)
    for (size_t j = 0; j < 32; ++j)
      if (!(m[i] & (1u << j))) m[j] &= ~(1u << i);
  return m;
}

void Project::SetMatrix(const std::array<uint32_t, 32>& m) {
  const uint32_t nm = named();
  const auto l = Layers();
  Collide.clear();
  for (size_t i = 0; i < 32; ++i) {
    // A row that allows all named layers needs no rule. Bits towards unnamed layers are ignored,
    // as Matrix sets them anyway.
    if (l[i].empty() || (m[i] & nm) == nm) continue;
    Rule r{.Layer = l[i], .With = {}};
    for (size_t j = 0; j < 32; ++j)
      if ((nm & (1u << j)) && (m[i] & (1u << j))) r.With.push_back(l[j]);
    Collide.push_back(std::move(r));
  }
}

errs::Status Project::Validate() const {
  // Checked first because Layers silently drops the names after the 32nd.
  if (LayerNames.size() > 32) return std::unexpected(physicsBad("more than 32 layers"));
  for (size_t i = 0; i < LayerNames.size(); ++i) {
    const std::string& n = LayerNames[i];
    // Several unnamed places are allowed and do not count as duplicates.
    if (n.empty()) continue;
    if (!ValidLayerName(n)) return std::unexpected(physicsBad("layer " + n + " is not a valid name", "index", int64_t(i)));
    for (size_t j = 0; j < i; ++j)
      if (LayerNames[j] == n) return std::unexpected(physicsBad("layer " + n + " is declared twice", "layer", n));
  }
  for (size_t k = 0; k < Collide.size(); ++k) {
    const Rule& r = Collide[k];
    if (!LayerIndex(r.Layer).second)
      return std::unexpected(physicsBad("collide names an unknown layer " + r.Layer, "layer", r.Layer));
    for (size_t j = 0; j < k; ++j)
      if (Collide[j].Layer == r.Layer)
        return std::unexpected(physicsBad("collide lists layer " + r.Layer + " twice", "layer", r.Layer));
    for (const std::string& w : r.With)
      if (!LayerIndex(w).second)
        return std::unexpected(
            physicsBad("collide rule of " + r.Layer + " names an unknown layer " + w, "layer", w));
  }
  const Project& q = *this;
  for (size_t i = 0; i < 3; ++i)
    if (*physicsCountField(q, i) < 0)
      return std::unexpected(physicsBad(std::string(kPhysicsCountKeys[i]) + " must not be negative", "field",
                                        std::string(kPhysicsCountKeys[i])));
  for (size_t i = 0; i < 8; ++i)
    if (!physicsFiniteNonNegative(*physicsFloatField(q, i)))
      return std::unexpected(physicsBad(std::string(kPhysicsFloatKeys[i]) + " must be a finite non-negative number",
                                        "field", std::string(kPhysicsFloatKeys[i])));
  if (!std::isfinite(Gravity.X) || !std::isfinite(Gravity.Y)) return std::unexpected(physicsBad("gravity is not finite"));
  // The last check covers limits that belong to the world, on the values after the defaults are
  // filled in. Thus substeps=100 passes the sign check above and is refused here.
  return Config().Validate();
}

// Each tuning value replaces the default only if it is above 0. The comparison is false for NaN
// too, so a NaN leaves the default in place. Gravity goes by its flag, since zero is a real choice
// there.
world::Config Project::Config() const {
  world::Config c = world::DefaultConfig();
  if (HasGravity) c.Gravity = Gravity;
  if (Substeps > 0) c.Substeps = Substeps;
  if (VelocityIterations > 0) c.VelocityIterations = VelocityIterations;
  if (RelaxIterations > 0) c.RelaxIterations = RelaxIterations;
  if (ContactHertz > 0) c.ContactHertz = ContactHertz;
  if (ContactDampingRatio > 0) c.ContactDampingRatio = ContactDampingRatio;
  if (ContactPushVelocity > 0) c.ContactPushVelocity = ContactPushVelocity;
  if (RestitutionThreshold > 0) c.RestitutionThreshold = RestitutionThreshold;
  if (LinearSlop > 0) c.LinearSlop = LinearSlop;
  if (SleepLinear > 0) c.SleepLinear = SleepLinear;
  if (SleepAngular > 0) c.SleepAngular = SleepAngular;
  if (SleepTime > 0) c.SleepTime = SleepTime;
  return c;
}

std::vector<std::string> Names(const Project& p, std::string_view key) {
  if (key != "layers") return {};
  // The result has 32 entries, unnamed places included, so an index into it is the layer number.
  const auto l = p.Layers();
  return std::vector<std::string>(l.begin(), l.end());
}

}  // namespace vorn::modules::physics::settings
