// A release of a desktop export, as the command line and the Export panel make it: the
// export folder packed into one archive beside it (a gzip TAR, a ZIP for Windows) and the
// release document its installed copies update from, signed with the release key.
#pragma once

#include <string>
#include <string_view>

#include "vorn/core/errs/errs.hpp"

namespace vorn::project {
struct Project;
}

namespace vorn::app::exporter::release {

struct Options {
  std::string Channel;  // "nightly", else the release is "stable"
  // Where the archive is downloaded from; empty: the project's update { url } and the
  // channel.
  std::string BaseURL;
  // The private key that signs release.json (from vorn release keygen); the environment's
  // VORN_RELEASE_KEY wins over it.
  std::string KeyFile;
};

// What Make wrote, beside the export folder.
struct Made {
  std::string Archive;  // the archive's file name
  std::string Folder;   // where the archive, release.json and release.json.sig are
  std::string Base;     // the address they are to be uploaded to
};

// Packs the export of target ("<os>/<arch>") in folder out and writes release.json and
// release.json.sig; a web target is refused (a web export updates by itself).
core::errs::Result<Made> Make(const project::Project& p, std::string_view target, const std::string& out,
                              const Options& o);

// The folder and everything below it as a gzip TAR under prefix: a link is stored as a
// link, never followed, so nothing outside the folder is packed.
core::errs::Status PackTar(const std::string& dir, const std::string& prefix, const std::string& archive);
// The same as a ZIP, which holds plain files only: a link or any other kind is refused.
core::errs::Status PackZip(const std::string& dir, const std::string& prefix, const std::string& archive);

}  // namespace vorn::app::exporter::release
