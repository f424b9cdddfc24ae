#pragma once

#include <vector>

#include "AttachmentStore.h"
#include "DeliveryRecord.h"

// Which of a delivered content's attachments the platform keeps, and at which URL: each
// UNNotificationAttachment, in order, linked into the store when there is one (at the stored
// file's URL) or else at its own URL. An object that is not a UNNotificationAttachment, and one
// that can't be stored, is logged and left out. No content: no attachments.
std::vector<DeliveredAttachment> deliverAttachments(const Ref<NSString>& requestIdentifier,
                                                    const Ref<UNNotificationContent>& content,
                                                    const AttachmentStore* store);
