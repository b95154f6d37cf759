// The editor host's adapter between the remote example store and the launcher: where the
// store lives, which client is used, the origin confirmation before a copy is made, reused
// or checked, the launcher's copy records, and whether a project folder is a store copy.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <tuple>

#include "vorn/editor/shell/launcher/launcher.hpp"
#include "vorn/project/remoteexample/remoteexample.hpp"

namespace vorn::app::edit {

namespace remote = vorn::project::remoteexample;
namespace lch = vorn::editor::shell::launcher;

class launcherRemote final : public lch::RemoteExamples {
 public:
  std::string root;  // empty: "vorn/remote-examples" in the user configuration folder
  // Makes the client of an operation; empty: no trusted origins, this build's version and
  // the default catalogue's modules.
  std::function<errs::Result<std::shared_ptr<remote::Client>>()> clientFactory;

  errs::Result<std::vector<lch::RemoteCopy>> List(std::stop_token stop) override;
  errs::Result<lch::RemoteCopy> Open(std::stop_token stop, const std::string& source, const std::string& origin,
                                     bool fresh) override;
  errs::Result<lch::RemoteCopy> Reopen(std::stop_token stop, const std::string& id) override;
  errs::Result<lch::RemoteUpdate> Check(std::stop_token stop, const std::string& id, const std::string& origin) override;

  // Whether the folder lies in the store's "projects" (links resolved); a copy there that
  // does not verify comes back with its error.
  std::tuple<bool, errs::Error, lch::RemoteCopy> existingProject(const std::string& folder) const;

  errs::Result<std::string> storeRoot() const;
  errs::Result<remote::Store> store() const;
  errs::Result<std::shared_ptr<remote::Client>> client() const;
};

lch::RemoteCopy launcherCopy(const remote::Copy& c);

}  // namespace vorn::app::edit
