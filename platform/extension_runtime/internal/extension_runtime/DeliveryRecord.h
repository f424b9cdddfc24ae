#pragma once

#include <string>
#include <vector>

#include "RequestCompletion.h"
#include "user_notifications/UNNotificationAttachment.h"

// One attachment as delivered: the attachment and the URL of the file that is shown.
struct DeliveredAttachment {
    Ref<UNNotificationAttachment> attachment;
    Ref<NSURL> URL;
};

// The platform's record of one completed request, one JSON line with its newline:
// {"identifier": "…", "delivered_by": "handler", "content": {"title": "…", "subtitle": "…",
//  "body": "…", "userInfo": {…}, "attachments": [{"identifier": "…", "url": "file:…", "type":
//  "…"}]}}
std::string deliveryRecordLine(const Ref<NSString>& identifier, DeliveredBy deliveredBy,
                               const Ref<UNNotificationContent>& content,
                               const std::vector<DeliveredAttachment>& attachments);

// Writes the whole line to the file descriptor; false and errno on failure.
bool writeDeliveryRecordLine(int fd, const std::string& line);
