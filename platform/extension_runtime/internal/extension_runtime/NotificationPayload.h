#pragma once

#include <string>
#include <string_view>

#include "user_notifications/UNNotificationContent.h"

// A remote notification's payload as the push service takes it: a JSON object that holds an "aps"
// object. The payload dictionary, or no object and a fault text.
Ref<NSDictionary> notificationPayloadWithText(std::string_view text, std::string* fault);

// Whether the payload's "aps" asks for a service extension: "mutable-content": 1.
bool payloadAsksForMutableContent(const Ref<NSDictionary>& payload);

// The content that the platform shows for the payload: title, subtitle and body from aps.alert (a
// text alert is the body), and the whole payload as user info.
Ref<UNNotificationContent> notificationContentWithPayload(const Ref<NSDictionary>& payload);
