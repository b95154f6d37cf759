/*
 * Turns the text of a meta document into a SourceMeta and back. Parsing checks the document,
 * copies the modelled values out of the node tree and then moves the tree itself into unknown_.
 * Writing copies that tree, overwrites the modelled parts and rebuilds the list of blocks, so a
 * change made to the SourceMeta wins over what the tree still says. Each frame follows the same
 * pattern with its own kept node. The marshal functions share the helpers in meta_detail, so
 * settings and frames come out alike whether written alone or inside a meta.
 */
#include "vorn/asset/meta.hpp"

#include <cmath>

#include "vorn/asset/internal.hpp"
#include "vorn/format/vntext/vntext.hpp"

namespace vorn::asset {

namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;
namespace vt = vorn::format::vntext;
using errs::F;

// ---- settings --------------------------------------------------------------------------

const vt::Value* ImportSettings::Get(std::string_view key) const {
  // The map's std::less<> comparator lets a string_view be looked up without building a
  // std::string first. The pointer handed out stays good until that key is erased or the table
  // goes away, since map nodes do not move.
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

void ImportSettings::Set(std::string_view key, vt::Value v) {
  auto it = values_.find(key);
  if (it != values_.end()) {
    it->second = std::move(v);
  } else {
    values_.emplace(std::string(key), std::move(v));
  }
}

void ImportSettings::Delete(std::string_view key) {
  // Deleting a key that is not there does nothing.
  auto it = values_.find(key);
  if (it != values_.end()) values_.erase(it);
}

std::string ImportSettings::String(std::string_view key, std::string_view def) const {
  const vt::Value* v = Get(key);
  if (v && (v->Kind() == vt::KindString || v->Kind() == vt::KindIdent)) return std::string(detail::wordOf(v));
  return std::string(def);
}

bool ImportSettings::Bool(std::string_view key, bool def) const {
  const vt::Value* v = Get(key);
  return v && v->Kind() == vt::KindBool ? v->Bool() : def;
}

int64_t ImportSettings::Int(std::string_view key, int64_t def) const {
  const vt::Value* v = Get(key);
  return v && (v->Kind() == vt::KindInt || v->Kind() == vt::KindFloat) ? v->AsInt() : def;
}

double ImportSettings::Float(std::string_view key, double def) const {
  const vt::Value* v = Get(key);
  return v && (v->Kind() == vt::KindInt || v->Kind() == vt::KindFloat) ? v->AsFloat() : def;
}

// A linear scan, so a duplicated identifier yields the earlier frame. The pointer aims into Subs
// and dangles once that vector reallocates or drops the frame.
const SourceFrame* SourceMeta::Frame(const ids::AssetID& id) const {
  for (const auto& f : Subs)
    if (f.ID == id) return &f;
  return nullptr;
}

// unknown_ stays unset here, so MarshalSourceMeta starts such a meta from an empty node.
SourceMeta NewSourceMeta(std::string importer, int64_t version, const ImportSettings& defaults) {
  SourceMeta m;
  m.ID = ids::NewAssetID();
  m.Importer = std::move(importer);
  m.Version = version;
  m.Settings = defaults.Clone();
  return m;
}

// ---- reading ---------------------------------------------------------------------------

namespace meta_detail {

errs::Error badMeta(std::string msg, std::string_view path) {
  return errs::New("asset.bad_meta", std::move(msg), F("path", std::string(path)));
}

// The object's pivot: the first attribute "pivot", else the first body field. Errors
// name the file, so that a user can find the broken pivot.
errs::Status readPivot(const vt::Node& n, std::string_view path, std::array<float, 2>& out, bool& has) {
  // An attribute wins over a body field of the same name. With neither, the function succeeds with
  // has false and leaves out untouched.
  const vt::Value* v = n.Attr("pivot");
  if (!v) v = n.Field("pivot");
  has = false;
  if (!v) return {};
  if (v->Kind() != vt::KindList || v->List().size() != 2)
    return std::unexpected(badMeta("pivot needs two finite normalized coordinates", path));
  // out is filled as the loop goes, so [0.5, 1.5] stores 0.5 and then fails; has is still false at
  // that point and becomes true after both numbers pass.
  for (size_t i = 0; i < 2; ++i) {
    const vt::Value& e = v->List()[i];
    if (e.Kind() != vt::KindInt && e.Kind() != vt::KindFloat)
      return std::unexpected(badMeta("pivot coordinates must be in [0,1]", path));
    const double x = e.AsFloat();
    // The isfinite test is needed for NaN, which compares false against both bounds and would
    // otherwise get through.
    if (!std::isfinite(x) || x < 0 || x > 1) return std::unexpected(badMeta("pivot coordinates must be in [0,1]", path));
    out[i] = float(x);
  }
  has = true;
  return {};
}

}  // namespace meta_detail

// The order of the checks decides which error a document with several faults reports: head, pivot,
// version, id, then the subs. A version=2 document with a pivot of [0.5, 1.5] is thus refused for
// its pivot.
errs::Result<SourceMeta> ParseSourceMeta(std::string_view bytes, std::string_view path) {
  auto parsed = vt::Parse(bytes, path);
  if (!parsed) return std::unexpected(parsed.error());
  vt::Node& root = *parsed;
  if (root.Head != "meta")
    return std::unexpected(errs::New("asset.bad_meta", "not a meta file", F("head", root.Head), F("path", std::string(path))));
  SourceMeta m;
  if (auto st = meta_detail::readPivot(root, path, m.Pivot, m.HasPivot); !st) return std::unexpected(st.error());
  // A document without a version attribute is accepted; 1 is the highest version read.
  if (const vt::Value* v = root.Attr("version"); v && v->AsInt() > 1)
    return std::unexpected(errs::New("asset.bad_meta", "meta was written by a newer engine", F("path", std::string(path)),
                                     F("version", v->AsInt())));
  const vt::Value* idv = root.Field("id");
  if (!idv) return std::unexpected(meta_detail::badMeta("meta has no id", path));
  auto id = ids::ParseAssetID(detail::textOf(idv));
  if (!id) {
    // The identifier parser does not know the file, so the path is added to a copy of its error.
    errs::Error e = id.error();
    e.With(F("path", std::string(path)));
    return std::unexpected(e);
  }
  m.ID = *id;
  m.Importer = std::string(detail::textOf(root.Field("importer")));
  if (const vt::Value* v = root.Field("importerVersion")) m.Version = v->AsInt();
  // Settings come from the first such block. Set overwrites, so when a name is repeated inside it
  // the last value stands.
  if (const vt::Node* s = root.Block("settings"))
    for (const vt::Field& f : s->Fields) m.Settings.Set(f.Name, f.Value);

  // The callback returns nothing, so a failure travels out through subErr and its return ends just
  // that one sub. Later subs are still visited, and if both "a" and "b" fail, the error reported
  // is that of "b".
  errs::Error subErr;
  root.EachBlock("sub", [&](const vt::Node& sub) {
    SourceFrame f;
    f.Name = sub.Label;
    f.unknown_ = sub;
    if (auto st = meta_detail::readPivot(sub, path, f.Pivot, f.HasPivot); !st) {
      subErr = st.error();
      return;
    }
    auto fid = ids::ParseAssetID(detail::textOf(sub.Attr("id")));
    if (!fid || f.Name.empty()) {
      subErr = errs::New("asset.bad_meta", "a sub-asset needs a name and an id", F("path", std::string(path)),
                         F("sub", f.Name));
      return;
    }
    f.ID = *fid;
    // Anything but a list of exactly four leaves Rect at zeros and is not an error: rect=[1, 2, 3]
    // reads as 0, 0, 0, 0.
    if (const vt::Value* r = sub.Attr("rect"); r && r->Kind() == vt::KindList && r->List().size() == 4)
      for (size_t i = 0; i < 4; ++i) f.Rect[i] = r->List()[i].AsInt();
    m.Subs.push_back(std::move(f));
  });
  if (subErr) return std::unexpected(subErr);
  // This has to come last: idv and the nodes used above point into root, and moving it empties it.
  m.unknown_ = std::move(root);
  return m;
}

// ---- writing ---------------------------------------------------------------------------

namespace meta_detail {

// Replaces the value of the first attribute of that name, or appends one.
void setAttr(vt::Node& n, std::string_view name, vt::Value v) {
  // Overwriting in place keeps the attribute's position among the others.
  if (vt::Value* a = n.Attr(name)) {
    *a = std::move(v);
    return;
  }
  n.Attrs.push_back(vt::Field{std::string(name), std::move(v), {}});
}

// Every "pivot" attribute and field goes; a set pivot comes back as the last attribute.
void writePivot(vt::Node& n, bool has, const std::array<float, 2>& p) {
  // Both places must be emptied because readPivot looks in both; a field left behind would bring
  // back a pivot that the caller had cleared.
  auto isPivot = [](const vt::Field& f) { return f.Name == "pivot"; };
  std::erase_if(n.Attrs, isPivot);
  std::erase_if(n.Fields, isPivot);
  if (!has) return;
  vt::ValueList xy;
  xy.push_back(vt::Float32(p[0]));
  xy.push_back(vt::Float32(p[1]));
  n.Attrs.push_back(vt::Field{"pivot", vt::List(std::move(xy)), {}});
}

// Fills an object's fields from the settings, replacing whatever fields it had.
void putSettings(vt::Node& s, const ImportSettings& settings) {
  // Fields alone are replaced; the node's label, attributes and nested blocks stay as they were
  // read.
  s.Fields.clear();
  for (const auto& [k, v] : settings.Values()) {
    // A hyphenated identifier would not read back as one word.
    if (v.Kind() == vt::KindIdent && v.Ident().find('-') != std::string_view::npos) {
      s.Fields.push_back(vt::Field{k, vt::String(v.Ident()), {}});
    } else {
      s.Fields.push_back(vt::Field{k, v, {}});
    }
  }
}

// A frame built in code has no kept node and starts from an empty one. Its attributes then come
// out in the order of the calls below: id, rect, pivot.
vt::Node subNode(const SourceFrame& f) {
  vt::Node n = f.unknown_ ? *f.unknown_ : vt::Node();
  n.Head = "sub";
  n.Label = f.Name;
  setAttr(n, "id", vt::String(f.ID.String()));
  vt::ValueList rect;
  for (int64_t v : f.Rect) rect.push_back(vt::Int(v));
  setAttr(n, "rect", vt::List(std::move(rect)));
  writePivot(n, f.HasPivot, f.Pivot);
  return n;
}

}  // namespace meta_detail

std::string MarshalSourceMeta(const SourceMeta& m) {
  vt::Node root = m.unknown_ ? *m.unknown_ : vt::Node();
  root.Head = "meta";
  meta_detail::setAttr(root, "version", vt::Int(1));
  root.SetField("id", vt::String(m.ID.String()));
  root.SetField("importer", vt::String(m.Importer));
  root.SetField("importerVersion", vt::Int(m.Version));
  meta_detail::writePivot(root, m.HasPivot, m.Pivot);

  // Taking the old blocks out leaves root.Blocks empty, to be refilled in a fixed order: settings,
  // subs, then the rest in their former order.
  vt::NodeList kept;
  kept.swap(root.Blocks);
  vt::Node settings;
  // Picks the first settings block, the same one that ParseSourceMeta read, so its label,
  // attributes and nested blocks are carried over.
  if (const vt::Node* s = [&]() -> const vt::Node* {
        for (const auto& b : kept)
          if (b.Head == "settings") return &b;
        return nullptr;
      }()) {
    settings = *s;
  } else {
    settings.Head = "settings";
  }
  meta_detail::putSettings(settings, m.Settings);
  root.Blocks.push_back(std::move(settings));
  for (const auto& f : m.Subs) root.Blocks.push_back(meta_detail::subNode(f));
  // Old settings and sub blocks are skipped because their replacements are already in place. A
  // frame removed from m.Subs therefore disappears from the text, and so does a second settings
  // block.
  for (auto& b : kept)
    if (b.Head != "settings" && b.Head != "sub") root.Blocks.push_back(std::move(b));
  return vt::Write(root);
}

std::string MarshalImportSettings(const ImportSettings& s) {
  vt::Node n;
  n.Head = "settings";
  meta_detail::putSettings(n, s);
  return vt::Write(n);
}

std::string MarshalSourceFrames(std::span<const SourceFrame> frames) {
  vt::Node n;
  n.Head = "subs";
  for (const auto& f : frames) n.Blocks.push_back(meta_detail::subNode(f));
  return vt::Write(n);
}

std::string MetaIssueCode(uint8_t kind) {
  static constexpr const char* kCodes[] = {"META001", "META002", "META003", "META004"};
  // Kinds from 3 upwards share the last entry, which also keeps the index inside the table: kind 7
  // gives META004.
  return kCodes[kind < 3 ? kind : 3];
}

// other matters for kind 2 alone, where it names the second holder of the identifier.
std::string MetaIssueMessage(uint8_t kind, const std::string& path, const std::string& other) {
  switch (kind) {
    case 0: return path + " has no .meta file; its asset id exists only in memory";
    case 1: return path + " has no asset next to it";
    case 2: return path + " uses the same asset id as " + other + ", it was probably copied together with its .meta";
    default: return "the asset index lists an asset for " + path + " whose source or identity could not be matched";
  }
}

std::string MetaIssueAction(uint8_t kind, const std::string& path) {
  // For kind 0 path is the source, so "a.png" gives "create a.png.meta"; for kind 1 it is the file
  // to delete and gets no suffix.
  switch (kind) {
    case 0: return "create " + path + ".meta";
    case 1: return "delete " + path;
    case 2: return "give " + path + " a new asset id";
    default: return "drop the indexed asset ID for " + path;
  }
}

}  // namespace vorn::asset
