#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "OneShotEvent.h"

// A platform thread that runs one call into a service's code, inside an autorelease pool. The
// owner can wait for it with a deadline, since service code may never return.
class ServiceThread {
public:
    explicit ServiceThread(std::function<void()> work);
    // Joins a thread that has finished; one that is still running is left to run on its own.
    ~ServiceThread();
    ServiceThread(const ServiceThread&) = delete;
    ServiceThread& operator=(const ServiceThread&) = delete;

    // True when the work has returned (and everything it held is gone) by the deadline.
    bool waitUntilFinished(std::chrono::steady_clock::time_point deadline) const {
        return finished_->waitUntil(deadline);
    }
    bool isFinished() const { return finished_->isRaised(); }

private:
    // Shared with the thread, which may outlive this object.
    std::shared_ptr<OneShotEvent> finished_;
    std::thread thread_;
};
