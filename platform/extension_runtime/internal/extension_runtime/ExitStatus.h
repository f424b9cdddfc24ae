#pragma once

// The extension process's exit status, from what went wrong while it ran: 2 for a usage error or
// a payload that can't be read or is not valid; else 1 when the bundle names no usable service
// class (every payload is then delivered as it came) or a record can't be written; else 0.
class ExitStatus {
public:
    // A command line that can't be used ends the process before any request.
    static constexpr int kUsageError = 2;

    void notePayloadFault() { payloadFault_ = true; }
    void noteNoServiceClass() { noServiceClass_ = true; }
    void noteOutputFault() { outputFault_ = true; }

    int value() const;

private:
    bool payloadFault_ = false;
    bool noServiceClass_ = false;
    bool outputFault_ = false;
};
