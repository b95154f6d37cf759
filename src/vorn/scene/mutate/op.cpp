/*
 * Runs lists of operations against a Doer as all-or-nothing transactions, and turns operations,
 * results and transactions into text and back. Run asks the Doer for one step per operation and
 * collects its inverse, redo and change; on a failure the inverses already collected are run
 * newest first. DryRun and RunChecked build on Run and can take the result off the document again,
 * so a dry run really edits it for a while. The text side shares one table of string slots between
 * writing and reading, and ParseTx checks size, depth and operation count before it builds
 * operations.
 */
#include "vorn/scene/mutate/op.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>

#include "vorn/core/strs/strs.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"

namespace vorn::scene::mutate {

namespace errs = vorn::core::errs;
namespace vt = vorn::format::vntext;
using errs::F;

// Like the builder calls after it, this changes a copy and returns it, so calls can be chained and
// the original stays as it was. HasIndex is what tells index 0 from no index.
Op Op::At(int64_t index) const {
  Op o = *this;
  o.Index = index;
  o.HasIndex = true;
  return o;
}
Op Op::WithID(std::string id) const {
  Op o = *this;
  o.ID = std::move(id);
  return o;
}
Op Op::In(std::string space) const {
  Op o = *this;
  o.Space = std::move(space);
  return o;
}
Op Op::KeepingWorld() const {
  Op o = *this;
  o.KeepWorld = true;
  return o;
}
Op Op::Runtime() const {
  Op o = *this;
  o.Live = true;
  return o;
}

// ---- kind tables ---------------------------------------------------------------------

namespace mutate_kinds {

// The texts in OpCode's order, after Unknown.
constexpr std::array<std::string_view, 55> names{
    // scene
    "add-node", "remove-node", "restore-node", "insert", "replace", "move", "rename", "add-comp", "remove-comp",
    "set", "reset", "prefab-instantiate", "prefab-revert", "prefab-unpack",
    // anim
    "anim-key-set", "anim-key-remove", "anim-key-move", "anim-track-remove", "anim-event-add", "anim-event-remove",
    "anim-event-move", "anim-clip-set", "anim-frames-expand", "anim-splice",
    // ctrl
    "ctrl-put", "ctrl-remove", "ctrl-attr", "ctrl-root", "ctrl-splice", "ctrl-move",
    // data
    "data-set", "data-reset", "data-base", "row-add", "row-remove", "row-restore", "row-rename",
    // material
    "material-set", "material-reset", "material-shader", "material-variants", "material-blend", "material-restore",
    // texture
    "texture-setting", "texture-setting-reset", "texture-channel", "texture-channel-reset", "texture-frames",
    "texture-frame-add", "texture-frame-remove", "texture-frame-rename", "texture-frame-rect",
    "texture-frame-order", "texture-pivot", "texture-restore",
};
// Unknown takes code 0, so the last code equals the number of texts, 55. This catches a wrong
// count but not a wrong order: a new kind has to go into the enum and the table at the same place.
static_assert(size_t(OpCode::TextureRestore) == names.size(), "one text per code");

// Works on the order of the enumerators, so the kinds of one family have to stay next to each
// other.
bool within(OpCode c, OpCode first, OpCode last) { return c >= first && c <= last; }

}  // namespace mutate_kinds

OpCode ParseOpCode(std::string_view kind) {
  // The table starts at code 1, hence the shift: "add-node" at 0 gives 1 and "set" at 9 gives 10.
  for (size_t i = 0; i < mutate_kinds::names.size(); ++i)
    if (mutate_kinds::names[i] == kind) return OpCode(i + 1);
  return OpCode::Unknown;
}

std::string_view OpCodeName(OpCode c) {
  const size_t i = size_t(c);
  // Takes the shift back off. Unknown and codes past the table give an empty text and do not read
  // outside it.
  return i >= 1 && i <= mutate_kinds::names.size() ? mutate_kinds::names[i - 1] : std::string_view();
}

std::ostream& operator<<(std::ostream& os, const OpKind& k) { return os << k.text_; }

// This and the family tests below name the first and last code of their range. A kind added at
// either end of a family needs the range changed too. An unknown text parses to a code before the
// first range, so it belongs to no family.
bool SceneKind(std::string_view k) { return mutate_kinds::within(ParseOpCode(k), OpCode::AddNode, OpCode::PrefabUnpack); }
bool AnimKind(std::string_view k) { return mutate_kinds::within(ParseOpCode(k), OpCode::AnimKeySet, OpCode::AnimSplice); }
bool CtrlKind(std::string_view k) { return mutate_kinds::within(ParseOpCode(k), OpCode::CtrlPut, OpCode::CtrlMove); }
bool DataKind(std::string_view k) { return mutate_kinds::within(ParseOpCode(k), OpCode::DataSet, OpCode::RowRename); }
bool MaterialKind(std::string_view k) {
  return mutate_kinds::within(ParseOpCode(k), OpCode::MaterialSet, OpCode::MaterialRestore);
}
bool TextureKind(std::string_view k) {
  return mutate_kinds::within(ParseOpCode(k), OpCode::TextureSetting, OpCode::TextureRestore);
}
bool KnownKind(std::string_view k) { return ParseOpCode(k) != OpCode::Unknown; }
// Gives parameters, states and transitions a fixed order. Other heads get -1, which has to be
// tested for before the rank is used as an index.
int CtrlBlockRank(std::string_view head) {
  if (head == "param") return 0;
  if (head == "state") return 1;
  if (head == "transition") return 2;
  return -1;
}

std::string Quote(std::string_view s) { return core::strs::Quote(s); }

// ---- errors --------------------------------------------------------------------------

std::string OpError::Text() const {
  // Index counts from 0 but the message counts from 1, so a failing "move" at index 1 reads
  // "operation 2 (move)".
  std::string t = "operation " + std::to_string(Index + 1) + " (" + Kind + "): " + Err.Text();
  // Rollback is set only when undoing failed as well. Restored then decides whether the reader is
  // told that the document is usable again or must be reloaded.
  if (Rollback) {
    t += Restored ? "; undoing it failed and the document was put back from its copy: "
                  : "; undoing it failed and the document must be reloaded: ";
    t += Rollback.Text();
  }
  return t;
}

const errs::Error& ErrNothingMatches() {
  static const errs::Error e = errs::Plain("nothing matches");
  return e;
}

// ---- the runner ----------------------------------------------------------------------

namespace mutate_run {

// Undoes the applied steps, newest first. When an inverse fails the document is put back
// from its copy, or marked damaged when it keeps none; the failures are returned.
errs::Error undo(Doer& d, std::vector<Op>& inv, bool& restored) {
  // The inverses arrive in the order their operations ran. Each expects the state right after its
  // own operation, so they must run backwards.
  std::reverse(inv.begin(), inv.end());
  std::vector<errs::Error> failed;
  Result scratch;
  // The loop goes on after a failure and gathers the errors. What the inverses report as created
  // goes into scratch and is dropped.
  for (const Op& op : inv)
    if (auto s = d.Do(scratch, op); !s) failed.push_back(s.error());
  restored = false;
  if (failed.empty()) return {};
  errs::Error why = failed.size() == 1 ? failed.front() : errs::Join(failed);
  // The copy is needed only when an inverse failed, as the document is then in a state between the
  // two ends. Without a copy it is marked damaged, and Run asks about that before it starts.
  if (d.PutBack()) {
    restored = true;
  } else {
    d.Damage(why);
  }
  return why;
}

}  // namespace mutate_run

// Applies the operations in order and returns their changes with the transactions for undo and
// redo. When one fails, those before it are undone and an OpError is returned.
errs::Result<Result> Run(Doer& d, std::string_view label, std::span<const Op> ops) {
  if (errs::Error e = d.Damaged()) return std::unexpected(e);
  // Mark comes before the first operation, while the document is still in the state a rollback has
  // to reach.
  d.Mark();
  Result r;
  r.Inverse.Label = label;
  r.Redo.Label = label;
  std::vector<Op> inv;
  inv.reserve(ops.size());
  r.Redo.Ops.reserve(ops.size());
  r.Changes.reserve(ops.size());
  for (size_t i = 0; i < ops.size(); ++i) {
    // A failing operation yields no step and so no inverse. It must leave the document as it found
    // it. If the one at index 2 fails, only the inverses of 1 and 0 are run.
    auto s = d.Do(r, ops[i]);
    if (!s) {
      auto oe = std::make_shared<OpError>(int64_t(i), ops[i].Kind, s.error());
      oe->Rollback = mutate_run::undo(d, inv, oe->Restored);
      return std::unexpected(errs::Error(oe));
    }
    inv.push_back(std::move(s->inv));
    r.Redo.Ops.push_back(std::move(s->redo));
    // The code comes from the operation that was asked for, whatever kind text the Doer put into
    // the change.
    s->change.Code = ops[i].Kind.Code();
    r.Changes.push_back(std::move(s->change));
  }
  // Turned round here, the inverse can be run front to back like an ordinary transaction:
  // operations A, B give undo of B, then undo of A.
  std::reverse(inv.begin(), inv.end());
  r.Inverse.Ops = std::move(inv);
  return r;
}

namespace mutate_run {

// Takes a dry run's forward result back off the document; a failure puts the document
// back from its copy or marks it damaged, and is the run's error.
errs::Status takeBack(Doer& d, Result& r) {
  std::vector<Op> inv = std::move(r.Inverse.Ops);
  std::reverse(inv.begin(), inv.end());  // undo() reverses again
  bool restored = false;
  if (errs::Error e = undo(d, inv, restored)) {
    return std::unexpected(errs::Wrap("editor.command",
                                      restored ? "undoing the dry run failed; the document was put back from its copy"
                                               : "undoing the dry run failed; the document must be reloaded",
                                      e));
  }
  // The two transactions are emptied because the document no longer holds the state they start
  // from. Changes, problems and created nodes stay as the report of what would happen.
  r.Inverse = Tx{};
  r.Redo = Tx{};
  r.DryRun = true;
  return {};
}

}  // namespace mutate_run

// Runs the operations for real and takes them back, so the Doer sees both the edits and their
// inverses. An error from the run itself has already been rolled back and is returned as it is.
errs::Result<Result> DryRun(Doer& d, std::string_view label, std::span<const Op> ops) {
  auto r = Run(d, label, ops);
  if (!r) return r;
  if (auto ok = mutate_run::takeBack(d, *r); !ok) return std::unexpected(ok.error());
  return r;
}

// Unlike Run, this neither stops nor rolls back at a failure: the remaining operations are still
// tried and false is returned. Nothing is recorded for undo.
bool Replay(Doer& d, std::span<const Op> ops) {
  Result scratch;
  bool ok = true;
  for (const Op& op : ops)
    if (!d.Do(scratch, op)) ok = false;
  return ok;
}

// The callback runs only after a successful run, and it is called without a test, so it must hold
// a function.
errs::Result<Result> RunChecked(Doer& d, std::string_view label, std::span<const Op> ops, bool dry,
                                const std::function<std::vector<Problem>()>& problems) {
  auto r = Run(d, label, ops);
  if (!r) return r;
  // The problems are gathered before a dry run is taken back, because they have to describe the
  // edited document.
  for (Problem& p : problems()) r->Problems.push_back(std::move(p));
  if (dry)
    if (auto ok = mutate_run::takeBack(d, *r); !ok) return std::unexpected(ok.error());
  return r;
}

// ---- JSON ----------------------------------------------------------------------------

namespace mutate_json {

// Writes its own leading comma, so at least one member must already stand in the object. An empty
// value leaves the key out.
void opt(std::string& out, std::string_view key, std::string_view v) {
  if (v.empty()) return;
  out += ",";
  vorn::core::strs::AppendJSONString(out, key);
  out += ":";
  vorn::core::strs::AppendJSONString(out, v);
}

}  // namespace mutate_json

std::string Result::JSON() const {
  namespace mj = mutate_json;
  std::string out = "{\"changes\":";
  // An empty list is written as null and not as [], and readers have to accept both forms. The
  // list of created nodes is left out altogether when empty.
  if (Changes.empty()) {
    out += "null";
  } else {
    out += "[";
    for (size_t i = 0; i < Changes.size(); ++i) {
      const Change& c = Changes[i];
      if (i) out += ",";
      out += "{\"op\":";
      vorn::core::strs::AppendJSONString(out, c.Op);
      out += ",\"node\":";
      vorn::core::strs::AppendJSONString(out, c.Node);
      mj::opt(out, "path", c.Path);
      mj::opt(out, "before", c.Before);
      mj::opt(out, "after", c.After);
      out += "}";
    }
    out += "]";
  }
  out += ",\"problems\":";
  if (Problems.empty()) {
    out += "null";
  } else {
    out += "[";
    for (size_t i = 0; i < Problems.size(); ++i) {
      if (i) out += ",";
      // The error flag comes first and is written in both cases, so the members after it can begin
      // with a comma.
      out += Problems[i].Error ? "{\"error\":true" : "{\"error\":false";
      mj::opt(out, "node", Problems[i].Node);
      out += ",\"message\":";
      vorn::core::strs::AppendJSONString(out, Problems[i].Message);
      out += "}";
    }
    out += "]";
  }
  if (!Created.empty()) {
    out += ",\"created\":[";
    for (size_t i = 0; i < Created.size(); ++i) {
      if (i) out += ",";
      vorn::core::strs::AppendJSONString(out, Created[i]);
    }
    out += "]";
  }
  if (DryRun) out += ",\"dryRun\":true";
  out += "}";
  return out;
}

// ---- value literals -------------------------------------------------------------------

errs::Result<vt::Value> ParseValue(std::string_view text) {
  // The text is wrapped as field x of a small document, so a value typed alone goes through the
  // same parser as one in a file.
  std::string doc = "v {\n  x=";
  doc += text;
  doc += "\n}\n";
  auto n = vt::Parse(doc, "value");
  if (!n) {
    // The fallback for bare words is tried only after the parser has refused the text, so 3 stays
    // a number. A refused word of these characters becomes a string; empty text, or text with
    // spaces or quotes, keeps the parser's error.
    bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' || c == '-' ||
             c == '.' || c == '/' || c == '_';
    });
    if (plain) return vt::String(text);
    return std::unexpected(n.error());
  }
  const vt::Value* v = n->Field("x");
  if (!v) return std::unexpected(errs::New("sceneio.parse", "not a value", F("text", std::string(text))));
  return *v;
}

