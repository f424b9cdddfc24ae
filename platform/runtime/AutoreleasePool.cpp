#include "runtime/AutoreleasePool.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "runtime/NSObject.h"

namespace {

// One stack per thread: pool boundaries and the objects handed to the pools, in order.
struct PoolStack {
    std::vector<const NSObject*> objects;
    std::vector<std::size_t> boundaries;

    ~PoolStack() { drainTo(0); }

    void drainTo(std::size_t depth) {
        while (boundaries.size() > depth) {
            std::size_t start = boundaries.back();
            while (objects.size() > start) {
                const NSObject* object = objects.back();
                objects.pop_back();
                object->release();  // may autorelease more; those land above `start` and drain too
            }
            boundaries.pop_back();
        }
    }
};

PoolStack& poolStack() {
    thread_local PoolStack stack;
    return stack;
}

}  // namespace

void* objc_autoreleasePoolPush() {
    PoolStack& stack = poolStack();
    stack.boundaries.push_back(stack.objects.size());
    // Tokens count from 1 so that no token is a null pointer.
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(stack.boundaries.size()));
}

void objc_autoreleasePoolPop(void* token) {
    auto depth = reinterpret_cast<std::uintptr_t>(token);
    PoolStack& stack = poolStack();
    if (depth == 0 || depth > stack.boundaries.size()) {
        std::fprintf(stderr, "objc: autorelease pool pop of an unknown token %p\n", token);
        return;
    }
    stack.drainTo(depth - 1);
}

void objc_autoreleasePoolAdd(const NSObject* object) {
    PoolStack& stack = poolStack();
    if (stack.boundaries.empty()) {
        std::fprintf(stderr, "objc: %s %p autoreleased with no pool in place - just leaking\n",
                     object->objcClass()->name, static_cast<const void*>(object));
        return;
    }
    stack.objects.push_back(object);
}
