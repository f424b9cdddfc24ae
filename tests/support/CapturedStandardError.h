#pragma once

#include <string>

// Sends this process's standard error to a file from construction until text() or destruction,
// so that a test can read the log lines that a call writes.
class CapturedStandardError {
public:
    CapturedStandardError();
    ~CapturedStandardError();
    CapturedStandardError(const CapturedStandardError&) = delete;
    CapturedStandardError& operator=(const CapturedStandardError&) = delete;

    // Ends the capture and gives back what was written.
    std::string text();

private:
    void restore();

    int saved_ = -1;
    int file_ = -1;
};