std::string FormatValue(const vt::Value& v) { return vt::FormatValue(v); }

errs::Result<vt::Value> ValueOf(const Op& op) {
  // A value already parsed wins over Text, which is then not looked at.
  if (op.HasValue) return op.Value;
  return ParseValue(op.Text);
}

// ---- transaction text -------------------------------------------------------------------

namespace mutate_tx {

// Pairs a key with a member of Op. encodeOp and readOp both go through the table, so a new string
// slot needs one row and cannot be written without being read.
struct slot {
  std::string_view key;
  std::string Op::*field;
};
// The string slots in the order they are written.
constexpr std::array<slot, 13> written{{{"node", &Op::Node},
                                        {"parent", &Op::Parent},
                                        {"name", &Op::Name},
                                        {"id", &Op::ID},
                                        {"space", &Op::Space},
                                        {"comp", &Op::Comp},
                                        {"path", &Op::Path},
                                        {"prefab", &Op::Prefab},
                                        {"level", &Op::Level},
                                        {"key", &Op::Key},
                                        {"owner", &Op::Owner},
                                        {"field", &Op::Field},
                                        {"asset", &Op::Asset}}};

// These kinds are written with a value field even when the operation has neither a value nor text
// set. needsValue adds one kind for which reading insists on a value but writing does not force
// one.
bool alwaysValue(OpCode c) { return c == OpCode::Set || c == OpCode::DataSet || c == OpCode::MaterialSet; }
bool needsValue(OpCode c) { return alwaysValue(c) || c == OpCode::MaterialVariants; }

vt::Field field(std::string_view name, vt::Value v) {
  vt::Field f;
  f.Name = name;
  f.Value = std::move(v);
  return f;
}

// Leaves out what is empty or unset, and readOp gives the same empty or unset slot for a missing
// field.
errs::Result<vt::Node> encodeOp(const Op& op) {
  vt::Node n;
  n.Head = "op";
  n.Label = op.Kind;
  for (const slot& s : written)
    if (!(op.*s.field).empty()) n.Fields.push_back(field(s.key, vt::String(op.*s.field)));
  if (alwaysValue(op.Kind.Code()) || op.HasValue || !op.Text.empty()) {
    auto v = ValueOf(op);
    if (!v) return std::unexpected(v.error());
    // A value of no kind is written as false.
    n.Fields.push_back(field("value", v->Kind() == vt::KindNone ? vt::Bool(false) : std::move(*v)));
  }
  // The flag decides and not the number, so an index of 0 is kept.
  if (op.HasIndex) n.Fields.push_back(field("index", vt::Int(op.Index)));
  // Flags appear only when set, as the integer 1, which is the one number readOp takes as true.
  if (op.Raw) n.Fields.push_back(field("raw", vt::Int(1)));
  if (op.Live) n.Fields.push_back(field("live", vt::Int(1)));
  if (op.KeepWorld) n.Fields.push_back(field("keepWorld", vt::Int(1)));
  if (op.Deep) n.Fields.push_back(field("deep", vt::Int(1)));
  if (!op.Fragment.empty()) n.Fields.push_back(field("fragment", vt::String(op.Fragment)));
  // The block goes in under its own head. readOp looks for "values", so that is the head it must
  // have.
  if (op.Values) n.Blocks.push_back(*op.Values);
  return n;
}

// The string payload of a field: a string's text or a reference's identifier.
std::string payload(const vt::Value* v) {
  if (!v) return {};
  switch (v->Kind()) {
    case vt::KindString:
    case vt::KindAssetRef:
    case vt::KindNodeRef:
      return std::string(v->Str());
    // A number, list or other kind counts as empty, the same as a missing field.
    default:
      return {};
  }
}

// A number of outside text: an integer, a float cut toward zero, anything else 0. A
// float that is not finite or lies beyond the 64-bit range is refused.
errs::Result<int64_t> number(const vt::Value& v, std::string_view key, std::string_view file, int64_t op) {
  if (v.Kind() == vt::KindFloat) {
    const double f = v.Float();
    // The range is tested before the cast, since casting a double that does not fit is undefined.
    // The upper bound is 2 to the 63rd, the first value too large, so it is refused itself; the
    // lower bound still fits and is accepted.
    if (!std::isfinite(f) || f >= 9223372036854775808.0 || f < -9223372036854775808.0) {
      auto e = errs::New("sceneio.parse", std::string(key) + " is not a finite number in range",
                         F("file", std::string(file)));
      // Operations count from 1 here. ParseTx passes 0 for the version, which belongs to none, and
      // the error then names no operation.
      if (op > 0) e.With(F("op", op));
      return std::unexpected(e);
    }
    // Cuts toward zero: 2.9 becomes 2 and -2.9 becomes -2.
    return int64_t(std::trunc(f));
  }
  if (v.Kind() == vt::KindInt) return v.Int();
  return 0;
}

// The depth of nested objects, lists and structs under a node.
int depth(const vt::Node& root) {
  struct item {
    const vt::Node* n;
    int d;
  };
  // The root has depth 1 and a block, a field's value or an element within a value is one deeper.
  // In a transaction the op blocks are at 2, their values at 3 and the elements of a list there at
  // 4. Explicit stacks keep the measuring itself from recursing into deep input.
  std::vector<item> stack{{&root, 1}};
  int deepest = 0;
  std::vector<std::pair<const vt::Value*, int>> vals;
  while (!stack.empty()) {
    item it = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, it.d);
    for (const auto* list : {&it.n->Attrs, &it.n->Fields})
      for (const vt::Field& f : *list) vals.push_back({&f.Value, it.d + 1});
    for (const vt::Node& c : it.n->Blocks) stack.push_back({&c, it.d + 1});
  }
  while (!vals.empty()) {
    auto [v, d] = vals.back();
    vals.pop_back();
    deepest = std::max(deepest, d);
    if (v->Kind() == vt::KindList)
      for (const vt::Value& x : v->List()) vals.push_back({&x, d + 1});
    else if (v->Kind() == vt::KindStruct)
      for (const vt::Field& f : v->Obj()) vals.push_back({&f.Value, d + 1});
  }
  return deepest;
}

