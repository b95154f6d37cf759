/*
 * Shows native file dialogs and reads the desktop's light or dark theme over the D-Bus session
 * bus, with a zenity child process as the other way to show a dialog. StartDialog moves a request
 * to a detached thread, where portalDialog opens a bus connection of its own or zenityDialog reads
 * a pipe; both end in done unless cancel is set. DesktopBus keeps a separate connection for theme
 * reads and change signals. D-Bus calls go through one process-wide table of libdbus functions,
 * which loadDbus must have filled before libdbus() is used.
 */
#include "vorn/platform/sdl/desktop.hpp"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "vorn/core/dynlib/dynlib.hpp"
#include "vorn/core/proc/proc.hpp"
#include "vorn/platform/clip/clip.hpp"

namespace vorn::platform::sdl {

namespace desktop_detail {

// libdbus is opened with the first bus connection (see core/dynlib).
#define VORN_DBUS_FUNCS(X) \
  X(dbus_bus_add_match) \
  X(dbus_bus_get_private) \
  X(dbus_bus_get_unique_name) \
  X(dbus_bus_name_has_owner) \
  X(dbus_bus_start_service_by_name) \
  X(dbus_connection_close) \
  X(dbus_connection_flush) \
  X(dbus_connection_pop_message) \
  X(dbus_connection_read_write) \
  X(dbus_connection_send) \
  X(dbus_connection_send_with_reply_and_block) \
  X(dbus_connection_set_exit_on_disconnect) \
  X(dbus_connection_unref) \
  X(dbus_error_free) \
  X(dbus_error_init) \
  X(dbus_message_append_args) \
  X(dbus_message_get_args) \
  X(dbus_message_get_path) \
  X(dbus_message_is_signal) \
  X(dbus_message_iter_append_basic) \
  X(dbus_message_iter_append_fixed_array) \
  X(dbus_message_iter_close_container) \
  X(dbus_message_iter_get_arg_type) \
  X(dbus_message_iter_get_basic) \
  X(dbus_message_iter_init) \
  X(dbus_message_iter_init_append) \
  X(dbus_message_iter_next) \
  X(dbus_message_iter_open_container) \
  X(dbus_message_iter_recurse) \
  X(dbus_message_new_method_call) \
  X(dbus_message_unref)

// The function list is expanded here into members and again in loadDbus into the symbols to look
// up, so a further libdbus call needs just one more X entry.
struct dbusFuncs {
  VORN_DBUS_FUNCS(VORN_DYNLIB_MEMBER)
};

dbusFuncs dbusTable;

// "" once the table is whole, else why libdbus cannot be used; opened once per process,
// from whichever thread asks first.
const std::string& loadDbus() {
  // A function-local static is initialised once even when threads race for it, so the main thread
  // and a dialog thread may both get here first. A failure is kept as well: later calls return the
  // same text without a new attempt.
  static const std::string why = [] {
    dbusFuncs& t = dbusTable;
    constexpr const char* kFiles[] = {"libdbus-1.so.3", "libdbus-1.so"};
    const core::dynlib::Symbol symbols[] = {VORN_DBUS_FUNCS(VORN_DYNLIB_SYMBOL)};
    std::string err = core::dynlib::Open(kFiles, symbols);
    // A failed load leaves the whole table empty, not partly filled.
    if (!err.empty()) t = dbusFuncs{};
    return err;
  }();
  return why;
}

// The table; called only after loadDbus answered "".
const dbusFuncs& libdbus() { return dbusTable; }

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

// Appends a{sv} entries one by one.
struct dictWriter {
  // The open array's iterator. Until close() ends it, nothing else may be appended to the parent
  // iterator.
  DBusMessageIter dict;

  explicit dictWriter(DBusMessageIter* parent) {
    libdbus().dbus_message_iter_open_container(parent, DBUS_TYPE_ARRAY, "{sv}", &dict);
  }
  // Must be called by hand after the last entry and with the same parent as the constructor, since
  // there is no destructor that does it.
  void close(DBusMessageIter* parent) { libdbus().dbus_message_iter_close_container(parent, &dict); }

