#pragma once

#include <chrono>
#include <memory>
#include <mutex>

#include "Delivery.h"
#include "OneShotEvent.h"
#include "TerminationSignals.h"
#include "user_notifications/UNNotificationServiceExtension.h"

// The completion of one request: the first delivery wins, from any thread. It also tells when the
// service's intake has returned, since the platform waits for that before the time-out entry.
class RequestCompletion : public std::enable_shared_from_this<RequestCompletion> {
public:
    explicit RequestCompletion(Ref<UNNotificationRequest> request) : request_(std::move(request)) {}

    // The content handler handed to the service. Its first call completes the request with the
    // content as it is at that moment (no object: the original content); later calls are logged
    // and ignored.
    UNNotificationContentHandler contentHandler();
    // From now on a first handler call counts as made in the time-out.
    void beginTimeOut();
    // Completes the request with its original content, unless it is completed already.
    void completeWithOriginalContent();
    // Waits until the request is completed or the deadline passes; true when it is completed.
    bool waitUntilCompleted(std::chrono::steady_clock::time_point deadline) const;
    // Called when didReceiveNotificationRequest has returned, on its thread.
    void intakeReturned();
    // Waits until the request is completed or its intake has returned, or the deadline passes;
    // true when either has happened.
    bool waitUntilCompletedOrIntakeReturned(std::chrono::steady_clock::time_point deadline) const;

    const Ref<UNNotificationRequest>& request() const { return request_; }
    // After completion: what was delivered, and by whom.
    Ref<UNNotificationContent> deliveredContent() const;
    DeliveredBy deliveredBy() const;
    // After completion: the record that the completion owes (empty when a signal is ending the
    // process), handed to the caller that writes it.
    TerminationSignals::OwedRecord takeOwedRecord();

private:
    void complete(Ref<UNNotificationContent> content, bool byPlatform);

    const Ref<UNNotificationRequest> request_;
    // Guards what the first delivery records, so that it wins together with what it records.
    mutable std::mutex mutex_;
    bool timingOut_ = false;
    OneShotEvent completed_;  // raised by the first delivery alone, under mutex_
    // Raised when the intake returns, and also on completion: whichever comes first wakes the
    // waiter for either.
    OneShotEvent completedOrIntakeReturned_;
    Ref<UNNotificationContent> content_;
    DeliveredBy deliveredBy_ = DeliveredBy::platform;
    TerminationSignals::OwedRecord owedRecord_;
};
