#pragma once

#include <string>
#include <vector>

#include "Delivery.h"
#include "user_notifications/UNNotificationAttachment.h"

// One attachment as delivered: the attachment and the URL of the file that is shown.
struct DeliveredAttachment {
    Ref<UNNotificationAttachment> attachment;
    Ref<NSURL> URL;
};

// The platform's record of one completed request.
struct DeliveryRecord {
    Ref<NSString> identifier;  // the request's
    DeliveredBy deliveredBy;
    Ref<UNNotificationContent> content;  // no object: none was delivered
    // The content's attachments that are recorded, in order.
    std::vector<DeliveredAttachment> attachments;
};

// The record as one JSON line with its newline:
// {"identifier": "…", "delivered_by": "handler", "content": {"title": "…", "subtitle": "…",
//  "body": "…", "userInfo": {…}, "attachments": [{"identifier": "…", "url": "file:…", "type":
//  "…"}]}}
std::string deliveryRecordLine(const DeliveryRecord& record);

// Writes the record's line whole to the file descriptor; false when that fails, which is logged.
bool writeDeliveryRecord(int fd, const DeliveryRecord& record);
