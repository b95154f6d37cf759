#include "vorn/engine/settings/settingsui/settingsui.hpp"
