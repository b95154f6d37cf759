/*
 * Turns vntext bytes into documents and tables, and writes them back as text. Both readers first
 * pass the root through one shared check and then take out what their kind holds: the root's
 * fields and base for a document, the labelled rows for a table. Both writers build a fresh node
 * tree and hand it to the vntext writer, so whatever the structs do not hold is gone after a read
 * and a write.
 */
#include "vorn/data/doc.hpp"

#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"

namespace vorn::data {

namespace errs = core::errs;
namespace ids = core::ids;
namespace vntext = format::vntext;
using errs::F;

namespace {

constexpr std::string_view kBadArtifact = "asset.bad_artifact";

// Parses bytes and checks the root shared by both documents: the head word, a version
// not above 1 and a type given as a string. The type name is left in type.
errs::Result<vntext::Node> readHead(std::string_view bytes, std::string_view path, std::string_view head,
                                    std::string& type) {
  auto root = vntext::Parse(bytes, path);
  // Returned unchanged, not wrapped, so that callers can still reach the parser's Diag in the
  // error.
  if (!root) return root;
  if (root->Head != head)
    return std::unexpected(errs::New(kBadArtifact, "not a " + std::string(head) + " document",
                                     F("path", std::string(path)), F("head", root->Head)));
  // A missing version is accepted, and so is 1.5, since AsInt does not take it above 1.
  if (const vntext::Value* v = root->Attr("version"); v && v->AsInt() > 1)
    return std::unexpected(errs::New(kBadArtifact,
                                     std::string(head) + " document was written by a newer engine",
                                     F("path", std::string(path))));
  const vntext::Value* t = root->Attr("type");
  // A type written as a bare word, as in type=Enemy, has an empty Str and is refused like a
  // missing one.
  if (!t || t->Str().empty())
    return std::unexpected(
        errs::New(kBadArtifact, std::string(head) + " document has no type", F("path", std::string(path))));
  type = t->Str();
  return root;
}

vntext::Node headNode(std::string_view head, std::string_view type) {
  vntext::Node n;
  n.Head = head;
  n.Attrs.push_back({"version", vntext::Int(1), {}});
  n.Attrs.push_back({"type", vntext::String(type), {}});
  return n;
}

}  // namespace

errs::Result<Doc> ParseDoc(std::string_view bytes, std::string_view path) {
  Doc d;
  auto root = readHead(bytes, path, "data", d.Type);
  if (!root) return std::unexpected(root.error());
  // Both an asset reference and a plain string name the base.
  if (const vntext::Value* b = root->Attr("base"); b && !b->Str().empty()) {
    auto id = ids::ParseAssetID(b->Str());
    if (!id)
      return std::unexpected(
          errs::Wrap(kBadArtifact, "malformed base reference", id.error(), F("path", std::string(path))));
    d.Base = *id;
  }
  d.Fields = std::move(root->Fields);
  return d;
}

errs::Result<TableDoc> ParseTable(std::string_view bytes, std::string_view path) {
  TableDoc t;
  auto root = readHead(bytes, path, "table", t.Type);
  if (!root) return std::unexpected(root.error());
  for (vntext::Node& b : root->Blocks) {
    if (b.Head != "row") continue;
    t.Rows.push_back(TableRow{std::move(b.Label), std::move(b.Fields)});
  }
  return t;
}

std::string WriteDoc(const Doc& d) {
  vntext::Node n = headNode("data", d.Type);
  // A base of all zeros parses as an identifier but counts as none, so it is not written back.
  if (!d.Base.IsZero()) n.Attrs.push_back({"base", vntext::AssetRef(d.Base), {}});
  n.Fields = d.Fields;
  return vntext::Write(n);
}

std::string WriteTable(const TableDoc& t) {
  vntext::Node n = headNode("table", t.Type);
  // The reserve keeps the rows already filled from being moved as the list grows.
  n.Blocks.reserve(t.Rows.size());
  for (const TableRow& r : t.Rows) {
    vntext::Node& row = n.Blocks.emplace_back();
    row.Head = "row";
    row.Label = r.ID;
    row.Fields = r.Fields;
  }
  return vntext::Write(n);
}

}  // namespace vorn::data
