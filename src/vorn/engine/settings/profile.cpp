// The two layers that live in files: the player's settings profile (the user layer) and
// the project file's "defaults" block (the project layer), with owner versions,
// migration and everything the store does not know kept to be written back.
#include <algorithm>
#include <cmath>

#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/settings/internal.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"

namespace vorn::engine::settings {

namespace errs = vorn::core::errs;
namespace schema = vorn::schema;
namespace vntext = vorn::format::vntext;
using errs::F;
using schema::Kind;

namespace {

// A value read from a file, or the reason it cannot be.
struct decoded {
  // Holds the result only while err is empty; a refusal leaves it default-made.
  schema::Value v{};
  std::string err{};
};

// Fills out with exactly n numbers on success, so callers may index up to n-1. The length is
// checked first, but a wrong element is found midway and leaves out partly filled; callers drop it
// then. Integers count as numbers: [1, 2.5] gives 1 and 2.5.
decoded profileFloats(size_t n, const vntext::Value& v, std::vector<float>& out) {
  if (v.Kind() != vntext::KindList || v.List().size() != n) return {{}, "expected " + std::to_string(n) + " numbers"};
  for (const auto& e : v.List()) {
    if (e.Kind() != vntext::KindInt && e.Kind() != vntext::KindFloat) return {{}, "expected numbers"};
    out.push_back(float(e.AsFloat()));
  }
  return {};
}

// The version attribute of a block: an integer as it is, a real cut toward zero, any
// other kind 0; 1 without one.
int64_t profileVersion(const vntext::Node& n) {
  // Store::write leaves the attribute out for version 1, which is why a block without one reads as
  // 1.
  const vntext::Value* v = n.Attr("version");
  if (!v) return 1;
  if (v->Kind() == vntext::KindInt) return v->Int();
  if (v->Kind() == vntext::KindFloat) return core::strs::SatCast<int64_t>(std::trunc(v->Float()));
  return 0;
}

// The text of a refusal as a file diagnostic shows it.
std::string profileReason(const errs::Error& e) {
  // Msg is shown without the code and fields that Text adds; Text is only the fallback for an
  // error with no message.
  std::string_view msg = e.Msg();
  return msg.empty() ? e.Text() : std::string(msg);
}

}  // namespace

// ---- values --------------------------------------------------------------------------------

namespace {

// The counterpart of profileDecode. It reads only the member that belongs to d.Kind, so v must
// already be of that kind; choices matter for Enum alone.
vntext::Value profileEncode(const Desc& d, const std::vector<Choice>& choices, const schema::Value& v) {
  switch (d.Kind) {
    case Kind::Bool:
      return vntext::Bool(v.I != 0);
    case Kind::Float64:
      return vntext::Float64(v.F);
    case Kind::Vec2:
      return vntext::List(vntext::ValueList{vntext::Float32(v.V.X), vntext::Float32(v.V.Y)});
    case Kind::Color:
      return vntext::List(
          vntext::ValueList{vntext::Float32(v.C.R), vntext::Float32(v.C.G), vntext::Float32(v.C.B), vntext::Float32(v.C.A)});
    case Kind::Enum:
      // A choice is written by name only if ValidPath accepts the name. Otherwise, and for a value
      // that matches no choice, the number is written, which profileDecode reads too: a choice
      // "odd-name" of value 2 is written as 2.
      for (const auto& c : choices)
        if (Equal(c.Value, v)) return ValidPath(c.Name) ? vntext::Ident(c.Name) : vntext::Int(v.I);
      return vntext::Int(v.I);
    case Kind::Int64:
      return vntext::Int(v.I);
    case Kind::List: {
      vntext::ValueList items;
      // Elements are written from their string member, matching the string-only lists that
      // profileDecode lets in.
      for (const auto& e : v.Items()) items.push_back(vntext::String(e.S));
      return vntext::List(std::move(items));
    }
    default:
      return vntext::String(v.S);
  }
}

// Checks only the shape of the value against the kind; whether the setting allows it is left to
// check, which Store::read calls next. A non-empty err is the reason, ready to go into a
// diagnostic.
decoded profileDecode(const Desc& d, const std::vector<Choice>& choices, const vntext::Value& v) {
  switch (d.Kind) {
    case Kind::Bool:
      if (v.Kind() != vntext::KindBool) return {{}, "expected true or false"};
      return {schema::Value{.Kind = Kind::Bool, .I = v.Bool() ? 1 : 0}, {}};
    case Kind::Int64:
      if (v.Kind() == vntext::KindInt) return {schema::Value{.Kind = Kind::Int64, .I = v.Int()}, {}};
      // A real is accepted for an integer setting and cut toward zero: 2.9 becomes 2 and -2.9
      // becomes -2.
      if (v.Kind() == vntext::KindFloat)
        return {schema::Value{.Kind = Kind::Int64, .I = core::strs::SatCast<int64_t>(std::trunc(v.Float()))}, {}};
      return {{}, "expected a number"};
    case Kind::Float64:
      if (v.Kind() != vntext::KindInt && v.Kind() != vntext::KindFloat) return {{}, "expected a number"};
      // AsFloat takes integers as well, so 3 in the file still gives a Float64 value, not an
      // Int64.
      return {schema::Value{.Kind = Kind::Float64, .F = v.AsFloat()}, {}};
    case Kind::Vec2: {
      std::vector<float> f;
      if (auto r = profileFloats(2, v, f); !r.err.empty()) return r;
      return {schema::Value{.Kind = Kind::Vec2, .V = {f[0], f[1]}}, {}};
    }
    case Kind::Color: {
      std::vector<float> f;
      if (auto r = profileFloats(4, v, f); !r.err.empty()) return r;
      return {schema::Value{.Kind = Kind::Color, .C = {f[0], f[1], f[2], f[3]}}, {}};
    }
    case Kind::Enum:
      if (v.Kind() == vntext::KindIdent) {
        for (const auto& c : choices)
          if (c.Name == v.Ident()) return {c.Value, {}};
        return {{}, "unknown value " + std::string(v.Ident())};
      }
      // A number is passed on without a look at the choices; one that fits none, such as 7 for a
      // setting with 0 to 2, is refused later by check.
      if (v.Kind() == vntext::KindInt) return {schema::Value{.Kind = Kind::Enum, .I = v.Int()}, {}};
      return {{}, "expected a name"};
    case Kind::List: {
      if (v.Kind() != vntext::KindList) return {{}, "expected a list of strings"};
      // One element of another kind refuses the whole list, so a setting never gets part of it.
      auto items = std::make_shared<std::vector<schema::Value>>();
      for (const auto& e : v.List()) {
        if (e.Kind() != vntext::KindString) return {{}, "expected a list of strings"};
        items->push_back(schema::Value{.Kind = Kind::String, .S = std::string(e.Str())});
      }
      return {schema::Value{.Kind = Kind::List, .List = std::move(items)}, {}};
    }
    default:
      if (v.Kind() != vntext::KindString) return {{}, "expected a string"};
      return {schema::Value{.Kind = Kind::String, .S = std::string(v.Str())}, {}};
  }
}

}  // namespace

// ---- reading -------------------------------------------------------------------------------

Store::readResult Store::read(const vntext::Node& block, fileMode mode, std::string_view name) {
  // Collects keys and checked values without touching the entries; the callers put them into their
  // own layer. It does change the owners, though: leftover fields and blocks of a newer version
  // are stored there for write to bring back.
  const bool profile = mode == fileMode::profile;
  // The flag a setting must carry to be set from this kind of file.
  const Flags need = profile ? FlagUser : FlagProject;
  const std::string file(name);
  readResult out;
  auto warn = [&](std::string code, std::string msg, std::string setting) {
    diag(std::move(code), problems::Warning, std::move(msg), std::move(setting));
  };

  for (const vntext::Node& ob : block.Blocks) {
    auto oit = owners_.find(ob.Head);
    if (oit == owners_.end()) {
      // The whole block is kept, since without an owner there is nothing to check it against.
      out.unknown.push_back(ob);
      continue;
    }
    // The leftovers of this layer are emptied before the fields are read, so loading the same
    // block again does not double them.
    owner& o = *oit->second;
    (profile ? o.userExtra : o.projExtra).clear();
    const vntext::Node* fields = &ob;
    // Declared out here because fields may point into it until the end of this pass.
    std::optional<vntext::Node> migrated;
    if (profile) {
      const int64_t v = profileVersion(ob);
      if (v > o.version) {
        // Nothing of a newer block reaches the settings. The copy is what write later puts in the
        // owner's place.
        o.newer = ob;
        warn("CFG006", file + ": " + ob.Head + " settings come from a newer version and are kept as they are", "");
        continue;
      }
      if (v < o.version) {
        if (!o.migrate) {
          warn("CFG007",
               file + ": " + ob.Head + " settings of version " + std::to_string(v) + " have no migration, defaults are used",
               "");
          continue;
        }
        // The migration edits a copy, as the parsed block is const. If it fails, none of the
        // block's fields is read, not even those it had already changed.
        migrated = ob;
        if (auto ok = o.migrate(*migrated, v, o.version); !ok) {
          warn("CFG007", file + ": " + ob.Head + ": " + ok.error().Text(), "");
          continue;
        }
        fields = &*migrated;
      }
    }
    for (const vntext::Field& f : fields->Fields) {
      // The owner part comes from the block as read, so a migration can rename fields but cannot
      // move them to another owner.
      const std::string id = ob.Head + "." + f.Name;
      settings::Key k = Key(id);
      // Key 0 means no such setting; real keys start at 1, see write. An unregistered field is
      // kept in the form it has after migration.
      if (k == 0) {
        (profile ? o.userExtra : o.projExtra).push_back(f);
        continue;
      }
      const entry& e = *at(k);
      // Refused for its layer before the value is even decoded, so a wrong value here gives one
      // warning, not two.
      if (!e.d.Flags.Has(need)) {
        warn("CFG002", file + ": " + id + " cannot be set here", id);
        continue;
      }
      decoded d = profileDecode(e.d, choices(e), f.Value);
      if (d.err.empty()) {
        // The value stored is the one check hands back, not the decoded one. Its refusal goes into
        // d.err, so both sorts of failure end in the same warning.
        Checked c = check(e, d.v);
        if (c.Err)
          d.err = profileReason(c.Err);
        else
          d.v = std::move(c.Value);
      }
      if (!d.err.empty()) {
        warn("CFG002", file + ": " + id + ": " + d.err + ", the default is used", id);
        continue;
      }
      // A later field of the same setting replaces an earlier one.
      auto same = std::find_if(out.values.begin(), out.values.end(), [&](const auto& p) { return p.first == k; });
      if (same != out.values.end())
        same->second = std::move(d.v);
      else
        out.values.emplace_back(k, std::move(d.v));
    }
  }
  return out;
}

// Fails only for damaged bytes, which OpenProfile takes as the sign to copy the file aside.
// Refused single values and a newer profile are reported as diagnostics, and the call still
// succeeds.
errs::Status Store::LoadProfile(std::span<const uint8_t> bytes, std::string_view name) {
  // No bytes means no profile yet: no diagnostic, and the store stays as it was.
  if (bytes.empty()) return {};
  const std::string file(name);
  auto doc = vntext::Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), name);
  errs::Error failure;
  if (!doc)
    failure = doc.error();
  else if (doc->Head != "profile")
    failure = errs::New("engine.module", "setting " + file + " is not a settings profile", F("setting", file));
  if (failure) {
    diag("CFG001", problems::Warning, file + ": the settings profile is damaged, defaults are used", "");
    return std::unexpected(failure);
  }
  // This is the version of the file as a whole, apart from those of the owners' blocks. The file
  // is intact, so this is a success, but none of it is read and the store must not save over it.
  if (profileVersion(*doc) > 1) {
    readOnly_ = true;
    diag("CFG006", problems::Warning, file + ": the profile comes from a newer version, it is read-only", "");
    return {};
  }
  readResult r = read(*doc, fileMode::profile, name);
  unknownUser_ = std::move(r.unknown);
  for (auto& [k, v] : r.values) {
    entry& e = *at(k);
    // Value and flag are both set before recompute sees the entry. Settings the file does not name
    // are not touched.
    e.user = std::move(v);
    e.hasUser = true;
    recompute(e);
  }
  return {};
}

