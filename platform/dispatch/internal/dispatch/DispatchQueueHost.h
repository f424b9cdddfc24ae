#pragma once

#include "dispatch/DispatchQueue.h"

// The platform side of a queue, for the process entry that owns the main thread (and for tests):
// what serves the queue, which the code that submits blocks never calls.
class DispatchQueueHost {
public:
    // Runs the queue's blocks on the calling thread, each inside an autorelease pool, until
    // stop(); returns after the block that is running then. A stop() that comes before serve()
    // makes it return at once.
    static void serve(DispatchQueue& queue) { queue.serve(); }
    // Makes serve() return after its current block; blocks still queued stay queued.
    static void stop(DispatchQueue& queue) { queue.stop(); }
    // Destroys the blocks that are still queued, without running them.
    static void discardPending(DispatchQueue& queue) { queue.discardPending(); }
};
