// The Examples tab: local examples copied through the creation path, and remote examples
// behind an origin confirmation, fetched on a worker thread of their own.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <thread>

#include "vorn/core/check/check.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/shell/launcher/internal.hpp"
#include "vorn/editor/shell/launcher/launcher.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/project.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::shell::launcher {

namespace fs = std::filesystem;
namespace strs = vorn::core::strs;
namespace w = vorn::ui::widgets;

namespace {

// The worker: one store call, one reply into the slot, and the thread ends.
void runRemote(std::shared_ptr<RemoteExamples> store, remoteRequest req, std::stop_token stop,
               std::shared_ptr<remoteSlot> slot) {
  remoteReply r;
  r.kind = req.kind;
  // An exception leaving a detached thread would end the process. Caught here, it becomes an error
  // reply, which pollRemote also needs in order to clear the job.
  try {
    if (req.kind == "list") {
      if (auto v = store->List(stop)) r.copies = std::move(*v); else r.err = v.error();
    } else if (req.kind == "open" || req.kind == "clone") {
      // Open and clone share one store call, told apart by the last argument; both fill r.copy, as
      // reopen does.
      if (auto v = store->Open(stop, req.source, req.origin, req.kind == "clone")) r.copy = std::move(*v);
      else r.err = v.error();
    } else if (req.kind == "check") {
      if (auto v = store->Check(stop, req.id, req.origin)) r.update = std::move(*v); else r.err = v.error();
    } else if (req.kind == "reopen") {
      if (auto v = store->Reopen(stop, req.id)) r.copy = std::move(*v); else r.err = v.error();
    } else {
      r.err = errs::Plain("unsupported remote example operation");
    }
  } catch (...) {
    r.err = errs::Plain(errs::DescribeCurrentException());
  }
  // The lock covers just the handover, not the store call above, so pollRemote does not wait on a
  // running request.
  std::lock_guard lock(slot->mu);
  slot->reply = std::move(r);
}

// Compares without regard to ASCII case, so "Main.VNSCENE" counts as a scene too.
bool sceneExtension(const fs::path& p) {
  std::string ext = p.extension().string();
  ext = strs::LowerASCII(ext);
  return ext == ".vnscene";
}

}  // namespace

const std::string& Launcher::RemoteStatus() const { return remote_->status; }
bool Launcher::RemoteRunning() const { return remote_->job.has_value(); }
bool Launcher::RemotePending() const { return remote_->pending.has_value(); }

// At most one request waits for its confirmation and at most one job runs, never both.
static void checkRemoteState(const Launcher::remoteState& rs) { VORN_VALIDATE(!(rs.pending && rs.job)); }

// Turns false once the user confirms or cancels, because both clear pending.
bool Launcher::AwaitingExampleConfirmation() const { return remote_->fromLink && remote_->pending.has_value(); }

// A waiting request is forgotten at once, but a running job is just marked and asked to stop. It
// keeps its place, and new requests are refused, until pollRemote collects its reply.
void Launcher::dropRemote() {
  remoteState& rs = *remote_;
  rs.pending.reset();
  if (rs.job) {
    rs.job->canceled = true;
    rs.job->cancel();
  }
}

// Accepts a link without starting any work: it fills in the URL, shows the Examples tab and leaves
// a request waiting for the user's confirmation.
errs::Status Launcher::RequestExampleLink(const std::string& link) {
  auto parsed = parseExampleLink(link);
  if (!parsed) return std::unexpected(parsed.error());
  remoteState& rs = *remote_;
  if (!opt_.Remote || rs.closed || rs.job || rs.pending)
    return std::unexpected(errs::Plain("remote example request cannot replace an active operation"));
  SetTab(Tab::Examples);
  rs.url = *parsed;
  rs.fromLink = true;
  // confirmRemote returns nothing, so a pending request is the sign that it worked. When the
  // origin is refused, the reason is in err_.
  confirmRemote("open", rs.url, "");
  if (!rs.pending) return std::unexpected(errs::Plain("remote example confirmation could not be prepared"));
  return {};
}

