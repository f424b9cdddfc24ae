#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// Something that happens once, told from one thread to the others: raised once (a later raise
// changes nothing), waited for with a deadline, since what raises it may never get there.
class OneShotEvent {
public:
    void raise();
    // Waits until the event is raised or the deadline passes; true when it is raised.
    bool waitUntil(std::chrono::steady_clock::time_point deadline) const;
    bool isRaised() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable raised_;
    bool isRaised_ = false;
};
