// One bridge call as a host receives it: {"call": name, "args": [...]}.
#pragma once

#include <string>

#include "core/json.h"

namespace quillmoor::shell {

struct CallRequest {
  std::string name;
  json::array args;  // positional; empty when the page sent none
};

// Reads a call from a request object. Raises UserError when the name is missing
// or the arguments are not an array.
CallRequest read_call_request(const json::object& request);

}  // namespace quillmoor::shell
