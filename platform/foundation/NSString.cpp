/*
 * Joins and compares strings: a null argument appends nothing and equals no string. The immutable
 * class returns a new string, while the mutable one changes its own text.
 */
#include "foundation/NSString.h"

OBJC_CLASS_IMPLEMENTATION(NSString, NSObject);

Ref<NSString> NSString::stringByAppendingString(const Ref<NSString>& other) const {
    return make<NSString>(other ? text_ + other->text_ : text_);
}

bool NSString::isEqualToString(const Ref<NSString>& other) const {
    return other && text_ == other->text_;
}

OBJC_CLASS_IMPLEMENTATION(NSMutableString, NSString);

void NSMutableString::appendString(const Ref<NSString>& other) {
    if (other) text_ += other->string();
}
