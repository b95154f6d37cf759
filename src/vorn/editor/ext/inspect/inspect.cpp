#include "vorn/editor/ext/inspect/inspect.hpp"
