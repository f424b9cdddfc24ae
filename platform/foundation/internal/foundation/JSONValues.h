#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "runtime/NSObject.h"

// Platform objects as nlohmann JSON values, and such values as the platform's JSON text: for the
// platform's libraries that write records of their own around objects. An ordered_json object
// keeps its keys in the order they were added.

// The object as a JSON value: NSDictionary an object (its keys in their order), NSArray an array,
// NSString a string (its bytes as they are), NSNumber a boolean or number, NSNull and no object
// null, an object of another class its description as a string.
nlohmann::ordered_json JSONValueWithObject(const Ref<NSObject>& object);

// The value as JSON text on one line, items separated by ", " and keys by ": ", as
// JSONTextWithObject writes (JSONObjects.h): text that is not UTF-8 has its faulty bytes replaced,
// a number that is not finite becomes null.
std::string JSONTextWithValue(const nlohmann::ordered_json& value);
