// The host's parts, each owned by the host and run on the main thread:
//  - History: the places jumps left (at most 64) and the steps back and forward.
//  - Autosaver: each edited script written a second after its last edit, never over a
//    file that changed on disk; the flush the editor asks for before it quits or plays.
//  - LiveProblemList: the problems of the latest analysis, for Problems.
//  - Attachments: how many nodes of the open scenes carry each script, and selecting them.
//  - VirtualDocs: library stubs and native sources as read-only documents, kept while a
//    panel shows them.
//
// hostparts.cpp implements all of it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/editor/panels/scripteditor/internal.hpp"

namespace vorn::editor::panels::scripteditor {

class History {
 public:
  explicit History(Host::impl& host) : h_(host) {}

  // Records the place left, when there is one and it is not the last recorded, and
  // forgets the steps forward.
  void Mark(std::optional<spot> place);
  // One step back (forward) at the next tick, the place left recorded the other way.
  void Back();
  void Forward();
  // The places in a renamed file or folder follow it.
  void Renamed(const std::function<std::optional<std::string>(std::string_view)>& moved);
  const std::vector<spot>& BackStack() const { return back_; }
  const std::vector<spot>& ForwardStack() const { return fwd_; }

 private:
  void step(std::vector<spot>& from, std::vector<spot>& to);

  Host::impl& h_;
  std::vector<spot> back_, fwd_;
};

struct autosaveMark {
  uint64_t rev = 0;
  double at = 0;
};

class Autosaver {
 public:
  explicit Autosaver(Host::impl& host) : h_(host) {}

  // Once a tick (after the outside-change check): saves the scripts whose last edit is
  // a second old.
  void Tick(double now);
  // Looks at the disk, then saves every script that may be saved; the number saved.
  int64_t Flush();
  // Forgets a document's edit time (saved by hand, closed or replaced).
  void Forget(const docns::ScriptDocument* sd) { edits_.erase(sd); }

 private:
  bool eligible(docns::ScriptDocument* sd) const;
  bool save(docns::ScriptDocument* sd, double now);

  Host::impl& h_;
  std::map<const docns::ScriptDocument*, autosaveMark> edits_;
};

class LiveProblemList {
 public:
  // Takes the problems of a snapshot newer than the one held.
  void Set(const Snap& s);
  void Clear();
  bool Held() const { return snap_ != nullptr; }
  const std::vector<ctxns::ScriptProblem>& List() const { return live_; }
  uint64_t Revision() const { return rev_; }

 private:
  std::vector<ctxns::ScriptProblem> live_;
  uint64_t rev_ = 0;
  Snap snap_;
};

class Attachments {
 public:
  explicit Attachments(Host::impl& host) : h_(host) {}

  // Once a tick: the scripts' node counts over the open scenes, again every second.
  void Tick(double now);
  // The number of nodes that carry the script (its full name).
  int64_t Count(std::string_view full) const;
  // Selects the nodes that carry the script (in the active scene when it has any) and
  // shows the hierarchy, or notes that no open scene uses it.
  void Select(std::string_view full);
  // Takes counts as if counted, counted again no sooner than at.
  void Take(std::map<std::string, int64_t, std::less<>> counts, double at);

 private:
  Host::impl& h_;
  std::map<std::string, int64_t, std::less<>> counts_;
  double at_ = 0;
};

class VirtualDocs {
 public:
  explicit VirtualDocs(Host::impl& host) : h_(host) {}

  // Opens a "stub:" or "native:" path as a read-only document.
  errs::Result<std::unique_ptr<docns::ScriptDocument>> Open(std::string_view path);
  // Keeps a document while panels show it.
  docns::ScriptDocument* Keep(std::unique_ptr<docns::ScriptDocument> sd);
  // Lets a kept document go (its last panel closed).
  void Release(const docns::ScriptDocument* sd);
  // Goes to a native symbol's declaration in its library stub; false without one.
  bool GotoStub(const langsvc::Location& l);
  // The project's native module folder (absolute); native sources open only beneath it.
  void SetNativeRoot(std::string dir) { nativeRoot_ = std::move(dir); }

 private:
  Host::impl& h_;
  std::string nativeRoot_;
  std::vector<std::unique_ptr<docns::ScriptDocument>> docs_;
};

}  // namespace vorn::editor::panels::scripteditor
