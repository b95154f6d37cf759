// The relay: while an editor holds the project, `vorn mcp` passes each MCP message from
// standard input to the editor's agent endpoint and writes the editor's answers back.
#include <atomic>
#include <istream>
#include <mutex>
#include <thread>
#include <vector>
#include <ostream>

#include "vorn/app/agent/mcp/server.hpp"
#include "vorn/app/agent/proxy.hpp"

namespace vorn::app::agent::mcp {

namespace errs = vorn::core::errs;

errs::Status Relay(std::istream& in, std::ostream& out, const std::string& url, const std::string& token) {
  // Members written back in lexical order; integers and ids keep their exact value.
  using Plain = nlohmann::json;
  constexpr size_t kMaxLine = 8u << 20;
  std::string client = "agent";
  // The relay's own session with the endpoint: other agents number their requests from 1
  // too, and a cancellation must reach this agent's call, not theirs.
  const std::string session = NewToken();
  std::string line;
  std::mutex outMu;
  std::atomic<bool> failed{false};
  std::vector<std::thread> tasks;
  for (;;) {
    line.clear();
    int c;
    bool any = false;
    while ((c = in.get()) != EOF && c != '\n') {
      any = true;
      line += char(c);
      if (line.size() > kMaxLine) {
        for (auto& t : tasks) t.join();
        return std::unexpected(errs::Plain("token too long"));
      }
    }
    if (c == EOF && !any) break;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
      if (c == EOF) break;
      continue;
    }
    Plain msg = Plain::parse(line, nullptr, false);
    if (msg.is_discarded() || !msg.is_object()) continue;
    if (msg.value("method", "") == "initialize" && msg.contains("params") && msg["params"].is_object()) {
      const Plain& p = msg["params"];
      if (p.contains("clientInfo") && p["clientInfo"].is_object() && p["clientInfo"].contains("name") &&
          p["clientInfo"]["name"].is_string() && !p["clientInfo"]["name"].get<std::string>().empty())
        client = p["clientInfo"]["name"].get<std::string>();
    }
    if (msg.value("method", "") == "tools/call" && msg.contains("params") && msg["params"].is_object()) {
      Plain& p = msg["params"];
      if (!p.contains("arguments") || !p["arguments"].is_object()) p["arguments"] = Plain::object();
      p["arguments"]["_via"] = "via agent: " + client;
    }
    // A request may wait for the user in the editor: each goes on a task of its own, so
    // the client's later messages (a notifications/cancelled among them) still pass.
    auto forward = [&url, &token, &session, &out, &outMu, &failed](Plain m) {
      auto reply = ProxyPost(url, token, m.dump(), session);
      std::string answer;
      if (reply) {
        answer = *reply;
      } else if (m.contains("id")) {
        Plain e{{"jsonrpc", "2.0"},
                {"id", m["id"]},
                {"error",
                 {{"code", -32000}, {"message", "the editor closed; start the MCP server again: " + reply.error().Text()}}}};
        answer = e.dump();
      }
      if (answer.empty()) return;
      std::lock_guard lk(outMu);
      out << answer << '\n';
      out.flush();
      if (!out) failed = true;
    };
    if (msg.contains("id"))
      tasks.emplace_back(forward, std::move(msg));
    else
      forward(std::move(msg));
    if (failed) break;
    if (c == EOF) break;
  }
  for (auto& t : tasks) t.join();
  if (failed) return std::unexpected(errs::Plain("cannot write to the output"));
  return {};
}

}  // namespace vorn::app::agent::mcp
