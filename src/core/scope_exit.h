// Clean-up that runs when a scope is left: always (ScopeExit), or only when it is
// left by a failure (OnFailure), in place of catch-everything blocks that clean up
// and throw again.
#pragma once

#include <exception>
#include <utility>

namespace quillmoor::core {

template <class Cleanup>
class ScopeExit {
 public:
  explicit ScopeExit(Cleanup cleanup) : cleanup_(std::move(cleanup)) {}
  ~ScopeExit() {
    if (armed_) cleanup_();
  }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  // The work succeeded in a way that needs no clean-up after all.
  void dismiss() { armed_ = false; }

 private:
  Cleanup cleanup_;
  bool armed_ = true;
};

template <class Cleanup>
class OnFailure {
 public:
  explicit OnFailure(Cleanup cleanup)
      : cleanup_(std::move(cleanup)), failures_(std::uncaught_exceptions()) {}
  // Runs only while a failure thrown inside the scope unwinds it.
  ~OnFailure() {
    if (std::uncaught_exceptions() > failures_) cleanup_();
  }
  OnFailure(const OnFailure&) = delete;
  OnFailure& operator=(const OnFailure&) = delete;

 private:
  Cleanup cleanup_;
  int failures_;
};

}  // namespace quillmoor::core
