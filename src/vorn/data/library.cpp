/*
 * Builds typed records and tables from stored documents, and composes, patches and validates their
 * values. A request is answered from the source's decoded values if the source is a decoder,
 * otherwise from the library's own maps; when a build is needed, it fetches the bytes, parses
 * them, finds the type in the registry and applies the fields to a fresh value. A record with a
 * base starts as a copy of it, so bases are built before what rests on them. Trouble with a single
 * field or row becomes an issue on the result, while a bad document, type or base chain fails the
 * whole build.
 */
#include "vorn/data/library.hpp"

#include <algorithm>

#include "vorn/asset/resolver.hpp"
#include "vorn/data/datatype.hpp"
#include "vorn/format/vntext/writer.hpp"
#include "vorn/scene/sceneio/value.hpp"

namespace vorn::data {

namespace errs = core::errs;
namespace ids = core::ids;
namespace sceneio = scene::sceneio;
namespace vntext = format::vntext;
using errs::F;
using schema::Kind;

namespace {

// The two keys keep a record and a table of the same identifier apart in a decoder's cache; unpack
// relies on each key standing for one C++ type.
constexpr std::string_view kRecordKey = "data.record";
constexpr std::string_view kTableKey = "data.table";
// The most identifiers a record's build may have above it on its base chain.
constexpr size_t kMaxBases = 16;

// The message carries the short form of the identifier, the error field the full one.
errs::Error assetError(const ids::AssetID& id, std::string_view text) {
  return errs::New("asset.bad_artifact", "data asset " + id.Short() + ": " + std::string(text),
                   F("asset", id.String()));
}

errs::Error loopError(const ids::AssetID& id) { return assetError(id, "its base chain refers back to itself"); }
errs::Error depthError(const ids::AssetID& id) {
  return assetError(id, "its base chain is deeper than " + std::to_string(kMaxBases));
}
errs::Error baseTypeError(const ids::AssetID& id, const schema::TypeDescriptor& base,
                          const schema::TypeDescriptor& own) {
  return assetError(id, "its base has type " + base.FullName + ", it has " + own.FullName);
}

// A name that is not registered, is not a data type or has no New gives the same error, so code
// past this check can count on New being set.
errs::Result<const schema::TypeDescriptor*> dataType(const schema::Registry& reg, const std::string& name) {
  const schema::TypeDescriptor* t = FindDataType(reg, name);
  if (!t) return std::unexpected(errs::New("schema.unknown_type", "unknown data type " + name, F("type", name)));
  return t;
}

// The view borrows the blob's bytes, so the blob must stay alive while the view is parsed.
std::string_view text(const vfs::Bytes& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// Sets the document's fields on the value in order; a field that is unknown or cannot be
// converted or stored becomes an issue and the others go on.
void applyFields(const schema::Registry& reg, const schema::TypeDescriptor& t, void* value,
                 const vntext::FieldList& fields, std::string_view prefix, std::vector<std::string>& issues) {
  for (const vntext::Field& fld : fields) {
    const schema::FieldDescriptor* f = t.Field(fld.Name);
    if (!f) {
      issues.push_back(std::string(prefix) + "unknown field " + fld.Name + " is ignored");
      continue;
    }
    errs::Error err;
    if (auto v = sceneio::ReadValue(reg, *f, fld.Value); !v) {
      err = v.error();
    } else if (auto st = f->Set(value, *v); !st) {
      err = st.error();
    }
    // For a table row the prefix tells where the trouble is: "row sword: " and the field damage
    // give "row sword: damage: " followed by the error's text.
    if (err) issues.push_back(std::string(prefix) + fld.Name + ": " + err.Text());
  }
}

template <class T>
asset::DecodeResult pack(const errs::Result<std::shared_ptr<const T>>& r) {
  if (!r) return asset::DecodeResult{{}, r.error()};
  return asset::DecodeResult{*r, {}};
}

// The reverse of pack. The error is looked at first, because a failed result carries an empty
// value that would otherwise end in the panic.
template <class T>
errs::Result<std::shared_ptr<const T>> unpack(const asset::DecodeResult& r) {
  if (r.Err) return std::unexpected(r.Err);
  auto p = r.Value.As<const T>();
  if (!p) throw errs::Panic("the decoded-value cache holds something else under a data library key");
  return p;
}

std::string number(double x) { return vntext::FormatValue(vntext::Float64(x)); }

// Tests one value of the given kind against the field's limits and asset references.
void check(const schema::FieldDescriptor& f, Kind kind, const schema::Value& v, const std::string& name,
           const std::function<bool(const ids::AssetID&)>& exists, std::vector<Issue>& out) {
  switch (kind) {
    case Kind::Int32:
    case Kind::Int64:
    case Kind::Float32:
    case Kind::Float64: {
      // The four number kinds share one comparison as doubles. The limits themselves are allowed:
      // with a minimum of 0, the value 0 passes and -1 gives DAT002.
      double x = v.AsFloat();
      if (f.HasMin && x < f.Min)
        out.push_back({name, "DAT002", name + " is " + number(x) + ", below its minimum " + number(f.Min)});
      if (f.HasMax && x > f.Max)
        out.push_back({name, "DAT002", name + " is " + number(x) + ", above its maximum " + number(f.Max)});
      break;
    }
    case Kind::AssetRef:
      // A zero reference means none and is not missing. Without an exists function no reference is
      // tested.
      if (exists && !v.Asset.IsZero() && !exists(v.Asset))
        out.push_back({name, "DAT003", name + " refers to a missing asset " + v.Asset.Short()});
      break;
    default:
      break;
  }
}

}  // namespace

// The index holds positions in Rows, not pointers; an unknown identifier gives null.
std::shared_ptr<const void> Table::Row(std::string_view id) const {
  auto it = index.find(id);
  if (it == index.end()) return nullptr;
  return Rows[it->second];
}

Library::Library(std::shared_ptr<const schema::Registry> reg, std::shared_ptr<asset::DataSource> src)
    : reg_(std::move(reg)), src_(std::move(src)) {
  // Both casts give null for a null source, which leaves the library on its own maps. The raw
  // pointers stay valid because src_ owns the object they point into.
  decoder_ = dynamic_cast<asset::Decoder*>(src_.get());
  if (decoder_) cached_ = dynamic_cast<asset::DecodedCache*>(src_.get());
}

std::shared_ptr<Library> NewLibrary(std::shared_ptr<const schema::Registry> reg,
                                    std::shared_ptr<asset::DataSource> src) {
  return std::make_shared<Library>(std::move(reg), std::move(src));
}

template <class T, class Build>
errs::Result<std::shared_ptr<const T>> Library::through(const ids::AssetID& id, std::string_view key,
                                                       std::unordered_map<ids::AssetID, Entry<T>>& own,
                                                       const Build& build) {
  // With a decoder the own map is not touched, so a result is kept in one place only.
  if (decoder_) return unpack<T>(decoder_->Decoded(id, key, [&] { return pack<T>(build()); }));
  if (auto it = own.find(id); it != own.end()) {
    // Failures are kept like values: asking again returns the first error without another build.
    if (it->second.err) return std::unexpected(it->second.err);
    return it->second.value;
  }
  // No iterator into the map is held across this call, since building a record can insert its
  // bases into the same map and rehash it.
  auto r = build();
  // A build may have stored this very identifier meanwhile (a base chain that loops back
  // to it); the entry stored first is kept, as the asset loader does.
  Entry<T> e;
  if (r) {
    e.value = *r;
  } else {
    e.err = r.error();
  }
  auto [it, added] = own.try_emplace(id, std::move(e));
  if (it->second.err) return std::unexpected(it->second.err);
  return it->second.value;
}

errs::Result<std::shared_ptr<const Record>> Library::Record(const ids::AssetID& id) {
  if (auto hit = kept(id)) return *hit;
  // The type is spelled data::Record because inside the class the plain name means this method.
  return through<data::Record>(id, kRecordKey, records_, [&] { return buildRecord(id); });
}

// Looks without building. An empty optional means nothing is known yet; a filled one may hold a
// kept failure, which callers must test for separately.
std::optional<errs::Result<std::shared_ptr<const Record>>> Library::kept(const ids::AssetID& id) const {
  if (cached_) {
    if (auto hit = cached_->Cached(id, kRecordKey)) return unpack<data::Record>(*hit);
    return std::nullopt;
  }
  if (decoder_) return std::nullopt;  // a decoder that cannot be looked into
  auto it = records_.find(id);
  if (it == records_.end()) return std::nullopt;
  if (it->second.err) return std::unexpected(it->second.err);
  return it->second.value;
}

// The chain is read first, down to a record that is kept already or to a document
// without a base, and the records are then built from the bottom up. Each record's
// result depends on its own chain only: a build that stopped at the depth limit is kept
// for the record asked for, never for the bases below it, whose own chains may be fine.
errs::Result<std::shared_ptr<const Record>> Library::buildRecord(const ids::AssetID& id) {
  struct link {
    ids::AssetID id;
    Doc doc;
    const schema::TypeDescriptor* type;
  };
  std::vector<link> chain;
  std::shared_ptr<const data::Record> base;  // a kept record the walk stopped at
  for (ids::AssetID cur = id;;) {
    // The record asked for is not looked up, since this build is what produces it.
    if (!chain.empty()) {
      if (auto k = kept(cur)) {
        // A base that is known to have failed fails this record with the same error.
        if (!*k) return std::unexpected(k->error());
        base = **k;
        break;
      }
    }
    // For A over B over A, the third step finds A in the chain already and the error names A.
    for (const link& l : chain)
      if (l.id == cur) return std::unexpected(loopError(cur));
    // The chain counts the record asked for as well: sixteen documents may be read, and a
    // seventeenth is refused here.
    if (chain.size() >= kMaxBases) return std::unexpected(depthError(cur));
    if (!src_) return std::unexpected(assetError(cur, "no data source"));
    asset::Blob bytes = src_->Data(cur);
    if (!bytes) return std::unexpected(assetError(cur, "is not an imported data asset"));
    auto doc = ParseDoc(text(*bytes), cur.String());
    if (!doc) return std::unexpected(doc.error());
    auto t = dataType(*reg_, doc->Type);
    if (!t) return std::unexpected(t.error());
    chain.push_back({cur, std::move(*doc), std::move(*t)});
    if (chain.back().doc.Base.IsZero()) break;
    cur = chain.back().doc.Base;
  }

  // For A over B over C the chain holds A, B, C and is built as C, B, A, so index 0 is the record
  // asked for. The decrement inside the condition lets the unsigned index stop after 0.
  for (size_t i = chain.size(); i-- > 0;) {
    const link& l = chain[i];
    auto build = [&]() -> errs::Result<std::shared_ptr<const data::Record>> {
      auto rec = std::make_shared<data::Record>();
      rec->ID = l.id;
      rec->Type = l.type;
      rec->Ptr = Fresh(*l.type);
      rec->Base = l.doc.Base;
      if (base) {
        // Copy works between two values of one type, so a base of another type must be refused
        // before it runs.
        if (base->Type->ID != l.type->ID) return std::unexpected(baseTypeError(l.id, *base->Type, *l.type));
        // The order matters: defaults from Fresh, then the base's value over them, then the
        // document's own fields on top.
        if (l.type->Copy) l.type->Copy(rec->Ptr.get(), base->Ptr.get());
        rec->Origin = base->Ptr;
      }
      // Only the document's own fields are reported here; issues of a base stay on the base's
      // record.
      applyFields(*reg_, *l.type, rec->Ptr.get(), l.doc.Fields, "", rec->Issues);
      return std::shared_ptr<const data::Record>(std::move(rec));
    };
    // The record asked for is stored by the caller; the bases are stored here.
    auto r = i == 0 ? build() : through<data::Record>(l.id, kRecordKey, records_, build);
    if (!r) return r;
    // Each result is the base of the next one up, so after the last round base is the record asked
    // for.
    base = *r;
  }
  return base;
}

// Writes into the record's value in place, though the record is const: whoever shares Ptr sees the
// change, including records that hold it as their Origin. The field is compared by address, so a
// field of the same name from another type is refused.
errs::Status Library::Patch(const data::Record& rec, const schema::FieldDescriptor& f, const schema::Value& v) {
  if (rec.Type == nullptr || !rec.Ptr || rec.Type->Field(f.Name) != &f)
    return std::unexpected(errs::New("data.patch", f.Name + " is not a field of the record", errs::F("id", rec.ID.String())));
  // Setters convert what they are given; a value of another kind would land as garbage.
  if (v.Kind != f.Kind)
    return std::unexpected(errs::New("data.patch", f.Name + " takes a value of its own kind", errs::F("id", rec.ID.String())));
  return f.Set(rec.Ptr.get(), v);
}

// Builds a record from a document in hand, without storing it under its identifier. The bases do
// go through Record and are kept as usual.
errs::Result<std::shared_ptr<Record>> Library::Compose(const ids::AssetID& id, const Doc& d) {
  auto t = dataType(*reg_, d.Type);
  if (!t) return std::unexpected(t.error());
  auto rec = std::make_shared<data::Record>();
  rec->ID = id;
  rec->Type = *t;
  rec->Ptr = Fresh(**t);
  rec->Base = d.Base;
  if (!d.Base.IsZero()) {
    // The document is not stored, so its own build cannot catch a chain that comes back
    // to it: walk the chain first.
    std::shared_ptr<const data::Record> base;
    size_t fetched = 0;
    for (ids::AssetID cur = d.Base; !cur.IsZero(); ++fetched) {
      // Tested before the limit and before the fetch: if the document D rests on A and the stored
      // A rests on D, the second step meets D and stops.
      if (cur == id) return std::unexpected(loopError(id));
      if (fetched == kMaxBases) return std::unexpected(depthError(id));
      auto r = Record(cur);
      if (!r) return std::unexpected(r.error());
      // The first record fetched is the direct base and the only one copied from; the rest are
      // walked just for their Base links.
      if (!base) base = *r;
      cur = (*r)->Base;
    }
    if (base->Type->ID != (*t)->ID) return std::unexpected(baseTypeError(id, *base->Type, **t));
    if ((*t)->Copy) (*t)->Copy(rec->Ptr.get(), base->Ptr.get());
    rec->Origin = base->Ptr;
  } else {
    // A second fresh value, not Ptr itself, so that the fields applied below do not show up in
    // Origin.
    rec->Origin = Fresh(**t);
  }
  applyFields(*reg_, **t, rec->Ptr.get(), d.Fields, "", rec->Issues);
  return rec;
}

errs::Result<std::shared_ptr<const Table>> Library::Table(const ids::AssetID& id) {
  return through<data::Table>(id, kTableKey, tables_, [&] { return buildTable(id); });
}

// Only missing bytes, a malformed document or an unknown type fail the table. Troubles in its rows
// are collected as issues, and the other rows are still built.
errs::Result<std::shared_ptr<const Table>> Library::buildTable(const ids::AssetID& id) {
  if (!src_) return std::unexpected(assetError(id, "no data source"));
  asset::Blob bytes = src_->Table(id);
  if (!bytes) return std::unexpected(assetError(id, "is not an imported table"));
  auto doc = ParseTable(text(*bytes), id.String());
  if (!doc) return std::unexpected(doc.error());
  auto t = dataType(*reg_, doc->Type);
  if (!t) return std::unexpected(t.error());

  auto tbl = std::make_shared<data::Table>();
  tbl->ID = id;
  tbl->Type = *t;
  for (const TableRow& row : doc->Rows) {
    if (row.ID.empty()) {
      tbl->Issues.push_back("a row without an id is ignored");
      continue;
    }
    // The first row wins: "sword" with damage=5 followed by "sword" with damage=6 keeps 5.
    if (tbl->index.contains(row.ID)) {
      tbl->Issues.push_back("row " + row.ID + " is declared twice, the second is ignored");
      continue;
    }
    std::shared_ptr<void> v = Fresh(**t);
    applyFields(*reg_, **t, v.get(), row.Fields, "row " + row.ID + ": ", tbl->Issues);
    // The size is taken before the push, so it is the position the row is about to get. IDs and
    // Rows grow together and share that position.
    tbl->index.emplace(row.ID, tbl->Rows.size());
    tbl->IDs.push_back(row.ID);
    tbl->Rows.push_back(std::move(v));
  }
  return std::shared_ptr<const data::Table>(std::move(tbl));
}

// Gives null for a type without New. The defaults are copied into the new value instead of being
// handed out, so the caller gets the object New made; without a Copy it keeps what New put there.
std::shared_ptr<void> Fresh(const schema::TypeDescriptor& t) {
  if (!t.New) return nullptr;
  std::shared_ptr<void> v = t.New();
  if (t.Default && t.Copy) {
    if (std::shared_ptr<void> d = t.Default()) t.Copy(v.get(), d.get());
  }
  return v;
}

NewValueResult NewValue(const schema::Registry& reg, const schema::TypeDescriptor& t,
                        const vntext::FieldList& fields) {
  NewValueResult out;
  out.Value = Fresh(t);
  // When the type cannot be created, the fields are not looked at: the result is a null value with
  // no issues.
  if (out.Value) applyFields(reg, t, out.Value.get(), fields, "", out.Issues);
  return out;
}

std::vector<Issue> Validate(const schema::TypeDescriptor& t, const void* value,
                            const std::function<bool(const ids::AssetID&)>& exists) {
  std::vector<Issue> out;
  schema::Value v;
  for (const schema::FieldDescriptor& f : t.Fields) {
    // Transient fields are left out of validation, whatever they hold.
    if (f.Flags.Has(schema::FlagTransient)) continue;
    f.Get(value, v);
    if (f.Kind != Kind::List) {
      check(f, f.Kind, v, f.Name, exists, out);
      continue;
    }
    // The items are a view into v, so they must be used up before the next Get overwrites it.
    std::span<const schema::Value> items = v.Items();
    for (size_t i = 0; i < items.size(); ++i)
      check(f, f.Elem, items[i], f.Name + "[" + std::to_string(i) + "]", exists, out);
  }
  return out;
}

namespace detail {

// The wanted descriptor may be null; the message then falls back on the native name.
errs::Error wrongType(const schema::TypeDescriptor& found, const schema::TypeDescriptor* want,
                      std::string_view native) {
  return errs::New("schema.unknown_type",
                   "data has type " + found.FullName + ", not " + (want ? want->FullName : std::string(native)));
}

}  // namespace detail

}  // namespace vorn::data
