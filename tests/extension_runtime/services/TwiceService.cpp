// A test service that completes each request twice: with the title "first", then "second".

#include "user_notifications/UNNotificationServiceExtension.h"

// Both completions happen synchronously inside didReceiveNotificationRequest, and nothing is kept
// between requests.
OBJC_CLASS_DECLARE(TwiceService);

class TwiceService : public UNNotificationServiceExtension {
    OBJC_CLASS_INTERFACE(TwiceService);

public:
    void didReceiveNotificationRequest(
        const Ref<UNNotificationRequest>& request,
        const UNNotificationContentHandler& contentHandler) override {
        Ref<UNMutableNotificationContent> content = request->content()->mutableCopy();
        content->setTitle("first"_ns);
        contentHandler(content);
        // This retitles the very object the first call handed over, so a receiver that kept that
        // reference, not a copy, would see "second" there too.
        content->setTitle("second"_ns);
        contentHandler(content);
    }
};

OBJC_REGISTERED_CLASS_IMPLEMENTATION(TwiceService, UNNotificationServiceExtension, nullptr);
