#include "dispatch/DispatchQueue.h"

#include <utility>

#include "runtime/AutoreleasePool.h"

void DispatchQueue::async(dispatch_block_t block) {
    if (!block) return;
    {
        std::lock_guard lock(mutex_);
        blocks_.push_back(std::move(block));
    }
    wake_.notify_one();
}

void DispatchQueue::serve() {
    for (;;) {
        dispatch_block_t block;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopRequested_ || !blocks_.empty(); });
            if (stopRequested_) {
                stopRequested_ = false;
                return;
            }
            block = std::move(blocks_.front());
            blocks_.pop_front();
        }
        void* pool = objc_autoreleasePoolPush();
        block();
        // What the block holds goes now, before the next block starts.
        block = nullptr;
        objc_autoreleasePoolPop(pool);
    }
}

void DispatchQueue::stop() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    wake_.notify_all();
}

void DispatchQueue::discardPending() {
    std::deque<dispatch_block_t> discarded;
    {
        std::lock_guard lock(mutex_);
        discarded.swap(blocks_);
    }
    // Destroyed outside the lock: a block's captures may submit or look at the queue as they go.
}

dispatch_queue_t dispatch_get_main_queue() {
    static DispatchQueue mainQueue;
    return &mainQueue;
}

void dispatch_async(dispatch_queue_t queue, dispatch_block_t block) {
    if (queue) queue->async(std::move(block));
}
