// Helpers of the agent end-to-end tests that speak to an editor's endpoint as an outside
// agent does.
#pragma once

#include <chrono>
#include <future>
#include <string>

#include <nlohmann/json.hpp>

#include "vorn/core/http/http.hpp"

namespace vorn::cmd::clitest {

// Asks the endpoint at `to` to export the game for `target`, on a thread of its own so the
// test can step the editor while the request waits; the answer comes within a minute.
inline std::future<std::expected<core::http::Answer, core::http::PostFailure>> PostExport(
    const core::http::Loopback& to, const std::string& token, const std::string& target) {
  return std::async(std::launch::async, [=] {
    core::http::PostOptions o;
    o.Headers = {{"Authorization", "Bearer " + token}};
    o.Until = core::http::Clock::now() + std::chrono::seconds(60);
    const nlohmann::json call = {{"jsonrpc", "2.0"},
                                 {"id", 1},
                                 {"method", "tools/call"},
                                 {"params", {{"name", "project_export_game"}, {"arguments", {{"target", target}}}}}};
    return core::http::Post(to, call.dump(), o);
  });
}

}  // namespace vorn::cmd::clitest
