#pragma once

#include <string>

#include "NotificationPayload.h"
#include "user_notifications/UNNotificationRequest.h"

// Where the extension process's requests come from: one payload file each.

// Reads the payload file at the path, "-" meaning standard input (PayloadFile.h), and checks it
// (NotificationPayload.h): true and the payload, or false and a fault text that names the file.
bool readNotificationPayload(const std::string& path, NotificationPayload* payload,
                             std::string* fault);

// A new request for the payload: an identifier of its own (a random UUID) and the payload's
// content.
Ref<UNNotificationRequest> notificationRequestWithPayload(const NotificationPayload& payload);
