// New drawings and blank PNGs from the Create menu and the "asset.new_art" command, and the
// initialisation of a drawing file that holds only white space (its text backed up under
// the project's .vorn folder first).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "vorn/art/art.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/editor/core/assetops/assetops.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/services/installed.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/art_files.hpp"
#include "vorn/modules/render2d/editor/art_state.hpp"
#include "vorn/project/confined/confined.hpp"
#include "vorn/project/project.hpp"

namespace vorn::modules::render2d::editor {

namespace ctxns = vorn::editor::core::context;
namespace assetops = vorn::editor::core::assetops;
namespace confined = vorn::project::confined;
namespace strs = vorn::core::strs;

namespace {

// Writes a new project file through the editor's creation service when it has one.
errs::Result<AssetID> artCreateFile(EditorCtx& ed, std::string_view path, std::string_view bytes) {
  // Both routes hand back a value together with an error, so the error is tested first and the id
  // is used only on success.
  auto made = ed.Creation != nullptr ? ed.Creation->CreateFile(path, bytes) : assetops::CreateFile(ed, path, bytes);
  if (made.Err) return std::unexpected(made.Err);
  return made.Value;
}

// A Submit handler returns nothing to its caller, so a failure inside one is shown as an error
// notice.
void artCreateFail(EditorCtx& ed, const errs::Error& e) { ed.Notify(ctxns::LevelError, e.Text()); }

// Creation and opening can fail separately. If creation fails nothing is opened; if opening fails
// the new file stays in the project and the user gets a notice.
void artCreateAndOpen(EditorCtx& ed, std::string_view path, std::string_view bytes) {
  auto id = artCreateFile(ed, path, bytes);
  if (!id) return artCreateFail(ed, id.error());
  if (auto d = ed.OpenAsset(*id); !d) artCreateFail(ed, d.error());
}

// Fields and Values are matched by position, so both lists must have the same length and order.
// Submit, and where needed Choices and Message, are left for the caller to set.
ctxns::Question artCreateQuestion(std::string title, std::vector<std::string> fields, std::vector<std::string> values) {
  ctxns::Question q;
  q.Title = std::move(title);
  q.Fields = std::move(fields);
  q.Values = std::move(values);
  q.Buttons = {i18n::Tr("editor.art.create", "Create"), i18n::Tr("editor.art.cancel", "Cancel")};
  return q;
}

// The colour modes a new drawing may take, offered by their labels.
constexpr std::string_view kArtCreateModes[] = {"rgba", "grayscale", "indexed"};

// The labels come from the same artModeLabel call that artCreateModeOf compares against, so a
// label picked from this list maps back to its mode.
std::vector<std::string> artCreateModeChoices() {
  std::vector<std::string> out;
  for (std::string_view m : kArtCreateModes) out.emplace_back(artModeLabel(m));
  return out;
}

// The mode of a picked label; anything else goes to the document as typed.
std::string artCreateModeOf(std::string_view picked) {
  // With the label "Indexed" this gives "indexed". A typed "rgb" matches no label and is passed on
  // unchanged, for art::New to refuse in blankArtSource.
  for (std::string_view m : kArtCreateModes)
    if (artModeLabel(m) == picked) return std::string(m);
  return std::string(picked);
}

}  // namespace

// The result includes the dot, keeps the letter case and is a view into the path, so it must not
// outlive the caller's string. In "assets/folder.v1/hero" the last dot (13) comes before the last
// slash (16), so the extension is empty.
std::string_view artPathExtension(std::string_view path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return path.substr(dot);
}

// Builds the drawing in memory and returns its encoded text without touching the project, so a
// caller can reject bad answers before it writes a file.
errs::Result<std::string> blankArtSource(std::string_view width, std::string_view height, std::string_view mode) {
  auto w = artParseInteger(width);
  if (!w) return std::unexpected(w.error());
  auto h = artParseInteger(height);
  if (!h) return std::unexpected(h.error());
  // Trimming and lowercasing turn "  GrayScale " into "grayscale". Sizes are only parsed above; a
  // width of 0 or 4097 is a valid integer and gets refused here by art::New.
  auto d = art::New(*w, *h, strs::LowerASCII(strs::TrimSpace(mode)), {});
  if (!d) return std::unexpected(d.error());
  // Encoding needs the open document, and the result is tested after Close so that a failed encode
  // closes it too.
  auto bytes = (*d)->Encode();
  (*d)->Close();
  if (!bytes) return std::unexpected(bytes.error());
  return std::string(bytes->begin(), bytes->end());
}

// The returned status says only whether the question could be asked; failures after the answer
// arrive as notices. Submit holds the bare editor pointer, so the editor must outlive the pending
// question.
errs::Status askNewArt(EditorCtx* ed, std::string_view folder) {
  if (ed == nullptr || ed->Sources == nullptr || ed->Docs == nullptr)
    return std::unexpected(errs::Plain("art: project asset services are unavailable"));
  // UniqueFile proposes a free name: with "sprite.vnart" and "sprite 2.vnart" taken it offers
  // "sprite 3.vnart". The order of the fields fixes the indices that Submit reads below.
  auto q = artCreateQuestion(i18n::Tr("editor.art.new", "New Pixel Art\u2026"),
                             {i18n::Tr("editor.art.source_path", "Source path"), i18n::Tr("editor.art.width", "Width"),
                              i18n::Tr("editor.art.height_pixels", "Height"),
                              i18n::Tr("editor.art.color_mode", "Color mode: rgba / grayscale / indexed")},
                             {assetops::UniqueFile(*ed, folder, "sprite", ".vnart"), "32", "32",
                              std::string(artModeLabel("rgba"))});
  // One list per field, in field order. An empty list leaves the field as free text, so just the
  // colour mode is picked.
  q.Choices = {{}, {}, {}, artCreateModeChoices()};
  // The answers are read by index up to v[3], so a reply of another length is dropped without a
  // notice.
  q.Submit = [ed](const std::vector<std::string>& v) {
    if (v.size() != 4) return;
    const std::string path(strs::TrimSpace(v[0]));
    // The comparison is case sensitive, so "hero.VNART" is refused, unlike the PNG dialog, which
    // accepts ".PNG".
    if (artPathExtension(path) != ".vnart") return artCreateFail(*ed, errs::Plain("art: source must use .vnart"));
    // The contents are complete before the file is created, so a bad size or mode leaves no file
    // behind.
    auto bytes = blankArtSource(v[1], v[2], artCreateModeOf(v[3]));
    if (!bytes) return artCreateFail(*ed, bytes.error());
    artCreateAndOpen(*ed, path, *bytes);
  };
  ed->Ask(std::move(q));
  return {};
}

// Works like askNewArt but without a mode field: a temporary rgba drawing is rendered to PNG, and
// that image becomes the file.
errs::Status askNewPNG(EditorCtx* ed, std::string_view folder) {
  if (ed == nullptr || ed->Sources == nullptr || ed->Docs == nullptr)
    return std::unexpected(errs::Plain("image: project asset services are unavailable"));
  auto q = artCreateQuestion(
      i18n::Tr("editor.art.png_file", "Blank PNG (.png)\u2026"),
      {i18n::Tr("editor.art.source_path", "Source path"), i18n::Tr("editor.art.width", "Width"),
       i18n::Tr("editor.art.height_pixels", "Height")},
      {assetops::UniqueFile(*ed, folder, "image", ".png"), "32", "32"});
  q.Message = i18n::Tr("editor.art.png_prompt",
                       "The PNG opens for drawing. The first Save asks before creating a linked editable source.");
  q.Submit = [ed](const std::vector<std::string>& v) {
    if (v.size() != 3) return;
    const std::string path(strs::TrimSpace(v[0]));
    // Only the comparison is lowercased. The path keeps its typed case, so "dot.PNG" passes and is
    // created under that name.
    if (strs::LowerASCII(strs::TrimSpace(artPathExtension(path))) != ".png")
      return artCreateFail(*ed, errs::Plain("image: source must use .png"));
    auto w = artParseInteger(v[1]);
    if (!w) return artCreateFail(*ed, w.error());
    auto h = artParseInteger(v[2]);
    if (!h) return artCreateFail(*ed, h.error());
    // This drawing exists just to render the image. It is not bound to the editor, and it is
    // closed below before the render result is tested.
    auto d = art::New(*w, *h, "rgba", {});
    if (!d) return artCreateFail(*ed, d.error());
    const art::Info info = (*d)->GetInfo();
    // Renders the albedo channel of the first frame. The empty id covers a frame list with no
    // entries, where front() would be undefined.
    auto png = (*d)->PNG(info.Frames.empty() ? art::ID{} : info.Frames.front().Id, "albedo");
    (*d)->Close();
    if (!png) return artCreateFail(*ed, png.error());
    // The view covers the raw PNG bytes without copying them. Its length is given explicitly
    // because image data can contain zero bytes.
    artCreateAndOpen(*ed, path, std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
  };
  ed->Ask(std::move(q));
  return {};
}

// Registers one command and two Create menu actions, stopping at the first refusal and returning
// it. Without an editor or command support it registers nothing and still reports success.
errs::Status registerArtCreate(vorn::editor::ext::Registry& r) {
  EditorCtx* ed = r.Editor();
  if (ed == nullptr || !r.CommandsAvailable()) return {};
  vorn::editor::core::command::Desc d;
  d.ID = "asset.new_art";
  d.Name = "New Pixel Art\u2026";
  d.Category = "Assets";
  d.Icon = "file.art";
  d.Order = 220;
  // This label is looked up each time it is asked for, while the Tr calls for the create actions
  // below run once, at registration.
  d.Label = [] { return i18n::Tr("editor.art.new", "New Pixel Art\u2026"); };
  // Matches the null checks at the top of askNewArt, so the command is offered only when the
  // dialog could open.
  d.Enabled = [ed] { return ed->Sources != nullptr && ed->Docs != nullptr; };
  d.Run = [ed] { return askNewArt(ed, "assets"); };
  if (auto st = r.Command(std::move(d)); !st) return st;
  vorn::editor::core::services::CreateAction art;
  art.Key = "render2d.pixel_art";
  art.Name = i18n::Tr("editor.art.new_file", "Pixel Art (.vnart)\u2026");
  art.Category = i18n::Tr("editor.art.create_category", "Assets");
  art.Icon = "file.art";
  art.Doc = i18n::Tr("editor.art.create_help", "Create an editable pixel art and animation source.");
  // The node argument is ignored. The target folder is worked out when the action runs, not at
  // registration, while RunInFolder uses the folder it is given.
  art.Run = [ed](vorn::core::ids::NodeID) { return askNewArt(ed, ed->AssetCreateDirectory("assets")); };
  art.RunInFolder = [ed](std::string_view dir) { return askNewArt(ed, dir); };
  if (auto st = r.CreateAction(std::move(art)); !st) return st;
  vorn::editor::core::services::CreateAction png;
  png.Key = "render2d.png";
  png.Name = i18n::Tr("editor.art.png_file", "Blank PNG (.png)\u2026");
  png.Category = i18n::Tr("editor.assets.create_category", "Files");
  png.Icon = "file.texture";
  png.Doc = i18n::Tr("editor.art.png_help",
                     "Create a blank PNG and open it for drawing. The first Save asks before creating a linked source.");
  png.Run = [ed](vorn::core::ids::NodeID) { return askNewPNG(ed, ed->AssetCreateDirectory("assets")); };
  png.RunInFolder = [ed](std::string_view dir) { return askNewPNG(ed, dir); };
  return r.CreateAction(std::move(png));
}

// ---- empty drawing files ----------------------------------------------------------------------

bool artBlankSource(std::string_view bytes) {
  // The length is tested first, so a large file is never scanned. An empty file passes both tests
  // and counts as blank.
  if (bytes.size() > kArtBlankLimit) return false;
  for (char ch : bytes)
    if (ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n') return false;
  return true;
}

// Returns the backup's path relative to the project root, or an empty string when there was
// nothing to save. The caller must have a success from here before it replaces the source.
errs::Result<std::string> backupBlankArt(EditorCtx& ed, const AssetDocument& d, std::string_view bytes) {
  if (bytes.empty()) return std::string();
  if (ed.Project == nullptr) return std::unexpected(errs::Plain("art: cannot back up the original without a project"));
  auto root = confined::OpenRoot(ed.Project->Root);
  if (!root) return std::unexpected(root.error());
  const errs::Error unsafe = errs::Plain("art: cannot safely access the project's .vorn directory");
  struct stat st{};
  // AT_SYMLINK_NOFOLLOW describes the link itself, so a .vorn that links to a folder fails the
  // directory test. A missing .vorn fails as well; it is not created here.
  if (::fstatat(root->Get(), ".vorn", &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
    return std::unexpected(unsafe);
  // The folder opened without following a link, so a swap after the check leads nowhere.
  auto dir = confined::Open(root->Get(), ".vorn", O_RDONLY | O_DIRECTORY);
  if (!dir) return std::unexpected(unsafe);
  // The asset id keeps the backups of different drawings apart.
  const std::string base = "art-blank-" + d.Asset.String();
  // The first name has no number and the next ones end in "-2.original", "-3.original" and so on,
  // up to 1000 names in all.
  for (int n = 1; n <= 1000; ++n) {
    const std::string name = n == 1 ? base + ".original" : base + "-" + std::to_string(n) + ".original";
    // O_CREAT with O_EXCL tests for the name and creates it in one step, so an earlier backup
    // cannot be overwritten. Mode 0600 keeps the text readable by its owner alone.
    confined::Fd f(::openat(dir->Get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!f.Valid()) {
      // Only a taken name moves on to the next number; other open errors end the search with their
      // system text.
      if (errno == EEXIST) continue;
      return std::unexpected(errs::Plain("art: back up " + name + ": " + std::strerror(errno)));
    }
    errs::Error werr;
    size_t done = 0;
    // A write may accept fewer bytes than asked. If 2 of 5 go out, the next round starts at offset
    // 2 with 3 left.
    while (done < bytes.size()) {
      const ssize_t k = ::write(f.Get(), bytes.data() + done, bytes.size() - done);
      if (k < 0 && errno == EINTR) continue;
      // A result of zero counts as a failure, because retrying without progress could loop
      // forever.
      if (k <= 0) {
        werr = errs::Plain(k < 0 ? std::string("write: ") + std::strerror(errno) : "short write");
        break;
      }
      done += size_t(k);
    }
    // The backup is flushed to storage before the caller overwrites the original. After a failed
    // write the flush is skipped and the first error is kept.
    if (!werr && ::fsync(f.Get()) != 0) werr = errs::Plain(std::string("flush: ") + std::strerror(errno));
    errs::Error cerr;
    // Release gives up ownership so that the wrapper does not close the descriptor a second time.
    // The result is checked because close can report a delayed write error.
    if (::close(f.Release()) != 0) cerr = errs::Plain(std::string("close: ") + std::strerror(errno));
    if (werr || cerr) return std::unexpected(errs::Join({werr, cerr}));
    return ".vorn/" + name;
  }
  return std::unexpected(errs::Plain("art: no available backup name"));
}

// Time passes between the question and its answer, so the state is captured here and Submit
// compares it with the current state before writing.
void artPanel::askInitializeEmpty() {
  if (ctx == nullptr || doc == nullptr) return;
  ctxns::Question q;
  q.Title = i18n::Tr("editor.art.initialize_empty", "Initialize empty drawing\u2026");
  q.Message = blankBefore.empty()
                  ? i18n::Tr("editor.art.initialize_empty_confirm", "Create a drawing in this blank file?")
                  : i18n::Tr("editor.art.initialize_blank_backup", "The original text will be backed up in .vorn.");
  q.Fields = {i18n::Tr("editor.art.width", "Width"), i18n::Tr("editor.art.height_pixels", "Height"),
              i18n::Tr("editor.art.color_mode", "Color mode: rgba / grayscale / indexed")};
  q.Values = {"32", "32", std::string(artModeLabel("rgba"))};
  q.Choices = {{}, {}, artCreateModeChoices()};
  q.Buttons = {i18n::Tr("editor.art.create", "Create"), i18n::Tr("editor.art.cancel", "Cancel")};
  // The weak pointer lets the panel go away while the question is pending. The two service
  // pointers are compared with the editor's current ones before they are used.
  std::weak_ptr<artPanel> self = weak_from_this();
  auto* pipe = ctx->Sources;
  auto* docsAsked = ctx->Docs;
  const vorn::editor::core::selection::DocID asked = docID;
  const AssetID id = asset;
  std::string captured = blankBefore;
  q.Submit = [self, pipe, docsAsked, asked, id, captured](const std::vector<std::string>& v) {
    if (v.size() != 3) return;
    auto p = self.lock();
    if (!p || p->ctx == nullptr) return;
    EditorCtx& ed = *p->ctx;
    // The document is looked up again by id, and p->doc is merely compared until the lookup proves
    // it is still open.
    const AssetDocument* open = ed.Docs != nullptr ? ed.Docs->AssetDoc(id) : nullptr;
    // A model, or a cleared empty flag, means the drawing was already initialized, for instance by
    // an earlier answer to this question.
    if (ed.Sources != pipe || ed.Docs != docsAsked || pipe == nullptr || open == nullptr || open->ID != asked ||
        open != p->doc || p->model || !p->empty)
      return p->report(errs::Plain("art: project or document changed before initialization"));
    AssetDocument& d = *p->doc;
    const errs::Error changed = errs::Plain("art: source changed before initialization");
    if (auto [path, ok] = pipe->PathOf(id); !ok || path != d.Path) return p->report(changed);
    auto now = pipe->SourceBytes(d.Path);
    if (!now) return p->report(now.error());
    // The source must still match byte for byte. If "\n\n" has become "\n\n\n" the file is still
    // blank, but the answer is refused because the backup would hold the wrong text.
    if (!now->has_value() || **now != captured) return p->report(changed);
    auto bytes = blankArtSource(v[0], v[1], artCreateModeOf(v[2]));
    if (!bytes) return p->report(bytes.error());
    // The backup comes after the new contents are built and before the source is replaced, so a
    // bad size leaves no backup and a failed backup leaves the source untouched.
    auto backup = backupBlankArt(ed, d, captured);
    if (!backup) return p->report(backup.error());
    std::vector<asset::pipeline::SourceEdit> edits{{.Path = d.Path, .Before = captured, .After = *bytes}};
    auto [batch, err] = pipe->ApplySources(edits, false);
    // The batch is passed on before the error is examined, so the editor also receives what a
    // failed call reports.
    assetops::detail::apply(ed, batch);
    if (err) return p->report(err);
    // The file now holds a drawing even if binding fails below, so the flag is cleared first and a
    // second answer is refused.
    p->empty = false;
    auto bound = vorn::editor::core::artedit::Bind(docsAsked, &d);
    p->model = bound ? *bound : nullptr;
    p->err = bound ? errs::Error{} : bound.error();
    p->view->refresh = true;
    if (!bound) return p->report(bound.error());
    if (!backup->empty())
      ed.Notify(ctxns::LevelInfo,
                i18n::Tr("editor.art.blank_backup_saved", "Original text saved at {path}", {i18n::Str("path", *backup)}));
  };
  ctx->Ask(std::move(q));
}

}  // namespace vorn::modules::render2d::editor
