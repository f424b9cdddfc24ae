#include "AdQualityService.h"

#include <atomic>

namespace {

// Set by the start-up code; the framework's one piece of state, for the life of the process.
std::atomic<bool> started{false};

// Runs when the loader loads the framework: the framework starts without the host calling it.
[[gnu::constructor]] void startAdQualityService() {
    started.store(true);
}

}  // namespace

bool AdQualityServiceStarted() {
    return started.load();
}
