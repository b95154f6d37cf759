#include "vorn/editor/ext/ext.hpp"
