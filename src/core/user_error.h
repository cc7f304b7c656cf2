// A failure whose message the page shows to the user verbatim.
#pragma once

#include <stdexcept>
#include <string>

namespace quillmoor {

class UserError : public std::runtime_error {
 public:
  explicit UserError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace quillmoor
