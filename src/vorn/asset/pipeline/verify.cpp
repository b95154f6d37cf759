// Whether the artifacts in the cache belong to a source in its present state on disk, and
// the bounded reader of files picked from outside the project.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <algorithm>
#include <cstring>

#include "vorn/asset/pipeline/internal.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"

namespace vorn::asset::pipeline {

namespace errs = vorn::core::errs;
namespace pd = pipedetail;

namespace verify_detail {

errs::Error wrapped(const std::string& text, const errs::Error& cause) {
  return errs::Plain(text + ": " + cause.Text(), cause);
}

}  // namespace verify_detail

// Recomputes the cache key from the source and metadata now on disk, using the dependencies
// recorded in r, and compares it with the key of the last import. Nothing is imported and r stays
// unchanged. It takes no lock itself; VerifyCurrent calls it with mu_ held shared.
errs::Status Pipeline::verifyCurrent(const record& r) const {
  // A failed latest import is refused first, even if the key kept in the record would still match
  // the disk.
  if (!r.err.empty()) return std::unexpected(errs::Plain(r.path + ": latest import failed: " + r.err));
  if (!r.importer || r.key.empty()) return std::unexpected(errs::Plain(r.path + " has no successful current import"));
  auto src = read(r.path);
  if (!src) return std::unexpected(verify_detail::wrapped(r.path + ": cannot read current source", src.error()));
  auto metaBytes = pd::ReadConfined(root_, r.path + ".meta", pd::kMetaReadLimit);
  if (!metaBytes) return std::unexpected(verify_detail::wrapped(r.path + ": cannot read current metadata", metaBytes.error()));
  auto parsed = ParseSourceMeta(*metaBytes, r.path + ".meta");
  if (!parsed) return std::unexpected(parsed.error());
  if (parsed->Importer.empty()) parsed->Importer = r.importer->ID();
  const ImportSettings defaults = r.importer->Defaults();
  // Defaults fill only the settings the metadata leaves out, so the key covers the full set: a=5
  // on disk with defaults a=1 and b=2 gives a=5 and b=2.
  for (const auto& [k, v] : defaults.Values())
    if (!parsed->Settings.Has(k)) parsed->Settings.Set(k, v);
  if (parsed->ID != r.id || parsed->Importer != r.importer->ID())
    return std::unexpected(errs::Plain(r.path + ": asset identity or importer changed; rescan and reimport"));
  // The fresh metadata goes into a copy, because the shared record may be in use by other readers
  // under the same shared lock.
  record now = r;
  now.meta = std::make_shared<SourceMeta>(std::move(*parsed));
  Bytes salt;
  // An importer without a CacheSalt leaves the salt empty. One that has it can look up and read
  // other assets through ctx, so its salt must be computed anew here.
  if (r.importer->Offered().CacheSalt) {
    ImportContext ctx;
    ctx.ID = r.id;
    ctx.Path = r.path;
    ctx.Source = *src;
    ctx.Meta = now.meta.get();
    // The salt call only logs through it.
    ctx.Log = const_cast<core::log::ChannelLogger*>(&log_);
    ctx.Lookup = [this](std::string_view p) { return lookup(p); };
    ctx.Read = [this](std::string_view p) { return read(p); };
    ctx.SourcePath = [this](const AssetID& id) { return pathOf(id); };
    auto s = r.importer->CacheSalt(ctx);
    if (!s) return std::unexpected(s.error());
    salt = std::move(*s);
  }
  if (cacheKey(now, *src, r.deps, salt) != r.key)
    return std::unexpected(errs::Plain(r.path + ": current source or import settings changed; reimport before export"));
  return {};
}

// Looks for the id among source assets, then sub-assets, then atlas pages. The first two are
// checked through one record; a page depends on the whole group, so each member must be current as
// well.
errs::Status Pipeline::VerifyCurrent(const AssetID& id) const {
  std::shared_lock l(mu_);
  if (auto ok = requireNoPendingSourceRecovery(); !ok)
    return std::unexpected(verify_detail::wrapped("cannot verify an asset while source recovery is pending", ok.error()));
  if (auto it = byID_.find(id); it != byID_.end()) return verifyCurrent(*it->second);
  if (auto it = subs_.find(id); it != subs_.end()) return verifyCurrent(*it->second);
  for (const auto& [g, page] : pages_) {
    if (page != id) continue;
    auto members = groups_.find(g);
    if (members == groups_.end() || members->second.empty())
      return std::unexpected(errs::Plain("atlas " + g + " has no current source members"));
    for (const auto& m : members->second) {
      auto it = byID_.find(m);
      if (it == byID_.end()) return std::unexpected(errs::Plain("atlas " + g + " has a missing source member " + m.String()));
      if (auto ok = verifyCurrent(*it->second); !ok) return ok;
    }
    auto stored = groupKey_.find(g);
    // Current members alone do not prove the page current: the key over the group and its member
    // list must also equal the stored one. A group with no stored key needs a reimport too.
    if (stored != groupKey_.end() && stored->second == groupCacheKey(g, members->second)) return {};
    return std::unexpected(errs::Plain("atlas " + g + " needs reimport"));
  }
  return std::unexpected(errs::Plain("asset " + id.String() + " has no current import record"));
}

errs::Result<std::string> ReadExternalFile(const std::string& path, int64_t limit) {
  // With INT64_MAX no size could ever exceed the limit, so the comparisons below would refuse
  // nothing.
  if (limit <= 0 || limit == INT64_MAX) return std::unexpected(errs::Plain("invalid external file size limit"));
  const errs::Error bad = errs::Plain("external file is not regular or exceeds the size limit");
  struct ::stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(errs::Plain(path + ": " + std::strerror(errno)));
  // The limit is inclusive: with a limit of 100, a file of 100 bytes passes and one of 101 is
  // refused. stat follows symbolic links, so a link to a regular file is accepted.
  if (!S_ISREG(st.st_mode) || st.st_size > limit) return std::unexpected(bad);
  // A pipe or device swapped in after the look is not opened in a blocking way.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(errs::Plain(path + ": " + std::strerror(errno)));
  struct ::stat open {};
  if (::fstat(fd, &open) != 0 || !S_ISREG(open.st_mode) || open.st_size > limit) {
    ::close(fd);
    return std::unexpected(bad);
  }
  // Read the file that was checked, not whatever the path names by now; a file that
  // grew past the limit since is refused all the same.
  std::string out;
  // The error comes back as a value, so closing the descriptor before testing it cannot overwrite
  // it as it could errno.
  const int e = pd::ReadBounded(fd, limit, out);
  ::close(fd);
  if (e != 0) return std::unexpected(errs::Plain(path + ": " + std::strerror(e)));
  if (int64_t(out.size()) > limit) return std::unexpected(bad);
  return out;
}

}  // namespace vorn::asset::pipeline
