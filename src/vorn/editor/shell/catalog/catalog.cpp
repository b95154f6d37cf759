#include "vorn/editor/shell/catalog/catalog.hpp"
