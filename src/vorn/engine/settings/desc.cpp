/*
 * Checks setting paths, converts values to a setting's kind and turns settings into text, plain or
 * translated. The translated getters share one process-wide cache of message keys under a single
 * shared mutex: settingsKeysOf makes the title and help keys of an ID at its first use, and choice
 * and category keys join when first asked for. A lookup takes the shared lock first and the
 * exclusive one only on a miss. Entries are not erased here, so references stay usable after the
 * lock is released, and the i18n call then runs outside it.
 */
#include "vorn/engine/settings/desc.hpp"

#include <memory>
#include <mutex>
#include <shared_mutex>

#include "vorn/core/strs/strs.hpp"
#include "vorn/i18n/i18n.hpp"

namespace vorn::engine::settings {

namespace schema = vorn::schema;
using schema::Kind;

// segStart means the current segment has no character yet, so "a..b" fails at the second dot, "a."
// fails at the end, and "2d" fails at its digit while "x2" passes.
bool ValidPath(std::string_view path) {
  if (path.empty()) return false;
  bool segStart = true;
  for (char c : path) {
    if (c == '.') {
      if (segStart) return false;  // an empty segment
      segStart = true;
      continue;
    }
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    bool digit = c >= '0' && c <= '9';
    if (!letter && !digit) return false;
    if (segStart && digit) return false;
    segStart = false;
  }
  return !segStart;  // a trailing dot leaves an empty last segment
}

// Integers widen to floats but floats never become integers: Int64 3 as Float64 gives 3.0, while
// Float64 2.0 as Int64 is refused.
core::mathx::Checked<schema::Value> Normalize(Kind kind, const schema::Value& v) {
  auto integral = [](Kind k) { return k == Kind::Int32 || k == Kind::Int64 || k == Kind::Enum; };
  switch (kind) {
    case Kind::Bool:
      // The flag, not the value, tells whether it was accepted: Int64 5 comes back as Bool 1 with
      // false.
      return {schema::Value{.Kind = Kind::Bool, .I = v.I != 0 ? 1 : 0}, v.Kind == Kind::Bool};
    case Kind::Int64:
      if (integral(v.Kind)) return {schema::Value{.Kind = Kind::Int64, .I = v.I}, true};
      break;
    case Kind::Float64:
      if (v.Kind == Kind::Float32 || v.Kind == Kind::Float64)
        return {schema::Value{.Kind = Kind::Float64, .F = v.F}, true};
      // Integers beyond 2^53 may round here, as a double cannot hold each of them.
      if (integral(v.Kind)) return {schema::Value{.Kind = Kind::Float64, .F = double(v.I)}, true};
      break;
    case Kind::Enum:
      if (integral(v.Kind)) return {schema::Value{.Kind = Kind::Enum, .I = v.I}, true};
      break;
    case Kind::List:
      if (v.Kind == Kind::List) {
        bool strings = true;
        // One element that is not a string refuses the whole list; an empty list passes.
        for (const auto& e : v.Items()) strings = strings && e.Kind == Kind::String;
        if (strings) return {v, true};
      }
      break;
    default:
      if (v.Kind == kind) return {v, true};
      break;
  }
  return {v, false};
}

schema::Value zeroOf(const Desc& d) {
  switch (d.Kind) {
    case Kind::Bool:
    case Kind::Int64:
      return schema::Value{.Kind = d.Kind};
    case Kind::Float64:
      return schema::Value{.Kind = Kind::Float64};
    case Kind::Vec2:
    case Kind::Color:
      return schema::Value{.Kind = d.Kind};
    case Kind::Enum:
      // Only the number of the choice is taken, so a first choice given as Int64 2 still yields
      // Enum 2.
      if (!d.Choices.empty()) return schema::Value{.Kind = Kind::Enum, .I = d.Choices.front().Value.I};
      return schema::Value{.Kind = Kind::Enum};
    case Kind::List:
      return schema::Value{.Kind = Kind::List};
    default:
      return schema::Value{.Kind = Kind::String};
  }
}

}  // namespace vorn::engine::settings

// ---- texts -----------------------------------------------------------------------------

