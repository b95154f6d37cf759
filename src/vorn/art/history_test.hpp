// The undo history a session hands its changes to, as the editor's art editing service
// keeps it: a byte budget of the document's MaxHistoryBytes, at most MaxHistorySteps
// entries (1000 when that is 0 or less), commands that never merge, and trimming after
// each step outside a transaction (oldest undo entries first, then redo entries).
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "vorn/art/session.hpp"
#include "vorn/core/check/check.hpp"

namespace vorn::art::testing {

class History final : public HistoryHost {
 public:
  // limits as the document was made with; MaxHistorySteps of 0 or less means 1000.
  explicit History(const Limits& limits)
      : budget_(limitsOrDefault(limits).MaxHistoryBytes), steps_(limits.MaxHistorySteps > 0 ? limits.MaxHistorySteps : 1000) {}

  std::pair<int64_t, int64_t> Counts() const override { return {int64_t(undo_.size()), int64_t(redo_.size())}; }

  core::errs::Status Exec(std::unique_ptr<Change> change) override {
    if (!change) return {};
    if (change->Bytes() > budget_) return std::unexpected(core::errs::Plain("art: operation exceeds undo budget"));
    if (auto ok = change->Apply(); !ok) return ok;
    redo_.clear();
    undo_.push_back(entry{change->Label(), change->Bytes(), std::move(change)});
    while (int64_t(undo_.size()) > steps_) undo_.pop_front();
    if (transactions_ == 0) trim();
    VORN_VALIDATE(validate());
    return {};
  }
  core::errs::Status Undo() override {
    if (transactions_ > 0) return std::unexpected(core::errs::Plain("cannot undo inside an open transaction"));
    if (undo_.empty()) return {};
    if (auto ok = undo_.back().change->Undo(); !ok) return ok;
    redo_.push_back(std::move(undo_.back()));
    undo_.pop_back();
    VORN_VALIDATE(validate());
    return {};
  }
  core::errs::Status Redo() override {
    if (redo_.empty()) return {};
    if (auto ok = redo_.back().change->Apply(); !ok) return ok;
    undo_.push_back(std::move(redo_.back()));
    redo_.pop_back();
    VORN_VALIDATE(validate());
    return {};
  }

  void BeginTransaction() { ++transactions_; }
  void EndTransaction() {
    if (--transactions_ == 0) trim();
  }
  std::string LastLabel() const { return undo_.empty() ? std::string() : undo_.back().label; }
  int64_t Bytes() const {
    int64_t n = 0;
    for (const auto& e : undo_) n += e.bytes;
    for (const auto& e : redo_) n += e.bytes;
    return n;
  }
  // The entries fit the caps once trimmed.
  core::errs::Status validate() const {
    if (int64_t(undo_.size()) > steps_) return std::unexpected(core::errs::Plain("history: over its step cap"));
    if (transactions_ == 0 && Bytes() > budget_) return std::unexpected(core::errs::Plain("history: over its byte budget"));
    return {};
  }

 private:
  struct entry {
    std::string label;
    int64_t bytes = 0;
    std::unique_ptr<Change> change;
  };
  void trim() {
    while (Bytes() > budget_ && !undo_.empty()) undo_.pop_front();
    while (Bytes() > budget_ && !redo_.empty()) redo_.pop_front();
  }
  int64_t budget_, steps_;
  int transactions_ = 0;
  std::deque<entry> undo_, redo_;
};

}  // namespace vorn::art::testing
