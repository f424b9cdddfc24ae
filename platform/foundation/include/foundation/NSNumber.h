/*
 * Boxes one value in a variant that remembers which of four kinds it was made as, so that code
 * reading it back can tell a boolean from an integer.
 */
#pragma once

#include <cstdint>
#include <variant>

#include "runtime/NSObject.h"

OBJC_CLASS_DECLARE(NSNumber);

// A boxed number or boolean.
class NSNumber : public NSObject {
    OBJC_CLASS_INTERFACE(NSNumber);

public:
    using Value = std::variant<bool, std::int64_t, std::uint64_t, double>;
    explicit NSNumber(Value value) : value_(value) {}

    // The parameter's type picks the variant's alternative: true is held as a bool, not as the
    // integer 1.
    static Ref<NSNumber> numberWithBool(bool value) { return make<NSNumber>(Value(value)); }
    static Ref<NSNumber> numberWithLongLong(std::int64_t value) {
        return make<NSNumber>(Value(value));
    }
    static Ref<NSNumber> numberWithUnsignedLongLong(std::uint64_t value) {
        return make<NSNumber>(Value(value));
    }
    static Ref<NSNumber> numberWithDouble(double value) { return make<NSNumber>(Value(value)); }

    const Value& value() const { return value_; }
    bool boolValue() const;
    std::int64_t longLongValue() const;
    double doubleValue() const;

    std::string description() const override;

private:
    // Set by the constructor, with no setter here.
    Value value_;
};
