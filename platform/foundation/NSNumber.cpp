/*
 * Reads a number held as a bool, a signed or unsigned 64-bit integer or a double, converting from
 * whichever is stored. The description keeps the stored kind, except that a bool prints as 1 or 0.
 */
#include "foundation/NSNumber.h"

#include <cstdio>
#include <string>

OBJC_CLASS_IMPLEMENTATION(NSNumber, NSObject);

bool NSNumber::boolValue() const {
    return std::visit([](auto v) { return v != 0; }, value_);
}

std::int64_t NSNumber::longLongValue() const {
    // The cast drops the fraction of a double: 2.9 gives 2.
    return std::visit([](auto v) { return static_cast<std::int64_t>(v); }, value_);
}

double NSNumber::doubleValue() const {
    return std::visit([](auto v) { return static_cast<double>(v); }, value_);
}

std::string NSNumber::description() const {
    struct Describe {
        std::string operator()(bool v) const { return v ? "1" : "0"; }
        std::string operator()(std::int64_t v) const { return std::to_string(v); }
        std::string operator()(std::uint64_t v) const { return std::to_string(v); }
        std::string operator()(double v) const {
            char text[32];
            // Seventeen significant digits are enough to read the same double back, so 0.1 prints
            // as 0.10000000000000001.
            std::snprintf(text, sizeof text, "%.17g", v);
            return text;
        }
    };
    return std::visit(Describe{}, value_);
}
