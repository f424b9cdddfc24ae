// A test service that never completes a request; it logs when the platform calls it.

#include "foundation/NSLog.h"
#include "user_notifications/UNNotificationServiceExtension.h"

OBJC_CLASS_DECLARE(SilentService);

class SilentService : public UNNotificationServiceExtension {
    OBJC_CLASS_INTERFACE(SilentService);

public:
    void didReceiveNotificationRequest(const Ref<UNNotificationRequest>& request,
                                       const UNNotificationContentHandler&) override {
        NSLog("SilentService: received %@"_ns, request->identifier());
    }
    void serviceExtensionTimeWillExpire() override {
        NSLog("SilentService: serviceExtensionTimeWillExpire"_ns);
    }
};

OBJC_REGISTERED_CLASS_IMPLEMENTATION(SilentService, UNNotificationServiceExtension, nullptr);
