// A code panel's analysis: the text it last handed to the language service, the latest
// answer it holds (snapshot, diagnostics of its own file, semantic tokens) and those
// answers mapped through the edits made since, the gutter's problem marks, and the
// request epoch background answers find the panel by. A split view follows the analysis
// of its document's primary panel instead of asking. Owned by its panel, on the main
// thread.
//
// analysis.cpp implements all of it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vorn/editor/panels/scripteditor/internal.hpp"

namespace vorn::editor::panels::scripteditor {

class Analysis {
 public:
  explicit Analysis(Panel::impl& panel) : p_(panel) {}

  // The document's file in the script workspace; false for what is never analysed
  // (shaders, materials, read-only documents, no workspace).
  std::pair<source::FileID, bool> File() const;
  // What a background request of the panel carries to find it again.
  requestToken Token() const;
  // Hands the current text to the workspace when it changed; the generation to ask at.
  uint64_t Push();
  // Asks for an analysis of the current text.
  void Ask(double now);
  void Receive(uint64_t rev, Snap s, std::vector<script::diag::Diagnostic> ds, std::vector<langsvc::Token> toks);
  // Maps the diagnostics and semantic tokens through the edits made since they came.
  void Remap();
  // The gutter's problem marks (line: 1 warning, 2 error), again once per revision.
  void UpdateMarks();
  // Once a frame: asks 0.15 s after the last edit (or a second after an answer that is
  // out of date); a split view takes its primary panel's answer instead.
  void Sync(double now);
  // Forgets every answer and starts a new epoch: answers asked for before are dropped.
  void Reset();

  // The caret in the snapshot's text; false without a snapshot or when edited away.
  std::pair<int64_t, bool> SnapOffset() const;
  // The most severe (then the narrowest) diagnostic over an offset.
  std::pair<script::diag::Diagnostic, bool> DiagAt(int64_t off) const;
  // " (file:line)" of a note's span, or empty.
  std::string NoteWhere(const source::Span& s) const;

  const Snap& Snapshot() const { return snap_; }
  // The text revision the snapshot was asked for.
  uint64_t SnapRev() const { return snapRev_; }
  const std::vector<script::diag::Diagnostic>& Diags() const { return diags_; }
  const std::vector<code::highlight::Sem>& Sem() const { return sem_; }
  const std::map<int64_t, int>& Marks() const { return marks_; }
  bool Of(const std::shared_ptr<requestEpoch>& e) const { return epoch_ == e; }

 private:
  // A split view: the primary panel's answer, taken again when it changed.
  void follow();

  Panel::impl& p_;
  uint64_t lastRev_ = UINT64_MAX;
  uint64_t sentRev_ = UINT64_MAX;
  const code::Doc* sentCode_ = nullptr;
  std::string sentPath_;
  double editedAt_ = 0, askedAt_ = 0;
  bool waiting_ = false;
  Snap snap_;
  uint64_t snapRev_ = 0;
  std::shared_ptr<requestEpoch> epoch_ = std::make_shared<requestEpoch>();
  uint64_t semAt_ = 0, semVer_ = 0;
  uint64_t marksAt_ = UINT64_MAX;
  std::vector<script::diag::Diagnostic> diags_;
  std::map<int64_t, int> marks_;
  std::vector<code::highlight::Sem> sem_;
  uint64_t primVer_ = UINT64_MAX;
  const void* primSnap_ = nullptr;
};

}  // namespace vorn::editor::panels::scripteditor
