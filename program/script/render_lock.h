// RenderLock of the active render object, held or left for a scope. The game
// thread holds it for its whole task pass and the work-thread interpreter for
// each instruction it runs; a command that waits or loads for long leaves it
// meanwhile, so the other thread's frame or instruction can go on.
#pragma once

#include "TEV.h"

namespace adv {

// Enters RenderLock (when take is true) and leaves it at the end of the
// scope; a failed enter (no active render object) leaves nothing.
class RenderLockGuard {
 public:
  explicit RenderLockGuard(bool take = true) : held_(take && TevRenderLockEnter() != 0) {}
  ~RenderLockGuard() {
    if (held_) TevRenderLockLeave();
  }
  RenderLockGuard(const RenderLockGuard&) = delete;
  RenderLockGuard& operator=(const RenderLockGuard&) = delete;

 private:
  bool held_;
};

// Leaves RenderLock (when leave is true and the calling thread holds it) for
// the scope and enters it again at the end.
class RenderLockOutside {
 public:
  explicit RenderLockOutside(bool leave = true) : left_(leave && TevRenderLockLeave() != 0) {}
  ~RenderLockOutside() {
    if (left_) TevRenderLockEnter();
  }
  RenderLockOutside(const RenderLockOutside&) = delete;
  RenderLockOutside& operator=(const RenderLockOutside&) = delete;

 private:
  bool left_;
};

}  // namespace adv
