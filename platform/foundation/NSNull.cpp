/*
 * Hands out one shared NSNull object, made on the first call.
 */
#include "foundation/NSNull.h"

OBJC_CLASS_IMPLEMENTATION(NSNull, NSObject);

Ref<NSNull> NSNull::null() {
    static const Ref<NSNull> shared = make<NSNull>();
    return shared;
}
