// Saving, undoing and redoing one named open document at the agent's request, each after
// the user allowed it and only when the document did not change while the question was
// open.
#include "vorn/app/edit/agentbridge/bridge.hpp"
#include "vorn/app/edit/agentbridge/proposals.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/project.hpp"

namespace vorn::app::edit::agentbridge {

namespace docns = vorn::editor::core::document;

namespace {

// Holds what a path resolved to. Either scene is set alone, or source, asset or both are; both are
// set when the path is the metadata text of an open asset. The pointers are borrowed from the
// document manager, so documentOperation looks the target up again after the question and compares
// it, path and addresses alike, with the one it kept before.
struct documentTarget {
  std::string path;
  docns::SceneDocument* scene = nullptr;
  docns::ScriptDocument* source = nullptr;
  docns::AssetDocument* asset = nullptr;
  bool operator==(const documentTarget&) const = default;

  // Builds a text that differs once the document's state has moved on, for comparing before and
  // after the question. A scene with ID 4 at history version 17 with unsaved changes gives
  // "scene:4:17:true;", and one more edit that makes the version 18 no longer matches. It is
  // compared whole and not parsed.
  std::string revision() const {
    auto flag = [](bool b) { return b ? std::string("true") : std::string("false"); };
    auto text = [&](docns::ScriptDocument* d) {
      return std::to_string(d->ID) + ":" + std::to_string(d->Code->Rev()) + ":" + flag(d->Code->Dirty()) + ":" +
             flag(d->Conflict) + ";";
    };
    std::string r;
    if (scene != nullptr)
      r += "scene:" + std::to_string(scene->ID) + ":" + std::to_string(scene->History.Version()) + ":" +
           flag(scene->Dirty()) + ";";
    if (source != nullptr) r += "source:" + text(source);
    if (asset != nullptr) {
      r += "asset:" + std::to_string(asset->ID) + ":" + flag(asset->Dirty()) + ";";
      if (asset->Source != nullptr) r += text(asset->Source);
      if (asset->Metadata != nullptr) r += text(asset->Metadata);
      // PreviewRevision may be unset. An asset's ID and dirty flag alone can't tell two unsaved
      // states apart, which is why documentOpen refuses a dirty asset that lacks this callback.
      if (asset->Binding.PreviewRevision) r += "binding:" + std::to_string(asset->Binding.PreviewRevision()) + ";";
    }
    return r;
  }

  // Tells whether the operation would have something to do. An op other than "save" or "undo"
  // counts as redo here, as it does in label and documentApply, so callers must pass one of the
  // three words.
  bool available(std::string_view op) const {
    if (scene != nullptr) {
      if (op == "save") return scene->Dirty();
      return op == "undo" ? scene->History.CanUndo() : scene->History.CanRedo();
    }
    if (source != nullptr && asset == nullptr) {
      if (op == "save") return source->Code->Dirty();
      return op == "undo" ? source->Code->CanUndo() : source->Code->CanRedo();
    }
    if (source != nullptr && asset != nullptr) {
      if (op == "save") return source->Code->Dirty();
      return op == "undo" ? source->Code->CanUndo() : source->Code->CanRedo();
    }
    if (asset == nullptr) return false;
    if (op == "save") return asset->Dirty();
    return op == "undo" ? asset->CanUndo() : asset->CanRedo();
  }

