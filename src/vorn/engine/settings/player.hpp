// The player's settings profile of a project: where it lives, reading it into a store
// (keeping a damaged file's bytes aside), and writing the store back to it.
#pragma once

#include <string>
#include <string_view>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/log/log.hpp"

namespace vorn::engine::settings {

class Store;

// Reads the profile of a project's module (profile "default" when empty) into the store
// and makes the store save to it. A missing file is an empty profile. A damaged one keeps
// its bytes as "settings.vntext.bad" beside it; when even that cannot be written, the
// store turns read-only so the player's file is never replaced. The module and profile
// names each become one folder name; anything else is refused. Returns the path.
core::errs::Result<std::string> OpenProfile(Store& s, std::string_view module, std::string_view profile,
                                            core::log::ChannelLogger log);

}  // namespace vorn::engine::settings