void Store::LoadProject(const vntext::Node* block, std::string_view name) {
  // A project without the block is normal and changes nothing.
  if (!block) return;
  readResult r = read(*block, fileMode::project, name);
  unknownProject_ = std::move(r.unknown);
  for (auto& [k, v] : r.values) {
    entry& e = *at(k);
    e.project = std::move(v);
    e.hasProject = true;
    recompute(e);
  }
}

// ---- writing -------------------------------------------------------------------------------

void Store::write(vntext::Node& parent, fileMode mode,
                  const std::function<const schema::Value*(settings::Key, const entry&)>& select) const {
  // Works in two passes: the first gathers the selected settings into blocks by owner, the second
  // hands the blocks to parent in the order of order_. Within a block the fields follow
  // registration, not the file they came from.
  const bool profile = mode == fileMode::profile;
  std::vector<std::pair<std::string, vntext::Node>> blocks;  // in the order first made
  // The reference lasts only until the next new block, as blocks may move when it grows; use it at
  // once.
  auto blockOf = [&](const std::string& ownerName) -> vntext::Node& {
    for (auto& [n, b] : blocks)
      if (n == ownerName) return b;
    vntext::Node b;
    b.Head = ownerName;
    if (profile) {
      auto it = owners_.find(ownerName);
      // Only versions above 1 are written, since profileVersion takes a missing one as 1.
      if (it != owners_.end() && it->second->version > 1)
        b.Attrs.push_back(vntext::Field{"version", vntext::Int(it->second->version), {}});
    }
    blocks.emplace_back(ownerName, std::move(b));
    return blocks.back().second;
  };

  for (size_t i = 0; i < list_.size(); ++i) {
    const entry& e = *list_[i];
    // Keys are the index in list_ plus one, which leaves 0 free for "no such setting".
    const schema::Value* v = select(settings::Key(i + 1), e);
    if (!v) continue;
    blockOf(e.d.Owner).Fields.push_back(
        vntext::Field{std::string(e.d.Path()), profileEncode(e.d, choices(e), *v), {}});
  }
  for (const std::string& ownerName : order_) {
    const owner& o = *owners_.at(ownerName);
    if (profile && o.newer) {
      // The kept block stands in for the whole owner; whatever the first pass gathered for it is
      // not written.
      parent.Blocks.push_back(*o.newer);
      continue;
    }
    const auto& extra = profile ? o.userExtra : o.projExtra;
    if (!extra.empty()) {
      // Makes the block if no setting was selected for this owner, so leftover fields survive on
      // their own.
      vntext::Node& b = blockOf(ownerName);
      b.Fields.insert(b.Fields.end(), extra.begin(), extra.end());
    }
    for (auto& [n, b] : blocks)
      if (n == ownerName) parent.Blocks.push_back(std::move(b));
  }
}

