#pragma once

#include "runtime/NSObject.h"

OBJC_CLASS_DECLARE(NSNull);

// The object that stands for "no value" inside collections.
class NSNull : public NSObject {
    OBJC_CLASS_INTERFACE(NSNull);

public:
    static Ref<NSNull> null();
    std::string description() const override { return "<null>"; }
};
