// Forwarding a command to the editor that holds the project: the editor's lock file
// names its loopback agent endpoint and a token; the command travels as an MCP
// "tools/call" and the reply becomes the command's Output.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "vorn/app/agent/command.hpp"
#include "vorn/core/errs/errs.hpp"

namespace vorn::app::agent {

struct Endpoint {
  std::string Address, Token;
  bool Found = false;
};

// The editor endpoint of the project's lock file, when the file is the user's own (mode
// 0600), its editor process is alive on this host, the address is loopback HTTP and it
// accepts a connection within 300 ms.
Endpoint EditorProxy(const std::string& root);

// The failure of an exchange that never reached the editor (no connection): the caller
// runs the command itself. Any failure after the request was sent is an ordinary error.
class ProxyDown final : public core::errs::Node {
 public:
  explicit ProxyDown(core::errs::Error cause) : Cause(std::move(cause)) {}
  std::string Text() const override { return "the editor did not answer: " + Cause.Text(); }
  core::errs::Error Unwrap() const override { return Cause; }
  core::errs::Error Cause;
};
bool IsProxyDown(const core::errs::Error& e);

// Posts a JSON body with the bearer token (and the client's MCP session when one is
// given); the trimmed body of a 200, nothing for 202.
core::errs::Result<std::string> ProxyPost(const std::string& address, const std::string& token, std::string_view body,
                                          std::string_view session = {});
core::errs::Result<std::shared_ptr<Output>> ProxyRun(const std::string& address, const std::string& token,
                                                     const Command& c, const Args& a);

}  // namespace vorn::app::agent
