// A generated notebook of realistic shape for benchmarks: Chinese texts, tags,
// projects with sub-tasks, a long assistant history.
#pragma once

#include <cstddef>

#include "core/json.h"

namespace quillmoor::bench {

// About 1 KB of stored JSON per unit of `scale` (scale 18000 ≈ 18 MB).
json::object synthetic_notebook(std::size_t scale);

}  // namespace quillmoor::bench
