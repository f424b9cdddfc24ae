#include "extension_runtime/ServiceThread.h"

#include "runtime/AutoreleasePool.h"

ServiceThread::ServiceThread(std::function<void()> work) : state_(std::make_shared<State>()) {
    thread_ = std::thread([state = state_, work = std::move(work)]() mutable {
        void* pool = objc_autoreleasePoolPush();
        work();
        work = nullptr;
        objc_autoreleasePoolPop(pool);
        std::lock_guard lock(state->mutex);
        state->isFinished = true;
        state->finished.notify_all();
    });
}

ServiceThread::~ServiceThread() {
    if (!thread_.joinable()) return;
    if (isFinished()) {
        thread_.join();
    } else {
        thread_.detach();
    }
}

bool ServiceThread::waitUntilFinished(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(state_->mutex);
    return state_->finished.wait_until(lock, deadline, [&] { return state_->isFinished; });
}
