#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "Delivery.h"
#include "RequestCompletion.h"
#include "ServiceThread.h"

// Runs requests on a service class, one after another, each on a new service object so that work
// left over from one request can never complete another.
class RequestRunner {
public:
    // serviceClass: a UNNotificationServiceExtension subclass that is made by name.
    RequestRunner(Class serviceClass, std::chrono::steady_clock::duration timeBudget,
                  std::chrono::steady_clock::duration grace)
        : serviceClass_(serviceClass), timeBudget_(timeBudget), grace_(grace) {}

    // Calls didReceiveNotificationRequest on a platform thread and waits until the request is
    // completed. When the time budget ends first, serviceExtensionTimeWillExpire is called on
    // another platform thread, as soon as didReceiveNotificationRequest has returned; when the
    // request is still open a grace after that call, or the intake has not returned a grace after
    // the budget, the platform delivers the original content.
    Delivery run(const Ref<UNNotificationRequest>& request);

    // Waits until the deadline for the platform threads that ran service code; false when one is
    // still running then.
    bool finish(std::chrono::steady_clock::time_point deadline);

private:
    void startServiceThread(std::function<void()> work);

    Class serviceClass_;
    std::chrono::steady_clock::duration timeBudget_;
    std::chrono::steady_clock::duration grace_;
    std::vector<std::unique_ptr<ServiceThread>> threads_;
};
