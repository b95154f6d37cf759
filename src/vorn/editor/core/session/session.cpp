/*
 * Keeps a project's build status, restart request and editor hand-off as small files in one folder
 * under its root. Writers go through project::WriteAtomic and pass on its status, while the
 * removing functions swallow their errors. Write and Take mirror each other around the marker file
 * and share one helper that clears a hand-off. ReadStatus undoes WriteState by splitting the text
 * at its first two line feeds.
 */
#include "vorn/editor/core/session/session.hpp"

#include <filesystem>
#include <system_error>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/document/lock.hpp"
#include "vorn/project/project.hpp"

namespace vorn::editor::core::session {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;

namespace sessiondetail {

std::string file(std::string_view root, std::string_view name) {
  return strs::Join({root, ".vorn", "session", name});
}

bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// Removes the hand-off: the marker first, so a reader never takes what follows half-gone.
void discard(std::string_view root) {
  std::error_code ec;
  std::filesystem::remove(file(root, "handoff.ready"), ec);
  std::filesystem::remove(file(root, "handoff.vntext"), ec);
  // Take loads whatever scene files it finds, so leftovers here would join the next hand-off.
  std::filesystem::remove_all(file(root, "scenes"), ec);
}

}  // namespace sessiondetail

std::string LocalNano() { return document::FormatLockTime(document::LockNow()); }

void Clear(std::string_view root) {
  std::error_code ec;
  std::filesystem::remove_all(strs::Join({root, ".vorn", "session"}), ec);
}

errs::Status WriteState(std::string_view root, std::string_view state, std::string_view detail) {
  // The state must hold no line feed, since the first one ends it for ReadStatus; the detail comes
  // last and may hold several.
  const std::string text = std::string(state) + "\n" + LocalNano() + "\n" + std::string(detail);
  return project::WriteAtomic(sessiondetail::file(root, "build.status"), text, 0644);
}

errs::Status RequestRestart(std::string_view root) {
  return project::WriteAtomic(sessiondetail::file(root, "restart"), "", 0644);
}

void ClearRestart(std::string_view root) {
  std::error_code ec;
  std::filesystem::remove(sessiondetail::file(root, "restart"), ec);
}

bool RestartRequested(std::string_view root) { return sessiondetail::exists(sessiondetail::file(root, "restart")); }

bool Pending(std::string_view root) { return sessiondetail::exists(sessiondetail::file(root, "handoff.ready")); }

errs::Status Write(std::string_view root, const Handoff& h) {
  sessiondetail::discard(root);
  if (auto ok = project::WriteAtomic(sessiondetail::file(root, "handoff.vntext"), state::Encode(h.State), 0644); !ok)
    return ok;
  for (const auto& [path, bytes] : h.Scenes) {
    // Hex turns the slashes of a document path into plain file name characters, and Take decodes
    // the name to get the path back.
    const std::string name = strs::HexEncode(path.data(), path.size()) + ".vnscene";
    if (auto ok = project::WriteAtomic(strs::Join({sessiondetail::file(root, "scenes"), name}), bytes, 0644); !ok)
      return ok;
  }
  // Goes before the marker, so a restart requested once the marker is up is not deleted here.
  ClearRestart(root);
  return project::WriteAtomic(sessiondetail::file(root, "handoff.ready"), LocalNano(), 0644);
}

std::optional<Handoff> Take(std::string_view root) {
  if (!Pending(root)) return std::nullopt;
  // Declared after the marker check, so its destructor clears the files on each return below but
  // not on the one above.
  struct gone {
    std::string_view root;
    ~gone() { sessiondetail::discard(root); }
  } cleanup{root};
  auto text = project::ReadFile(sessiondetail::file(root, "handoff.vntext"));
  if (!text) return std::nullopt;
  state::Loaded l = state::Decode(*text, "handoff.vntext");
  if (l.Err) return std::nullopt;
  Handoff h;
  h.State = std::move(l.State);
  std::error_code ec;
  // A missing scenes folder only sets ec, which ends the loop and yields a hand-off with the state
  // alone.
  for (std::filesystem::directory_iterator it(sessiondetail::file(root, "scenes"), ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->is_directory(ec)) continue;
    const std::string name = it->path().filename().string();
    if (!name.ends_with(".vnscene")) continue;
    // The suffix is 8 characters long, and the check above keeps the subtraction from going below
    // zero.
    auto path = strs::HexDecode(std::string_view(name).substr(0, name.size() - 8));
    if (!path) continue;
    auto bytes = project::ReadFile(it->path().string());
    if (!bytes) continue;
    h.Scenes[std::string(path->begin(), path->end())] = std::move(*bytes);
  }
  return h;
}

Status ReadStatus(std::string_view root) {
  Status st;
  auto text = project::ReadFile(sessiondetail::file(root, "build.status"));
  if (!text) return st;
  const std::string_view t = *text;
  const size_t a = t.find('\n');
  if (a == std::string_view::npos) return st;
  const size_t b = t.find('\n', a + 1);
  // Without a second line feed the time runs to the end of the text and Detail stays empty.
  const std::string_view when = t.substr(a + 1, b == std::string_view::npos ? std::string_view::npos : b - a - 1);
  const document::LockTime lt = document::ParseLockTime(when);
  if (!lt.Set) return st;
  // Filled only once the time has parsed, so a failed read returns a default Status without a
  // half-set State.
  st.State = std::string(t.substr(0, a));
  st.Ok = st.State == "ok";
  st.Time = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(lt.Unix) + std::chrono::nanoseconds(lt.Nanos)));
  if (b != std::string_view::npos) st.Detail = std::string(t.substr(b + 1));
  st.Found = true;
  return st;
}

}  // namespace vorn::editor::core::session
