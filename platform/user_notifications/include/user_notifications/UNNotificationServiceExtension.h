#pragma once

#include <functional>

#include "UNNotificationContent.h"
#include "UNNotificationRequest.h"

OBJC_CLASS_DECLARE(UNNotificationServiceExtension);

// The block that completes a request: called with the content to deliver (or no object).
using UNNotificationContentHandler = std::function<void(Ref<UNNotificationContent>)>;

// The base class of a notification service extension's service class. The platform makes one
// object of the class that the extension's Info.plist names (NSExtensionPrincipalClass) for each
// request whose payload asks for mutable content, and calls the two methods below on it; the
// first call of the handler completes the request.
class UNNotificationServiceExtension : public NSObject {
    OBJC_CLASS_INTERFACE(UNNotificationServiceExtension);

public:
    // Called on a platform thread, not the main thread. This one delivers the request's content
    // unchanged.
    virtual void didReceiveNotificationRequest(const Ref<UNNotificationRequest>& request,
                                               const UNNotificationContentHandler& contentHandler);
    // Called on a platform thread shortly before the request's time budget ends; a request that is
    // still open a little later is delivered with its original content. This one does nothing.
    virtual void serviceExtensionTimeWillExpire();
};
