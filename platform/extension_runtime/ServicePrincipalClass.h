#pragma once

#include <string>

#include "foundation/NSBundle.h"

// The notification service extension point, as an extension's Info.plist names it.
inline constexpr const char* kNotificationServiceExtensionPoint =
    "com.apple.usernotifications.service";

// The service class of a notification service extension bundle: Info.plist's NSExtension
// dictionary must name the notification service extension point (NSExtensionPointIdentifier) and
// a principal class (NSExtensionPrincipalClass) that is loaded, made by name and a kind of
// UNNotificationServiceExtension. Otherwise no class and a fault text.
Class notificationServicePrincipalClass(const Ref<NSBundle>& bundle, std::string* fault);
