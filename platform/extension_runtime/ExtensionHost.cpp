#include "extension_runtime/ExtensionHost.h"

#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>
#include <thread>

#include "ServicePrincipalClass.h"
#include "dispatch/DispatchQueueHost.h"
#include "extension_runtime/AttachmentDelivery.h"
#include "extension_runtime/AttachmentStore.h"
#include "extension_runtime/Delivery.h"
#include "extension_runtime/DeliveryRecord.h"
#include "extension_runtime/ExitStatus.h"
#include "extension_runtime/ExtensionArguments.h"
#include "extension_runtime/OneShotEvent.h"
#include "extension_runtime/PayloadRequest.h"
#include "extension_runtime/RequestRunner.h"
#include "extension_runtime/TemporaryDirectoryLock.h"
#include "extension_runtime/TerminationSignals.h"
#include "foundation/NSLog.h"
#include "foundation/NSTemporaryDirectory.h"
#include "foundation/PendingTemporaryFiles.h"
#include "posix/Posix.h"
#include "runtime/AutoreleasePool.h"

namespace {

// How long the platform waits after serviceExtensionTimeWillExpire before it delivers the
// original content, and at the end for service code that is still running.
constexpr std::chrono::seconds kGrace{1};

// One line on standard error, in one write so that it never interleaves with a log line. A
// message may carry bytes of a payload: they are escaped as a log line's are.
void report(const std::string& program, const std::string& message) {
    std::string line = NSLogEscape(program + ": " + message) + "\n";
    (void)posix::writeAll(STDERR_FILENO, line.data(), line.size());
}

// The requests of the process, run on a platform thread while the main thread serves the main
// queue.
class ExtensionProcess {
public:
    ExtensionProcess(std::string program, ExtensionArguments arguments,
                     std::optional<AttachmentStore> store)
        : program_(std::move(program)),
          arguments_(std::move(arguments)),
          store_(std::move(store)) {}

    // Runs every request, one payload file after another, then stops the main queue. When service
    // code still runs a grace later, the process ends here with the status it would have
    // returned.
    int runRequests(const OneShotEvent& mainQueueStopped) {
        void* pool = objc_autoreleasePoolPush();
        ExitStatus status;
        std::string fault;
        Class serviceClass = notificationServicePrincipalClass(NSBundle::mainBundle(), &fault);
        if (!serviceClass) {
            report(program_, fault + "; every notification is delivered as it came");
            status.noteNoServiceClass();
        }
        RequestRunner runner(
            serviceClass,
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(arguments_.timeBudget),
            kGrace);
        for (const std::string& path : arguments_.payloadPaths) {
            void* requestPool = objc_autoreleasePoolPush();
            runPayloadFile(path, serviceClass, runner, &status);
            objc_autoreleasePoolPop(requestPool);
        }
        stopWithinGrace(runner, mainQueueStopped, status.value());
        objc_autoreleasePoolPop(pool);
        return status.value();
    }

private:
    // One request: the payload read, the request delivered (by the service only when the payload
    // asks for it) and its record written.
    void runPayloadFile(const std::string& path, Class serviceClass, RequestRunner& runner,
                        ExitStatus* status) {
        NotificationPayload payload;
        std::string fault;
        if (!readNotificationPayload(path, &payload, &fault)) {
            report(program_, fault);
            status->notePayloadFault();
            return;
        }
        Ref<UNNotificationRequest> request = notificationRequestWithPayload(payload);
        Delivery delivery = serviceClass && payload.asksForMutableContent
                                ? runner.run(request)
                                : deliveryAsItCame(request);
        if (!delivery.record) return;  // a signal is ending the process

        DeliveryRecord record{request->identifier(), delivery.deliveredBy, delivery.content,
                              deliverAttachments(request->identifier(), delivery.content,
                                                 store_ ? &*store_ : nullptr)};
        if (!writeDeliveryRecord(STDOUT_FILENO, record)) status->noteOutputFault();
    }

    // Stops the main queue and waits a grace for the service code that still runs, on platform
    // threads and on the main queue; ends the process with the status when some still runs then.
    // Every record is written already (unbuffered), so nothing is lost by not waiting longer.
    static void stopWithinGrace(RequestRunner& runner, const OneShotEvent& mainQueueStopped,
                                int status) {
        auto deadline = std::chrono::steady_clock::now() + kGrace;
        DispatchQueueHost::stop(*dispatch_get_main_queue());
        bool threadsFinished = runner.finish(deadline);
        if (threadsFinished && mainQueueStopped.waitUntil(deadline)) return;
        NSLog("Service code is still running on %s; ending the process"_ns,
              threadsFinished ? "the main queue" : "a platform thread");
        removePendingTemporaryFiles();
        _exit(status);
    }

    std::string program_;
    ExtensionArguments arguments_;
    std::optional<AttachmentStore> store_;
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
        (void)posix::writeAll(STDERR_FILENO, usage.data(), usage.size());
        return ExitStatus::kUsageError;
    }
    std::optional<AttachmentStore> store;
    if (!arguments.storeDirectory.empty()) {
        AttachmentStore opened;
        if (!AttachmentStore::openAt(arguments.storeDirectory, &opened, &fault)) {
            report(program, fault);
            return ExitStatus::kUsageError;
        }
        store = std::move(opened);
    }

    // One process of the extension on a temporary folder at a time, as on the phone.
    TemporaryDirectoryLock temporaryDirectory(NSTemporaryDirectory()->string());
    void* pool = objc_autoreleasePoolPush();
    ExtensionProcess process(program, std::move(arguments), std::move(store));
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
