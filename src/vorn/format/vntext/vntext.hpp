// vntext, the text format of every authoring file: the document model, the reader and
// the writer.
#pragma once

#include "vorn/format/vntext/diag.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"
