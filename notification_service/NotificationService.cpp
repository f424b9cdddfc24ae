/*
 * Turns a notification request into delivered content that carries at most one downloaded image.
 * The intake stores the handler and an editable copy of the content, checks the payload and queues
 * a download block. That block later calls back into the store and exit operations here and reads
 * the handler again. The two stored fields thus link the intake, the block and the time-out entry,
 * and a new request on the same object replaces both.
 */
#include "NotificationService.h"

#include "AttachmentDownloadBlock.h"
#include "dispatch/DispatchQueue.h"
#include "foundation/NSFileManager.h"
#include "foundation/NSLog.h"
#include "foundation/NSTemporaryDirectory.h"

OBJC_REGISTERED_CLASS_IMPLEMENTATION(NotificationService, UNNotificationServiceExtension, nullptr);

void NotificationService::didReceiveNotificationRequest(
    const Ref<UNNotificationRequest>& request, const UNNotificationContentHandler& contentHandler) {
    // Comes before the checks, because every early exit below delivers through the stored handler.
    setContentHandler(contentHandler);
    Ref<UNNotificationContent> requestContent = request->content();
    setContent(requestContent ? requestContent->mutableCopy() : nullptr);

    Ref<UNMutableNotificationContent> content = this->content();
    if (!content || !content->isKindOfClass(UNMutableNotificationContent::classObject())) {
        exitGracefully("[TovrelNotificationService] no content"_ns);
        return;
    }

    Ref<NSDictionary> userInfo = content->userInfo();
    Ref<NSObject> ab = userInfo ? userInfo->objectForKeyedSubscript("ab"_ns) : nullptr;
    // The payload fixes no types, so each level is tested before its cast:
    // {"ab":{"att":{"url":7}}} passes here and at "att", then ends with "no attachmentURL".
    if (!ab || !ab->isKindOfClass(NSDictionary::classObject())) {
        exitGracefully("[TovrelNotificationService] no ab"_ns);
        return;
    }

    Ref<NSObject> att = ref_cast<NSDictionary>(ab)->objectForKeyedSubscript("att"_ns);
    if (!att || !att->isKindOfClass(NSDictionary::classObject())) {
        exitGracefully("[TovrelNotificationService] no att"_ns);
        return;
    }

    Ref<NSObject> url = ref_cast<NSDictionary>(att)->objectForKeyedSubscript("url"_ns);
    if (!url || !url->isKindOfClass(NSString::classObject())) {
        exitGracefully("[TovrelNotificationService] no attachmentURL"_ns);
        return;
    }

    Ref<NSURL> address = NSURL::URLWithString(ref_cast<NSString>(url));
    // On this path the intake returns without calling the handler; the block does that later.
    dispatch_async(dispatch_get_main_queue(),
                   AttachmentDownloadBlock{address, Ref<NotificationService>(this), content});
}

void NotificationService::serviceExtensionTimeWillExpire() {
    // Delivery clears neither field, so after a finished download this hands over the same content
    // again, image included.
    if (!contentHandler()) return;
    if (!content()) return;
    contentHandler()(content());
}

Ref<UNNotificationAttachment> NotificationService::save(const Ref<NSString>& name,
                                                        const Ref<NSData>& data,
                                                        const Ref<NSDictionary>& options) {
    Ref<NSURL> directory = NSURL::fileURLWithPath(NSTemporaryDirectory(), true);
    // Shared by all three steps. The last is judged by this slot alone, so an error left by an
    // earlier step would discard a good attachment.
    Ref<NSError> error;

    if (!NSFileManager::defaultManager()->createDirectoryAtURL(directory, true, nullptr, &error)) {
        NSLog("Failed to create directory: %@"_ns, error);
        return nullptr;
    }

    Ref<NSURL> fileURL = directory->URLByAppendingPathComponent(name);
    // No data buffer writes nothing and reports failure.
    if (!data || !data->writeToURL(fileURL, NSDataWritingAtomic, &error)) {
        NSLog("Failed to save file: %@"_ns, error);
        return nullptr;
    }

    Ref<UNNotificationAttachment> attachment =
        UNNotificationAttachment::attachmentWithIdentifier(name, fileURL, options, &error);
    // The error slot alone decides: an attachment that came with an error is not given back.
    if (error) {
        NSLog("Failed to create attachment: %@"_ns, error);
        return nullptr;
    }
    return attachment;
}

void NotificationService::exitGracefully(const Ref<NSString>& text) {
    Ref<UNMutableNotificationContent> stored = content();
    // With no stored content the handler receives no object.
    Ref<UNMutableNotificationContent> copy = stored ? stored->mutableCopy() : nullptr;
    // The copy keeps its title and the reason goes to the log; an empty text means that the caller
    // has logged the reason already.
    if (text && !text->string().empty()) NSLog("%@"_ns, text);
    // Needs a handler stored beforehand, unlike the time-out entry, which tests for one.
    contentHandler()(copy);
}

UNNotificationContentHandler NotificationService::contentHandler() const {
    return contentHandler_;
}

void NotificationService::setContentHandler(const UNNotificationContentHandler& contentHandler) {
    contentHandler_ = contentHandler;
}

Ref<UNMutableNotificationContent> NotificationService::content() const {
    return content_;
}

void NotificationService::setContent(const Ref<UNMutableNotificationContent>& content) {
    // Keeps the given object itself; the intake copies first, so edits never reach the request's
    // own content.
    content_ = content;
}
