/*
 * Builds the manifest and the export record as trees of vntext nodes and leaves quoting and layout
 * to vntext::Write. Fields and blocks come out in the order in which they are added, so the order
 * of the calls fixes the order in the text. Attributes, such as the document version, stand on the
 * line of the head, before the brace. The heads and field names of the manifest are the ones the
 * player's Load looks up, so the two must change together.
 */
#include "vorn/runtime/bundle/bundle.hpp"

#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"

namespace vorn::runtime::bundle {

namespace vntext = vorn::format::vntext;
namespace errs = vorn::core::errs;

namespace bundledoc_detail {

// Appends without looking for an equal name, so a caller must add a name once per list.
void add(vntext::FieldList& to, std::string name, vntext::Value v) { to.push_back({std::move(name), std::move(v), {}}); }

vntext::Node block(std::string head, std::string label = {}) {
  vntext::Node n;
  n.Head = std::move(head);
  n.Label = std::move(label);
  return n;
}

}  // namespace bundledoc_detail

namespace bdd = bundledoc_detail;

std::string Size::String() const { return Kind + " " + std::to_string(Count) + " " + std::to_string(Bytes); }

errs::Result<std::string> EncodeData(const DataManifest& m) {
  vntext::Node doc = bdd::block("manifest");
  bdd::add(doc.Attrs, "version", vntext::Int(1));
  bdd::add(doc.Fields, "engine", vntext::String(m.Engine));
  bdd::add(doc.Fields, "profile", vntext::String(m.Profile));
  bdd::add(doc.Fields, "target", vntext::String(m.Target));

  vntext::Node game = bdd::block("game");
  bdd::add(game.Fields, "name", vntext::String(m.Game.Name));
  bdd::add(game.Fields, "module", vntext::String(m.Game.Module));
  bdd::add(game.Fields, "version", vntext::String(m.Game.Version));
  bdd::add(game.Fields, "mainScene", vntext::AssetRef(m.Game.MainScene));
  vntext::Node window = bdd::block("window");
  bdd::add(window.Fields, "width", vntext::Int(m.Game.Window.Width));
  bdd::add(window.Fields, "height", vntext::Int(m.Game.Window.Height));
  bdd::add(window.Fields, "title", vntext::String(m.Game.Window.Title));
  game.Blocks.push_back(std::move(window));
  // The node is shared and const, so a copy gets the new head. Load finds the block by the head
  // "defaults"; under a head such as "settings" it would land among the extra sections instead.
  if (m.Game.Defaults) {
    vntext::Node defaults = *m.Game.Defaults;
    defaults.Head = "defaults";
    game.Blocks.push_back(std::move(defaults));
  }
  // Load sorts the game's blocks by head alone, so a section headed "window" or "defaults" would
  // be read as that block.
  for (const vntext::Node& s : m.Game.Sections) game.Blocks.push_back(s);
  doc.Blocks.push_back(std::move(game));

  // The index comes as a text of its own. Parsing it yields a node that can be nested here; Load
  // goes the other way, writing the block out and handing the text to ReadIndex.
  auto index = vntext::Parse(asset::WriteIndex(m.Index), "index");
  if (!index) return std::unexpected(index.error());
  doc.Blocks.push_back(std::move(*index));
  return vntext::Write(doc);
}

std::string EncodeExport(const ExportRecord& r) {
  vntext::Node doc = bdd::block("export");
  bdd::add(doc.Attrs, "version", vntext::Int(1));
  auto& f = doc.Fields;
  bdd::add(f, "engine", vntext::String(r.Engine));
  bdd::add(f, "game", vntext::String(r.Game));
  bdd::add(f, "gameVersion", vntext::String(r.GameVersion));
  bdd::add(f, "module", vntext::String(r.Module));
  bdd::add(f, "target", vntext::String(r.Target));
  bdd::add(f, "profile", vntext::String(r.Profile));
  bdd::add(f, "binary", vntext::String(r.Binary));
  bdd::add(f, "binarySize", vntext::Int(r.BinarySize));
  // Left out at 0, so a record without the field tells that no gzip copy was made.
  if (r.BinaryGzip > 0) bdd::add(f, "binaryGzip", vntext::Int(r.BinaryGzip));
  bdd::add(f, "startScene", vntext::AssetRef(r.StartScene));
  vntext::ValueList modules;
  for (const auto& m : r.Modules) modules.push_back(vntext::String(m));
  bdd::add(f, "modules", vntext::List(std::move(modules)));
  bdd::add(f, "dataSize", vntext::Int(r.DataSize));
  bdd::add(f, "artifacts", vntext::Int(r.Artifacts));
  bdd::add(f, "hash", vntext::String(r.Hash));
  bdd::add(f, "buildMillis", vntext::Int(r.BuildMillis));
  bdd::add(f, "time", vntext::String(r.Time));
  for (const Lib& l : r.Libs) {
    vntext::Node b = bdd::block("lib", l.Name);
    bdd::add(b.Fields, "link", vntext::String(l.Link));
    // An empty file or licence is left out rather than written as "".
    if (!l.File.empty()) bdd::add(b.Fields, "file", vntext::String(l.File));
    if (!l.License.empty()) bdd::add(b.Fields, "license", vntext::String(l.License));
    doc.Blocks.push_back(std::move(b));
  }
  for (const Size& s : r.Sizes) {
    vntext::Node b = bdd::block("data", s.Kind);
    bdd::add(b.Fields, "count", vntext::Int(s.Count));
    bdd::add(b.Fields, "bytes", vntext::Int(s.Bytes));
    doc.Blocks.push_back(std::move(b));
  }
  return vntext::Write(doc);
}

}  // namespace vorn::runtime::bundle
