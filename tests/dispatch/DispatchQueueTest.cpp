/*
 * Drives dispatch queues from the host side: a thread hands itself to serve, which runs queued
 * blocks until stop is called. Blocks write to locals of the test, and the order they leave there
 * is checked once serve has returned. Every serve here needs a stop, queued as a block or called
 * beforehand, because an empty queue alone does not end it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "dispatch/DispatchQueueHost.h"

namespace {

// Counts when what a block captured goes.
struct Token {
    explicit Token(std::vector<std::string>* log, std::string name)
        : log(log), name(std::move(name)) {}
    ~Token() { log->push_back("destroyed " + name); }
    std::vector<std::string>* log;
    std::string name;
};

TEST(DispatchQueueTest, RunsBlocksInOrderOnTheServingThreadAndDestroysEachBeforeTheNext) {
    DispatchQueue queue;
    std::vector<std::string> log;
    std::thread::id servingThread;
    for (const char* name : {"a", "b"}) {
        // The loop's own reference goes at the end of each pass, which leaves the block's capture
        // as the last owner, so the "destroyed" entry marks the moment the queue lets go of the
        // block.
        auto token = std::make_shared<Token>(&log, name);
        queue.async([token, &log, &servingThread] {
            log.push_back("ran " + token->name);
            servingThread = std::this_thread::get_id();
        });
    }
    queue.async([&queue] { DispatchQueueHost::stop(queue); });
    DispatchQueueHost::serve(queue);
    EXPECT_EQ(log, (std::vector<std::string>{"ran a", "destroyed a", "ran b", "destroyed b"}));
    EXPECT_EQ(servingThread, std::this_thread::get_id());
}

TEST(DispatchQueueTest, TakesBlocksFromOtherThreadsWhileServing) {
    DispatchQueue queue;
    constexpr int kThreads = 4, kBlocks = 100;
    std::vector<int> ran;  // touched by the serving thread alone
    std::vector<std::thread> submitters;
    for (int t = 0; t < kThreads; ++t) {
        submitters.emplace_back([&queue, &ran, t] {
            // The value carries its submitter: thread 2's block 4 pushes 204, and 204 / 100 gives
            // 2 again below.
            for (int i = 0; i < kBlocks; ++i)
                queue.async([&ran, t, i] { ran.push_back(t * kBlocks + i); });
        });
    }
    // Joining before queueing the stop puts it behind all 400 blocks. This needs a thread of its
    // own, as the test's thread is busy in serve.
    std::thread stopper([&] {
        for (std::thread& submitter : submitters) submitter.join();
        queue.async([&queue] { DispatchQueueHost::stop(queue); });
    });
    DispatchQueueHost::serve(queue);
    stopper.join();
    ASSERT_EQ(ran.size(), static_cast<std::size_t>(kThreads * kBlocks));
    // Each submitter's blocks keep their order.
    for (int t = 0; t < kThreads; ++t) {
        int last = -1;
        for (int value : ran) {
            if (value / kBlocks != t) continue;
            EXPECT_GT(value, last);
            last = value;
        }
    }
}

TEST(DispatchQueueTest, StopBeforeServeReturnsAtOnceAndLeavesQueuedBlocksForTheNextServe) {
    DispatchQueue queue;
    int runs = 0;
    queue.async([&] { ++runs; });
    // The stop is remembered until a serve uses it up, so the second serve below runs normally.
    DispatchQueueHost::stop(queue);
    DispatchQueueHost::serve(queue);  // returns at once
    EXPECT_EQ(runs, 0);
    queue.async([&] { DispatchQueueHost::stop(queue); });
    DispatchQueueHost::serve(queue);
    EXPECT_EQ(runs, 1);
}

TEST(DispatchQueueTest, BlocksQueuedByABlockRunAfterIt) {
    DispatchQueue queue;
    std::vector<int> order;
    queue.async([&] {
        queue.async([&] {
            order.push_back(2);
            DispatchQueueHost::stop(queue);
        });
        order.push_back(1);
    });
    DispatchQueueHost::serve(queue);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(DispatchQueueTest, DiscardPendingDestroysBlocksWithoutRunningThem) {
    DispatchQueue queue;
    std::vector<std::string> log;
    auto token = std::make_shared<Token>(&log, "kept");
    queue.async([token, &log] { log.push_back("ran"); });
    // The queued block now holds the only reference, so discarding it must log the destruction.
    token = nullptr;
    EXPECT_TRUE(log.empty());
    DispatchQueueHost::discardPending(queue);
    EXPECT_EQ(log, std::vector<std::string>{"destroyed kept"});
}

TEST(DispatchQueueTest, TheMainQueueIsOneQueueAndNoQueueOrBlockIsDropped) {
    EXPECT_EQ(dispatch_get_main_queue(), dispatch_get_main_queue());
    dispatch_async(nullptr, [] { FAIL(); });
    // An empty block must not be called: serving it would throw std::bad_function_call if it were
    // a plain std::function.
    dispatch_async(dispatch_get_main_queue(), dispatch_block_t());
    bool ran = false;
    dispatch_async(dispatch_get_main_queue(), [&] {
        ran = true;
        DispatchQueueHost::stop(*dispatch_get_main_queue());
    });
    DispatchQueueHost::serve(*dispatch_get_main_queue());
    EXPECT_TRUE(ran);
}

}  // namespace
