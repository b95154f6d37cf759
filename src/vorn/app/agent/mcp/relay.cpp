// The relay: while an editor holds the project, `vorn mcp` passes each MCP message from
// standard input to the editor's agent endpoint and writes the editor's answers back.
#include <istream>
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
  std::string line;
  for (;;) {
    line.clear();
    int c;
    bool any = false;
    while ((c = in.get()) != EOF && c != '\n') {
      any = true;
      line += char(c);
      if (line.size() > kMaxLine) return std::unexpected(errs::Plain("token too long"));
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
    auto reply = ProxyPost(url, token, msg.dump());
    std::string answer;
    if (reply) {
      answer = *reply;
    } else if (msg.contains("id")) {
      Plain e{{"jsonrpc", "2.0"},
              {"id", msg["id"]},
              {"error", {{"code", -32000}, {"message", "the editor closed; start the MCP server again: " + reply.error().Text()}}}};
      answer = e.dump();
    }
    if (!answer.empty()) {
      out << answer << '\n';
      out.flush();
      if (!out) return std::unexpected(errs::Plain("cannot write to the output"));
    }
    if (c == EOF) break;
  }
  return {};
}

}  // namespace vorn::app::agent::mcp
