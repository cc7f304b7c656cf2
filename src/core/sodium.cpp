#include "core/sodium.h"

#include <sodium.h>

#include <stdexcept>

namespace quillmoor::core {

void ensure_sodium() {
  // A function-local static is initialised once even when threads race here.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium could not be initialised");
}

}  // namespace quillmoor::core