  // Opens one entry and its variant of the given signature; fill writes the value.
  template <class F>
  void entry(const char* key, const char* sig, F&& fill) {
    // Containers nest as dict entry, then variant, and have to be closed in the reverse order. The
    // signature given for the variant must match what fill appends.
    DBusMessageIter e, v;
    libdbus().dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &e);
    libdbus().dbus_message_iter_append_basic(&e, DBUS_TYPE_STRING, &key);
    libdbus().dbus_message_iter_open_container(&e, DBUS_TYPE_VARIANT, sig, &v);
    fill(&v);
    libdbus().dbus_message_iter_close_container(&e, &v);
    libdbus().dbus_message_iter_close_container(&dict, &e);
  }
  void str(const char* key, const std::string& val) {
    entry(key, "s", [&](DBusMessageIter* v) {
      // libdbus takes the address of the value, which for a string means the address of a char
      // pointer, hence the local variable.
      const char* s = val.c_str();
      libdbus().dbus_message_iter_append_basic(v, DBUS_TYPE_STRING, &s);
    });
  }
  void boolean(const char* key, bool val) {
    entry(key, "b", [&](DBusMessageIter* v) {
      // D-Bus booleans are 32 bits wide on the libdbus side, so a C++ bool cannot be passed by
      // address.
      dbus_bool_t b = val;
      libdbus().dbus_message_iter_append_basic(v, DBUS_TYPE_BOOLEAN, &b);
    });
  }
  // A path as the portal takes it: bytes with a terminating zero.
  void bytes(const char* key, const std::string& val) {
    entry(key, "ay", [&](DBusMessageIter* v) {
      DBusMessageIter a;
      libdbus().dbus_message_iter_open_container(v, DBUS_TYPE_ARRAY, "y", &a);
      const char* p = val.c_str();
      // The length includes the zero that c_str() guarantees: "/tmp" goes out as 5 bytes.
      libdbus().dbus_message_iter_append_fixed_array(&a, DBUS_TYPE_BYTE, &p, int(val.size() + 1));
      libdbus().dbus_message_iter_close_container(v, &a);
    });
  }
};

// Splits at semicolons and drops empty pieces: "png;;jpg" gives "png" and "jpg", and "" gives an
// empty list, which the callers take as no filter.
std::vector<std::string> splitPattern(const std::string& pattern) {
  std::vector<std::string> out;
  size_t start = 0;
  // The bound includes size() so that a pattern ending in ';' is still in range: for "png;" the
  // last round starts at 4, gets an empty piece and stops.
  while (start <= pattern.size()) {
    const size_t end = pattern.find(';', start);
    std::string ext = pattern.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!ext.empty()) out.push_back(ext);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// Follows symbolic links, so a link to a folder counts as one. A path that does not exist or
// cannot be examined answers false and is then handled as a file name.
bool isDir(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "/a/b" gives "/a", "/a" gives "/" and a bare "a" gives "", which portalDialog takes as no folder
// to suggest.
std::string dirName(const std::string& p) {
  const size_t s = p.find_last_of('/');
  if (s == std::string::npos) return "";
  return s == 0 ? "/" : p.substr(0, s);
}

std::string baseName(const std::string& p) {
  const size_t s = p.find_last_of('/');
  return s == std::string::npos ? p : p.substr(s + 1);
}

// Reads a uint32 through any number of variant wrappers.
bool readUint(DBusMessageIter* it, uint32_t& out) {
  for (int depth = 0; depth < 4; depth++) {
    const int t = libdbus().dbus_message_iter_get_arg_type(it);
    if (t == DBUS_TYPE_UINT32) {
      libdbus().dbus_message_iter_get_basic(it, &out);
      return true;
    }
    if (t != DBUS_TYPE_VARIANT) return false;
    DBusMessageIter inner;
    libdbus().dbus_message_iter_recurse(it, &inner);
    *it = inner;
  }
  return false;
}

// The first entry of "uris" in a portal response's results.
std::string firstURI(DBusMessageIter* results) {
  if (libdbus().dbus_message_iter_get_arg_type(results) != DBUS_TYPE_ARRAY) return "";
  DBusMessageIter dict;
  libdbus().dbus_message_iter_recurse(results, &dict);
  while (libdbus().dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY) {
    DBusMessageIter e;
    libdbus().dbus_message_iter_recurse(&dict, &e);
    const char* key = nullptr;
    libdbus().dbus_message_iter_get_basic(&e, &key);
    // Inside a dict entry the key comes first; the step to next moves on to the variant with the
    // value.
    if (key && std::string_view(key) == "uris" && libdbus().dbus_message_iter_next(&e)) {
      DBusMessageIter v, arr;
      libdbus().dbus_message_iter_recurse(&e, &v);
      if (libdbus().dbus_message_iter_get_arg_type(&v) == DBUS_TYPE_ARRAY) {
        libdbus().dbus_message_iter_recurse(&v, &arr);
        if (libdbus().dbus_message_iter_get_arg_type(&arr) == DBUS_TYPE_STRING) {
          const char* uri = nullptr;
          libdbus().dbus_message_iter_get_basic(&arr, &uri);
          return uri ? uri : "";
        }
      }
    }
    libdbus().dbus_message_iter_next(&dict);
  }
  return "";
}

// One dialog through the portal on a private connection of this thread.
void portalDialog(const DialogRequest& r, const std::atomic<bool>& cancel,
                  const std::function<void(int, std::string)>& done) {
  if (!loadDbus().empty()) {
    done(kDialogFailed, "");
    return;
  }
  DBusError err;
  libdbus().dbus_error_init(&err);
  // A shared connection would let this loop pop messages meant for other users of it, such as
  // DesktopBus. A private one must be closed before its last reference is dropped, as done at the
  // end.
  DBusConnection* conn = libdbus().dbus_bus_get_private(DBUS_BUS_SESSION, &err);
  if (!conn) {
    libdbus().dbus_error_free(&err);
    done(kDialogFailed, "");
    return;
  }
  // By default libdbus ends the process when a bus connection is lost; here a lost bus should only
  // fail the dialog.
  libdbus().dbus_connection_set_exit_on_disconnect(conn, false);
  std::string sender = libdbus().dbus_bus_get_unique_name(conn);
  // The portal builds request paths from the caller's unique name without the colon and with dots
  // turned into underscores: ":1.42" becomes "1_42".
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  std::random_device rd;
  // The random part keeps the request paths of several dialogs apart. With sender "1_42" and token
  // "vorn7" the handle ends in "/request/1_42/vorn7".
  const std::string token = fmt::format("vorn{}", rd());
  std::string handle = fmt::format("{}/request/{}/{}", kPortalPath, sender, token);
  auto watch = [&](const std::string& path) {
    const std::string rule = fmt::format(
        "type='signal',interface='org.freedesktop.portal.Request',member='Response',path='{}'", path);
    // With no error argument libdbus does not wait for the bus to confirm the rule. The order
    // still holds, because the bus handles messages of one connection in sequence.
    libdbus().dbus_bus_add_match(conn, rule.c_str(), nullptr);
  };
  // Subscribed before the call is sent, since a quick Response could otherwise pass before anyone
  // listens for it.
  watch(handle);

  const bool save = r.Kind == DialogKind::SaveFile;
  DBusMessage* call = libdbus().dbus_message_new_method_call(kPortalName, kPortalPath, "org.freedesktop.portal.FileChooser",
                                                   save ? "SaveFile" : "OpenFile");
  DBusMessageIter args;
  libdbus().dbus_message_iter_init_append(call, &args);
  const char* parent = r.Parent.c_str();
  const char* title = r.Kind == DialogKind::OpenFolder ? "Open Folder" : save ? "Save File" : "Open File";
  libdbus().dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &parent);
  libdbus().dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &title);
  dictWriter opts(&args);
  // Makes the portal use the token in its request path, which is what lets the handle be worked
  // out in advance.
  opts.str("handle_token", token);
  if (!save) opts.boolean("multiple", false);
  if (r.Kind == DialogKind::OpenFolder) opts.boolean("directory", true);
  if (!r.Start.empty()) {
    if (isDir(r.Start)) {
      opts.bytes("current_folder", r.Start);
    } else {
      // For a Start of "/home/a/pic.png" that is not a folder, the dialog opens in "/home/a", and
      // when saving it also proposes the name "pic.png".
      if (!dirName(r.Start).empty()) opts.bytes("current_folder", dirName(r.Start));
      if (save) opts.str("current_name", baseName(r.Start));
    }
  }
  const std::vector<std::string> exts = splitPattern(r.Pattern);
  if (r.Kind != DialogKind::OpenFolder && !exts.empty()) {
    // The value is a list with a single filter, made of a name and its globs: "png;jpg" becomes
    // (0, "*.png") and (0, "*.jpg"). The nested containers are closed from the innermost outwards.
    opts.entry("filters", "a(sa(us))", [&](DBusMessageIter* v) {
      DBusMessageIter list, filter, globs;
      libdbus().dbus_message_iter_open_container(v, DBUS_TYPE_ARRAY, "(sa(us))", &list);
      libdbus().dbus_message_iter_open_container(&list, DBUS_TYPE_STRUCT, nullptr, &filter);
      const char* name = r.FilterName.c_str();
      libdbus().dbus_message_iter_append_basic(&filter, DBUS_TYPE_STRING, &name);
      libdbus().dbus_message_iter_open_container(&filter, DBUS_TYPE_ARRAY, "(us)", &globs);
      for (const std::string& e : exts) {
        DBusMessageIter g;
        libdbus().dbus_message_iter_open_container(&globs, DBUS_TYPE_STRUCT, nullptr, &g);
        const uint32_t kind = 0;  // a glob
        const std::string glob = "*." + e;
        const char* gs = glob.c_str();
        libdbus().dbus_message_iter_append_basic(&g, DBUS_TYPE_UINT32, &kind);
        libdbus().dbus_message_iter_append_basic(&g, DBUS_TYPE_STRING, &gs);
        libdbus().dbus_message_iter_close_container(&globs, &g);
      }
      libdbus().dbus_message_iter_close_container(&filter, &globs);
      libdbus().dbus_message_iter_close_container(&list, &filter);
      libdbus().dbus_message_iter_close_container(v, &list);
    });
  }
  opts.close(&args);

  // Waits at most 10 seconds for the portal to accept the request, not for the user. The cancel
  // flag is first looked at in the loop below.
  DBusMessage* reply = libdbus().dbus_connection_send_with_reply_and_block(conn, call, 10000, &err);
  libdbus().dbus_message_unref(call);
  int result = kDialogFailed;
  std::string path;
  bool answered = false;
  if (reply) {
    const char* h = nullptr;
    if (libdbus().dbus_message_get_args(reply, nullptr, DBUS_TYPE_OBJECT_PATH, &h, DBUS_TYPE_INVALID) && h && handle != h) {
      // The assignment copies the text, as h points into the reply, which is released just below.
      handle = h;  // an older portal names the request itself
      watch(handle);
    }
    libdbus().dbus_message_unref(reply);
    // Each read waits at most 100 ms, so a cancel is noticed soon after it is set. The read
    // returns false once the connection is lost, which ends the loop with the result still at
    // failed.
    while (!answered && !cancel.load() && libdbus().dbus_connection_read_write(conn, 100)) {
      while (DBusMessage* m = libdbus().dbus_connection_pop_message(conn)) {
        if (libdbus().dbus_message_is_signal(m, "org.freedesktop.portal.Request", "Response") &&
            handle == libdbus().dbus_message_get_path(m)) {
          DBusMessageIter it;
          uint32_t code = 2;
          if (libdbus().dbus_message_iter_init(m, &it) && readUint(&it, code)) {
            // Steps from the response code to the results dictionary that firstURI expects.
            libdbus().dbus_message_iter_next(&it);
            if (code == 0) {
              // A success code alone is not enough: without a URI that converts to a file path the
              // dialog counts as failed.
              path = clip::FileURIPath(firstURI(&it)).value_or("");
              result = path.empty() ? kDialogFailed : kDialogPicked;
            } else {
              result = code == 1 ? kDialogCancelled : kDialogFailed;
            }
          }
          // Set even when the body could not be read, because no second Response follows for a
          // request; the result then stays at failed.
          answered = true;
        }
        libdbus().dbus_message_unref(m);
      }
    }
    // The dialog belongs to the portal's process and would stay on screen, so it is told to close
    // its request.
    if (!answered && cancel.load()) {
      DBusMessage* close = libdbus().dbus_message_new_method_call(kPortalName, handle.c_str(), "org.freedesktop.portal.Request",
                                                        "Close");
      libdbus().dbus_connection_send(conn, close, nullptr);
      // The message is only queued by the send; it has to be written out before the connection is
      // closed below.
      libdbus().dbus_connection_flush(conn);
      libdbus().dbus_message_unref(close);
    }
  }
  libdbus().dbus_error_free(&err);
  libdbus().dbus_connection_close(conn);
  libdbus().dbus_connection_unref(conn);
  // Checked again here because cancel may have been set after the answer came in.
  if (!cancel.load()) done(result, path);
}

// Runs zenity with its output on a pipe and derives the result from the exit code and the printed
// path. Blocks its thread until the child has ended.
void zenityDialog(const DialogRequest& r, const std::atomic<bool>& cancel,
                  const std::function<void(int, std::string)>& done) {
  std::vector<std::string> args = {"zenity", "--file-selection"};
  if (r.Kind == DialogKind::OpenFolder) args.push_back("--directory");
  if (r.Kind == DialogKind::SaveFile) {
    args.push_back("--save");
    args.push_back("--confirm-overwrite");
  }
  // The trailing slash makes zenity open inside the folder; without it the last part of the path
  // is taken as the name to select in its parent.
  if (!r.Start.empty()) args.push_back("--filename=" + (isDir(r.Start) && r.Start.back() != '/' ? r.Start + "/" : r.Start));
  const std::vector<std::string> exts = splitPattern(r.Pattern);
  if (r.Kind != DialogKind::OpenFolder && !exts.empty()) {
    // Name and globs are parted by a bar: FilterName "Images" with "png;jpg" gives
    // "--file-filter=Images | *.png *.jpg".
    std::string f = "--file-filter=" + r.FilterName + " |";
    for (const std::string& e : exts) f += " *." + e;
    args.push_back(f);
  }
  auto c = core::proc::Child::Start(core::proc::Spec{
      .Program = args[0], .Args = std::vector<std::string>(args.begin() + 1, args.end()), .Stdout = core::proc::Stream::Pipe});
  if (!c) {
    if (!cancel.load()) done(kDialogFailed, "");
    return;
  }
  std::string text;
  for (;;) {
    if (cancel.load()) {
      (*c)->Signal(SIGTERM);
      break;
    }
    pollfd pfd{(*c)->StdoutFd(), POLLIN, 0};
    // A timeout or an interrupted poll goes back to the top, where cancel is looked at again, so a
    // silent child delays a cancel by about 100 ms at most.
    if (::poll(&pfd, 1, 100) <= 0) continue;
    char buf[4096];
    auto n = (*c)->Read(buf, sizeof buf);
    // Zero bytes mean the child closed its output; a read error ends the loop in the same way, and
    // the exit code then decides.
    if (!n || *n == 0) break;
    text.append(buf, *n);
  }
  // Reached after a cancel too, so the terminated child is also waited for.
  const core::proc::Exit e = (*c)->Wait();
  if (cancel.load()) return;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // Exit code 0 counts only together with a path, and code 1 is how zenity reports a cancel.
  // Everything else, including an end by a signal, is a failure.
  if (e.OK() && !text.empty()) {
    done(kDialogPicked, text);
  } else if (e.Exited && e.Code == 1) {
    done(kDialogCancelled, "");
  } else {
    done(kDialogFailed, "");
  }
}

}  // namespace desktop_detail

