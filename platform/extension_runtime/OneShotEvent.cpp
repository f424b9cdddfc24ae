#include "extension_runtime/OneShotEvent.h"

void OneShotEvent::raise() {
    std::lock_guard lock(mutex_);
    isRaised_ = true;
    raised_.notify_all();
}

bool OneShotEvent::waitUntil(std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock lock(mutex_);
    return raised_.wait_until(lock, deadline, [&] { return isRaised_; });
}

bool OneShotEvent::isRaised() const {
    std::lock_guard lock(mutex_);
    return isRaised_;
}
