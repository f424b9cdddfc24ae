#include "extension_runtime/RequestRunner.h"

#include <algorithm>

#include "foundation/NSLog.h"
#include "runtime/ClassRegistry.h"

namespace {

Delivery delivery(RequestCompletion& completion) {
    return {completion.deliveredContent(), completion.deliveredBy(), completion.takeOwedRecord()};
}

}  // namespace

Delivery RequestRunner::run(const Ref<UNNotificationRequest>& request) {
    auto completion = std::make_shared<RequestCompletion>(request);
    auto service =
        ref_cast<UNNotificationServiceExtension>(objc_createInstanceOfClass(serviceClass_));
    if (!service) {
        NSLog("No service object of class %s for request %@; delivering its original content"_ns,
              serviceClass_ ? serviceClass_->name : "(null)", request->identifier());
        completion->completeWithOriginalContent();
        return delivery(*completion);
    }

    auto budgetEnd = std::chrono::steady_clock::now() + timeBudget_;
    startServiceThread([service, request, completion] {
        service->didReceiveNotificationRequest(request, completion->contentHandler());
        completion->intakeReturned();
    });
    if (completion->waitUntilCompleted(budgetEnd)) return delivery(*completion);

    // The time-out entry is called only once the intake has returned, so that the two never run
    // at once on the service object; an intake that is still running a grace after the budget
    // leaves the request to the platform.
    if (!completion->waitUntilCompletedOrIntakeReturned(budgetEnd + grace_)) {
        NSLog(
            "Request %@ did not return from didReceiveNotificationRequest in time; delivering its original content"_ns,
            request->identifier());
        completion->completeWithOriginalContent();
        return delivery(*completion);
    }
    if (completion->waitUntilCompleted(std::chrono::steady_clock::now())) {
        return delivery(*completion);
    }
    NSLog("Request %@ ran out of time; calling serviceExtensionTimeWillExpire"_ns,
          request->identifier());
    completion->beginTimeOut();
    startServiceThread([service] { service->serviceExtensionTimeWillExpire(); });
    if (!completion->waitUntilCompleted(std::chrono::steady_clock::now() + grace_)) {
        NSLog("Request %@ was not completed in time; delivering its original content"_ns,
              request->identifier());
        completion->completeWithOriginalContent();
    }
    return delivery(*completion);
}

bool RequestRunner::finish(std::chrono::steady_clock::time_point deadline) {
    bool finished = std::all_of(threads_.begin(), threads_.end(), [&](const auto& thread) {
        return thread->waitUntilFinished(deadline);
    });
    std::erase_if(threads_, [](const auto& thread) { return thread->isFinished(); });  // joined
    return finished;
}

void RequestRunner::startServiceThread(std::function<void()> work) {
    // Threads of earlier requests that have finished are joined as the next one starts.
    std::erase_if(threads_, [](const auto& thread) { return thread->isFinished(); });
    threads_.push_back(std::make_unique<ServiceThread>(std::move(work)));
}