// Defined here so that the header needs no D-Bus types. A null conn means there is no usable bus,
// and each method checks for it.
struct DesktopBus::impl {
  DBusConnection* conn = nullptr;
};

// Each failure leaves conn null and is not reported further, so construction itself succeeds on a
// system without D-Bus.
DesktopBus::DesktopBus() : p_(std::make_unique<impl>()) {
  // Only a desktop session has a session bus; without one there is nothing to ask.
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return;
  if (!desktop_detail::loadDbus().empty()) return;
  DBusError err;
  desktop_detail::libdbus().dbus_error_init(&err);
  p_->conn = desktop_detail::libdbus().dbus_bus_get_private(DBUS_BUS_SESSION, &err);
  desktop_detail::libdbus().dbus_error_free(&err);
  if (!p_->conn) return;
  desktop_detail::libdbus().dbus_connection_set_exit_on_disconnect(p_->conn, false);
  // The arg0 condition makes the bus deliver changes of the appearance namespace only;
  // PollThemeChanged then picks the key. Passing no error argument avoids a wait for the bus at
  // startup.
  desktop_detail::libdbus().dbus_bus_add_match(p_->conn,
                     "type='signal',interface='org.freedesktop.portal.Settings',member='SettingChanged',"
                     "arg0='org.freedesktop.appearance'",
                     nullptr);
}

