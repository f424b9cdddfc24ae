// A class that is made by name but is no notification service.

#include "runtime/NSObject.h"

OBJC_CLASS_DECLARE(PlainObject);

class PlainObject : public NSObject {
    OBJC_CLASS_INTERFACE(PlainObject);
};

OBJC_REGISTERED_CLASS_IMPLEMENTATION(PlainObject, NSObject, nullptr);
