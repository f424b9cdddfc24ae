/*
 * Finds the class that serves a notification extension, by the name in the bundle's Info.plist.
 * The checks go from the outside in: dictionary, extension point, class name, loaded class, kind
 * of class. The first that fails writes its own fault text and ends the lookup, so later steps can
 * rely on earlier ones.
 */
#include "ServicePrincipalClass.h"

#include "runtime/ClassRegistry.h"
#include "user_notifications/UNNotificationServiceExtension.h"

Class notificationServicePrincipalClass(const Ref<NSBundle>& bundle, std::string* fault) {
    std::string plist = bundle->bundlePath()->string() + "/Info.plist";
    auto extension = ref_cast<NSDictionary>(bundle->objectForInfoDictionaryKey("NSExtension"_ns));
    if (!extension) {
        *fault = plist + " has no NSExtension dictionary";
        return nullptr;
    }
    auto point =
        ref_cast<NSString>(extension->objectForKeyedSubscript("NSExtensionPointIdentifier"_ns));
    if (!point || point->string() != kNotificationServiceExtensionPoint) {
        *fault = plist + ": NSExtensionPointIdentifier is " +
                 (point ? "\"" + point->string() + "\"" : std::string("missing")) + ", not \"" +
                 kNotificationServiceExtensionPoint + "\"";
        return nullptr;
    }
    auto name =
        ref_cast<NSString>(extension->objectForKeyedSubscript("NSExtensionPrincipalClass"_ns));
    if (!name || name->string().empty()) {
        *fault = plist + " names no NSExtensionPrincipalClass";
        return nullptr;
    }
    // Finds only classes the runtime already knows, so the bundle's code must be loaded before
    // this call.
    Class cls = objc_getClass(name->UTF8String());
    if (!cls) {
        *fault = "no class \"" + name->string() + "\" (NSExtensionPrincipalClass) is loaded";
        return nullptr;
    }
    // Descent alone is not enough: a subclass with no createInstance is refused too, under the
    // same fault text.
    if (!cls->isSubclassOfClass(UNNotificationServiceExtension::classObject()) ||
        !cls->createInstance) {
        *fault =
            "class \"" + name->string() +
            "\" (NSExtensionPrincipalClass) is not a UNNotificationServiceExtension made by name";
        return nullptr;
    }
    return cls;
}
