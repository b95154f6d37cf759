// Local copies, trusted again each time they are listed or reopened: the receipt read
// under its limit and strictly, the recorded manifest validated against its recorded
// address, and the copy's tree searched for links and special files. File contents are
// not compared: the user may have edited them.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "vorn/project/remoteexample/jsonform.hpp"

namespace vorn::project::remoteexample {

namespace {

// The split is counted from the end because the example ID may contain dashes itself: "demo-2-"
// plus 24 digits gives the example "demo-2". The minimum of 26 leaves at least one character for
// it and keeps the subtractions from wrapping; the maximum is 105.
bool copyID(std::string_view id) {
  // An example ID, "-" and 24 lower-case hexadecimal digits.
  if (id.size() < 26 || id.size() > 80 + 25 || id[id.size() - 25] != '-') return false;
  for (char c : id.substr(id.size() - 24))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  const std::string_view example = id.substr(0, id.size() - 25);
  for (size_t i = 0; i < example.size(); ++i) {
    const char c = example[i];
    const bool base = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    // The first character must be a letter or digit, so names such as ".extract-" plus a suffix
    // cannot pass as copies.
    if (!base && (i == 0 || (c != '.' && c != '_' && c != '-'))) return false;
  }
  return true;
}

// The copy's tree, the folder first, then each folder's entries in name order; no link
// is followed.
errs::Status walkCopy(const std::string& dir) {
  std::vector<std::string> stack{dir};
  // Uses its own stack instead of recursion and closes each folder before going deeper, so only
  // one directory is open at a time however deep the tree is.
  while (!stack.empty()) {
    const std::string at = stack.back();
    stack.pop_back();
    DIR* d = ::opendir(at.c_str());
    if (!d) return std::unexpected(internal::sysError("open", at, errno));
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    std::vector<std::string> sub;
    for (const std::string& n : names) {
      const std::string p = at + "/" + n;
      struct stat st {};
      // lstat describes the link itself; stat would report its target and the link would go
      // unnoticed.
      if (::lstat(p.c_str(), &st) != 0) return std::unexpected(internal::sysError("lstat", p, errno));
      if (S_ISLNK(st.st_mode)) return std::unexpected(errs::Plain("symlink path rejected: " + p));
      if (S_ISDIR(st.st_mode)) {
        sub.push_back(p);
      } else if (!S_ISREG(st.st_mode)) {
        return std::unexpected(errs::Plain("non-regular project resource rejected: " + p));
      }
    }
    // Pushed in reverse so that the first name is popped first: for "a" and "b" the stack receives
    // "b", then "a", and "a" is walked next.
    stack.insert(stack.end(), sub.rbegin(), sub.rend());
  }
  return {};
}

// The callbacks fill c and created in place. The time is parsed only after the whole object has
// been decoded.
errs::Result<Copy> decodeCopy(const internal::json& v) {
  Copy c;
  std::string created;
  errs::Error manifestErr;
  auto ok = internal::decodeObject(
      v, "receipt",
      {{"id", [&](const internal::json& x) { return internal::decodeString(x, "id", c.ID); }},
       {"manifestURL", [&](const internal::json& x) { return internal::decodeString(x, "manifestURL", c.ManifestURL); }},
       {"manifest",
        [&](const internal::json& x) -> errs::Status {
          auto m = internal::decodeManifest(x);
          if (!m) return std::unexpected(m.error());
          c.Manifest = std::move(*m);
          return {};
        }},
       {"created", [&](const internal::json& x) { return internal::decodeString(x, "created", created); }}});
  if (!ok) return std::unexpected(ok.error());
  // An empty string is accepted without parsing and leaves Created at its default, which affects
  // only where Copies sorts it.
  if (!created.empty()) {
    auto t = internal::parseRFC3339(created);
    if (!t) return std::unexpected(errs::Plain("parsing time \"" + created + "\" as RFC 3339: cannot parse"));
    c.Created = *t;
  }
  return c;
}

}  // namespace

// Expects the caller to have run verifyDirectories. The ID is checked before it becomes part of a
// path, and the manifest is validated before its EntryScene is joined to one.
errs::Result<Copy> Store::reopenVerified(std::string_view id) const {
  if (!copyID(id) || !internal::cleanPath(id) || id.find('/') != std::string_view::npos)
    return std::unexpected(errs::Plain("invalid local copy ID"));
  const std::string dir = root_ + "/projects/" + std::string(id);
  const std::string receipt = dir + "/" + std::string(internal::ReceiptName);
  if (auto ok = internal::noLinks(receipt); !ok) return std::unexpected(ok.error());
  const int fd = ::open(receipt.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::unexpected(internal::sysError("open", receipt, errno));
  // Twice the manifest limit, since the receipt wraps the manifest with an ID, an address and a
  // time.
  const int64_t cap = 2 * limits_.ManifestBytes;
  std::string doc;
  {
    std::vector<char> buf(64 << 10);
    for (;;) {
      // Reads at most one byte past the cap, enough to tell a full receipt from one that is too
      // long. With a cap of 100 the text stops at 101 bytes. The request stays at least 1 because
      // the loop ends once the cap is exceeded.
      const ssize_t n = ::read(fd, buf.data(), size_t(std::min<int64_t>(int64_t(buf.size()), cap + 1 - int64_t(doc.size()))));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      doc.append(buf.data(), size_t(n));
      if (int64_t(doc.size()) > cap) break;
    }
    ::close(fd);
  }
  if (int64_t(doc.size()) > cap) return std::unexpected(errs::Plain("local receipt exceeds limits"));
  // Works on the raw text, because a parsed object keeps one value per name and can no longer show
  // that a member was repeated.
  if (auto ok = internal::uniqueJSON(doc); !ok) return std::unexpected(ok.error());
  internal::json v;
  try {
    v = internal::json::parse(doc);
  } catch (const internal::json::exception& e) {
    return std::unexpected(errs::Plain(e.what()));
  }
  auto c = decodeCopy(v);
  if (!c) return c;
  // A folder that was renamed or duplicated by hand still carries the old ID in its receipt and is
  // refused here.
  if (c->ID != id) return std::unexpected(errs::Plain("copy identity mismatch"));
  // Uses the limits of this store, so a copy made under wider limits can be refused now.
  if (auto ok = c->Manifest.Validate(c->ManifestURL, limits_); !ok) return std::unexpected(ok.error());
  c->Directory = dir;
  c->Entry = dir + "/" + c->Manifest.EntryScene;
  if (auto ok = internal::noLinks(dir + "/project.vorn"); !ok) return std::unexpected(ok.error());
  if (auto ok = walkCopy(dir); !ok) return std::unexpected(ok.error());
  struct stat st {};
  // walkCopy accepts any tree of plain files and folders, so it would not notice that the user
  // deleted the entry scene. This does.
  if (!internal::noLinks(c->Entry) || ::lstat(c->Entry.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::unexpected(errs::Plain("entry is not a regular scene"));
  return c;
}

errs::Result<Copy> Store::Reopen(std::string_view id) const {
  if (auto ok = verifyDirectories(); !ok) return std::unexpected(ok.error());
  return reopenVerified(id);
}

// Checks the directories once, then reopens each candidate through the same steps as Reopen.
errs::Result<std::vector<Copy>> Store::Copies() const {
  if (auto ok = verifyDirectories(); !ok) return std::unexpected(ok.error());
  const std::string projects = root_ + "/projects";
  if (auto ok = internal::noLinks(projects); !ok) return std::unexpected(ok.error());
  DIR* d = ::opendir(projects.c_str());
  if (!d) return std::unexpected(internal::sysError("open", projects, errno));
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    // Skips the "." and ".." entries as well as staging folders left by Clone.
    if (n.empty() || n.front() == '.') continue;
    struct stat st {};
    if (::lstat((projects + "/" + n).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    names.push_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  std::vector<Copy> out;
  // A copy that fails a check is left out without an error, so one damaged folder does not hide
  // the others.
  for (const std::string& n : names)
    if (auto c = reopenVerified(n)) out.push_back(std::move(*c));
  // Newest first. The sort is stable, so copies with the same time stay in name order.
  std::stable_sort(out.begin(), out.end(), [](const Copy& a, const Copy& b) { return a.Created > b.Created; });
  return out;
}

// The manifest goes through the same manifestValue as in receiptJSON, so both outputs give it the
// same form.
std::string UpdateJSON(const Update& u, int indent) {
  internal::json v = {{"available", u.Available}, {"current", u.Current}, {"remote", u.Remote}};
  v["manifest"] = internal::manifestValue(u.Manifest);
  return internal::dumpJSON(v, indent);
}

}  // namespace vorn::project::remoteexample
