#pragma once

#include "NSString.h"

// The process's temporary directory, always ending in "/": TMPDIR when it is set, else a private
// per-user folder (mode 0700) made on first use.
Ref<NSString> NSTemporaryDirectory();