// Builds one operation from its block. count is its place among the op blocks, from 1, and is used
// only in errors.
errs::Result<Op> readOp(const vt::Node& n, std::string_view file, int64_t count) {
  if (!KnownKind(n.Label))
    return std::unexpected(errs::New("sceneio.parse", "unknown operation " + Quote(n.Label),
                                     F("file", std::string(file)), F("op", count)));
  Op op;
  // Marks the operation as read from text and not built by the program.
  op.Outside = true;
  op.Kind = n.Label;
  for (const slot& s : written) op.*s.field = payload(n.Field(s.key));
  op.Fragment = payload(n.Field("fragment"));
  if (const vt::Value* v = n.Field("value")) {
    op.Value = *v;
    op.HasValue = true;
  }
  if (const vt::Value* v = n.Field("index")) {
    auto i = number(*v, "index", file, count);
    if (!i) return std::unexpected(i.error());
    op.HasIndex = true;
    op.Index = *i;
  }
  struct flag {
    std::string_view key;
    bool Op::*field;
  };
  for (const flag& f : {flag{"raw", &Op::Raw}, flag{"live", &Op::Live}, flag{"keepWorld", &Op::KeepWorld},
                        flag{"deep", &Op::Deep}}) {
    if (const vt::Value* v = n.Field(f.key)) {
      auto i = number(*v, f.key, file, count);
      if (!i) return std::unexpected(i.error());
      // The number is cut first and then compared with 1, so 1 and 1.9 set the flag while 0, 2 and
      // a string leave it off.
      op.*f.field = *i == 1;
    }
  }
  if (const vt::Node* vals = n.Block("values")) op.Values = *vals;
  // Caught while reading, so a transaction that lacks a needed value is refused before an
  // operation of it runs.
  if (needsValue(op.Kind.Code()) && !op.HasValue)
    return std::unexpected(
        errs::New("sceneio.parse", op.Kind.Text() + " needs a value", F("file", std::string(file)), F("op", count)));
  return op;
}

}  // namespace mutate_tx