std::vector<uint8_t> Store::EncodeProfile() const {
  vntext::Node top;
  top.Head = "profile";
  // Must stay within what LoadProfile accepts: above 1 it would take the store's own file for a
  // newer one and turn read-only.
  top.Attrs.push_back(vntext::Field{"version", vntext::Int(1), {}});
  // A user value under FlagNoSave works while the program runs but never gets into the file.
  write(top, fileMode::profile, [](settings::Key, const entry& e) -> const schema::Value* {
    return e.hasUser && !e.d.Flags.Has(FlagNoSave) ? &e.user : nullptr;
  });
  for (const auto& b : unknownUser_) top.Blocks.push_back(b);
  std::string text = vntext::Write(top);
  return std::vector<uint8_t>(text.begin(), text.end());
}

Values Store::ProjectValues() const {
  Values out;
  for (size_t i = 0; i < list_.size(); ++i) {
    const entry& e = *list_[i];
    if (!e.hasProject) continue;
    schema::Value v = e.project;
    // A list is held through a shared pointer, so copying the value alone would leave the caller
    // and the entry with the same elements.
    if (v.Kind == Kind::List && v.List) v.List = std::make_shared<const std::vector<schema::Value>>(*v.List);
    out.emplace(settings::Key(i + 1), std::move(v));
  }
  return out;
}

// Writes the values passed in, not those of the entries, so a caller can edit the result of
// ProjectValues and encode that. Leftover fields and unknown blocks still come from the store.
std::optional<vntext::Node> Store::ProjectNode(const Values& values) const {
  vntext::Node n;
  n.Head = "defaults";
  write(n, fileMode::project, [&](settings::Key k, const entry&) -> const schema::Value* {
    auto it = values.find(k);
    return it == values.end() ? nullptr : &it->second;
  });
  for (const auto& b : unknownProject_) n.Blocks.push_back(b);
  // No block at all means there is nothing to put into the project file; leftovers alone are
  // enough to keep the node.
  if (n.Blocks.empty()) return std::nullopt;
  return n;
}

}  // namespace vorn::engine::settings
