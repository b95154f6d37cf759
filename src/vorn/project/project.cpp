/*
 * Turns a project folder's project.vorn into a Project and back, and supplies the file helpers
 * this needs. Load resolves the folder, reads and parses the file, checks the fields and sorts the
 * top-level blocks: window and defaults go to their own members, the rest to Extra. Save encodes
 * those members again and replaces the file in one step. The block methods edit only Extra in
 * memory, so their changes reach the disk with the next Save.
 */
#include "vorn/project/project.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>

#include "vorn/core/pages/pages.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"
#include "vorn/vfs/file.hpp"

namespace vorn::project {

namespace vntext = vorn::format::vntext;
namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;
namespace strs = vorn::core::strs;
using errs::F;

namespace projectfile_detail {

bool isCore(std::string_view head) {
  return std::find(CoreBlocks.begin(), CoreBlocks.end(), head) != CoreBlocks.end();
}

// The text a string field takes: a string's text or an asset reference's identifier;
// other kinds read as empty.
std::string text(const vntext::Value* v) {
  if (v == nullptr) return {};
  if (v->Kind() == vntext::KindString || v->Kind() == vntext::KindAssetRef) return std::string(v->Str());
  return {};
}

errs::Error osErr(const char* op, const std::string& path, int err) { return vfs::NewOSError(op, path, err); }

}  // namespace projectfile_detail

namespace pfd = projectfile_detail;

// Sizes the string to n and lets op fill it, keeping the length op returns. Without the
// library's resize_and_overwrite (libc++ 14) the room is zeroed first, which costs a pass
// over memory the read then overwrites.
template <class Op>
void projectResizeOverwrite(std::string& s, size_t n, Op op) {
#if defined(__cpp_lib_string_resize_and_overwrite)
  // Here as in the fallback below, op sees the string's earlier contents at the front of the
  // buffer. ReadFile relies on this, as it appends after them. The length op returns must not
  // exceed n.
  s.resize_and_overwrite(n, op);
#else
  s.resize(n);
  s.resize(op(s.data(), n));
#endif
}

// ---- folders -----------------------------------------------------------------------------

std::string Project::FilePath() const { return strs::Join({Root, "project.vorn"}); }
std::string Project::AssetsDir() const { return strs::Join({Root, "assets"}); }
std::string Project::ScenesDir() const { return strs::Join({Root, "scenes"}); }
std::string Project::ScriptsDir() const { return strs::Join({Root, "scripts"}); }
std::string Project::PrefabsDir() const { return strs::Join({Root, "prefabs"}); }
std::string Project::NativeDir() const { return strs::Join({Root, "native"}); }
std::string Project::CacheDir() const { return strs::Join({Root, ".vorn/cache"}); }
std::string Project::GeneratedDir() const { return strs::Join({Root, ".vorn/generated"}); }
std::string Project::BuildDir() const { return strs::Join({Root, ".vorn/build"}); }

// ---- blocks --------------------------------------------------------------------------------

std::shared_ptr<vntext::Node> Project::Block(std::string_view head) const {
  for (const auto& b : Extra)
    if (b && b->Head == head) return b;
  return nullptr;
}

void Project::SetBlock(std::shared_ptr<vntext::Node> block) {
  if (!block) return;
  // The head is copied before the block is moved into the call, so the list does not depend on who
  // holds the block afterwards.
  std::vector<std::string> heads{block->Head};
  ReplaceBlock(std::move(block), heads);
}

void Project::RemoveBlock(const std::vector<std::string>& heads) { ReplaceBlock(nullptr, heads); }

void Project::ReplaceBlock(std::shared_ptr<vntext::Node> block, const std::vector<std::string>& heads) {
  auto matches = [&](const std::shared_ptr<vntext::Node>& b) {
    return b && std::find(heads.begin(), heads.end(), b->Head) != heads.end();
  };
  std::vector<std::shared_ptr<vntext::Node>> kept;
  kept.reserve(Extra.size() + 1);
  bool placed = false;
  // With kept blocks a, old, b, new and heads {new, old}, the result is a, block, b: the first
  // match gives the place and later matches vanish. The order of heads does not matter. Null
  // entries never match and are carried over.
  for (auto& b : Extra) {
    if (!matches(b)) {
      kept.push_back(std::move(b));
      continue;
    }
    if (!placed && block) kept.push_back(block);
    placed = true;
  }
  if (!placed && block) kept.push_back(std::move(block));
  Extra = std::move(kept);
}

// ---- the file ------------------------------------------------------------------------------

bool ValidModuleChars(std::string_view module) {
  if (module.empty()) return false;
  for (char c : module) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '/' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The slash in the prefix keeps the test to whole path elements: "vorn/ui" is reserved, "vornado"
// is not.
bool ReservedModule(std::string_view module) { return module == "vorn" || strs::HasPrefix(module, "vorn/"); }

// An absent field leaves the member's default. A field of the wrong kind reads as empty text, with
// different results: name falls back to the folder's name and mainScene stays unset, while module
// and defaultSpace are refused.
errs::Result<Project> Load(std::string_view dir) {
  auto root = Absolute(dir);
  if (!root) return std::unexpected(errs::Wrap("vfs.bad_path", "cannot resolve the project directory", root.error()));
  const std::string file = strs::Join({*root, "project.vorn"});
  auto bytes = ReadFile(file);
  if (!bytes) return std::unexpected(errs::Wrap("project.not_found", "cannot read project.vorn", bytes.error(), F("root", *root)));
  auto doc = vntext::Parse(*bytes, "project.vorn");
  if (!doc) return std::unexpected(doc.error());
  if (doc->Head != "project")
    return std::unexpected(errs::New("project.bad_file", "not a project file", F("head", doc->Head)));

  Project p;
  p.Root = *root;
  if (const vntext::Value* v = doc->Attr("version")) {
    p.Version = v->AsInt();
    // Checked before the fields, so a file from a newer engine gives this message and not a
    // complaint about some field whose rules have changed. Without the attribute the version
    // counts as the current one.
    if (p.Version > FileVersion)
      return std::unexpected(errs::New("project.bad_file", "project was written by a newer engine", F("version", p.Version),
                                       F("supported", FileVersion)));
  }
  if (const vntext::Value* v = doc->Field("name")) p.Name = pfd::text(v);
  if (const vntext::Value* v = doc->Field("module")) {
    p.Module = pfd::text(v);
    if (!ValidModuleChars(p.Module))
      return std::unexpected(
          errs::New("project.bad_file", "module must match [a-z0-9_/-]+ with no dots", F("module", p.Module)));
    if (ReservedModule(p.Module))
      return std::unexpected(
          errs::New("project.bad_file", "module path vorn is reserved for the engine", F("module", p.Module)));
  }
  if (const vntext::Value* v = doc->Field("native")) p.Native = v->Bool();
  if (const vntext::Value* v = doc->Field("gameVersion")) p.GameVersion = pfd::text(v);
  if (const vntext::Value* v = doc->Field("icon")) p.Icon = pfd::text(v);
  if (const vntext::Value* v = doc->Field("defaultSpace")) {
    std::string space = pfd::text(v);
    if (space != "2d" && space != "3d")
      return std::unexpected(
          errs::New("project.bad_file", "defaultSpace must be \"2d\" or \"3d\"", F("defaultSpace", space)));
    p.DefaultSpace = space;
  }
  if (const vntext::Value* v = doc->Field("mainScene")) {
    std::string s = pfd::text(v);
    // Empty text means that no main scene is chosen; it skips the parser and is not an error.
    if (!s.empty()) {
      auto id = ids::ParseAssetID(s);
      if (!id) return std::unexpected(errs::Wrap("project.bad_file", "mainScene is not a valid asset id", id.error()));
      p.MainScene = *id;
    }
  }
  // The first window and the first defaults block count. Repeats are skipped and do not go to
  // Extra either, so the next Save writes the file without them.
  bool haveWindow = false, haveDefaults = false;
  for (vntext::Node& b : doc->Blocks) {
    if (b.Head == "window") {
      if (haveWindow) continue;
      haveWindow = true;
      if (const vntext::Value* v = b.Field("width")) p.Window.Width = v->AsInt();
      if (const vntext::Value* v = b.Field("height")) p.Window.Height = v->AsInt();
      if (const vntext::Value* v = b.Field("title")) p.Window.Title = pfd::text(v);
    } else if (b.Head == "defaults") {
      if (haveDefaults) continue;
      haveDefaults = true;
      // The node is moved out of the parsed document, so b must not be read after this point.
      p.Settings = std::make_shared<vntext::Node>(std::move(b));
    } else {
      p.Extra.push_back(std::make_shared<vntext::Node>(std::move(b)));
    }
  }
  // The name must be settled before the title, which borrows it. For a root of /games/pong with
  // neither given, both become "pong".
  if (p.Name.empty()) p.Name = strs::Base(p.Root);
  if (p.Window.Title.empty()) p.Window.Title = p.Name;
  // Zero and negative sizes are replaced, not refused: a width of -5 opens as 1280.
  if (p.Window.Width < 1) p.Window.Width = 1280;
  if (p.Window.Height < 1) p.Window.Height = 720;
  return p;
}

std::string Project::Encode() const {
  vntext::Node doc;
  doc.Head = "project";
  // The current FileVersion is written, not the Version that was read, so saving an older project
  // brings its file up to date.
  doc.Attrs.push_back({"version", vntext::Int(FileVersion), {}});
  doc.Fields.push_back({"name", vntext::String(Name), {}});
  if (!Module.empty()) doc.Fields.push_back({"module", vntext::String(Module), {}});
  doc.Fields.push_back({"mainScene", vntext::AssetRef(MainScene), {}});
  doc.Fields.push_back({"native", vntext::Bool(Native), {}});
  if (!GameVersion.empty()) doc.Fields.push_back({"gameVersion", vntext::String(GameVersion), {}});
  if (!Icon.empty()) doc.Fields.push_back({"icon", vntext::String(Icon), {}});
  // "2d" is left out because Load assumes it when the field is absent.
  if (DefaultSpace == "3d") doc.Fields.push_back({"defaultSpace", vntext::String("3d"), {}});

  vntext::Node window;
  window.Head = "window";
  window.Fields.push_back({"width", vntext::Int(Window.Width), {}});
  window.Fields.push_back({"height", vntext::Int(Window.Height), {}});
  window.Fields.push_back({"title", vntext::String(Window.Title), {}});

  doc.Blocks.push_back(std::move(window));
  // Settings without nested blocks are not written, so Settings is null after the next Load. The
  // nodes are copied into doc, which leaves the shared ones untouched. Core blocks come first,
  // whatever their place in the file that was read.
  if (Settings && !Settings->Blocks.empty()) doc.Blocks.push_back(*Settings);
  for (const auto& b : Extra)
    if (b) doc.Blocks.push_back(*b);
  std::string out;
  vntext::AppendDocument(out, doc);
  return out;
}

errs::Status Project::Save() const {
  if (auto ok = WriteAtomic(FilePath(), Encode()); !ok)
    return std::unexpected(errs::Wrap("vfs.io", "cannot write project.vorn", ok.error()));
  return {};
}

errs::Result<std::string> Find(std::string_view start) {
  auto abs = Absolute(start);
  if (!abs) return std::unexpected(errs::Wrap("vfs.bad_path", "cannot resolve the start directory", abs.error()));
  std::string dir = *abs;
  for (;;) {
    // From /games/pong/scenes this tries that folder, then /games/pong, /games and the root. The
    // loop ends when a folder is its own parent.
    if (Exists(strs::Join({dir, "project.vorn"}))) return dir;
    std::string parent = strs::Dir(dir);
    if (parent == dir) break;
    dir = parent;
  }
  return std::unexpected(
      errs::New("project.not_found", "no project.vorn found in this directory or its parents", F("start", start)));
}

EnsureResult Project::EnsureDirs() const {
  EnsureResult r;
  for (std::string_view name : StandardDirs) {
    const std::string dir = strs::Join({Root, name});
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0) continue;
    // Only ENOENT means that the folder is missing. Another failure, such as a denied search, says
    // nothing about that, so the work stops; Created still lists the folders made before it.
    if (errno != ENOENT) {
      r.Err = errs::Wrap("vfs.io", "cannot check the project layout", pfd::osErr("stat", dir, errno), F("dir", name));
      return r;
    }
    if (auto ok = MakeDirs(dir); !ok) {
      r.Err = errs::Wrap("vfs.io", "cannot create a project folder", ok.error(), F("dir", name));
      return r;
    }
    r.Created.emplace_back(name);
  }
  return r;
}

std::string ModuleName(std::string_view name) {
  std::string out;
  // "My Game - 2!" becomes "my-game-2": the run of space, dash and space gives one dash and "!" is
  // dropped. Separators at the start are dropped too, as are the bytes of characters outside
  // ASCII.
  for (unsigned char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += char(c);
    } else if (c >= 'A' && c <= 'Z') {
      out += char(c - 'A' + 'a');
    } else if (c == ' ' || c == '-' || c == '_') {
      if (!out.empty() && out.back() != '-') out += '-';
    }
  }
  return out.empty() ? "game" : out;
}

