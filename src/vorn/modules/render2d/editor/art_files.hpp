// What the pixel-art editor writes into a project: new drawings and blank PNGs, the
// initialisation of an empty drawing file with the backup of its text, and the checked
// destination of a save (the two source edits of the drawing and its .meta). Every
// project write is one source transaction of the asset pipeline. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/art/art.hpp"
#include "vorn/art/aseprite.hpp"
#include "vorn/asset/importers/artsource/artsource.hpp"
#include "vorn/asset/meta.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/modules/render2d/editor/image.hpp"
#include "vorn/modules/render2d/editor/parts.hpp"

namespace vorn::editor::ext {
class Registry;
}
namespace vorn::editor::core::document {
class Manager;
class ScriptDocument;
}
namespace vorn::project {
struct Project;
}
namespace vorn::editor::core::artedit {
class Document;
}

namespace vorn::modules::render2d::editor {

// ---- new drawings and PNGs ----

// The complete .vnart of a new blank drawing from the typed width, height and colour mode
// (blanks around them dropped, the mode in any letter case).
errs::Result<std::string> blankArtSource(std::string_view width, std::string_view height, std::string_view mode);
// The command "asset.new_art" and the Create menu's pixel-art and PNG entries; nothing
// without a command registry.
errs::Status registerArtCreate(vorn::editor::ext::Registry& r);
// Queue the new-drawing and new-PNG questions proposing a free path in the folder.
errs::Status askNewArt(EditorCtx* ed, std::string_view folder);
errs::Status askNewPNG(EditorCtx* ed, std::string_view folder);
// The extension of a path: from the last "." after the last "/"; empty without one.
std::string_view artPathExtension(std::string_view path);

// ---- empty drawing files ----

// Blank source files up to this size can be initialised.
inline constexpr size_t kArtBlankLimit = 4096;
// Whether the bytes are a blank source: at most the limit, only spaces, tabs, CR and LF.
bool artBlankSource(std::string_view bytes);
// Saves the captured bytes of a blank drawing file under the project's .vorn folder
// (exclusively created, mode 0600, flushed); the project-relative name, empty when there
// was nothing to keep.
errs::Result<std::string> backupBlankArt(EditorCtx& ed, const AssetDocument& d, std::string_view bytes);

// ---- exports ----

// The default folder and base name of an export or copy of the document (suffix "-export"
// or "-copy"); "assets" and "drawing" for an in-memory one.
std::pair<std::string, std::string> artExportLocation(const AssetDocument& d, std::string_view suffix);
// The two edits that create a new .vnart with the bytes and its .meta with a new identity.
errs::Result<std::vector<asset::pipeline::SourceEdit>> newArtCopyEdits(const asset::pipeline::Pipeline& pipe,
                                                                       std::string_view path, std::string bytes);

// ---- Aseprite files ----

// Aseprite inputs are read up to this size.
inline constexpr int64_t kAsepriteImportLimit = 67108864;
// The command "asset.import_aseprite" and the import of dropped ".ase" / ".aseprite" files;
// nothing without a command registry.
errs::Status registerAsepriteImport(vorn::editor::ext::Registry& r);
// An Aseprite input from outside the project: a regular file within the limit.
errs::Result<std::string> readAsepriteImport(const std::string& path);
// The importer's notes as readable lines.
std::string asepriteDiagnostics(const std::vector<art::ImportDiagnostic>& notes);

// ---- save targets ----

// A typed save path made project-relative and clean, or "art: enter a project-relative
// source path".
errs::Result<std::string> artSavePath(std::string_view typed);
// Whether the path dialog's one value names something that exists (anything but "does
// not exist" counts as existing).
bool artSaveReplaces(EditorCtx* ed, const std::vector<std::string>& values);
// The reference names of a drawing: "animation", "frame_<frame>_<channel>" for every frame
// and channel in use (albedo always), "tag_<id>" for every tag.
std::vector<std::string> artReferenceNames(const art::Info& info);
// An error when a reference name of the existing drawing is missing from the replacement.
errs::Status artReplacementKeepsReferences(const art::Info& existing, const art::Info& replacement);
// Whether saving a drawing onto its own path is safe, given the bytes of the drawing and
// its .meta as the caller read them.
errs::Status artCurrentSaveGuard(EditorCtx* ed, const AssetDocument* d, const std::optional<std::string>& source,
                                 const std::optional<std::string>& meta);

// The checked destination of one save of a drawing.
struct artSaveTarget {
  EditorCtx* ed = nullptr;
  vorn::editor::core::document::Manager* docs = nullptr;
  asset::pipeline::Pipeline* pipe = nullptr;
  project::Project* project = nullptr;
  AssetDocument* owner = nullptr;
  std::string path;
  std::optional<std::string> before, metaBefore;
  asset::SourceMeta meta;
  bool replacement = false;

