// Clean-up that runs when a scope is left: always, or only on a failure.
#include "core/scope_exit.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quillmoor::core {
namespace {

TEST(ScopeExit, RunsOnEveryWayOutUnlessDismissed) {
  int runs = 0;
  {
    ScopeExit count([&] { ++runs; });
  }
  EXPECT_EQ(runs, 1);
  try {
    ScopeExit count([&] { ++runs; });
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(runs, 2);
  {
    ScopeExit count([&] { ++runs; });
    count.dismiss();
  }
  EXPECT_EQ(runs, 2);
}

TEST(OnFailure, RunsOnlyWhileAFailureThrownInsideUnwinds) {
  int runs = 0;
  {
    OnFailure count([&] { ++runs; });
  }
  EXPECT_EQ(runs, 0);
  try {
    OnFailure count([&] { ++runs; });
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(runs, 1);
  // A scope that begins and ends cleanly while an older failure unwinds is no failure.
  struct Inner {
    int& runs;
    ~Inner() {
      OnFailure count([&] { ++runs; });
    }
  };
  try {
    Inner inner{runs};
    throw std::runtime_error("y");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace quillmoor::core
