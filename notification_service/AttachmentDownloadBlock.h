#pragma once

#include "NotificationService.h"
#include "foundation/NSURL.h"

// The unit of work that the request intake queues on the main queue for a request whose payload
// gave an image address: it downloads the image, has the service store it as the content's only
// attachment and delivers the content, or completes the request through the exit operation.
// It holds its three values from its submission until it has run and been discarded; members are
// released in reverse order: content, service object, address.
struct AttachmentDownloadBlock {
    Ref<NSURL> address;  // may be none: the intake does not test it
    Ref<NotificationService> service;
    Ref<UNMutableNotificationContent> content;

    void operator()() const;
};
