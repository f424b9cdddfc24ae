// A test service whose main-queue block never returns, as a download that hangs would: the main
// queue stays blocked and no request is completed by the service.

#include <chrono>
#include <thread>

#include "dispatch/DispatchQueue.h"
#include "user_notifications/UNNotificationServiceExtension.h"

OBJC_CLASS_DECLARE(StuckService);

class StuckService : public UNNotificationServiceExtension {
    OBJC_CLASS_INTERFACE(StuckService);

public:
    void didReceiveNotificationRequest(const Ref<UNNotificationRequest>&,
                                       const UNNotificationContentHandler&) override {
        dispatch_async(dispatch_get_main_queue(), [] {
            for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
        });
    }
};

OBJC_REGISTERED_CLASS_IMPLEMENTATION(StuckService, UNNotificationServiceExtension, nullptr);