namespace vorn::engine::settings {

std::string_view String(Layer l) {
  switch (l) {
    case LayerDefault: return "default";
    case LayerProject: return "project";
    case LayerUser: return "user";
    case LayerSession: return "session";
  }
  return "";
}

std::string plain(const schema::Value& v) {
  switch (v.Kind) {
    case Kind::Bool:
      return v.I != 0 ? "On" : "Off";
    case Kind::Int32:
    case Kind::Int64:
    case Kind::Enum:
      return std::to_string(v.I);
    case Kind::Float32:
    case Kind::Float64:
      return core::strs::FormatG(v.F, 4);
    case Kind::Vec2:
      return core::strs::FormatG(v.V.X, 4) + ", " + core::strs::FormatG(v.V.Y, 4);
    case Kind::Color:
      return core::strs::FormatG(v.C.R, 3) + " " + core::strs::FormatG(v.C.G, 3) + " " +
             core::strs::FormatG(v.C.B, 3) + " " + core::strs::FormatG(v.C.A, 3);
    case Kind::List: {
      std::string out;
      for (const auto& e : v.Items()) {
        if (!out.empty()) out += ", ";
        out += plain(e);
      }
      return out;
    }
    default:
      return v.S;
  }
}

std::string humanize(std::string_view s) {
  std::string out;
  bool first = true;
  while (!s.empty()) {
    core::strs::Rune r = core::strs::DecodeRune(s);
    // Dropping at least one byte keeps the loop moving even if the decoder reports size 0.
    s.remove_prefix(size_t(r.size > 0 ? r.size : 1));
    if (first) {
      core::strs::AppendRune(out, core::strs::ToUpper(r.r));
      first = false;
      continue;
    }
    // Each capital gets its own space, so "useHDR" reads "Use H D R".
    if (core::strs::IsUpper(r.r)) out += ' ';
    core::strs::AppendRune(out, r.r);
  }
  return out;
}

// Returns a view into ID, valid only while that string is unchanged. The size test keeps the index
// at Owner.size() in range, and the dot test keeps owner "display" from matching "displayx.a".
std::string_view Desc::Path() const {
  std::string_view id = ID;
  if (!Owner.empty() && id.size() > Owner.size() && id.starts_with(Owner) && id[Owner.size()] == '.')
    return id.substr(Owner.size() + 1);
  return id;
}

std::string Desc::Label() const {
  if (!Title.empty()) return Title;
  std::string_view p = Path();
  size_t dot = p.rfind('.');
  return humanize(dot == std::string_view::npos ? p : p.substr(dot + 1));
}

namespace {

// The message keys of one setting, made once per ID and kept for the process.
struct descKeys {
  // These three are not changed once the entry is stored, so they are read without the lock;
  // choices grows later and needs it.
  std::string title, doc, en;
  std::unordered_map<std::string, std::string> choices;  // choice name → key, filled on demand
};

struct descKeyCaches {
  std::shared_mutex mu;  // over both maps and every choices map
  std::unordered_map<std::string, std::unique_ptr<descKeys>> byID;
  std::unordered_map<std::string, std::string> categories;
};

descKeyCaches& settingsKeyCaches() {
  static descKeyCaches c;
  return c;
}

descKeys& settingsKeysOf(const Desc& d) {
  auto& c = settingsKeyCaches();
  {
    // The inner scope ends the shared lock before the exclusive one is taken; a shared_mutex
    // cannot be upgraded, and locking it twice in one thread is undefined.
    std::shared_lock lk(c.mu);
    if (auto it = c.byID.find(d.ID); it != c.byID.end()) return *it->second;
  }
  auto k = std::make_unique<descKeys>(descKeys{"setting." + d.ID, "setting." + d.ID + ".doc", d.Label(), {}});
  std::unique_lock lk(c.mu);
  // Concurrent misses both build the same keys; the first stored stays, so references
  // handed out earlier remain valid.
  auto [it, fresh] = c.byID.try_emplace(d.ID, std::move(k));
  return *it->second;
}

}  // namespace

std::string Desc::Text() const {
  const descKeys& k = settingsKeysOf(*this);
  return i18n::Tr(k.title, k.en);
}

// The English text is this description's current Doc, unlike the title's, which is cached with the
// keys.
std::string Desc::Help() const {
  if (Doc.empty()) return {};
  return i18n::Tr(settingsKeysOf(*this).doc, Doc);
}

std::string Desc::ChoiceText(const Choice& c) const {
  const std::string& fallback = c.Label.empty() ? c.Name : c.Label;
  if (c.Name.empty()) return fallback;
  descKeys& k = settingsKeysOf(*this);
  auto& caches = settingsKeyCaches();
  // Points into the map's node; unordered_map keeps element addresses across rehashing, so the
  // pointer outlives the lock.
  const std::string* key = nullptr;
  {
    std::shared_lock lk(caches.mu);
    if (auto it = k.choices.find(c.Name); it != k.choices.end()) key = &it->second;
  }
  if (!key) {
    std::string made = "setting." + ID + "." + c.Name;
    std::unique_lock lk(caches.mu);
    // Another thread may have added the name between the two locks; try_emplace then keeps its
    // entry and returns that.
    key = &k.choices.try_emplace(c.Name, std::move(made)).first->second;
  }
  return i18n::Tr(*key, fallback);
}

std::string CategoryText(std::string_view name) {
  auto& c = settingsKeyCaches();
  const std::string* key = nullptr;
  {
    std::shared_lock lk(c.mu);
    if (auto it = c.categories.find(std::string(name)); it != c.categories.end()) key = &it->second;
  }
  if (!key) {
    std::string made = "setting.category." + std::string(name);
    std::unique_lock lk(c.mu);
    key = &c.categories.try_emplace(std::string(name), std::move(made)).first->second;
  }
  return i18n::Tr(*key, name);
}

}  // namespace vorn::engine::settings
