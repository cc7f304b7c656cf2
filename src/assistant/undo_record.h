// What undoes one of the assistant's actions: for each array the action changed,
// the records as they were before it, by id, and their order. Small beside the
// notebook, so the last ones can be kept on disk; undoing puts those records back
// and takes out the ones the action added, keeping what was changed since in
// other records.
#pragma once

#include "core/json.h"

namespace quillmoor::assistant {

// The record that takes `after` back to `before` (both hold the action arrays;
// `before` is an undo_snapshot). An array whose records are not all told apart
// by an id is kept whole.
json::object undo_record(const json::object& before, const json::object& after);
// Applies an undo record to the document.
void apply_undo_record(json::object& document, const json::object& record);

}  // namespace quillmoor::assistant