errs::Result<std::string> Tx::Encode() const {
  vt::Node root;
  root.Head = "tx";
  root.Attrs.push_back(mutate_tx::field("version", vt::Int(1)));
  if (!Label.empty()) root.Fields.push_back(mutate_tx::field("label", vt::String(Label)));
  root.Blocks.reserve(Ops.size());
  for (const Op& op : Ops) {
    // One operation that cannot be encoded makes the whole call fail; no shortened transaction is
    // returned.
    auto n = mutate_tx::encodeOp(op);
    if (!n) return std::unexpected(n.error());
    root.Blocks.push_back(std::move(*n));
  }
  return vt::Write(root);
}

errs::Result<Tx> ParseTx(std::string_view bytes, std::string_view name) {
  const std::string file(name);
  // The size is tested before parsing, so oversized input costs no parser work.
  if (bytes.size() > kMaxTxBytes)
    return std::unexpected(errs::New("sceneio.parse", "the transaction is too large", F("file", file),
                                     F("bytes", int64_t(bytes.size())), F("limit", int64_t(kMaxTxBytes))));
  auto root = vt::Parse(bytes, name);
  if (!root) return std::unexpected(root.error());
  if (root->Head != "tx")
    return std::unexpected(errs::New("sceneio.parse", "not a transaction file", F("file", file), F("head", root->Head)));
  // A missing version is accepted, and so is a number up to 1. Only a higher one is refused.
  if (const vt::Value* v = root->Attr("version")) {
    auto n = mutate_tx::number(*v, "version", name, 0);
    if (!n) return std::unexpected(n.error());
    if (*n > 1)
      return std::unexpected(errs::New("sceneio.parse", "the transaction was written by a newer engine", F("file", file)));
  }
  // Checked before operations are built, because their values and blocks are copied with their
  // whole nesting.
  if (mutate_tx::depth(*root) > kMaxTxDepth)
    return std::unexpected(errs::New("sceneio.parse", "the transaction nests too deeply", F("file", file),
                                     F("limit", int64_t(kMaxTxDepth))));
  // Only op blocks count toward the limit. The number is also what is reserved below, so it has to
  // be checked first.
  const size_t ops = size_t(std::count_if(root->Blocks.begin(), root->Blocks.end(), [](const vt::Node& c) { return c.Head == "op"; }));
  if (ops > kMaxTxOps)
    return std::unexpected(errs::New("sceneio.parse", "the transaction has too many operations", F("file", file),
                                     F("limit", int64_t(kMaxTxOps))));
  Tx tx;
  tx.Label = mutate_tx::payload(root->Field("label"));
  tx.Ops.reserve(ops);
  int64_t count = 0;
  for (const vt::Node& c : root->Blocks) {
    // Blocks with another head are skipped without counting, so the number in an error is the
    // place among the operations and not among the blocks.
    if (c.Head != "op") continue;
    ++count;
    auto op = mutate_tx::readOp(c, name, count);
    if (!op) return std::unexpected(op.error());
    tx.Ops.push_back(std::move(*op));
  }
  return tx;
}

}  // namespace vorn::scene::mutate
