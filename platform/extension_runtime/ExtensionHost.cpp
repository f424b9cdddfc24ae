#include "extension_runtime/ExtensionHost.h"

#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include "ServicePrincipalClass.h"
#include "dispatch/DispatchQueueHost.h"
#include "extension_runtime/AttachmentStore.h"
#include "extension_runtime/DeliveryRecord.h"
#include "extension_runtime/ExtensionArguments.h"
#include "extension_runtime/NotificationPayload.h"
#include "extension_runtime/OneShotEvent.h"
#include "extension_runtime/PayloadFile.h"
#include "extension_runtime/RequestRunner.h"
#include "extension_runtime/TemporaryDirectoryLock.h"
#include "extension_runtime/TerminationSignals.h"
#include "foundation/NSLog.h"
#include "foundation/NSTemporaryDirectory.h"
#include "foundation/PendingTemporaryFiles.h"
#include "foundation/RandomUUID.h"
#include "runtime/AutoreleasePool.h"

namespace {

// How long the platform waits after serviceExtensionTimeWillExpire before it delivers the
// original content, and at the end for service code that is still running.
constexpr std::chrono::seconds kGrace{1};

// One line on standard error, in one write so that it never interleaves with a log line. A
// message may carry bytes of a payload: they are escaped as a log line's are.
void report(const std::string& program, const std::string& message) {
    std::string line = NSLogEscape(program + ": " + message) + "\n";
    (void)!write(STDERR_FILENO, line.data(), line.size());
}

class ExtensionProcess {
public:
    ExtensionProcess(std::string program, ExtensionArguments arguments, bool hasStore,
                     AttachmentStore store)
        : program_(std::move(program)),
          arguments_(std::move(arguments)),
          hasStore_(hasStore),
          store_(std::move(store)) {}

    // Runs every request, then stops the main queue. When service code still runs a grace later,
    // the process ends here with the status it would have returned.
    int runRequests(const OneShotEvent& mainQueueStopped) {
        void* pool = objc_autoreleasePoolPush();
        std::string fault;
        Class serviceClass = notificationServicePrincipalClass(NSBundle::mainBundle(), &fault);
        if (!serviceClass) {
            report(program_, fault + "; every notification is delivered as it came");
        }
        RequestRunner runner(
            serviceClass,
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(arguments_.timeBudget),
            kGrace);
        bool payloadFault = false;
        bool outputFault = false;
        for (const std::string& path : arguments_.payloadPaths) {
            void* requestPool = objc_autoreleasePoolPush();
            NotificationPayload payload;
            if (!readPayload(path, &payload)) {
                payloadFault = true;
            } else if (!runPayload(payload, serviceClass, runner)) {
                outputFault = true;
            }
            objc_autoreleasePoolPop(requestPool);
        }
        int status = payloadFault ? 2 : (!serviceClass || outputFault) ? 1 : 0;

        auto deadline = std::chrono::steady_clock::now() + kGrace;
        DispatchQueueHost::stop(*dispatch_get_main_queue());
        bool threadsFinished = runner.finish(deadline);
        if (!threadsFinished || !mainQueueStopped.waitUntil(deadline)) {
            // Every record is written already (unbuffered), so nothing is lost by not waiting.
            NSLog("Service code is still running on %s; ending the process"_ns,
                  threadsFinished ? "the main queue" : "a platform thread");
            removePendingTemporaryFiles();
            _exit(status);
        }
        objc_autoreleasePoolPop(pool);
        return status;
    }

private:
    bool readPayload(const std::string& path, NotificationPayload* payload) {
        std::string bytes;
        std::string fault;
        if (readPayloadFile(path, &bytes, &fault) &&
            parseNotificationPayload(bytes, payload, &fault)) {
            return true;
        }
        report(program_, (path == "-" ? "standard input" : path) + ": " + fault);
        return false;
    }

    // Delivers one request and writes its record; false when the record can't be written.
    bool runPayload(const NotificationPayload& payload, Class serviceClass, RequestRunner& runner) {
        Ref<UNNotificationRequest> request = UNNotificationRequest::requestWithIdentifier(
            NSString::stringWithUTF8String(randomUUIDString()), payload.content);
        // Only a payload that asks for it goes to the service.
        Delivery delivery = serviceClass && payload.asksForMutableContent
                                ? runner.run(request)
                                : Delivery{request->content(), DeliveredBy::platform,
                                           TerminationSignals::shared().oweRecord()};
        if (!delivery.record) return true;  // a signal is ending the process

        std::vector<DeliveredAttachment> attachments;
        if (delivery.content) {
            for (const Ref<NSObject>& object : delivery.content->attachments()->objects()) {
                auto attachment = ref_cast<UNNotificationAttachment>(object);
                if (!attachment) {
                    NSLog(
                        "Request %@ has an attachment that is not a UNNotificationAttachment: %@"_ns,
                        request->identifier(), object);
                    continue;
                }
                Ref<NSURL> shown = attachment->URL();
                if (hasStore_) {
                    Ref<NSError> error;
                    shown =
                        store_.storeAttachment(request->identifier()->string(), attachment, &error);
                    if (!shown) {
                        NSLog("Failed to store attachment %@ of request %@: %@"_ns,
                              attachment->identifier(), request->identifier(), error);
                        continue;
                    }
                }
                attachments.push_back({attachment, shown});
            }
        }
        return writeDeliveryRecord(STDOUT_FILENO, {request->identifier(), delivery.deliveredBy,
                                                   delivery.content, std::move(attachments)});
    }

    std::string program_;
    ExtensionArguments arguments_;
    bool hasStore_;
    AttachmentStore store_;
};

}  // namespace

int ExtensionHostMain(int argc, char** argv) {
    // First, while this is the only thread: every thread started later inherits the blocked mask.
    TerminationSignals::shared().takeOver(kGrace);
    // A closed output or a full file is an error from write, not the end of the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    std::string program = argc > 0 && argv[0] ? argv[0] : "NSExtensionMain";
    program.erase(0, program.rfind('/') + 1);

    ExtensionArguments arguments;
    std::string fault;
    if (!parseExtensionArguments(argc, argv, &arguments, &fault)) {
        report(program, fault);
        std::string usage = extensionUsage(program);
        (void)!write(STDERR_FILENO, usage.data(), usage.size());
        return 2;
    }
    AttachmentStore store;
    bool hasStore = !arguments.storeDirectory.empty();
    if (hasStore && !AttachmentStore::openAt(arguments.storeDirectory, &store, &fault)) {
        report(program, fault);
        return 2;
    }

    // One process of the extension on a temporary folder at a time, as on the phone.
    TemporaryDirectoryLock temporaryDirectory(NSTemporaryDirectory()->string());
    void* pool = objc_autoreleasePoolPush();
    ExtensionProcess process(program, std::move(arguments), hasStore, std::move(store));
    OneShotEvent mainQueueStopped;
    int status = 0;
    std::thread requests([&] { status = process.runRequests(mainQueueStopped); });
    DispatchQueueHost::serve(*dispatch_get_main_queue());
    mainQueueStopped.raise();
    requests.join();
    DispatchQueueHost::discardPending(*dispatch_get_main_queue());
    objc_autoreleasePoolPop(pool);
    return status;
}
