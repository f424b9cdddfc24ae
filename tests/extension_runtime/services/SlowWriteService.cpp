// Test services that are the extension's own NotificationService with its image write made slow:
// the atomic write goes 1 MiB at a time, with a log line and half a second's pause after each
// chunk, so that a test can end the process in the middle of it. SlowNamedWriteService writes on
// the named road of a filesystem without unnamed files; SlowWriteService on this machine's own.

#include <chrono>
#include <thread>

#include "NotificationService.h"
#include "foundation/NSDataTesting.h"
#include "foundation/NSLog.h"

namespace {

void makeAtomicWritesSlow(bool named) {
    NSDataSetAtomicWritesUseNamedTemporaryFile(named);
    NSDataSetAtomicWriteBetweenChunks(1024 * 1024, [](std::size_t written) {
        NSLog("%zu bytes written"_ns, written);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    });
}

}  // namespace

OBJC_CLASS_DECLARE(SlowWriteService);
OBJC_CLASS_DECLARE(SlowNamedWriteService);

class SlowWriteService : public NotificationService {
    OBJC_CLASS_INTERFACE(SlowWriteService);

public:
    void didReceiveNotificationRequest(
        const Ref<UNNotificationRequest>& request,
        const UNNotificationContentHandler& contentHandler) override {
        makeAtomicWritesSlow(writesNamedFile());
        NotificationService::didReceiveNotificationRequest(request, contentHandler);
    }

protected:
    virtual bool writesNamedFile() const { return false; }
};

class SlowNamedWriteService : public SlowWriteService {
    OBJC_CLASS_INTERFACE(SlowNamedWriteService);

protected:
    bool writesNamedFile() const override { return true; }
};

OBJC_REGISTERED_CLASS_IMPLEMENTATION(SlowWriteService, NotificationService, nullptr);
OBJC_REGISTERED_CLASS_IMPLEMENTATION(SlowNamedWriteService, SlowWriteService, nullptr);
