#include "extension_runtime/AttachmentDelivery.h"

#include "foundation/NSLog.h"

std::vector<DeliveredAttachment> deliverAttachments(const Ref<NSString>& requestIdentifier,
                                                    const Ref<UNNotificationContent>& content,
                                                    const AttachmentStore* store) {
    std::vector<DeliveredAttachment> delivered;
    if (!content) return delivered;
    for (const Ref<NSObject>& object : content->attachments()->objects()) {
        auto attachment = ref_cast<UNNotificationAttachment>(object);
        if (!attachment) {
            NSLog("Request %@ has an attachment that is not a UNNotificationAttachment: %@"_ns,
                  requestIdentifier, object);
            continue;
        }
        Ref<NSURL> shown = attachment->URL();
        if (store) {
            Ref<NSError> error;
            shown = store->storeAttachment(requestIdentifier->string(), attachment, &error);
            if (!shown) {
                NSLog("Failed to store attachment %@ of request %@: %@"_ns,
                      attachment->identifier(), requestIdentifier, error);
                continue;
            }
        }
        delivered.push_back({attachment, shown});
    }
    return delivered;
}
