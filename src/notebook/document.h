// The notebook document (notes.json): its defaults and its whole normalisation.
// The document is open: its own fields come first in fixed order, then every other
// stored key in stored order.
#pragma once

#include "core/json.h"

namespace quillmoor::notebook {

// A new document with every default, a new profile and the default assistant records.
json::object default_data();

// Any value to a valid document; never refuses well-formed JSON and leaves its
// argument unchanged.
json::object normalize_document(const json::value& value);

}  // namespace quillmoor::notebook