  // Gives the history's name for the step about to be undone or redone, to be shown under the
  // question. Saves, scripts and assets yield an empty text, and the question then stays on one
  // line.
  std::string label(std::string_view op) const {
    if (scene == nullptr || op == "save") return {};
    auto [undo, redo] = scene->History.Labels(1);
    const auto& list = op == "undo" ? undo : redo;
    return list.empty() ? std::string() : list[0];
  }
};

// Resolves a path in a fixed order: scene, then script, then asset. A successful result has at
// least one pointer set, which documentApply relies on when it falls through to the asset.
errs::Result<documentTarget> documentOpen(editor::core::context::Editor* ctx, const std::string& path) {
  auto* docs = ctx->Docs;
  if (docs == nullptr) return std::unexpected(errs::Plain("document manager is unavailable"));
  documentTarget t;
  t.path = path;
  if (auto* s = docs->Find(path)) {
    t.scene = s;
    return t;
  }
  if (auto* src = docs->Script(path)) {
    if (src->ReadOnly || src->Conflict)
      return std::unexpected(errs::Plain("document is read-only or has an unresolved disk conflict"));
    t.source = src;
    // A text that is an asset's metadata is paired with that asset, so that documentApply undoes
    // through the asset and not through the text buffer alone.
    for (const auto& a : docs->AssetDocuments())
      if (a->Metadata == src) {
        t.asset = a.get();
        break;
      }
    return t;
  }
  for (const auto& a : docs->AssetDocuments())
    if (a->Path == path) {
      if (a->Binding.Dirty && a->Binding.Dirty() && !a->Binding.PreviewRevision)
        return std::unexpected(errs::Plain("this asset editor cannot verify its revision; save or undo it manually"));
      t.asset = a.get();
      return t;
    }
  return std::unexpected(errs::Plain(path + " is not open in the editor"));
}

// Carries out the operation without checking it again; the caller must have confirmed the revision
// and available() on the main thread just before.
errs::Status documentApply(editor::core::context::Editor* ctx, const documentTarget& t, std::string_view op) {
  if (t.scene != nullptr) {
    if (op == "save") return ctx->Docs->Save(t.scene->ID);
    auto ok = op == "undo" ? t.scene->History.Undo() : t.scene->History.Redo();
    // Undo or redo can take away things that are still selected, so the selection is pruned before
    // the result is returned, even if the step failed.
    ctx->PruneSelectionOf(t.scene->ID);
    return ok;
  }
  if (t.source != nullptr) {
    if (op == "save") return ctx->Docs->SaveScript(t.source);
    if (t.asset != nullptr) return op == "undo" ? ctx->UndoAsset(t.asset) : ctx->RedoAsset(t.asset);
    (void)(op == "undo" ? t.source->Code->Undo() : t.source->Code->Redo());
    return {};
  }
  if (op == "save") return ctx->SaveAsset(t.asset);
  return op == "undo" ? ctx->UndoAsset(t.asset) : ctx->RedoAsset(t.asset);
}

}  // namespace

// Runs in two visits to the main thread with the question between them. The first records the
// target, revision, label and disk digest; the second resolves everything anew and applies only if
// it still matches. The callbacks report through failed, while main's own result covers the call
// itself, so both are tested after each visit.
errs::Result<std::shared_ptr<Output>> Bridge::documentOperation(const Args& a, std::string_view op) {
  const Json& raw = a.Raw();
  const std::string file = raw.contains("file") && raw["file"].is_string() ? raw["file"].get<std::string>() : "";
  auto rel = Rel(file);
  if (!rel) return std::unexpected(rel.error());
  // Taken before any work, so a cancellation at any later point, including during the question, is
  // noticed by gate.
  const uint64_t gen = panelGeneration_.load();
  const std::string opw(op);
  documentTarget kept;
  std::string revision, label;
  std::optional<std::string> diskHash;  // the scene file's digest before a save; none: absent
  errs::Error failed;
  // An absent file gives an empty optional and an unreadable one an error. A scene that has no
  // file yet can therefore still be saved, but a file that appears during the question counts as a
  // change.
  auto diskDigest = [&]() -> errs::Result<std::optional<std::string>> {
    auto bytes = agent::ReadIn(ctx_->Project->Root, *rel);
    if (!bytes) {
      std::error_code ec;
      if (!std::filesystem::exists(std::filesystem::path(ctx_->Project->Root) / *rel, ec))
        return std::optional<std::string>();
      return std::unexpected(bytes.error());
    }
    const auto sum = vorn::core::digest::Of(*bytes);
    return std::optional<std::string>(std::string(sum.begin(), sum.end()));
  };
  auto gate = [&]() -> errs::Error {
    if (cancelled(gen)) return errs::Plain("the agent conversation was cancelled; nothing was applied");
    if (cards_->PlanOnly())
      return errs::Plain("the user turned on Plan only: describe the changes and their order instead of making them");
    return {};
  };
  // The open document on the main thread, once the gate lets the operation through.
  auto target = [&]() -> std::optional<documentTarget> {
    // The gate runs on both visits, because the user may cancel or turn on Plan only while the
    // question is open.
    if ((failed = gate())) return std::nullopt;
    auto t = documentOpen(ctx_, *rel);
    if (!t) {
      failed = t.error();
      return std::nullopt;
    }
    return std::move(*t);
  };
  if (auto ok = main([&] {
        auto t = target();
        if (!t) return;
        if (!t->available(opw)) {
          failed = errs::Plain("nothing to " + opw + " in " + *rel);
          return;
        }
        kept = *t;
        revision = t->revision();
        label = t->label(opw);
        if (opw == "save" && t->scene != nullptr) {
          auto h = diskDigest();
          if (!h) {
            failed = h.error();
            return;
          }
          diskHash = *h;
        }
      });
      !ok)
    return std::unexpected(ok.error());
  if (failed) return std::unexpected(failed);
  std::string question;
  if (opw == "save")
    question = i18n::Tr("editor.agent.document_save", "Save the open document {file}?", {i18n::Str("file", *rel)});
  else if (opw == "undo")
    question = i18n::Tr("editor.agent.document_undo", "Undo one step in {file}?", {i18n::Str("file", *rel)});
  else
    question = i18n::Tr("editor.agent.document_redo", "Redo one step in {file}?", {i18n::Str("file", *rel)});
  if (!label.empty()) question += "\n" + label;
  if (auto ok = askPermit(question, gen, {}, false); !ok) return std::unexpected(ok.error());
  if (auto ok = main([&] {
        auto t = target();
        if (!t) return;
        // Equality catches another document now behind the path, the revision catches edits to the
        // same one, and available() confirms there is still a step to take.
        if (!(*t == kept) || t->revision() != revision || !t->available(opw)) {
          failed = errs::Plain("document changed while awaiting approval; inspect it and ask again");
          return;
        }
        if (opw == "save" && t->scene != nullptr) {
          auto h = diskDigest();
          if (!h) {
            failed = h.error();
            return;
          }
          if (*h != diskHash) {
            failed = errs::Plain("scene changed on disk while awaiting approval");
            return;
          }
        }
        // Checks and change share one main-thread callback, so no other work on that thread can
        // slip in between.
        if (auto done = documentApply(ctx_, *t, opw); !done) failed = done.error();
      });
      !ok)
    return std::unexpected(ok.error());
  if (failed) return std::unexpected(failed);
  auto out = std::make_shared<Output>();
  out->OK = true;
  out->Value = Json{{"file", *rel}, {"operation", opw}};
  return out;
}

}  // namespace vorn::app::edit::agentbridge
