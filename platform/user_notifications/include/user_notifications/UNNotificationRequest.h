#pragma once

#include "UNNotificationContent.h"

OBJC_CLASS_DECLARE(UNNotificationRequest);

// One notification as the platform hands it to a service extension.
class UNNotificationRequest : public NSObject {
    OBJC_CLASS_INTERFACE(UNNotificationRequest);

public:
    static Ref<UNNotificationRequest> requestWithIdentifier(
        const Ref<NSString>& identifier, const Ref<UNNotificationContent>& content) {
        return make<UNNotificationRequest>(identifier, content);
    }

    Ref<NSString> identifier() const { return identifier_; }
    // The notification's content as it arrived; no object when the request carries none.
    Ref<UNNotificationContent> content() const { return content_; }

    UNNotificationRequest(Ref<NSString> identifier, Ref<UNNotificationContent> content)
        : identifier_(std::move(identifier)), content_(std::move(content)) {}

private:
    Ref<NSString> identifier_;
    Ref<UNNotificationContent> content_;
};
