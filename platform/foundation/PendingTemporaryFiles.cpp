#include "foundation/PendingTemporaryFiles.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

namespace {

enum State : int { kFree, kBeingMade, kPublished };

// A few places are plenty: the writes that hold one at a time are those in progress at once.
constexpr std::size_t kPlaces = 16;

}  // namespace

struct PendingTemporaryFile::Place {
    std::atomic<int> state{kFree};
    char name[kNameCapacity] = {};
};

namespace {

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the removal must not take a lock");

// The registry: static storage, so that nothing is made or freed when a process ends. Every access
// is sequentially consistent: a place taken before `ending` is set is seen by the removal, and a
// place taken after it sees `ending` (and is given back unused).
struct Registry {
    PendingTemporaryFile::Place places[kPlaces];
    std::atomic<bool> ending{false};
};
constinit Registry registry;

}  // namespace

PendingTemporaryFile::PendingTemporaryFile() {
    for (Place& place : registry.places) {
        int expected = kFree;
        if (!place.state.compare_exchange_strong(expected, kBeingMade)) continue;
        if (registry.ending.load()) {
            place.state.store(kFree);
            errno = ECANCELED;
            return;
        }
        place.name[0] = '\0';
        place_ = &place;
        return;
    }
    errno = EMFILE;
}

PendingTemporaryFile::~PendingTemporaryFile() {
    if (place_) place_->state.store(kFree);
}

char* PendingTemporaryFile::name() {
    return place_->name;
}

void PendingTemporaryFile::publish() {
    place_->state.store(kPublished);
}

void removePendingTemporaryFiles() {
    registry.ending.store(true);
    // A file being made gets its name within a system call or two; a thread stuck in one does not
    // hold the process's end for long.
    constexpr int kLongestWaitMilliseconds = 1000;
    int waited = 0;
    for (PendingTemporaryFile::Place& place : registry.places) {
        while (place.state.load() == kBeingMade && waited < kLongestWaitMilliseconds) {
            timespec millisecond{0, 1000000};
            ::nanosleep(&millisecond, nullptr);
            ++waited;
        }
        // The holder may rename or remove the file meanwhile; then this finds no file.
        if (place.state.load() == kPublished) ::unlink(place.name);
    }
}
