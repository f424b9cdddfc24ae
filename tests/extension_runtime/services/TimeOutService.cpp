// A test service that completes a request only in its time-out entry, with the title
// "from the time-out" and the time-out's thread in the subtitle.

#include <unistd.h>

#include "user_notifications/UNNotificationServiceExtension.h"

OBJC_CLASS_DECLARE(TimeOutService);

class TimeOutService : public UNNotificationServiceExtension {
    OBJC_CLASS_INTERFACE(TimeOutService);

public:
    void didReceiveNotificationRequest(
        const Ref<UNNotificationRequest>& request,
        const UNNotificationContentHandler& contentHandler) override {
        handler_ = contentHandler;
        content_ = request->content()->mutableCopy();
    }
    void serviceExtensionTimeWillExpire() override {
        content_->setTitle("from the time-out"_ns);
        content_->setSubtitle(gettid() == getpid() ? "main thread"_ns : "platform thread"_ns);
        handler_(content_);
    }

private:
    UNNotificationContentHandler handler_;
    Ref<UNMutableNotificationContent> content_;
};

OBJC_REGISTERED_CLASS_IMPLEMENTATION(TimeOutService, UNNotificationServiceExtension, nullptr);
