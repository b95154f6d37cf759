// Setting readers and the failure shape shared by the plain import and the guarded
// preview.
#pragma once

#include <string>

#include "vorn/asset/meta.hpp"
#include "vorn/core/errs/errs.hpp"

namespace vorn::asset::importers::audio::audioimp_detail {

// An "asset.import_failed" error "AUD001: text" with the field "path".
core::errs::Error failed(const std::string& path, std::string text, core::errs::Error cause = {});
int64_t loopSetting(const ImportSettings& s, std::string_view key);
float gainSetting(const ImportSettings& s);
std::string busSetting(const ImportSettings& s);

}  // namespace vorn::asset::importers::audio::audioimp_detail
