#include "UNNotificationRequest.h"

OBJC_CLASS_IMPLEMENTATION(UNNotificationRequest, NSObject);
