/*
 * Tests the forwarding of commands with a small HTTP endpoint on a thread standing in for the
 * editor. writeLock plants a lock file that points at it, and the tests then ask EditorProxy
 * directly, run a whole command line through runMain, or feed the MCP relay. Whether the work was
 * done by the editor or here is read from two places: the request kept in seen and the scene file
 * on disk.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "vorn/app/agent/cli.hpp"
#include "vorn/app/agent/fixture_test.hpp"
#include "vorn/app/agent/mcp/server.hpp"
#include "vorn/app/agent/proxy.hpp"
#include "vorn/project/confined/confined.hpp"

namespace agent = vorn::app::agent;
using agent::Json;

namespace {

// A one-shot editor endpoint on loopback: answers the first request with the given
// status and body and keeps the request it saw.
struct fakeEditor {
  int listener = -1;
  int port = 0;
  std::string seen;
  std::thread th;
  // The socket listens and its port is known before the thread starts, so url() is right as soon
  // as the object exists and early connections wait in the queue.
  fakeEditor(std::string status, std::string body) {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 4);
    // No port was set, so bind was given 0 and the system picked a free one; getsockname tells
    // which.
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    // The strings are captured by value because the thread outlives the constructor's parameters.
    // It also holds this, so the object must stay where it is until the join.
    th = std::thread([this, status, body] {
      // The first connection is the 300 ms probe, closed at once; the second is the request.
      for (int k = 0; k < 2; ++k) {
        int c = ::accept(listener, nullptr, nullptr);
        // Accept fails once the destructor has shut the listener down, which ends a thread that
        // got fewer connections than it waits for.
        if (c < 0) return;
        std::string req;
        char buf[4096];
        for (;;) {
          auto head = req.find("\r\n\r\n");
          if (head != std::string::npos) {
            // The request is complete when the header, its four closing bytes and the body are in:
            // with the blank line found at 100 and a length of 20, that is 124 bytes. The 16 is
            // the length of the searched text, up to the number.
            auto cl = req.find("Content-Length: ");
            size_t n = cl == std::string::npos ? 0 : std::stoul(req.substr(cl + 16));
            if (req.size() >= head + 4 + n) break;
          }
          ssize_t got = ::recv(c, buf, sizeof buf, 0);
          if (got <= 0) break;
          req.append(buf, size_t(got));
        }
        // A connection closed without a byte is the probe and uses up one of the two rounds. Where
        // no probe comes first, the first connection already carries the request.
        if (req.empty()) {
          ::close(c);
          continue;
        }
        // Stored before the answer is sent, so a client that has its answer can be followed by a
        // read of seen without a lock.
        seen = req;
        std::string resp = "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\nConnection: close\r\n\r\n" + body;
        ::send(c, resp.data(), resp.size(), MSG_NOSIGNAL);
        ::close(c);
        return;
      }
    });
  }
  // The shutdown wakes a thread still waiting in accept; without it the join could wait forever.
  // The join comes last because the thread uses this object's members.
  ~fakeEditor() {
    ::shutdown(listener, SHUT_RDWR);
    ::close(listener);
    if (th.joinable()) th.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/mcp"; }
};

// The identity of the project folder as an editor's lock names it.
std::string rootID(const std::string& root) {
  auto dir = vorn::project::confined::OpenRoot(root);
  return dir ? vorn::project::confined::Identity(dir->Get()) : std::string();
}

// Names this test process and this host, so the checks for a running editor pass. The mode is set
// by chmod after writing, so the umask has no say in it.
void writeLock(agenttest::Small& p, const std::string& url, mode_t mode, std::string root = "") {
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  // By default the lock belongs to the folder it lies in; passing another root makes it a foreign
  // one.
  if (root.empty()) root = rootID(p.root);
  p.put(".vorn/editor.lock", "pid=" + std::to_string(::getpid()) + "\nhost=" + host + "\ntime=x\nroot=" + root +
                                 "\nproxy=" + url + "\ntoken=secret\n");
  ::chmod((p.root + "/.vorn/editor.lock").c_str(), mode);
}

// Goes through the same entry as the command line, so the choice between editor and files is part
// of what is tested.
int runMain(agenttest::Small& p, std::vector<std::string> words, std::string& out, std::string& err) {
  std::ostringstream o, e;
  int code = agent::Main(p.proj, words, o, e, {});
  out = o.str();
  err = e.str();
  return code;
}

}  // namespace

// One fake editor serves all cases, because each refused lock is turned down before the probe;
// only the valid one makes a connection.
TEST(AgentProxy, LockFileRules) {
  agenttest::Small p;
  fakeEditor ed("200 OK", "{}");
  EXPECT_FALSE(agent::EditorProxy(p.root).Found);  // no lock file
  writeLock(p, ed.url(), 0644);
  EXPECT_FALSE(agent::EditorProxy(p.root).Found);  // readable by others
  writeLock(p, "http://10.0.0.1:" + std::to_string(ed.port) + "/mcp", 0600);
  EXPECT_FALSE(agent::EditorProxy(p.root).Found);  // not loopback
  // This lock also lacks the host and root lines, but the missing token is looked at before either
  // of them.
  p.put(".vorn/editor.lock", "pid=" + std::to_string(::getpid()) + "\nproxy=" + ed.url() + "\n");
  ::chmod((p.root + "/.vorn/editor.lock").c_str(), 0600);
  EXPECT_FALSE(agent::EditorProxy(p.root).Found);  // no token
  writeLock(p, ed.url(), 0600);
  auto ep = agent::EditorProxy(p.root);
  EXPECT_TRUE(ep.Found);
  EXPECT_EQ(ep.Token, "secret");
  writeLock(p, ed.url(), 0600, "1:2");
  EXPECT_FALSE(agent::EditorProxy(p.root).Found);  // another folder's editor
}

// A project copied while its editor runs carries the editor's lock along: commands in the
// copy work on the copy's files and never reach the original's editor.
TEST(AgentProxy, ACopiedLockDoesNotLeadToTheOriginalsEditor) {
  agenttest::Small original, copy;
  // An answer of 500 would make the command fail, so a command sent here by mistake shows in the
  // exit code as well as in seen.
  fakeEditor ed("500 Internal Server Error", "");
  writeLock(original, ed.url(), 0600);
  // Shows that the lock is good in its own folder, so the refusal in the copy comes from the
  // folder alone. It also uses up the probe round.
  ASSERT_TRUE(agent::EditorProxy(original.root).Found);
  // The target must be gone first: copying onto existing files without an overwrite option is an
  // error.
  std::filesystem::remove_all(copy.root);
  std::filesystem::copy(original.root, copy.root, std::filesystem::copy_options::recursive);
  // Loaded again, because the project held until now was read from the files just removed.
  copy.proj = *vorn::project::Load(copy.root);
  ASSERT_TRUE(copy.has(".vorn/editor.lock"));
  EXPECT_FALSE(agent::EditorProxy(copy.root).Found);
  std::string o, e;
  int code = runMain(copy, {"scene", "set", "scenes/main.vnscene", "Player", "SpriteRenderer.tint", "#ff0000ff"}, o, e);
  EXPECT_EQ(code, 0) << e;
  EXPECT_NE(copy.get("scenes/main.vnscene").find("#ff0000ff"), std::string::npos);
  EXPECT_EQ(ed.seen, "");
}

// Covers the three outcomes in turn: the editor does the work, the editor refuses a request it
// received, and nobody listens so the files are edited here.
TEST(AgentProxy, ForwardedCommandAndFallBack) {
  agenttest::Small p;
  const std::string scene = p.get("scenes/main.vnscene");
  {
    // The command's output travels as JSON text inside a text item, so it is encoded twice: once
    // here by dump and again with the whole reply.
    Json out{{"ok", true}, {"files", {"scenes/main.vnscene"}}, {"notes", {"applied in the editor"}}};
    Json reply{{"jsonrpc", "2.0"}, {"id", 1},
               {"result", {{"content", {{{"type", "text"}, {"text", out.dump()}}}}, {"isError", false}}}};
    fakeEditor ed("200 OK", reply.dump());
    writeLock(p, ed.url(), 0600);
    std::string o, e;
    int code = runMain(p, {"scene", "set", "scenes/main.vnscene", "Player", "SpriteRenderer.tint", "#ff0000ff"}, o, e);
    EXPECT_EQ(code, 0) << e;
    EXPECT_EQ(o, "applied in the editor\nwrote scenes/main.vnscene\n");
    EXPECT_NE(ed.seen.find("Authorization: Bearer secret\r\n"), std::string::npos);
    // The body starts four bytes after the start of the blank line that ends the header.
    Json sent = Json::parse(ed.seen.substr(ed.seen.find("\r\n\r\n") + 4));
    // The two command words arrive as one tool name joined by an underscore.
    EXPECT_EQ(sent["params"]["name"], "scene_set");
    EXPECT_EQ(sent["params"]["arguments"]["_via"], "via CLI");
    EXPECT_EQ(p.get("scenes/main.vnscene"), scene);  // the editor did the work
  }
  {
    // The request reached the editor and failed there: reported, never run again here.
    fakeEditor ed("401 Unauthorized", "");
    writeLock(p, ed.url(), 0600);
    std::string o, e;
    int code = runMain(p, {"scene", "set", "scenes/main.vnscene", "Player", "SpriteRenderer.tint", "#ff0000ff"}, o, e);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(e, "vorn: the editor answered 401 Unauthorized\n");
    EXPECT_EQ(p.get("scenes/main.vnscene"), scene);
  }
  int deadPort = 0;
  {
    fakeEditor gone("200 OK", "{}");
    // The port is kept while the editor goes away at the end of the block, which leaves an address
    // where nothing listens.
    deadPort = gone.port;
  }
  // No editor answers at the address: the command runs on the files.
  writeLock(p, "http://127.0.0.1:" + std::to_string(deadPort) + "/mcp", 0600);
  std::string o, e;
  int code = runMain(p, {"scene", "set", "scenes/main.vnscene", "Player", "SpriteRenderer.tint", "#ff0000ff"}, o, e);
  // The probe in EditorProxy already fails, so no endpoint is found and the command succeeds on
  // its own.
  EXPECT_EQ(code, 0) << e;
  EXPECT_NE(p.get("scenes/main.vnscene").find("#ff0000ff"), std::string::npos);
}

// The relay is given its address directly, with no lock file and no probe, so the fake editor's
// first connection is the request.
TEST(AgentProxy, RelayNamesTheClientAndAnswersForAGoneEditor) {
  Json reply{{"jsonrpc", "2.0"}, {"id", 7}, {"result", Json::object()}};
  fakeEditor ed("200 OK", reply.dump());
  std::istringstream in(
      "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"tools/call\",\"params\":{\"name\":\"scene_tree\"}}\n"
      "\n"
      "[1,2]\n");
  std::ostringstream out;
  auto ok = vorn::app::agent::mcp::Relay(in, out, ed.url(), "secret");
  ASSERT_TRUE(ok.has_value()) << ok.error().Text();
  // Three lines go in and one answer comes out: the blank line and the array add nothing to the
  // output.
  EXPECT_EQ(out.str(), reply.dump() + "\n");
  Json sent = Json::parse(ed.seen.substr(ed.seen.find("\r\n\r\n") + 4));
  // The request had no arguments and no line named a client; the relay adds the arguments object
  // and falls back to this name.
  EXPECT_EQ(sent["params"]["arguments"]["_via"], "via agent: agent");

  int deadPort = 0;
  {
    fakeEditor gone("200 OK", "{}");
    deadPort = gone.port;
  }
  // The id is above 2^53, so passing it through a double would change its last digit. The second
  // message is a notification and ends without a newline.
  std::istringstream in2(
      "{\"jsonrpc\":\"2.0\",\"id\":12345678901234567,\"method\":\"ping\"}\n{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}");
  std::ostringstream out2;
  auto ok2 = vorn::app::agent::mcp::Relay(in2, out2, "http://127.0.0.1:" + std::to_string(deadPort + 0) + "/none", "t");
  // An editor that is gone is not a failure of the relay; the client learns of it from a JSON-RPC
  // error.
  ASSERT_TRUE(ok2.has_value());
  // Parsing the whole output as one document also proves that the notification got no answer,
  // since a second one would make the parse fail.
  Json gone = Json::parse(out2.str());
  EXPECT_EQ(gone["id"].get<int64_t>(), 12345678901234567);
  EXPECT_EQ(gone["error"]["code"], -32000);
  EXPECT_TRUE(gone["error"]["message"].get<std::string>().starts_with("the editor closed; start the MCP server again: "));
}