errs::Status ChangeMainScene(Project& p, ids::AssetID expected, ids::AssetID next) {
  // The caller passes the id it last saw. If another change came in between, nothing is touched
  // and the caller has to refresh.
  if (p.MainScene != expected) return std::unexpected(errs::Plain("the main scene changed; refresh the project settings"));
  // Save encodes p itself, so the new id must be in place before the call. The restore below keeps
  // memory from showing a change that was reported as failed.
  p.MainScene = next;
  if (auto ok = p.Save(); !ok) {
    p.MainScene = expected;
    return ok;
  }
  return {};
}

// ---- file helpers ------------------------------------------------------------------------------

errs::Result<std::string> ReadFile(const std::string& path) {
  int fd;
  do {
    // Without O_NONBLOCK, opening a named pipe that has no writer would hang here, before the
    // checks on the open descriptor are reached.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(pfd::osErr("open", path, errno));
  struct stat st{};
  // The descriptor is asked, not the path, so the answer is about the file being read even if the
  // path is replaced meanwhile.
  const bool statted = ::fstat(fd, &st) == 0;
  // A folder can be opened for reading without an error, so it is refused here with EISDIR, the
  // error a read would give.
  if (statted && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return std::unexpected(pfd::osErr("read", path, EISDIR));
  }
  if (auto ok = vfs::RequireRegular(fd, path); !ok) {
    ::close(fd);
    return std::unexpected(ok.error());
  }
  std::string out;
  // A regular file's size is known: holding a big scene once, not in a doubled buffer,
  // is a good part of what loading it costs in memory. One byte past it lets a file of
  // that size end in the first pass.
  size_t room = 65536;
  if (statted && S_ISREG(st.st_mode) && st.st_size > 0) {
    room = size_t(st.st_size) + 1;
    out.reserve(room);
    // The first pass below asks for exactly the room reserved here, so the string stays in the
    // buffer that was advised.
    core::pages::AdviseHuge(out.data(), out.capacity());
  }
  // Read straight into the string's room, so the text is copied once, by the kernel. A
  // file longer than it said, or of no stated size, grows the string by doubling.
  int err = 0;
  for (bool more = true; more;) {
    const size_t had = out.size();
    projectResizeOverwrite(out, had + room, [&](char* p, size_t n) {
      size_t got = had;
      // Reading goes on until the room is full or the file ends, since one read may return less
      // than asked. A full room leaves more true and leads to another pass; a result of 0 or an
      // error ends the loop.
      while (got < n) {
        const ssize_t r = ::read(fd, p + got, n - got);
        if (r > 0) {
          got += size_t(r);
          continue;
        }
        if (r < 0 && errno == EINTR) continue;
        // Kept at once because the close after the loop may change errno. The text read so far is
        // then discarded.
        if (r < 0) err = errno;
        more = false;
        break;
      }
      return got;
    });
    // With no stated size the total room goes 65536, 131072, 262144. A file of a stated 100 bytes
    // that has grown fills its 101 and then gets 65536 more, so small files do not creep upwards.
    room = std::max(out.size(), size_t(65536));
  }
  ::close(fd);
  if (err != 0) return std::unexpected(pfd::osErr("read", path, err));
  return out;
}

errs::Status WriteFile(const std::string& path, std::string_view data, uint32_t mode) {
  int fd;
  do {
    // The old contents are gone as soon as this succeeds, so a later failure leaves a partial
    // file. The mode applies only when the file is created, less the creation mask.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(pfd::osErr("open", path, errno));
  for (size_t off = 0; off < data.size();) {
    // A write may take only part of the data: if 4 of 10 bytes went out, the next round starts at
    // offset 4 with the remaining 6.
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return std::unexpected(pfd::osErr("write", path, err));
    }
    off += size_t(n);
  }
  // Some file systems report a delayed write error only at close, so its result decides success
  // too.
  if (::close(fd) != 0) return std::unexpected(pfd::osErr("close", path, errno));
  return {};
}

bool Exists(const std::string& path) {
  struct stat st;
  // stat follows links, so a link whose target is gone counts as absent, and so does a path that
  // may not be searched.
  return ::stat(path.c_str(), &st) == 0;
}

errs::Result<std::string> Absolute(std::string_view path) {
  // The system calls take the path as a C string and would stop at the zero byte, naming a
  // different file from the one given.
  if (path.find('\0') != std::string_view::npos) return std::unexpected(pfd::osErr("abs", std::string(path), EINVAL));
  if (strs::IsAbs(path)) return strs::Clean(path);
  std::string cwd(4096, '\0');
  // ERANGE means that the buffer is too short, so it doubles from 4096 to 8192 and so on; other
  // errors end the attempt.
  while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) return std::unexpected(pfd::osErr("getwd", std::string(path), errno));
    cwd.resize(cwd.size() * 2);
  }
  // Cuts the buffer to the text before the terminator; otherwise the unused zero bytes would end
  // up in the middle of the joined path.
  cwd.resize(std::char_traits<char>::length(cwd.c_str()));
  return strs::Join({cwd, path});
}

}  // namespace vorn::project