DesktopBus::~DesktopBus() {
  if (p_->conn) {
    desktop_detail::libdbus().dbus_connection_close(p_->conn);
    desktop_detail::libdbus().dbus_connection_unref(p_->conn);
  }
}

bool DesktopBus::Connected() const { return p_->conn != nullptr; }

// Asks the portal anew on each call and blocks the caller for up to 500 ms. No reply, an error
// reply or a body without a number all give ThemeUnknown. Signals that arrive during the wait stay
// queued for PollThemeChanged.
platform::SystemTheme DesktopBus::Theme() {
  if (!p_->conn) return ThemeUnknown;
  DBusMessage* call = desktop_detail::libdbus().dbus_message_new_method_call(desktop_detail::kPortalName, desktop_detail::kPortalPath,
                                                   "org.freedesktop.portal.Settings", "Read");
  const char* ns = "org.freedesktop.appearance";
  const char* key = "color-scheme";
  desktop_detail::libdbus().dbus_message_append_args(call, DBUS_TYPE_STRING, &ns, DBUS_TYPE_STRING, &key, DBUS_TYPE_INVALID);
  DBusError err;
  desktop_detail::libdbus().dbus_error_init(&err);
  DBusMessage* reply = desktop_detail::libdbus().dbus_connection_send_with_reply_and_block(p_->conn, call, 500, &err);
  desktop_detail::libdbus().dbus_message_unref(call);
  desktop_detail::libdbus().dbus_error_free(&err);
  if (!reply) return ThemeUnknown;
  uint32_t scheme = 0;
  DBusMessageIter it;
  // The reply holds the number inside variants, which readUint unwraps.
  const bool ok = desktop_detail::libdbus().dbus_message_iter_init(reply, &it) && desktop_detail::readUint(&it, scheme);
  desktop_detail::libdbus().dbus_message_unref(reply);
  if (!ok) return ThemeUnknown;
  if (scheme == 1) return ThemeDark;
  if (scheme == 2) return ThemeLight;
  return ThemeUnknown;
}

