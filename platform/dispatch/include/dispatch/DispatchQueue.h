#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

// A unit of work for a queue: run once, then destroyed before the queue takes the next one.
using dispatch_block_t = std::function<void()>;

// A serial queue: blocks run one at a time, in the order they were submitted, on the thread that
// serves the queue. The only queue of this layer is the process's main queue.
class DispatchQueue {
public:
    DispatchQueue() = default;
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    // Queues the block and returns at once; from any thread. An empty block is dropped.
    void async(dispatch_block_t block);

private:
    // The platform side, which serves the queue, is the process entry's alone: DispatchQueueHost,
    // in dispatch's internal headers.
    friend class DispatchQueueHost;
    void serve();
    void stop();
    void discardPending();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<dispatch_block_t> blocks_;
    bool stopRequested_ = false;
};

using dispatch_queue_t = DispatchQueue*;

// The process's main queue, served by the main thread.
dispatch_queue_t dispatch_get_main_queue();

// Submits the block to the queue and returns without waiting for it; no queue drops it.
void dispatch_async(dispatch_queue_t queue, dispatch_block_t block);
