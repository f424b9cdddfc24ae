#pragma once

// How an extension process ends on SIGTERM and SIGINT: killed by the signal, as its parent expects,
// but only after it has written whole the records that it owes and removed the temporary files of
// atomic writes that have not finished. No signal handler runs: the signals are blocked in every
// thread and taken by a thread of this unit with sigwait, so a signal never cuts a write in half.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

class TerminationSignals {
public:
    // The process's one instance; it lives as long as the process.
    static TerminationSignals& shared();

    // A record that the process owes, from a request's completion until its line is written (or
    // given up): a signal waits for it. An empty one (false) owes nothing.
    class OwedRecord {
    public:
        OwedRecord() = default;
        OwedRecord(OwedRecord&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        OwedRecord& operator=(OwedRecord&& other) noexcept;
        OwedRecord(const OwedRecord&) = delete;
        OwedRecord& operator=(const OwedRecord&) = delete;
        // Paid: the record is no longer owed.
        ~OwedRecord();

        explicit operator bool() const { return owner_ != nullptr; }

    private:
        friend class TerminationSignals;
        explicit OwedRecord(TerminationSignals* owner) : owner_(owner) {}
        TerminationSignals* owner_ = nullptr;
    };

    // Takes SIGTERM and SIGINT over, except one that the process was started with ignored: blocks
    // them in the calling thread and starts the thread that waits for them. Called once, before
    // the process starts any other thread, so that every thread inherits the mask. On a signal
    // that thread waits, at most `grace`, until no record is owed, removes the pending temporary
    // files (PendingTemporaryFiles.h) and raises the signal again with its default action.
    void takeOver(std::chrono::steady_clock::duration grace);

    // Owes a record from now on. An empty one when a signal is ending the process: a record begun
    // then could be cut off, so it is not written.
    OwedRecord oweRecord();

private:
    TerminationSignals() = default;
    void pay();
    // On the signal thread: ends the process by the signal.
    [[noreturn]] void end(int signal);

    std::mutex mutex_;
    std::condition_variable paid_;
    int owed_ = 0;
    bool ending_ = false;
    std::chrono::steady_clock::duration grace_{};
};
