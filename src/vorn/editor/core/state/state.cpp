/*
 * Converts the editor state to and from one vntext document and stores it, along with two side
 * files, under the project's user folder. Saving encodes the whole record and hands the text to an
 * atomic write; loading reads the file and decodes it over a record of defaults. Encode and Decode
 * share no schema apart from the table of agent keys, so a key or list layout changed in one must
 * be changed in the other. Problems with the document as a whole come back as an error beside the
 * defaults, while an unusable field is absorbed without one.
 */
#include "vorn/editor/core/state/state.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"
#include "vorn/project/project.hpp"
#include "vorn/vfs/file.hpp"

namespace vorn::editor::core::state {

namespace vntext = vorn::format::vntext;

namespace {

// The six agent keys and their fields, shared by the writer and the reader.
struct stateAgentKey {
  const char* key;
  // A pointer to member, so that one table row serves both to read the field in Encode and to
  // assign it in Decode.
  std::string Editor::*field;
};
constexpr stateAgentKey kStateAgentKeys[] = {
    {"agentCommand", &Editor::AgentCommand},         {"agentProvider", &Editor::AgentProvider},
    {"agentCodexCommand", &Editor::AgentCodexCommand}, {"agentClaudeModel", &Editor::AgentClaudeModel},
    {"agentCodexModel", &Editor::AgentCodexModel},   {"agentCodexEffort", &Editor::AgentCodexEffort},
};

// Integers count as numbers for float fields too, so a value written without a fraction is still
// accepted.
bool stateIsNumber(const vntext::Value& v) { return v.Kind() == vntext::KindInt || v.Kind() == vntext::KindFloat; }
// A value of another kind reads as 0 instead of raising an error. A key that is present but
// mistyped therefore sets its field to 0; only a missing key leaves the default.
int64_t stateInt(const vntext::Value& v) { return stateIsNumber(v) ? v.AsInt() : 0; }
float stateFloat(const vntext::Value& v) { return stateIsNumber(v) ? float(v.AsFloat()) : 0.0f; }
std::string stateText(const vntext::Value& v) { return std::string(v.Kind() == vntext::KindString ? v.Str() : ""); }

vntext::Value stateStrings(const std::vector<std::string>& list) {
  vntext::ValueList items;
  for (const auto& s : list) items.push_back(vntext::String(s));
  return vntext::List(std::move(items));
}

vntext::Value stateFloats(std::initializer_list<float> fs) {
  vntext::ValueList items;
  for (float f : fs) items.push_back(vntext::Float32(f));
  return vntext::List(std::move(items));
}

vntext::Value nodeList(const std::vector<NodeID>& ids) {
  vntext::ValueList items;
  for (const auto& id : ids) items.push_back(vntext::NodeRef(id));
  return vntext::List(std::move(items));
}

// Entries that do not parse as ids are skipped one by one, so a damaged entry costs only itself
// and the rest keep their order.
std::vector<NodeID> readNodes(const vntext::Value& v) {
  std::vector<NodeID> out;
  if (v.Kind() != vntext::KindList) return out;
  for (const auto& e : v.List()) {
    std::string_view text = e.Str();
    // A node id is 128 bits, which is 32 hex digits.
    if (text.size() != 32) continue;
    if (auto id = vorn::core::ids::ParseNodeID(text)) out.push_back(*id);
  }
  return out;
}

Doc stateReadDoc(const vntext::Node& b) {
  Doc d;
  d.Path = b.Label;
  // The list must have exactly two entries; otherwise the default position stays.
  if (const auto* v = b.Field("camera"); v && v->Kind() == vntext::KindList && v->List().size() == 2)
    d.Camera.Position = {stateFloat(v->List()[0]), stateFloat(v->List()[1])};
  // A zoom of zero or below is ignored and the default of 64 stays, so a damaged file cannot
  // collapse the view.
  if (const auto* v = b.Field("zoom"); v && stateIsNumber(*v) && v->AsFloat() > 0) d.Camera.Zoom = float(v->AsFloat());
  if (const auto* v = b.Field("rotation")) d.Camera.Rotation = stateFloat(*v);
  if (const auto* v = b.Field("mode")) d.Mode = stateInt(*v);
  // The seven values are positional: target X, Y and Z, distance, yaw, pitch, field of view.
  // Encode writes them in this order, and a list of any other length leaves the whole orbit at its
  // defaults.
  if (const auto* v = b.Field("orbit"); v && v->Kind() == vntext::KindList && v->List().size() == 7) {
    const auto& l = v->List();
    d.Orbit.Target = {stateFloat(l[0]), stateFloat(l[1]), stateFloat(l[2])};
    d.Orbit.Distance = stateFloat(l[3]);
    d.Orbit.Yaw = stateFloat(l[4]);
    d.Orbit.Pitch = stateFloat(l[5]);
    d.Orbit.FOV = stateFloat(l[6]);
  }
  // Encode writes this key only when it is true, so a missing key means a perspective view.
  if (const auto* v = b.Field("ortho")) d.Orbit.Ortho = v->Bool();
  if (const auto* v = b.Field("expanded")) d.Expanded = readNodes(*v);
  if (const auto* v = b.Field("selection")) d.Selection = readNodes(*v);
  return d;
}

}  // namespace

Editor Default() { return Editor{}; }

std::string FilePath(std::string_view root) { return std::string(root) + "/.vorn/user/editor.vntext"; }

std::string Encode(const Editor& e) {
  vntext::Node doc;
  doc.Head = "editor";
  // Decode refuses anything above 1, so this number and the limit there have to move together.
  doc.Attrs.push_back({"version", vntext::Int(1), {}});
  // Appends without looking for an existing key, so each key must be put once per node; fields
  // stand in the order of the calls.
  auto put = [](vntext::Node& n, std::string_view k, vntext::Value v) {
    n.Fields.push_back({std::string(k), std::move(v), {}});
  };
  put(doc, "active", vntext::String(e.Active));
  put(doc, "workspace", vntext::String(e.Workspace));
  put(doc, "play_diff", vntext::String(e.PlayDiff));
  put(doc, "play_diff_all", vntext::Bool(e.PlayDiffAll));
  put(doc, "tool", vntext::Int(e.Tool));
  put(doc, "grid", vntext::Bool(e.Grid));
  put(doc, "snap", vntext::Bool(e.Snap));
  put(doc, "snapMove", vntext::Float32(e.SnapMove));
  put(doc, "snapRotate", vntext::Float32(e.SnapRotate));
  put(doc, "snapScale", vntext::Float32(e.SnapScale));
  {
    vntext::ValueList wh;
    wh.push_back(vntext::Int(e.WindowW));
    wh.push_back(vntext::Int(e.WindowH));
    put(doc, "window", vntext::List(std::move(wh)));
  }
  put(doc, "autosave", vntext::Bool(e.Autosave));
  put(doc, "inlayHints", vntext::Bool(e.InlayHints));
  put(doc, "minimap", vntext::Bool(e.Minimap));
  put(doc, "codeRainbow", vntext::Bool(e.RainbowBrackets));
  put(doc, "highlightBlock", vntext::Bool(e.HighlightBlock));
  // An empty choice is left out. Decode then keeps the default, which is also empty, so the record
  // survives the round trip.
  for (const auto& k : kStateAgentKeys)
    if (!(e.*k.field).empty()) put(doc, k.key, vntext::String(e.*k.field));
  put(doc, "collapsed", stateStrings(e.Collapsed));
  put(doc, "watches", stateStrings(e.Watches));
  // The script tabs, only when there are any: a project without them writes what it did.
  if (!e.Scripts.empty()) put(doc, "scripts", stateStrings(e.Scripts));
  if (!e.ActiveScript.empty()) put(doc, "activeScript", vntext::String(e.ActiveScript));
  for (const auto& d : e.Docs) {
    vntext::Node b;
    b.Head = "doc";
    b.Label = d.Path;
    put(b, "camera", stateFloats({d.Camera.Position.X, d.Camera.Position.Y}));
    put(b, "zoom", vntext::Float32(d.Camera.Zoom));
    put(b, "rotation", vntext::Float32(d.Camera.Rotation));
    put(b, "mode", vntext::Int(d.Mode));
    const auto& o = d.Orbit;
    // Positional, without names: stateReadDoc picks these values out by index and expects all
    // seven.
    put(b, "orbit", stateFloats({o.Target.X, o.Target.Y, o.Target.Z, o.Distance, o.Yaw, o.Pitch, o.FOV}));
    put(b, "expanded", nodeList(d.Expanded));
    put(b, "selection", nodeList(d.Selection));
    if (o.Ortho) put(b, "ortho", vntext::Bool(true));
    doc.Blocks.push_back(std::move(b));
  }
  return vntext::Write(doc);
}

// Text that does not parse, a foreign head or a newer version gives the defaults plus an error.
// Past those checks no error is returned, whatever the single fields hold.
Loaded Decode(std::string_view data, std::string_view name) {
  auto parsed = vntext::Parse(data, name);
  if (!parsed) return {Default(), parsed.error()};
  const vntext::Node& doc = *parsed;
  if (doc.Head != "editor")
    return {Default(), errs::New("editor.document", "not an editor state file", errs::F("head", doc.Head))};
  const vntext::Value* ver = doc.Attr("version");
  // A missing or non-numeric version counts as 0 and is accepted.
  const int64_t version = ver ? stateInt(*ver) : 0;
  if (version > 1) return {Default(), errs::New("editor.document", "editor state was written by a newer editor")};

  // Starting from the defaults gives absent keys their usual value: a file without "grid" loads
  // with the grid on.
  Editor e = Default();
  if (const auto* v = doc.Field("active")) e.Active = stateText(*v);
  if (const auto* v = doc.Field("workspace")) e.Workspace = stateText(*v);
  if (const auto* v = doc.Field("activeScript")) e.ActiveScript = stateText(*v);
  for (const auto& k : kStateAgentKeys)
    if (const auto* v = doc.Field(k.key)) e.*k.field = stateText(*v);
  // An empty text is passed over, so the mode stays "if-changes" instead of becoming blank.
  if (const auto* v = doc.Field("play_diff"); v && !stateText(*v).empty()) e.PlayDiff = stateText(*v);
  // The strings must equal those Encode writes, and they do not always follow the member names:
  // "codeRainbow" fills RainbowBrackets.
  const std::pair<const char*, bool Editor::*> flags[] = {
      {"play_diff_all", &Editor::PlayDiffAll}, {"grid", &Editor::Grid},
      {"snap", &Editor::Snap},                 {"autosave", &Editor::Autosave},
      {"inlayHints", &Editor::InlayHints},     {"minimap", &Editor::Minimap},
      {"codeRainbow", &Editor::RainbowBrackets}, {"highlightBlock", &Editor::HighlightBlock},
  };
  for (const auto& [key, field] : flags)
    if (const auto* v = doc.Field(key)) e.*field = v->Bool();
  if (const auto* v = doc.Field("tool")) e.Tool = stateInt(*v);
  if (const auto* v = doc.Field("snapMove")) e.SnapMove = stateFloat(*v);
  if (const auto* v = doc.Field("snapRotate")) e.SnapRotate = stateFloat(*v);
  if (const auto* v = doc.Field("snapScale")) e.SnapScale = stateFloat(*v);
  // Width and height are taken together or not at all.
  if (const auto* v = doc.Field("window"); v && v->Kind() == vntext::KindList && v->List().size() == 2) {
    e.WindowW = stateInt(v->List()[0]);
    e.WindowH = stateInt(v->List()[1]);
  }
  const std::pair<const char*, std::vector<std::string> Editor::*> lists[] = {
      {"collapsed", &Editor::Collapsed}, {"watches", &Editor::Watches}, {"scripts", &Editor::Scripts}};
  // An item that is not a string becomes an empty string instead of being dropped, so the list
  // keeps its length.
  for (const auto& [key, field] : lists)
    if (const auto* v = doc.Field(key); v && v->Kind() == vntext::KindList)
      for (const auto& item : v->List()) (e.*field).push_back(stateText(item));
  // The label is the document's path, so a block without one names nothing to reopen and is
  // skipped, as are blocks with other heads.
  for (const auto& b : doc.Blocks)
    if (b.Head == "doc" && !b.Label.empty()) e.Docs.push_back(stateReadDoc(b));
  return {std::move(e), {}};
}

Loaded Load(std::string_view root) {
  const std::string path = FilePath(root);
  // The editor's user folder is opened here first: what writers killed there left goes.
  vfs::RemoveDeadWriterTemps(std::string(root) + "/.vorn/user");
  auto data = vfs::ReadRegular(path);
  if (!data) {
    // No state file is the normal case for a project that has not been saved from the editor yet,
    // so it is not reported; other read failures are.
    if (vfs::IsMissing(data.error())) return {Default(), {}};
    return {Default(), errs::Wrap("editor.document", "cannot read the editor state", data.error())};
  }
  return Decode(*data, "editor.vntext");
}

std::string palettePath(std::string_view root) { return std::string(root) + "/.vorn/user/palette.vntext"; }

// Unlike Load, this passes a missing file on as an error, so the caller has to tell a first use
// from a real failure.
errs::Result<std::string> LoadPalette(std::string_view root) { return project::ReadFile(palettePath(root)); }

errs::Status SavePalette(std::string_view root, std::string_view bytes) {
  return project::WriteAtomic(palettePath(root), bytes);
}

errs::WithPartial<std::string> WriteEvents(std::string_view root, std::string_view bytes) {
  std::string path = std::string(root) + "/.vorn/user/events.log";
  auto st = project::WriteAtomic(path, bytes);
  // The path is returned even when the write failed, so a caller can still name the file in its
  // message.
  return {std::move(path), st ? errs::Error() : st.error()};
}

// The file is replaced as a whole from the record. Keys that Decode does not know are therefore
// gone after a load followed by a save.
errs::Status Save(std::string_view root, const Editor& e) { return project::WriteAtomic(FilePath(root), Encode(e)); }

void SortNodes(std::span<NodeID> ids) {
  // The low word decides only between equal high words: high 1, low 9 comes before high 2, low 0.
  std::sort(ids.begin(), ids.end(), [](const NodeID& a, const NodeID& b) {
    return a.Hi != b.Hi ? a.Hi < b.Hi : a.Lo < b.Lo;
  });
}

}  // namespace vorn::editor::core::state
