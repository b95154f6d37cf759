// Named, undoable edits of authoring documents: one operation (Op), a transaction of
// them (Tx) with its text form, the records a run hands back (Result, Change, Problem,
// OpError), the fixed tables of operation kinds and the runner that applies a
// transaction to any editable document all or nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/format/vntext/model.hpp"

namespace vorn::scene::mutate {

// The operation kinds of the tables below as one enum, in table order. Text from outside
// (agents, transaction files) is parsed into it once, when an Op's Kind is set; the
// process compares codes, and the text stays for agents and messages.
enum class OpCode : uint8_t {
  Unknown = 0,
  // scene
  AddNode,
  RemoveNode,
  RestoreNode,
  Insert,
  Replace,
  Move,
  Rename,
  AddComp,
  RemoveComp,
  Set,
  Reset,
  PrefabInstantiate,
  PrefabRevert,
  PrefabUnpack,
  // anim
  AnimKeySet,
  AnimKeyRemove,
  AnimKeyMove,
  AnimTrackRemove,
  AnimEventAdd,
  AnimEventRemove,
  AnimEventMove,
  AnimClipSet,
  AnimFramesExpand,
  AnimSplice,
  // ctrl
  CtrlPut,
  CtrlRemove,
  CtrlAttr,
  CtrlRoot,
  CtrlSplice,
  CtrlMove,
  // data
  DataSet,
  DataReset,
  DataBase,
  RowAdd,
  RowRemove,
  RowRestore,
  RowRename,
  // material
  MaterialSet,
  MaterialReset,
  MaterialShader,
  MaterialVariants,
  MaterialBlend,
  MaterialRestore,
  // texture
  TextureSetting,
  TextureSettingReset,
  TextureChannel,
  TextureChannelReset,
  TextureFrames,
  TextureFrameAdd,
  TextureFrameRemove,
  TextureFrameRename,
  TextureFrameRect,
  TextureFrameOrder,
  TexturePivot,
  TextureRestore,
};
// The code of a kind's text; Unknown for any text no table holds.
OpCode ParseOpCode(std::string_view kind);
// The text of a code; empty for Unknown.
std::string_view OpCodeName(OpCode c);

// An operation's kind: its text, as agents write and read it, and its code, parsed once
// whenever the text is set. It reads as its text wherever a string is expected.
class OpKind {
 public:
  OpKind() = default;
  OpKind(std::string text) : text_(std::move(text)), code_(ParseOpCode(text_)) {}
  OpKind(std::string_view text) : OpKind(std::string(text)) {}
  OpKind(const char* text) : OpKind(std::string(text)) {}
  OpKind(OpCode c) : text_(OpCodeName(c)), code_(c) {}

  OpCode Code() const { return code_; }
  const std::string& Text() const { return text_; }
  operator const std::string&() const { return text_; }
  operator std::string_view() const { return text_; }
  bool empty() const { return text_.empty(); }
  friend bool operator==(const OpKind& a, std::string_view b) { return a.text_ == b; }
  friend bool operator==(const OpKind& a, OpCode b) { return a.code_ == b; }
  friend std::ostream& operator<<(std::ostream& os, const OpKind& k);

 private:
  std::string text_;
  OpCode code_ = OpCode::Unknown;
};

// One named operation. Each document kind reads only the slots its operations name; the
// others stay empty.
struct Op {
  OpKind Kind;
  std::string Node;
  std::string Parent;
  std::string Name;
  std::string ID;
  std::string Space;
  std::string Comp;
  std::string Path;
  std::string Text;  // a value literal, used when HasValue is false; never written
  format::vntext::Value Value;
  bool HasValue = false;
  int64_t Index = 0;
  bool HasIndex = false;
  bool Raw = false;
  bool Live = false;
  bool KeepWorld = false;
  bool Deep = false;
  std::string Prefab;
  std::string Asset;
  std::string Level;
  std::string Key;
  std::string Owner;
  std::string Field;
  std::string Fragment;
  std::optional<format::vntext::Node> Values;
  // Read from text that came from outside the process (ParseTx): such an operation never
  // gets the trust of an inverse or redo built here (Raw is ignored, restores are
  // validated).
  bool Outside = false;

  Op At(int64_t index) const;
  Op WithID(std::string id) const;
  Op In(std::string space) const;
  Op KeepingWorld() const;
  Op Runtime() const;
  // Raw honoured: set and built by this process.
  bool Trusted() const { return !Outside; }
  bool RawTrusted() const { return Raw && !Outside; }
};

// An ordered transaction of operations under a label.
struct Tx {
  std::string Label;
  std::vector<Op> Ops;