  // An error once any condition of preparation no longer holds.
  errs::Status verify() const;
  // The drawing and its .meta as source edits for the encoded drawing.
  std::vector<asset::pipeline::SourceEdit> edits(std::string after) const;
  // Runs then now for a new drawing, or after the user agreed to replace the existing one.
  void confirm(std::function<void()> then) const;
};
errs::Result<artSaveTarget> prepareArtSaveTarget(EditorCtx* ed, AssetDocument* owner, std::string_view typed,
                                                 const art::Snapshot* snap);

// Publishes the snapshot's encoding to the target inside the drawing's Publish and applies
// the import batch afterwards; the error of any step.
errs::Status publishArtSave(art::Document& doc, const art::Snapshot& snap, const artSaveTarget& t,
                            std::vector<asset::pipeline::SourceEdit> extra = {});

// ---- source art links ----

// Opens the drawing's frame a linked PNG is made from: the selected sprite frame's, else
// the link's first.
errs::Status openLinkedArtFrame(EditorCtx& ed, const asset::importers::artsource::TextureLink& link, AssetID selected);

// ---- the untitled drawing of the "art" workspace ----

class artPanel;
namespace blankdetail {
using ArtModelRef = std::shared_ptr<vorn::editor::core::artedit::Document>;
}
// The fixed identity of the untitled drawing, the same in every project and run, so that
// its recovery copy is found again.
inline constexpr AssetID kArtBlankID{0xe49fba64808b3ec1ull, 0x8b53129d8c996c02ull};
// The key its recovery copies carry in place of a source digest.
std::string artBlankRecoveryKey();

// An in-memory drawing that becomes a project source when first saved.
struct blankArtDraft : std::enable_shared_from_this<blankArtDraft> {
  EditorCtx* ed = nullptr;
  vorn::editor::core::document::Manager* docs = nullptr;
  asset::pipeline::Pipeline* pipe = nullptr;
  project::Project* project = nullptr;
  AssetDocument* doc = nullptr;
  blankdetail::ArtModelRef model;

  // An error once the draft may no longer be saved or restored.
  errs::Status verify() const;
  // Queues the save question and answers the manager's waiting error; after runs with
  // the new asset document once the drawing moved onto it.
  errs::Status askSave(artPanel& panel, std::function<errs::Status(AssetDocument*)> after);
};
errs::Result<std::shared_ptr<blankArtDraft>> newWorkspaceBlank(EditorCtx* ed);

// Whether a draft's save question still stands: the document still bound to the model,
// a draft without pending recovery, with the session asked about, no gesture, not
// closed and at the unchanged non-zero preview revision.
bool artDraftStillCurrent(const AssetDocument* doc, const blankdetail::ArtModelRef& m, const art::Session* session,
                          uint64_t revision);
// The snapshot a draft's save question writes: refused during recovery or a gesture, and
// encoded once to refuse what cannot be written.
errs::Result<art::Snapshot> artDraftSaveSnapshot(const blankdetail::ArtModelRef& m);
// Every CR LF pair, then every remaining CR, as LF.
std::string artNormalizedLineEnds(std::string_view s);

// ---- drawing on a project's colour PNG ----

// The handler that opens a colour PNG for drawing.
inline constexpr std::string_view kArtPNGHandler = "render2d.art.png";

// A layered drawing made from a colour PNG and its slices, held in memory: its first save
// writes a .vnart and links it in the PNG's .meta; the PNG itself is never rewritten. It
// pins the bytes of every file it read and checks them before every save and restore.
struct pngArtDraft : std::enable_shared_from_this<pngArtDraft> {
  EditorCtx* ed = nullptr;
  AssetDocument* doc = nullptr;
  vorn::editor::core::document::Manager* docs = nullptr;
  asset::pipeline::Pipeline* pipe = nullptr;
  project::Project* project = nullptr;
  std::string path;
  asset::SourceMeta meta;
  vorn::editor::core::document::ScriptDocument* metadata = nullptr;
  uint64_t metaRev = 0;
  // Every file read while the draft was built, with the bytes read, by path.
  std::map<std::string, std::string, std::less<>> guards;
  std::vector<asset::importers::artsource::TextureLinkFrame> frames;
  blankdetail::ArtModelRef model;

  // A file's bytes, read once: later reads give the pinned bytes.
  errs::Result<std::string> read(std::string_view file);
  // The recovery key: the digest of the pinned files and the slice-to-frame mapping.
  std::string recoveryKey() const;
  // An error once the draft may no longer be saved or restored.
  errs::Status verify() const;
  // Makes the frame of the selected slice (or of the PNG itself: the first) active.
  errs::Status selectFrame(AssetID selected);
  // Queues the save question and answers the manager's waiting error; after runs with
  // the saved drawing's asset document once the drawing moved onto it.
  errs::Status askSave(artPanel& panel, std::function<errs::Status(AssetDocument*)> after);
};
// The draft of an unlinked colour PNG, or the link of a linked one (exactly one is set).
struct pngArtOpening {
  std::shared_ptr<pngArtDraft> draft;
  std::optional<asset::importers::artsource::TextureLink> link;
};
errs::Result<pngArtOpening> openPNGArtDraft(EditorCtx* ed, AssetDocument* doc);

}  // namespace vorn::modules::render2d::editor
