#pragma once

#include <string>

#include "posix/Posix.h"

// One extension process's hold on its temporary folder. The phone runs one instance of an
// extension at a time, and the system writes its attachment under a fixed name there: two
// processes on one folder would take each other's files. The hold is an advisory lock (flock) on
// the folder itself, so it leaves nothing behind; it is let go when the object goes, or with the
// process.
class TemporaryDirectoryLock {
public:
    // Locks the folder, waiting for as long as another process holds it; a wait is logged once.
    // A missing folder is made first (mode 0700), as the platform gives every extension an
    // existing one; whatever else lies at the path, a file included, is locked as it is. When the
    // path can't be made or opened, that is logged and the process goes on without the lock.
    explicit TemporaryDirectoryLock(const std::string& folder);
    ~TemporaryDirectoryLock();
    TemporaryDirectoryLock(const TemporaryDirectoryLock&) = delete;
    TemporaryDirectoryLock& operator=(const TemporaryDirectoryLock&) = delete;

    bool isHeld() const { return static_cast<bool>(file_); }

private:
    posix::FileDescriptor file_;
};