  bool Empty() const { return Ops.empty(); }
  // The text form (head "tx"); fails when an op's literal does not read.
  core::errs::Result<std::string> Encode() const;
};

// Limits on transaction text from outside.
inline constexpr size_t kMaxTxBytes = 16u << 20;
inline constexpr size_t kMaxTxOps = 10000;
inline constexpr int kMaxTxDepth = 64;

// Reads a transaction's text; name labels messages. Every op read is marked Outside.
core::errs::Result<Tx> ParseTx(std::string_view bytes, std::string_view name);

// One applied change.
struct Change {
  std::string Op{};
  std::string Node{};
  std::string Path{};
  std::string Before{};
  std::string After{};
  core::ids::NodeID NodeID{};
  uint64_t Type = 0;
  uint64_t Field = 0;
  // For a script operation, the first line it concerns (the editor's agent cards fill
  // it from Path); 0 otherwise.
  int64_t Line = 0;
  // The code of the operation that made the change (set by the runner); Unknown for
  // changes made outside the mutation layer, whose Op is text only.
  OpCode Code = OpCode::Unknown;
};

struct Problem {
  bool Error = false;
  std::string Node;
  std::string Message;
  friend bool operator==(const Problem&, const Problem&) = default;
};

// What a run hands back.
struct Result {
  Tx Inverse;
  Tx Redo;
  std::vector<Change> Changes;
  std::vector<Problem> Problems;
  std::vector<std::string> Created;
  bool DryRun = false;

  // The JSON object the agent command kit prints: "changes", "problems", "created" and
  // "dryRun" as their rules say.
  std::string JSON() const;
};

// The failure of one operation of a transaction. When undoing the operations already
// applied failed too, Rollback holds why and the document was put back from its copy or
// marked as needing a reload (Restored tells which).
class OpError final : public core::errs::Node {
 public:
  OpError(int64_t index, std::string kind, core::errs::Error err)
      : Index(index), Kind(std::move(kind)), Err(std::move(err)) {}
  std::string Text() const override;
  core::errs::Error Unwrap() const override { return Err; }

  int64_t Index;
  std::string Kind;
  core::errs::Error Err;
  core::errs::Error Rollback;
  bool Restored = false;
};

// The one error of an operation that finds nothing to act on; compare by identity.
const core::errs::Error& ErrNothingMatches();

// What a document's dispatcher gives for one applied operation.
struct Step {
  Op inv;
  Op redo;
  Change change;
};

// An editable document.
class Doer {
 public:
  virtual ~Doer() = default;
  // Applies one operation; on failure the document is as before the call.
  virtual core::errs::Result<Step> Do(Result& r, const Op& op) = 0;
  // Called before a run. A document whose state is cheap to copy keeps a copy, so that a
  // run whose undo fails can put it back.
  virtual void Mark() {}
  // Puts the copy of Mark back; false when the document keeps none.
  virtual bool PutBack() { return false; }
  // The document could not be put back after a failed undo: it is in an unknown state
  // and refuses further runs until its holder reloads it.
  virtual void Damage(core::errs::Error why) { (void)why; }
  // The error of a damaged document, absent otherwise.
  virtual core::errs::Error Damaged() const { return {}; }
};

// The kind tables.
bool SceneKind(std::string_view kind);
bool AnimKind(std::string_view kind);
bool CtrlKind(std::string_view kind);
bool DataKind(std::string_view kind);
bool MaterialKind(std::string_view kind);
bool TextureKind(std::string_view kind);
bool KnownKind(std::string_view kind);
// The rank of a controller root block head: param 0, state 1, transition 2; -1 else.
int CtrlBlockRank(std::string_view head);

// The runner.
core::errs::Result<Result> Run(Doer& d, std::string_view label, std::span<const Op> ops);
core::errs::Result<Result> DryRun(Doer& d, std::string_view label, std::span<const Op> ops);
// Applies the operations with a scratch result, dropping steps and errors; false when
// any failed.
bool Replay(Doer& d, std::span<const Op> ops);
core::errs::Result<Result> RunChecked(Doer& d, std::string_view label, std::span<const Op> ops, bool dry,
                                      const std::function<std::vector<Problem>()>& problems);

// Value literals: the text of one value as it stands after "=" in a document.
core::errs::Result<format::vntext::Value> ParseValue(std::string_view text);
std::string FormatValue(const format::vntext::Value& v);
// The op's value: Value when HasValue, else Text read as a literal.
core::errs::Result<format::vntext::Value> ValueOf(const Op& op);

// "unknown operation %q".
std::string Quote(std::string_view s);

}  // namespace vorn::scene::mutate
