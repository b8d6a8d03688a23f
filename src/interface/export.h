// Marks a definition as one of the library's exports. The declarations in
// vesk.h carry the visibility; this keeps the definitions C-linked.
#pragma once

#include "vesk.h"

#define VESK_EXPORT extern "C" VESK_API
