/*
 * Checks a parsed request object and turns it into a CallRequest, refusing a call name that is not
 * a string or args that are not an array.
 */
#include "shell/call_request.h"

#include "core/json_rules.h"
#include "core/user_error.h"

namespace quillmoor::shell {

CallRequest read_call_request(const json::object& request) {
  const json::value* call = core::member(request, "call");
  if (call == nullptr || !call->is_string()) throw UserError("请求缺少调用名称");
  CallRequest read{std::string(call->get_string()), {}};
  const json::value* args = core::member(request, "args");
  // A missing or null args leaves args empty, so {"call": "x", "args": null} reads as a call with
  // no arguments.
  if (args != nullptr && args->is_array()) {
    read.args = args->get_array();
  } else if (args != nullptr && !args->is_null()) {
    throw UserError("调用参数必须是数组");
  }
  return read;
}

}  // namespace quillmoor::shell
