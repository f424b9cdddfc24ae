#pragma once

#include <string_view>

#include "TerminationSignals.h"
#include "user_notifications/UNNotificationRequest.h"

// Who completed a request: the service's handler call before the time budget ended, one during or
// after serviceExtensionTimeWillExpire, or the platform with the original content.
enum class DeliveredBy { handler, timeOut, platform };
std::string_view deliveredByName(DeliveredBy deliveredBy);

// What the platform delivers for a request, and the record that it owes for it (empty when a
// signal is ending the process: no record is to be written then).
struct Delivery {
    Ref<UNNotificationContent> content;
    DeliveredBy deliveredBy;
    TerminationSignals::OwedRecord record;
};

// The delivery of a request that does not go to the service: its content as it came, by the
// platform.
Delivery deliveryAsItCame(const Ref<UNNotificationRequest>& request);
