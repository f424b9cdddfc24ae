#include "extension_runtime/RequestCompletion.h"

#include "foundation/NSLog.h"

UNNotificationContentHandler RequestCompletion::contentHandler() {
    return [self = shared_from_this()](Ref<UNNotificationContent> content) {
        if (!content) {
            NSLog(
                "Content handler of request %@ called with no content; delivering its original content"_ns,
                self->request_->identifier());
            content = self->request_->content();
        }
        // A snapshot: the service may go on editing the object after handing it over.
        self->complete(content ? content->copy() : nullptr, false);
    };
}

void RequestCompletion::beginTimeOut() {
    std::lock_guard lock(mutex_);
    timingOut_ = true;
}

void RequestCompletion::completeWithOriginalContent() {
    Ref<UNNotificationContent> original = request_->content();
    complete(original ? original->copy() : nullptr, true);
}

void RequestCompletion::complete(Ref<UNNotificationContent> content, bool byPlatform) {
    {
        std::lock_guard lock(mutex_);
        if (!completed_.isRaised()) {
            // Owed from this moment: a signal that comes before the record is written waits.
            owedRecord_ = TerminationSignals::shared().oweRecord();
            content_ = std::move(content);
            deliveredBy_ = byPlatform   ? DeliveredBy::platform
                           : timingOut_ ? DeliveredBy::timeOut
                                        : DeliveredBy::handler;
            completed_.raise();
            completedOrIntakeReturned_.raise();
            return;
        }
    }
    if (!byPlatform) {
        NSLog("Content handler of request %@ called again; ignored"_ns, request_->identifier());
    }
}

bool RequestCompletion::waitUntilCompleted(std::chrono::steady_clock::time_point deadline) const {
    return completed_.waitUntil(deadline);
}

void RequestCompletion::intakeReturned() {
    completedOrIntakeReturned_.raise();
}

bool RequestCompletion::waitUntilCompletedOrIntakeReturned(
    std::chrono::steady_clock::time_point deadline) const {
    return completedOrIntakeReturned_.waitUntil(deadline);
}

Ref<UNNotificationContent> RequestCompletion::deliveredContent() const {
    std::lock_guard lock(mutex_);
    return content_;
}

DeliveredBy RequestCompletion::deliveredBy() const {
    std::lock_guard lock(mutex_);
    return deliveredBy_;
}

TerminationSignals::OwedRecord RequestCompletion::takeOwedRecord() {
    std::lock_guard lock(mutex_);
    return std::move(owedRecord_);
}
