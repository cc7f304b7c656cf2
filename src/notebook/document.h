// The notebook document (notes.json): its defaults and its whole normalisation.
// The document is open: its own fields come first in fixed order, then every other
// stored key in stored order.
#pragma once

#include "core/json.h"

namespace quillmoor::notebook {

// A new document with every default, a new profile and the default assistant records.
json::object default_data();

// Any value to a valid document; never refuses well-formed JSON and leaves its
// argument unchanged. A value that is not an object reads as an empty one.
json::object normalize_document(const json::object& in);
json::object normalize_document(const json::value& value);
// normalize_document for a document read from a file, which it takes apart record by
// record as the normalised one grows, so the two never both stand whole in memory.
// `changed` tells whether the result differs from what was read.
json::object normalize_read_document(json::object in, bool& changed);

}  // namespace quillmoor::notebook
