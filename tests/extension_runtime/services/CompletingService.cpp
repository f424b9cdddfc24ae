// A test service that completes each request from a main-queue block: it sets the title to
// "handled", says in the subtitle on which threads its intake and its block ran, attaches the
// files that the payload lists under "attach", and calls the handler.

#include <unistd.h>

#include <string>

#include "dispatch/DispatchQueue.h"
#include "foundation/NSLog.h"
#include "user_notifications/UNNotificationAttachment.h"
#include "user_notifications/UNNotificationServiceExtension.h"

// Intake copies the request's content and queues a block, then returns without calling the
// handler. The block captures the copy, the handler and the intake thread's name by value, so they
// outlast the call. It fills in the copy and passes it to the handler as its last step, so a file
// that cannot be attached costs only that attachment.
OBJC_CLASS_DECLARE(CompletingService);

namespace {

const char* threadName() {
    // On Linux the main thread's ID equals the process ID; any other thread counts as "platform".
    return gettid() == getpid() ? "main" : "platform";
}

}  // namespace

class CompletingService : public UNNotificationServiceExtension {
    OBJC_CLASS_INTERFACE(CompletingService);

public:
    void didReceiveNotificationRequest(
        const Ref<UNNotificationRequest>& request,
        const UNNotificationContentHandler& contentHandler) override {
        Ref<UNMutableNotificationContent> content = request->content()->mutableCopy();
        // Must be read before the dispatch, because threadName() describes whichever thread calls
        // it.
        std::string intake = threadName();
        dispatch_async(dispatch_get_main_queue(), [content, contentHandler, intake] {
            content->setTitle("handled"_ns);
            content->setSubtitle(NSString::stringWithUTF8String(
                "intake on the " + intake + " thread, block on the " + threadName() + " thread"));
            auto paths =
                ref_cast<NSArray>(content->userInfo()->objectForKeyedSubscript("attach"_ns));
            Ref<NSMutableArray> attachments = make<NSMutableArray>();
            // A null list becomes an empty vector, so the handler still runs, with an empty
            // attachment array.
            for (const Ref<NSObject>& object :
                 paths ? paths->objects() : std::vector<Ref<NSObject>>()) {
                auto path = ref_cast<NSString>(object);
                if (!path) continue;
                Ref<NSURL> url = NSURL::fileURLWithPath(path, false);
                Ref<NSError> error;
                // The identifier is the file name alone: /a/x.png and /b/x.png both give "x.png".
                Ref<UNNotificationAttachment> attachment =
                    UNNotificationAttachment::attachmentWithIdentifier(url->lastPathComponent(),
                                                                       url, nullptr, &error);
                if (attachment) {
                    attachments->addObject(attachment);
                } else {
                    NSLog("CompletingService: no attachment for %@: %@"_ns, path, error);
                }
            }
            content->setAttachments(attachments);
            contentHandler(content);
        });
    }
};

OBJC_REGISTERED_CLASS_IMPLEMENTATION(CompletingService, UNNotificationServiceExtension, nullptr);
