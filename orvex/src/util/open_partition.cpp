/*
 * Runs the put-back steps in order through one cursor, shared by the normal path and the
 * internal-abort hook, so that a step is started at most once.
 */
#include "util/open_partition.h"

#include <utility>

#include "output.h"
#include "util/left_open.h"

OpenPartition* OpenPartition::open_ = nullptr;

OpenPartition::OpenPartition(std::vector<PutBackStep> steps) : steps_(std::move(steps)) {
  record_opening(true);
  open_ = this;
  run_before_internal_abort(put_back_before_abort);
}

OpenPartition::~OpenPartition() {
  if (open_ == this) open_ = nullptr;
  run_before_internal_abort(nullptr);
  record_opening(false);
}

bool OpenPartition::run_steps() {
  set_putting_back(true);
  defer_internal_aborts(true);
  bool all_back = true;
  while (next_ < steps_.size()) {
    // The cursor moves on before the call, so a step that fails or aborts is not run again.
    const PutBackStep& step = steps_[next_++];
    try {
      if (!step()) all_back = false;
    } catch (const DeferredAbort&) {
      aborted_ = true;
      all_back = false;
    }
  }
  defer_internal_aborts(false);
  set_putting_back(false);
  return all_back;
}

bool OpenPartition::put_back() {
  run_before_internal_abort(nullptr);
  const bool all_back = run_steps();
  if (aborted_) end_process(101);
  return all_back;
}

void OpenPartition::put_back_before_abort() {
  if (OpenPartition* open = open_) {
    // Cleared first, so that a second call of the hook finds no partition and does not enter the
    // steps again.
    open_ = nullptr;
    open->run_steps();
  }
}