// Prepares a request and starts nothing; remoteTab passes it to startRemote once the user agrees.
// The origin is stored beside the trimmed source it came from, so the origin shown is the one
// later sent.
void Launcher::confirmRemote(const std::string& kind, const std::string& source, const std::string& id) {
  remoteState& rs = *remote_;
  if (!opt_.Remote || rs.closed || rs.job) return;
  const std::string trimmed(strs::TrimSpace(source));
  auto origin = remoteOrigin(trimmed);
  if (!origin) {
    err_ = origin.error().Text();
    return;
  }
  err_.clear();
  rs.status.clear();
  rs.pending = remoteRequest{kind, trimmed, *origin, id};
  checkRemoteState(rs);
}

// Starts the worker for a confirmed request, or directly for "list" and "reopen", which pass an
// empty origin. The caller must clear pending first, or checkRemoteState fails once the job is
// set.
void Launcher::startRemote(const std::string& kind, const std::string& source, const std::string& origin,
                           const std::string& id) {
  remoteState& rs = *remote_;
  if (!opt_.Remote || rs.closed || rs.job) return;
  remoteJob job;
  // The slot is shared, so the worker can still deliver its reply after the job that started it is
  // gone.
  job.done = std::make_shared<remoteSlot>();
  err_.clear();
  rs.status.clear();
  // The worker owns copies of everything it reads; detached, it ends after its one reply.
  std::thread(runRemote, opt_.Remote, remoteRequest{kind, source, origin, id}, job.stop.get_token(), job.done)
      .detach();
  // Stored after the thread has started: if creating the thread throws, no job is left waiting for
  // a reply that cannot come.
  rs.job = std::move(job);
  checkRemoteState(rs);
}

// Collects the worker's reply without waiting for it; until one is there, the job stays as it is.
// This is where a job ends, canceled ones included.
void Launcher::pollRemote() {
  remoteState& rs = *remote_;
  if (!rs.job) return;
  std::optional<remoteReply> reply;
  {
    // The scope must close before the job is reset below, since that may destroy the slot and its
    // mutex.
    std::lock_guard lock(rs.job->done->mu);
    reply.swap(rs.job->done->reply);
  }
  if (!reply) return;
  // Read before the reset, which destroys the job holding the flag.
  const bool canceled = rs.job->canceled;
  rs.job->cancel();
  rs.job.reset();
  checkRemoteState(rs);
  // Tested before the error, so a failure caused by canceling is not shown as one. A successful
  // reply is dropped as well, and its copy is not opened.
  if (canceled || rs.closed) {
    rs.status = lt("launcher.remote.canceled", "Canceled. A copy already saved locally is kept.");
    return;
  }
  if (reply->err) {
    err_ = reply->err.Text();
    return;
  }
  if (reply->kind == "list") {
    rs.copies = std::move(reply->copies);
    if (rs.copies.empty()) rs.status = lt("launcher.remote.no_copies", "No saved remote examples yet.");
  } else if (reply->kind == "check") {
    rs.status = reply->update.Available
                    ? i18n::Tr("launcher.remote.update_available",
                               "Version {version} is available. Your local copy was not changed.",
                               {i18n::Str("version", reply->update.Remote)})
                    : lt("launcher.remote.up_to_date", "No newer version. Your local copy was not changed.");
  } else {
    // Open, clone and reopen all end here, each with a copy to check and open.
    if (auto st = acceptRemoteCopy(reply->copy); !st) err_ = st.error().Text();
  }
}

