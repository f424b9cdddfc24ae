/*
 * Defines the request's class object, which the runtime can't instantiate by name.
 */
#include "user_notifications/UNNotificationRequest.h"

OBJC_CLASS_IMPLEMENTATION(UNNotificationRequest, NSObject);
