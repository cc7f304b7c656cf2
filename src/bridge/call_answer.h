// What a bridge call answers: a JSON value, or a value already written in compact
// form (the public state, written straight from the document), which hosts send
// as it is.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core/json.h"

namespace quillmoor::bridge {

class CallAnswer {
 public:
  CallAnswer(json::value value) : value_(std::move(value)) {}
  CallAnswer(core::JsonText text) : text_(std::move(text)) {}

  // The answer as compact JSON text.
  std::string compact() && {
    return text_ ? std::move(text_->compact) : core::to_json_compact(value_);
  }
  // The answer as a value.
  json::value value() && { return text_ ? text_->read() : std::move(value_); }

 private:
  json::value value_;
  std::optional<core::JsonText> text_;
};

}  // namespace quillmoor::bridge
