// The editor's one registry of animation editing services (one per open scene document,
// with the key board they share), the undo-history command that edits a clip or
// controller file, and the two ways animation files are read and written: through the
// project's asset pipeline, and through that while keeping an open text document of the
// same file consistent. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/editor/core/animedit/service.hpp"
#include "vorn/scene/mutate/op.hpp"

namespace vorn::asset::pipeline {
class Pipeline;
struct Batch;
}  // namespace vorn::asset::pipeline
namespace vorn::editor::core::document {
class Manager;
}
namespace vorn::scene::mutate {
class AnimDocument;
}

namespace vorn::editor::core::animedit {

namespace mutate = vorn::scene::mutate;

class Registry {
 public:
  Registry(Files* files, std::function<void(std::string)> notify) : files_(files), notify_(std::move(notify)) {}
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // The document's service, made on first use; a new document object under a reused
  // identifier gets a new one.
  Service& For(document::SceneDocument& doc);
  // The document's service when one is stored for this very document.
  Service* Find(const document::SceneDocument& doc) const;
  void Drop(uint32_t id);
  std::vector<CopiedKey>& Copied() { return board_; }
  void StopAll();
  void Tick(float dt);
  // For the document manager: takes an applied pose off before a scene document is
  // encoded; the function returned puts it back.
  std::function<void()> SaveGuard(document::SceneDocument& doc);
  void Loaded(std::string_view rel, std::string_view data);

 private:
  Files* files_;
  std::function<void(std::string)> notify_;
  std::map<uint32_t, std::unique_ptr<Service>> by_;
  std::vector<CopiedKey> board_;
};

// A change of one clip or controller file, as one history step. The first Do applies the
// operations to the file's text and writes it; from then on Undo and Do write the bytes
// from before and after, but only while the file still holds the other side: an outside
// change is never overwritten, the step refuses and stays.
class FileEdit final : public history::Command {
 public:
  std::string Name;
  std::string Rel;
  bool Ctrl = false;
  // For a controller: names the edit leaves unresolved (the entry state deleted, a
  // parameter that conditions use removed) are warnings in Result, not a refusal.
  bool WarnUnresolved = false;
  mutate::Tx Tx;
  animedit::Files* Files = nullptr;
  std::function<void(std::string_view rel, std::string_view data)> Loaded;
  // For a clip: the document of the bytes read, lent by its owner when it holds it already
  // (null: the bytes are parsed); the step edits it in place. After the first write the
  // owner takes the edited document back with the new bytes through Adopt, in place of
  // Loaded, so the text the step wrote is not parsed again; when the step fails, the lent
  // document comes back unchanged through Return. An owner that lends sets both.
  std::function<std::unique_ptr<mutate::AnimDocument>(std::string_view bytes)> Start;
  std::function<void(std::string_view rel, std::string_view data, std::unique_ptr<mutate::AnimDocument> doc)> Adopt;
  std::function<void(std::unique_ptr<mutate::AnimDocument> doc)> Return;
  // Told when the write went through but bringing the rest up to date failed: the step
  // is kept all the same, as the file already holds it.
  std::function<void(std::string)> Warn;
  mutate::Result Result;

  errs::Status Do(history::Target* t) override;
  std::string Label() const override { return Name; }
  bool Merge(history::Command& next) override;
  errs::Status Undo(history::Target* t) override;

  const std::string& Before() const { return before_; }
  const std::string& After() const { return after_; }

 private:
  // Adopt takes *doc only when the write went through.
  errs::Status write(const std::string& expected, const std::string& data,
                     std::unique_ptr<mutate::AnimDocument>* doc = nullptr);

  std::string before_, after_;
  bool done_ = false;
};

// A write that reached the file while what follows it (a re-import, the reload of an open
// text) failed: the file holds the new bytes and callers keep the change.
bool WrittenButStale(const errs::Error& e);

// Animation files of the project, written atomically and re-imported.
class PipelineFiles final : public Files {
 public:
  PipelineFiles(asset::pipeline::Pipeline* p, std::function<void(const std::optional<asset::pipeline::Batch>&)> apply)
      : p_(p), apply_(std::move(apply)) {}
  errs::Result<std::string> Read(std::string_view rel) override;
  errs::Status Write(std::string_view rel, std::string_view data) override;

 private:
  asset::pipeline::Pipeline* p_;
  std::function<void(const std::optional<asset::pipeline::Batch>&)> apply_;
};

// Another Files that refuses to write over unsaved text of the file open in the script
// editor, and reloads that text after a write.
class DocumentFiles final : public Files {
 public:
  DocumentFiles(animedit::Files* inner, document::Manager* docs) : inner_(inner), docs_(docs) {}
  errs::Result<std::string> Read(std::string_view rel) override { return inner_->Read(rel); }
  errs::Status Write(std::string_view rel, std::string_view data) override;

 private:
  animedit::Files* inner_;
  document::Manager* docs_;
};

// Animation files are refused beyond this size.
inline constexpr size_t kMaxAnimFileBytes = 16u << 20;

}  // namespace vorn::editor::core::animedit
