/*
 * Runs one piece of work on a thread that raises a shared event last, so the destructor can choose
 * between joining and detaching.
 */
#include "extension_runtime/ServiceThread.h"

#include "runtime/AutoreleasePool.h"

ServiceThread::ServiceThread(std::function<void()> work)
    : finished_(std::make_shared<OneShotEvent>()) {
    thread_ = std::thread([finished = finished_, work = std::move(work)]() mutable {
        void* pool = objc_autoreleasePoolPush();
        work();
        // Releases the captures inside the pool, so that whatever this autoreleases is drained
        // before the event is raised.
        work = nullptr;
        objc_autoreleasePoolPop(pool);
        finished->raise();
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
