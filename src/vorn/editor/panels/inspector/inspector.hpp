// The inspector panel: shows and edits the nodes selected in the active scene document
// (or the data asset under inspection) card by card. See context.hpp for the record.
#pragma once

#include "vorn/editor/panels/inspector/context.hpp"
