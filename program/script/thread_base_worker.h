// ThreadBaseWorker: the base of jobs that run on the engine work thread while
// the game thread polls them (the voice loader derives from it). A derived
// class does the work in Run; the job is posted with TevAttachWorkProcess and
// the game thread asks IsDone each frame.
//
// Threads: Run, SetResult and SetDone on the work thread; IsDone and
// GetResult on the game thread. The done flag is released after the result
// is stored, so a reader that sees done also sees the result. Reset and
// SetJob belong to the game thread while no job runs.
#pragma once

#include <atomic>
#include <cstdint>

namespace adv {

class ThreadBaseWorker {
 public:
  ThreadBaseWorker() = default;
  ThreadBaseWorker(const ThreadBaseWorker&) = delete;
  ThreadBaseWorker& operator=(const ThreadBaseWorker&) = delete;
  virtual ~ThreadBaseWorker() = default;

  virtual bool IsDone() const { return done_.load(std::memory_order_acquire); }
  virtual void SetDone(bool value) { done_.store(value, std::memory_order_release); }
  virtual int32_t GetResult() const { return result_.load(std::memory_order_relaxed); }
  virtual void SetResult(int32_t value) { result_.store(value, std::memory_order_relaxed); }
  // done = 0, result = 0.
  virtual void Reset() {
    SetDone(false);
    SetResult(0);
  }
  virtual void SetJob(void* job) { job_ = job; }
  virtual void* GetJob() const { return job_; }
  // The work; the derived class stores its result and then sets done.
  virtual void Run() = 0;

 private:
  std::atomic<bool> done_{false};
  std::atomic<int32_t> result_{0};
  void* job_ = nullptr;
};

}  // namespace adv
