#pragma once

#include <string>
#include <string_view>

#include "runtime/NSObject.h"

// JSON and platform objects: objects become NSDictionary, arrays NSArray, strings NSString,
// numbers and booleans NSNumber, null NSNull.

// The objects that the JSON text holds; no object and a fault text when it is not valid JSON
// (which includes text that is not UTF-8). Nesting costs no stack, however deep it goes.
Ref<NSObject> JSONObjectWithText(std::string_view text, std::string* fault);

// The object as JSON text on one line, items separated by ", " and keys by ": ". A dictionary's
// keys come in their order, text that is not UTF-8 has its faulty bytes replaced, a number that is
// not finite becomes null, and an object of another class its description as a string.
std::string JSONTextWithObject(const Ref<NSObject>& object);