// Checks first for a running owner of the portal's name and only then asks the bus to start the
// service, a call that waits for the bus to answer.
bool DesktopBus::PortalAvailable() {
  if (!p_->conn) return false;
  DBusError err;
  desktop_detail::libdbus().dbus_error_init(&err);
  bool ok = desktop_detail::libdbus().dbus_bus_name_has_owner(p_->conn, desktop_detail::kPortalName, &err);
  desktop_detail::libdbus().dbus_error_free(&err);
  if (!ok) {
    desktop_detail::libdbus().dbus_error_init(&err);
    ok = desktop_detail::libdbus().dbus_bus_start_service_by_name(p_->conn, desktop_detail::kPortalName, 0, nullptr, &err);
    desktop_detail::libdbus().dbus_error_free(&err);
  }
  return ok;
}

bool DesktopBus::PollThemeChanged() {
  if (!p_->conn) return false;
  bool changed = false;
  // A zero timeout only moves what has already arrived into the queue that the loop below empties.
  desktop_detail::libdbus().dbus_connection_read_write(p_->conn, 0);
  while (DBusMessage* m = desktop_detail::libdbus().dbus_connection_pop_message(p_->conn)) {
    if (desktop_detail::libdbus().dbus_message_is_signal(m, "org.freedesktop.portal.Settings", "SettingChanged")) {
      const char* ns = nullptr;
      const char* key = nullptr;
      // The signal also carries the new value, which is not read here; a caller that wants it has
      // to ask Theme().
      if (desktop_detail::libdbus().dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &ns, DBUS_TYPE_STRING, &key, DBUS_TYPE_INVALID) &&
          std::string_view(ns) == "org.freedesktop.appearance" && std::string_view(key) == "color-scheme") {
        changed = true;
      }
    }
    desktop_detail::libdbus().dbus_message_unref(m);
  }
  return changed;
}

bool ZenityAvailable() { return core::proc::LookPath("zenity").has_value(); }

void StartDialog(DialogRequest r, std::shared_ptr<std::atomic<bool>> cancel,
                 std::function<void(int result, std::string path)> done) {
  // The thread owns the request and the callback and shares the cancel flag, so these stay valid
  // after the caller returns. Being detached it cannot be joined: setting cancel is the one way to
  // stop it early.
  std::thread([r = std::move(r), cancel = std::move(cancel), done = std::move(done)] {
    if (r.Portal) {
      desktop_detail::portalDialog(r, *cancel, done);
    } else {
      desktop_detail::zenityDialog(r, *cancel, done);
    }
  }).detach();
}

}  // namespace vorn::platform::sdl
