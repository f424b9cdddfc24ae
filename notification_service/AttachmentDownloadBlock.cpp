#include "AttachmentDownloadBlock.h"

#include "foundation/NSArray.h"
#include "foundation/NSData.h"
#include "foundation/NSLog.h"
#include "foundation/NSURLError.h"

namespace {

// The address comes from a remote payload: it may name an image on the web, never a file or
// device of this one.
bool isWebAddress(const NSURL& address) {
    return address.scheme() == "http" || address.scheme() == "https";
}

}  // namespace

void AttachmentDownloadBlock::operator()() const {
    Ref<NSError> error;
    Ref<NSData> data;
    // No address goes to the download too, which fails with an error of its own.
    if (!address || isWebAddress(*address)) {
        data = NSData::dataWithContentsOfURL(address, NSDataReadingMappedIfSafe, &error);
    } else {
        error = NSURLErrorWithCode(NSURLErrorUnsupportedURL, address->absoluteString()->string());
    }

    // The error slot decides first: data that came with an error is a failed download too.
    if (error || !data) {
        NSLog("[TovrelNotificationService] Failed to load image data: %@"_ns,
              error ? error->localizedDescription() : nullptr);
        service->exitGracefully(""_ns);
        return;
    }

    Ref<UNNotificationAttachment> attachment = service->save("image.png"_ns, data, nullptr);
    if (!attachment) {
        service->exitGracefully("[TovrelNotificationService] Failed to save attachment"_ns);
        return;
    }

    Ref<NSObject> attachments[] = {attachment};
    content->setAttachments(NSArray::arrayWithObjects(attachments, 1));

    // The handler is the one held now, not the one held when the block was made.
    UNNotificationContentHandler contentHandler = service->contentHandler();
    contentHandler(content);
}
