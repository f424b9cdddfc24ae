#include "support/CapturedStandardError.h"

#include <stdio.h>
#include <unistd.h>

CapturedStandardError::CapturedStandardError() {
    FILE* file = tmpfile();
    if (!file) return;
    file_ = dup(fileno(file));
    fclose(file);
    fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    dup2(file_, STDERR_FILENO);
}

CapturedStandardError::~CapturedStandardError() {
    restore();
    if (file_ >= 0) close(file_);
}

void CapturedStandardError::restore() {
    if (saved_ < 0) return;
    fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
}

std::string CapturedStandardError::text() {
    restore();
    std::string text;
    if (file_ < 0) return text;
    char buffer[4096];
    ssize_t n;
    off_t offset = 0;
    while ((n = pread(file_, buffer, sizeof buffer, offset)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
    return text;
}
