// Naming rules and the primitive file operations over the project's asset pipeline.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/assetops/assetops.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/project.hpp"
#include "vorn/project/refactor/moves.hpp"

namespace vorn::editor::core::assetops {

namespace strs = vorn::core::strs;

namespace files_detail {

constexpr std::string_view kScriptExt = ".vns";
// Both root checks read this list, but the error texts in CreateFile and DeleteDir spell the names
// out again and have to be changed along with it.
constexpr std::string_view kSourceRoots[] = {"assets", "scenes", "scripts", "prefabs"};

errs::Error docErr(std::string msg) { return errs::New("editor.document", std::move(msg)); }

// True only for something below a root: "assets/a" passes, while "assets" and "assets2/a" do not.
// The size test comes first because it keeps p[r.size()] in range.
bool underRoot(std::string_view p) {
  for (std::string_view r : kSourceRoots)
    if (p.size() > r.size() && p.starts_with(r) && p[r.size()] == '/') return true;
  return false;
}

bool isRoot(std::string_view p) {
  return std::find(std::begin(kSourceRoots), std::end(kSourceRoots), p) != std::end(kSourceRoots);
}

// The folder part of a project path; "" for a path without one.
std::string folderOf(std::string_view p) {
  const size_t slash = p.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(p.substr(0, slash));
}

// The package clause of the script at `to` names `now`. An open document with unsaved
// edits only gets its buffer changed: the user's text is never saved unasked.
errs::Status setPackage(Editor& ed, std::string_view to, std::string_view now) {
  if (ed.Docs == nullptr) return std::unexpected(docErr("no document manager"));
  // This has to be asked before OpenScript, after which the script is open in either case. The
  // answer decides whether the document is closed again at the end.
  const bool wasOpen = ed.Docs->Script(to) != nullptr;
  auto doc = ed.Docs->OpenScript(to);
  if (!doc) return std::unexpected(doc.error());
  document::ScriptDocument* d = *doc;
  // Taken before the edit below, since the replacement can itself make the document dirty and
  // would then look like unsaved work of the user.
  const bool dirty = wasOpen && d->Dirty();
  const std::string text = d->Code->Bytes();
  const std::string next = project::refactor::SetPackage(text, now);
  if (next != text) {
    // One replacement of the differing range keeps the edit a single undo step.
    size_t head = 0;
    while (head < text.size() && head < next.size() && text[head] == next[head]) ++head;
    // The tail may not reach into the head already matched. From "package a" to "package aa" the
    // head is 9, so the tail stays 0; counting the last "a" again would make the unsigned lengths
    // below wrap around.
    size_t tail = 0;
    while (tail < text.size() - head && tail < next.size() - head &&
           text[text.size() - 1 - tail] == next[next.size() - 1 - tail])
      ++tail;
    // From "package enemies" to "package bosses" the head is 8 and the tail 2 ("es"), so the 5
    // bytes "enemi" are replaced by "boss".
    d->Code->Replace(int64_t(head), int64_t(text.size() - head - tail),
                     std::string_view(next).substr(head, next.size() - head - tail));
  }
  if (dirty) return {};
  // The status is kept while the document is closed, so a script opened only for this rewrite is
  // closed even when saving failed. The pointer d is not used after that.
  errs::Status saved = ed.Docs->SaveScript(d);
  if (!wasOpen) ed.Docs->CloseScript(d);
  return saved;
}

// Runs after the move, because setPackage opens the script at its new path. A failure is only
// shown as a notice: the move itself stands and the caller still reports success.
void retarget(Editor& ed, std::string_view from, std::string_view to) {
  // Only the folders decide the package, so renaming a script inside its folder ends at the
  // comparison below without opening it.
  const std::string was = project::refactor::PackageOf(ed.Project, folderOf(from));
  const std::string now = project::refactor::PackageOf(ed.Project, folderOf(to));
  if (was == now) return;
  if (auto ok = setPackage(ed, to, now); !ok) {
    const i18n::Arg args[] = {{"to", i18n::Arg::text, std::string(to)},
                              {"error", i18n::Arg::text, detail::message(ok.error())}};
    ed.Notify(context::LevelError,
              i18n::Note("editor.assetops.cannot_update_the_package_of", "cannot update the package of {to}: {error}", args));
    return;
  }
  const i18n::Arg args[] = {{"to", i18n::Arg::text, strs::Base(to)},
                            {"now", i18n::Arg::text, now},
                            {"was", i18n::Arg::text, was}};
  ed.Notify(context::LevelWarning,
            i18n::Note("editor.assetops.to_is_now_in_package",
                       "{to} is now in package {now} (was {was}), fix the imports that used it", args));
}

// Has to run before retarget: an open script must already be known under its new path when
// setPackage asks for it, or its unsaved edits would go unnoticed.
void announce(Editor& ed, std::string_view from, std::string_view to) {
  if (ed.Docs != nullptr) ed.Docs->Renamed(from, to);
  if (ed.Code != nullptr) ed.Code->Renamed(from, to);
}

errs::Status needPipeline(Editor& ed) {
  if (ed.Sources == nullptr) return std::unexpected(docErr("the project has no asset pipeline"));
  return {};
}

// Everything below a folder that is neither an asset source nor its .meta, nor a
// folder the pipeline lists: what would keep the folder from being removed.
std::optional<std::string> stray(Editor& ed, std::string_view folder) {
  auto& pipe = *ed.Sources;
  std::vector<std::string> known;
  for (const auto& a : pipe.Assets()) {
    known.push_back(a.Path);
    known.push_back(a.Path + ".meta");
  }
  for (const auto& d : pipe.Dirs()) known.push_back(d);
  // The binary search below needs sorted entries, and assets, .meta names and folders were
  // appended one group after another.
  std::sort(known.begin(), known.end());
  std::error_code ec;
  const std::filesystem::path base(pipe.Abs(folder));
  for (std::filesystem::recursive_directory_iterator it(base, std::filesystem::directory_options::none, ec), end;
       !ec && it != end; it.increment(ec)) {
    // The path is rebuilt in project form to compare with the known names: notes.md below
    // "assets/keep" becomes "assets/keep/notes.md".
    const std::string rel = std::string(folder) + "/" + it->path().lexically_relative(base).generic_string();
    if (!std::binary_search(known.begin(), known.end(), rel)) return rel;
  }
  // A folder that could not be listed completely is reported as its own obstacle, so DeleteDir
  // refuses it instead of deleting on partial knowledge.
  if (ec) return std::string(folder);
  return std::nullopt;
}

}  // namespace files_detail

namespace fd = files_detail;

namespace detail {

// Carries a pipeline batch over into the form the editor takes, keeping only the ids of imported
// assets. Callers apply it before they look at the error, so work done before a failure still
// reaches the editor. Without a batch nothing happens.
void apply(Editor& ed, const std::optional<asset::pipeline::Batch>& b) {
  if (!b) return;
  context::Batch out;
  for (const auto& e : b->Imported) out.Imported.push_back(e.ID);
  for (const auto& [id, err] : b->Failed) out.Failed.emplace_back(id, err);
  out.Removed = b->Removed;
  out.Retry = b->Retry;
  ed.ApplyBatch(&out);
}

std::string message(const errs::Error& e) {
  if (!e.Msg().empty()) return std::string(e.Msg());
  return e.Text();
}

errs::Status moveDir(Editor& ed, std::string_view from, std::string_view to) {
  if (from == to) return {};
  // The added slash limits this to real descendants: "assets/a" cannot go to "assets/a/b" but can
  // go to "assets/ab".
  if (to.starts_with(std::string(from) + "/"))
    return std::unexpected(fd::docErr("cannot move " + std::string(from) + " into itself"));
  if (auto ok = fd::needPipeline(ed); !ok) return ok;
  if (auto ok = ed.Sources->MoveDir(from, to); !ok) return ok;
  fd::announce(ed, from, to);
  const std::string prefix = std::string(to) + "/";
  // The asset list is read after the move and so holds new paths; the old one is rebuilt by
  // swapping the folder part. Moving "scripts/old" to "scripts/new" turns "scripts/new/s.vns" back
  // into "scripts/old/s.vns".
  for (const auto& a : ed.Sources->Assets())
    if (a.Path.starts_with(prefix) && strs::Ext(a.Path) == fd::kScriptExt)
      fd::retarget(ed, std::string(from) + a.Path.substr(to.size()), a.Path);
  return {};
}

}  // namespace detail

// Asks the disk and not the pipeline's list, so files that are not assets count too. A failing
// stat of any kind, or a project without a pipeline, reads as absent.
bool Exists(Editor& ed, std::string_view path) {
  if (ed.Sources == nullptr) return false;
  struct ::stat st {};
  return ::stat(ed.Sources->Abs(path).c_str(), &st) == 0;
}

std::string Stem(std::string_view path) {
  const std::string base = strs::Base(path);
  return base.substr(0, base.size() - strs::Ext(base).size());
}

// Accepts a single path component. Refusing a leading dot also covers "." and "..", while later
// dots and spaces are allowed.
bool ValidName(std::string_view name) {
  return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos;
}

std::string UniqueFile(Editor& ed, std::string_view folder, std::string_view base, std::string_view ext) {
  // The first candidate has no number and the second gets 2: "image.png", then "image 2.png". The
  // name is only checked, not reserved, so it holds until something else creates that file.
  for (int64_t n = 1;; ++n) {
    std::string name(base);
    if (n > 1) name += " " + std::to_string(n);
    name += ext;
    std::string c = strs::Join({folder, name});
    if (!Exists(ed, c)) return c;
  }
}

std::string NextNumbered(Editor& ed, std::string_view folder, std::string_view prefix, std::string_view sep,
                         std::string_view ext) {
  // The number is always present and starts at 1, and the lowest free one wins: with "-1" and "-3"
  // taken the result ends in "-2".
  for (int64_t n = 1;; ++n) {
    std::string c = strs::Join({folder, std::string(prefix) + std::string(sep) + std::to_string(n) + std::string(ext)});
    if (!Exists(ed, c)) return c;
  }
}

errs::Status EnsureDir(Editor& ed, std::string_view folder) {
  if (folder.empty() || folder == "." || Exists(ed, folder)) return {};
  if (auto ok = fd::needPipeline(ed); !ok) return ok;
  // Parents are made first. For "assets/a/b" with only "assets" present, the recursion stops at
  // "assets", then creates "assets/a" and lastly "assets/a/b".
  if (const std::string parent = fd::folderOf(folder); !parent.empty())
    if (auto ok = EnsureDir(ed, parent); !ok) return ok;
  return ed.Sources->Mkdir(folder);
}

errs::WithPartial<AssetID> CreateFile(Editor& ed, std::string_view path, std::string_view bytes) {
  // A string_view may hold a NUL byte, at which the C string given to stat would end, so the check
  // and the write could mean different paths.
  const bool clean = path == strs::Clean(path) && !path.starts_with("/") && path.find('\\') == std::string_view::npos &&
                     path.find('\0') == std::string_view::npos;
  if (!clean || !fd::underRoot(path))
    return {{}, fd::docErr("asset path must be a clean path under assets, scenes, scripts or prefabs")};
  if (auto ok = fd::needPipeline(ed); !ok) return {{}, ok.error()};
  if (Exists(ed, path)) return {{}, fd::docErr(std::string(path) + " already exists")};
  auto& pipe = *ed.Sources;
  const std::string abs = pipe.Abs(path);
  if (auto ok = project::WriteAtomic(abs, bytes); !ok)
    return {{}, errs::Wrap("vfs.io", "cannot write " + std::string(path), ok.error())};
  // The scan has to follow the write, since it is what lets the pipeline find the new file; Lookup
  // then gives the id.
  if (auto sc = pipe.Scan(); !sc) return {{}, sc.error()};
  auto [id, found] = pipe.Lookup(path);
  if (!found) {
    std::error_code ec;
    // Nothing can import the file, so it is taken away again. A failing removal is ignored, and
    // the caller gets the reason for the refusal.
    std::filesystem::remove(abs, ec);
    return {{}, fd::docErr(std::string(path) + " has no importer or is outside assets, scenes, scripts and prefabs")};
  }
  // From here on the file stays in the project, so the errors below come with its id and the
  // caller can still refer to the asset.
  auto [batch, err] = pipe.Import({id});
  detail::apply(ed, batch);
  if (err || !batch) return {id, err};
  if (auto f = batch->Failed.find(id); f != batch->Failed.end())
    return {id, errs::Plain(std::string(path) + " was created, but import failed: " + f->second.Text(), f->second)};
  if (std::find(batch->Retry.begin(), batch->Retry.end(), id) != batch->Retry.end())
    return {id, errs::Plain(std::string(path) + " was created, but import must be retried because the source is unstable")};
  return {id, {}};
}

errs::Status MoveFile(Editor& ed, const AssetID& id, std::string_view from, std::string_view to) {
  // Comes before the existence check, which would otherwise refuse an unchanged path as already
  // taken.
  if (from == to) return {};
  if (Exists(ed, to)) return std::unexpected(fd::docErr(std::string(to) + " already exists"));
  if (auto ok = fd::needPipeline(ed); !ok) return ok;
  if (auto ok = ed.Sources->Move(id, to); !ok) return ok;
  fd::announce(ed, from, to);
  if (strs::Ext(to) == fd::kScriptExt) fd::retarget(ed, from, to);
  return {};
}

// Stops at the first error. Assets deleted before it stay deleted, and their batches have already
// been applied.
errs::Status Delete(Editor& ed, std::span<const AssetID> ids) {
  if (auto ok = fd::needPipeline(ed); !ok) return ok;
  for (const auto& id : ids) {
    auto [batch, err] = ed.Sources->Delete(id);
    detail::apply(ed, batch);
    if (err) return std::unexpected(err);
  }
  return {};
}

errs::Status DeleteDir(Editor& ed, std::string_view folder) {
  if (auto ok = fd::needPipeline(ed); !ok) return ok;
  auto& pipe = *ed.Sources;
  if (fd::isRoot(folder)) return std::unexpected(fd::docErr("the source root " + std::string(folder) + " cannot be deleted"));
  // The prefix test alone would let "assets/../x" through; comparing with the cleaned form stops
  // it.
  if (!fd::underRoot(folder) || folder != strs::Clean(folder))
    return std::unexpected(fd::docErr(std::string(folder) + " is not a folder under assets, scenes, scripts or prefabs"));
  struct ::stat st {};
  // lstat does not follow links, so a symbolic link to a folder is refused here.
  if (::lstat(pipe.Abs(folder).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return std::unexpected(fd::docErr(std::string(folder) + " is not a folder"));
  // Checked before anything goes: a folder that cannot be removed keeps its assets.
  if (auto s = fd::stray(ed, folder))
    return std::unexpected(fd::docErr("cannot delete " + std::string(folder) + ": " + *s + " is not an asset"));
  // The slash keeps a neighbour such as "assets/lvl2" out when "assets/lvl" is deleted.
  const std::string prefix = std::string(folder) + "/";
  for (const auto& a : pipe.Assets()) {
    if (!a.Path.starts_with(prefix)) continue;
    auto [batch, err] = pipe.Delete(a.ID);
    detail::apply(ed, batch);
    if (err) return std::unexpected(err);
  }
  std::vector<std::string> dirs;
  for (auto& d : pipe.Dirs())
    if (d.starts_with(prefix)) dirs.push_back(std::move(d));
  // More slashes means deeper, so "assets/lvl/deep/deeper" goes before "assets/lvl/deep" and a
  // folder has lost its subfolders by its own turn. The folder itself is appended last.
  std::stable_sort(dirs.begin(), dirs.end(), [](const std::string& a, const std::string& b) {
    return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
  });
  dirs.emplace_back(folder);
  for (const auto& d : dirs)
    if (auto ok = pipe.RemoveDir(d); !ok) return ok;
  return {};
}

errs::WithPartial<AssetID> Duplicate(Editor& ed, const AssetID& id) {
  if (auto ok = fd::needPipeline(ed); !ok) return {{}, ok.error()};
  // The pipeline chooses the name of the copy. The batch is applied even when an error comes with
  // it.
  auto [copy, batch, err] = ed.Sources->Duplicate(id);
  detail::apply(ed, batch);
  return {copy, err};
}

}  // namespace vorn::editor::core::assetops