// Checks the entry scene by path text, by file type and again with links resolved, then loads the
// project and opens it. The result fields are set after Open succeeds, so a refused copy leaves
// them as they were.
errs::Status Launcher::acceptRemoteCopy(const RemoteCopy& copy) {
  std::error_code ec;
  const fs::path folder = fs::absolute(copy.Directory, ec);
  if (ec) return std::unexpected(errs::Plain(ec.message()));
  const fs::path entry = fs::absolute(copy.Entry, ec);
  if (ec) return std::unexpected(errs::Plain(ec.message()));
  const errs::Error bad = errs::Plain(std::string(lt("launcher.remote.bad_entry", "The remote entry scene is outside its project.")));
  const fs::path rel = entry.lexically_normal().lexically_relative(folder.lexically_normal());
  const std::string r = rel.generic_string();
  // With folder /a/ex, the entry /a/ex/scenes/main.vnscene gives "scenes/main.vnscene" and passes,
  // while /a/other/x.vnscene gives "../other/x.vnscene" and is refused. An entry equal to the
  // folder gives ".".
  if (r.empty() || r == "." || rel.is_absolute() || r == ".." || r.starts_with("../") || !sceneExtension(rel))
    return std::unexpected(bad);
  struct stat st {};
  // lstat does not follow a final link, so an entry that is itself a symbolic link is refused, as
  // is a missing file or a folder.
  if (::lstat(entry.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::unexpected(bad);
  // A linked folder inside the copy must not lead outside it either.
  const fs::path realFolder = fs::canonical(folder, ec);
  if (ec) return std::unexpected(bad);
  // Both sides are resolved: were the folder left as written, a link above it would make every
  // entry seem to lie outside.
  const fs::path realEntry = fs::canonical(entry, ec);
  if (ec) return std::unexpected(bad);
  const std::string realRel = realEntry.lexically_relative(realFolder).generic_string();
  if (realRel.empty() || realRel == ".." || realRel.starts_with("../")) return std::unexpected(bad);
  auto p = project::Load(folder.string());
  if (!p) return std::unexpected(p.error());
  // Must come before Open, so that a native project is turned away without being opened.
  if (p->Native)
    return std::unexpected(
        errs::Plain(std::string(lt("launcher.remote.native_blocked", "Remote examples cannot start a native C++ project."))));
  if (auto o = Open(folder.string()); !o) return o;
  // Kept relative to the project folder, with forward slashes.
  resultEntry_ = r;
  resultRemote_ = true;
  return {};
}

void Launcher::examplesTab(ui::core::Context& c) {
  remoteState& rs = *remote_;
  // While a linked request waits or runs, the tab shows the remote part alone, keeping the
  // confirmation in view.
  if (rs.fromLink && (rs.pending || rs.job)) {
    remoteTab(c);
    return;
  }
  const auto& ex = opt_.Examples;
  if (!ex.empty()) {
    const ui::core::ID cardBase = c.ID("example/");
    grid(c, int(ex.size()), [&](int i, Rect r) {
      // Cards are looked up by the example's index, so exampleCards_ must hold one for each entry
      // of opt_.Examples, in the same order.
      const cardText& t = exampleCards_[size_t(i)];
      if (card(c, ui::core::HashBytes(cardBase, ex[size_t(i)]), r, t.title, t.sub, "file.scene", t.key, t.load,
               i == example_, false))
        example_ = i;
    });
    heading(c, lt("launcher.copy_to", "Copy to"));
    location(c);
    // The clamp keeps a stale selection in range: with three examples, 7 reads as 2 and -1 as 0.
    // The list is not empty in this branch.
    const std::string& name = ex[size_t(std::clamp(example_, 0, int(ex.size()) - 1))];
    target_.assign(dir_);
    // The slash is added just where it is missing: "/home/me" and "/home/me/" both give
    // "/home/me/demo" for "demo". An empty folder leaves the bare name.
    if (!target_.empty() && target_.back() != '/') target_.push_back('/');
    target_.append(name);
    w::LabelDim(c, target_);
    if (w::Button(c, memo(createFromText_, memoKey(name), [&] {
          return i18n::Tr("launcher.create_from", "Create from {example}", {i18n::Str("example", name)});
        }))) {
      const std::string target = target_;
      (void)Create(target, "", std::string(strs::TrimSpace(module_)), name);
    }
  } else {
    w::LabelWrapped(c,
                    lt("launcher.examples_come_from_the_engine", "Examples come from the engine source tree; set VORN_ROOT to its folder."),
                    true);
  }
  remoteTab(c);
}

// Draws one of three states: a running job, a request awaiting confirmation, or the idle controls.
// The first two return early, so the buttons that make new requests are not drawn beside them.
void Launcher::remoteTab(ui::core::Context& c) {
  if (!opt_.Remote) return;
  remoteState& rs = *remote_;
  heading(c, lt("launcher.remote.heading", "Remote examples"));
  w::LabelWrapped(c,
                  lt("launcher.remote.explanation", "HTTPS examples are checked and copied locally. Vorn does not run the project "
                           "automatically; external import tools are disabled."),
                  false);
  {
    const Rect field = w::Field(c, lt("launcher.remote.url", "Manifest HTTPS URL"));
    w::TextFieldRect(c, c.ID("remote.url"), rs.url, false, field.X, field.Y, field.W, field.H);
  }
  const std::string_view cancel = lt("launcher.remote.cancel", "Cancel");
  if (rs.job) {
    w::LabelDim(c, lt("launcher.remote.working", "Checking or downloading the example…"));
    if (w::Button(c, cancel)) {
      // The job is not removed here, so the working text stays until pollRemote receives the
      // worker's reply.
      rs.job->canceled = true;
      rs.job->cancel();
    }
    return;
  }
  if (rs.pending) {
    w::LabelWrapped(c, memo(originText_, memoKey(rs.pending->origin), [&] {
                      return i18n::Tr("launcher.remote.confirm_origin",
                                      "Allow network access to this origin for this operation: {origin}",
                                      {i18n::Str("origin", rs.pending->origin)});
                    }),
                    true);
    w::LabelWrapped(c, rs.pending->source, true);
    if (w::Button(c, lt("launcher.remote.confirm", "Confirm origin and continue"))) {
      // Copied because the reset destroys the original, and the reset has to precede startRemote,
      // which allows no pending request beside a job.
      const remoteRequest req = *rs.pending;
      rs.pending.reset();
      startRemote(req.kind, req.source, req.origin, req.id);
    } else if (w::Button(c, cancel)) {
      rs.pending.reset();
    }
    return;
  }
  if (w::Button(c, lt("launcher.remote.open", "Open saved copy or clone"))) confirmRemote("open", rs.url, "");
  if (w::Button(c, lt("launcher.remote.clone", "Clone a new copy"))) confirmRemote("clone", rs.url, "");
  // Listing has no source to confirm, so it starts at once; opening and cloning go through
  // confirmRemote.
  if (w::Button(c, lt("launcher.remote.refresh", "Show saved remote examples"))) startRemote("list", "", "", "");
  if (!rs.status.empty()) w::LabelWrapped(c, rs.status, false);
  ui::core::Cursor& k = c.Cursor();
  // A third of the width after an 8 unit gap, held between 55 and 120: a width of 260 gives 84,
  // and 140 would give 44 but gets 55.
  const float bw = std::clamp((k.W - 8) / 3, 55.0f, 120.0f);
  // A copy of the list: a button below may start a job, never change the list, but the
  // loop stays safe either way.
  const std::vector<RemoteCopy> copies = rs.copies;
  for (const RemoteCopy& cp : copies) {
    // Scopes the "open" and "check" IDs to this copy; without it the buttons of all rows would
    // share them.
    c.PushID(cp.ID);
    const Rect row = k.Next(k.RowH);
    const float right = row.X + row.W;
    // Clips the name to the space left of both buttons: a 260 wide row with 84 wide buttons leaves
    // 84. The max keeps a very narrow row from giving a negative width.
    c.PushClip(Rect{row.X, row.Y, std::max(0.0f, row.W - 2 * bw - 8), row.H});
    c.Text(cp.Name + " · " + cp.Version, row.X, c.TextY(row), c.Theme.Text);
    c.PopClip();
    // Reopening names the copy by ID and skips the confirmation, while the update check below asks
    // for its source's origin first.
    if (w::ButtonRect(c, c.ID("open"), lt("launcher.remote.reopen", "Open offline"),
                      Rect{right - 2 * bw - 4, row.Y, bw, row.H}))
      startRemote("reopen", "", "", cp.ID);
    if (w::ButtonRect(c, c.ID("check"), lt("launcher.remote.check", "Check updates"),
                      Rect{right - bw, row.Y, bw, row.H}))
      confirmRemote("check", cp.Source, cp.ID);
    c.PopID();
  }
}

}  // namespace vorn::editor::shell::launcher
