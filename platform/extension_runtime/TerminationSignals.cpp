#include "extension_runtime/TerminationSignals.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "foundation/PendingTemporaryFiles.h"

TerminationSignals& TerminationSignals::shared() {
    // Never destroyed: the signal thread may still use it while the process exits.
    static TerminationSignals* const signals = new TerminationSignals();
    return *signals;
}

TerminationSignals::OwedRecord& TerminationSignals::OwedRecord::operator=(
    OwedRecord&& other) noexcept {
    if (this != &other) {
        if (owner_) owner_->pay();
        owner_ = std::exchange(other.owner_, nullptr);
    }
    return *this;
}

TerminationSignals::OwedRecord::~OwedRecord() {
    if (owner_) owner_->pay();
}

void TerminationSignals::takeOver(std::chrono::steady_clock::duration grace) {
    grace_ = grace;
    sigset_t signals;
    sigemptyset(&signals);
    bool any = false;
    for (int signal : {SIGTERM, SIGINT}) {
        // A shell starts background jobs with SIGINT ignored; that stays as it is.
        struct sigaction current;
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaddset(&signals, signal);
        any = true;
    }
    if (!any) return;
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([this, signals] {
        int signal = 0;
        while (::sigwait(&signals, &signal) != 0) {
        }
        end(signal);
    }).detach();
}

TerminationSignals::OwedRecord TerminationSignals::oweRecord() {
    std::lock_guard lock(mutex_);
    if (ending_) return OwedRecord();
    ++owed_;
    return OwedRecord(this);
}

void TerminationSignals::pay() {
    std::lock_guard lock(mutex_);
    if (--owed_ == 0) paid_.notify_all();
}

void TerminationSignals::end(int signal) {
    {
        std::unique_lock lock(mutex_);
        ending_ = true;
        // A record stuck on an output that no one reads does not hold the end for longer.
        paid_.wait_for(lock, grace_, [&] { return owed_ == 0; });
    }
    removePendingTemporaryFiles();
    ::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    _exit(128 + signal);  // not reached: the default action ends the process
}
