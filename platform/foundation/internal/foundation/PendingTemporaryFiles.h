#pragma once

// Platform-internal, not part of Foundation's API: the named temporary files of atomic writes that
// have not finished. A write takes a place before the file gets its name and gives it back once
// the file is renamed over its target or removed; the process entry removes what is still there
// when the process ends on its own roads (a termination signal, the end after the grace), so that
// an ending process leaves none of them behind.
//
// Fixed storage: taking a place and removing the files allocate nothing, and the removal calls
// only unlink and nanosleep, so it is async-signal-safe.

#include <cstddef>

// One place, held by the write that names a temporary file.
class PendingTemporaryFile {
public:
    // The longest name a place holds, its terminating NUL included (PATH_MAX).
    static constexpr std::size_t kNameCapacity = 4096;

    // Takes a free place. Without one (false) errno says why: EMFILE when every place is taken,
    // ECANCELED when the process is ending and no new temporary file may appear.
    PendingTemporaryFile();
    // Gives the place back; the holder renames or removes the file first.
    ~PendingTemporaryFile();
    PendingTemporaryFile(const PendingTemporaryFile&) = delete;
    PendingTemporaryFile& operator=(const PendingTemporaryFile&) = delete;

    explicit operator bool() const { return place_ != nullptr; }
    // The place's name, kNameCapacity bytes, which the holder fills in before the file is made
    // under it (a mkstemp template that mkstemp completes in place, say).
    char* name();
    // The file now exists under the name: from here on the ending roads remove it.
    void publish();

    struct Place;

private:
    Place* place_ = nullptr;
};

// Removes every file whose name is published and lets no place be taken from then on. A place whose
// file is being made (taken, not yet published) is waited for, a second at most in all.
void removePendingTemporaryFiles();
