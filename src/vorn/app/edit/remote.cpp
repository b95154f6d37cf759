/*
 * Carries out the launcher's requests on the remote example store: listing, opening, reopening and
 * checking copies, and telling whether a project folder is one of them. Each launcher operation
 * ties the stop token to a cancellation context, gives up early if it is already stopped, then
 * opens the store afresh from the configured root. A client is made only when the network is
 * needed, after the origin has been confirmed, and is closed when the operation ends. Failures
 * come back as error values, and store copies are turned into the launcher's own record on the way
 * out.
 */
#include "vorn/app/edit/remote.hpp"

#include <filesystem>

#include "vorn/app/assembly/builtin/builtin.hpp"
#include "vorn/engine/version.hpp"

namespace vorn::app::edit {

namespace fs = std::filesystem;

namespace {

// A cancellation context that follows the launcher's stop token.
struct stopContext {
  // Declared before cb because members are built in this order: when the token is already stopped,
  // the callback runs inside cb's constructor and needs a finished ctx. That is also why an
  // operation can test ctx.Err() right after building this.
  remote::Context ctx = remote::Context::Background().WithCancel();
  std::stop_callback<std::function<void()>> cb;
  explicit stopContext(std::stop_token t) : cb(t, std::function<void()>([c = ctx] { c.Cancel(); })) {}
};

// An address that does not parse and one with a different origin give the same error. The
// comparison is of the exact text, so origin must be spelled as remote::Origin writes it.
errs::Status confirmOrigin(const std::string& address, const std::string& origin) {
  auto o = remote::Origin(address);
  if (!o || *o != origin)
    return std::unexpected(errs::Plain("explicit confirmation of the exact HTTPS origin is required"));
  return {};
}

// An operation's client, its idle connections released on every way out.
struct closingClient {
  std::shared_ptr<remote::Client> c;
  ~closingClient() { c->Close(); }
};

// A stop that arrives while the work runs turns a finished result into the cancellation error.
// Only the answer is withheld; nothing already stored is undone here.
template <class T>
errs::Result<T> unlessCancelled(const remote::Context& ctx, T value) {
  if (auto e = ctx.Err()) return std::unexpected(e);
  return value;
}

}  // namespace

lch::RemoteCopy launcherCopy(const remote::Copy& c) {
  // Filled by position, so this order has to follow the fields of RemoteCopy.
  return {c.ID, c.Manifest.ExampleID, c.Manifest.Version, c.ManifestURL, c.Directory, c.Entry};
}

errs::Result<std::string> launcherRemote::storeRoot() const {
  std::string r = root;
  if (r.empty()) {
    auto d = remote::DefaultRoot();
    if (!d) return std::unexpected(d.error());
    r = *d;
  }
  // Made absolute and tidied as text, without resolving links: "a/../store" in /home becomes
  // "/home/store". If the working folder cannot be read, the root is used as given.
  std::error_code ec;
  const fs::path abs = fs::absolute(r, ec);
  return ec ? r : abs.lexically_normal().string();
}

errs::Result<remote::Store> launcherRemote::store() const {
  auto r = storeRoot();
  if (!r) return std::unexpected(r.error());
  return remote::NewStore(*r, {});
}

errs::Result<std::shared_ptr<remote::Client>> launcherRemote::client() const {
  // The operations close whatever client they get, so a factory must hand out one that may be
  // closed after a single use.
  if (clientFactory) return clientFactory();
  return remote::NewClient({{}, std::string(engine::Version), assembly::builtin::Default().IDs(), {}});
}

errs::Result<std::vector<lch::RemoteCopy>> launcherRemote::List(std::stop_token stop) {
  stopContext sc(stop);
  if (auto e = sc.ctx.Err()) return std::unexpected(e);
  auto s = store();
  if (!s) return std::unexpected(s.error());
  auto all = s->Copies();
  if (!all) return std::unexpected(all.error());
  std::vector<lch::RemoteCopy> out;
  for (const remote::Copy& c : *all) {
    // At most the first 20 copies, in the order the store gives them.
    if (out.size() == 20) break;
    out.push_back(launcherCopy(c));
  }
  return unlessCancelled(sc.ctx, std::move(out));
}

errs::Result<lch::RemoteCopy> launcherRemote::Open(std::stop_token stop, const std::string& source,
                                                   const std::string& origin, bool fresh) {
  stopContext sc(stop);
  if (auto e = sc.ctx.Err()) return std::unexpected(e);
  // Confirmed before the store is looked at, so even a copy already on disk is not reused under
  // another origin.
  if (auto ok = confirmOrigin(source, origin); !ok) return std::unexpected(ok.error());
  auto s = store();
  if (!s) return std::unexpected(s.error());
  if (!fresh) {
    auto c = s->OpenRecent(source);
    if (c) return unlessCancelled(sc.ctx, launcherCopy(*c));
    // Only "not found" leads on to cloning; another failure is reported instead of being covered
    // up by a new download. With fresh set, the lookup is skipped altogether.
    if (!remote::NotFound(c.error())) return std::unexpected(c.error());
  }
  auto cl = client();
  if (!cl) return std::unexpected(cl.error());
  const closingClient closing{*cl};
  auto c = s->Clone(sc.ctx, cl->get(), source, origin);
  if (!c) return std::unexpected(c.error());
  return unlessCancelled(sc.ctx, launcherCopy(*c));
}

// Works from the store alone, so it needs neither an origin nor a client.
errs::Result<lch::RemoteCopy> launcherRemote::Reopen(std::stop_token stop, const std::string& id) {
  stopContext sc(stop);
  if (auto e = sc.ctx.Err()) return std::unexpected(e);
  auto s = store();
  if (!s) return std::unexpected(s.error());
  auto c = s->Reopen(id);
  if (!c) return std::unexpected(c.error());
  return unlessCancelled(sc.ctx, launcherCopy(*c));
}

errs::Result<lch::RemoteUpdate> launcherRemote::Check(std::stop_token stop, const std::string& id,
                                                      const std::string& origin) {
  stopContext sc(stop);
  if (auto e = sc.ctx.Err()) return std::unexpected(e);
  auto s = store();
  if (!s) return std::unexpected(s.error());
  auto c = s->Reopen(id);
  if (!c) return std::unexpected(c.error());
  // The address comes from the stored copy, not from the caller, who confirms only its origin.
  if (auto ok = confirmOrigin(c->ManifestURL, origin); !ok) return std::unexpected(ok.error());
  auto cl = client();
  if (!cl) return std::unexpected(cl.error());
  const closingClient closing{*cl};
  auto u = (*cl)->CheckUpdate(sc.ctx, origin, *c);
  if (!u) return std::unexpected(u.error());
  return lch::RemoteUpdate{u->Available, u->Current, u->Remote};
}

// The first value says whether the folder belongs to the store's projects, the second what went
// wrong. False with an error means the question could not be settled; true with an error means the
// folder is inside but is no usable copy.
std::tuple<bool, errs::Error, lch::RemoteCopy> launcherRemote::existingProject(const std::string& folder) const {
  auto r = storeRoot();
  if (!r) return {false, r.error(), {}};
  std::error_code ec;
  const fs::path storeDir = fs::canonical(*r, ec);
  // Without a store folder no project can lie in it, so this is a plain no.
  if (ec == std::errc::no_such_file_or_directory) return {false, {}, {}};
  if (ec) return {false, errs::Plain(*r + ": " + ec.message()), {}};
  const fs::path project = fs::canonical(folder, ec);
  if (ec) return {false, errs::Plain(folder + ": " + ec.message()), {}};
  // For a store at /s, /s/projects/ab gives "ab", /s/projects gives "." and /s/x gives "../x",
  // which is outside.
  const fs::path rel = project.lexically_relative(storeDir / "projects");
  const std::string relText = rel.generic_string();
  if (rel.empty() || relText == ".." || relText.starts_with("../")) return {false, {}, {}};
  // Only a direct child of "projects" can be a copy: the folder itself and deeper paths such as
  // "ab/sub" are refused, and the one name left serves as the id for Reopen.
  if (relText == "." || relText.find('/') != std::string::npos || rel.is_absolute())
    return {true, errs::Plain("invalid project path inside remote example store"), {}};
  auto s = store();
  if (!s) return {true, s.error(), {}};
  auto c = s->Reopen(relText);
  if (!c) return {true, c.error(), {}};
  return {true, {}, launcherCopy(*c)};
}

}  // namespace vorn::app::edit
