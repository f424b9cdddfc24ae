#pragma once

#include <string>
#include <string_view>

#include "user_notifications/UNNotificationContent.h"

// A remote notification's payload as the push service takes it, a JSON object that holds an "aps"
// object, and what the platform makes of it.
struct NotificationPayload {
    // The whole payload.
    Ref<NSDictionary> dictionary;
    // Whether "aps" asks for a service extension: "mutable-content": 1.
    bool asksForMutableContent = false;
    // The content that the platform shows: title, subtitle and body from aps.alert (a text alert
    // is the body), and the whole payload as user info.
    Ref<UNNotificationContent> content;
};

// Reads the payload from its JSON text: true and the payload, or false and a fault text when the
// text is not JSON, not an object or holds no "aps" object.
bool parseNotificationPayload(std::string_view text, NotificationPayload* payload,
                              std::string* fault);
