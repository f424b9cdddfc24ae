#include "extension_runtime/ExitStatus.h"

int ExitStatus::value() const {
    if (payloadFault_) return 2;
    if (noServiceClass_ || outputFault_) return 1;
    return 0;
}
