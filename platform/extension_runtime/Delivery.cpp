#include "extension_runtime/Delivery.h"

std::string_view deliveredByName(DeliveredBy deliveredBy) {
    switch (deliveredBy) {
        case DeliveredBy::handler:
            return "handler";
        case DeliveredBy::timeOut:
            return "time-out";
        case DeliveredBy::platform:
            break;
    }
    return "platform";
}

Delivery deliveryAsItCame(const Ref<UNNotificationRequest>& request) {
    return {request->content(), DeliveredBy::platform, TerminationSignals::shared().oweRecord()};
}
