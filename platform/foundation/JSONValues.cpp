#include "foundation/JSONValues.h"

#include <variant>

#include "foundation/NSArray.h"
#include "foundation/NSDictionary.h"
#include "foundation/NSNull.h"
#include "foundation/NSNumber.h"
#include "foundation/NSString.h"

namespace {

using json = nlohmann::ordered_json;

// The object as T when it is of T's kind, else null.
template <class T>
const T* asKind(const NSObject* object) {
    return object->isKindOfClass(T::classObject()) ? static_cast<const T*>(object) : nullptr;
}

json valueOf(const NSObject* object) {
    if (!object || object->isKindOfClass(NSNull::classObject())) return nullptr;
    if (auto* text = asKind<NSString>(object)) return text->string();
    if (auto* number = asKind<NSNumber>(object)) {
        return std::visit([](auto value) { return json(value); }, number->value());
    }
    if (auto* dictionary = asKind<NSDictionary>(object)) {
        json value = json::object();
        for (const auto& [key, item] : dictionary->entries())
            value.emplace(key, valueOf(item.get()));
        return value;
    }
    if (auto* array = asKind<NSArray>(object)) {
        json value = json::array();
        for (const Ref<NSObject>& item : array->objects()) value.push_back(valueOf(item.get()));
        return value;
    }
    return object->description();
}

// nlohmann's own text for a single value writes non-finite numbers as null; the containers are
// written here, for the separators.
void appendScalar(std::string& out, const json& value) {
    out += value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void appendValue(std::string& out, const json& value) {
    if (value.is_object()) {
        out += '{';
        for (auto item = value.begin(); item != value.end(); ++item) {
            if (item != value.begin()) out += ", ";
            appendScalar(out, item.key());
            out += ": ";
            appendValue(out, item.value());
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        for (auto item = value.begin(); item != value.end(); ++item) {
            if (item != value.begin()) out += ", ";
            appendValue(out, *item);
        }
        out += ']';
    } else {
        appendScalar(out, value);
    }
}

}  // namespace

nlohmann::ordered_json JSONValueWithObject(const Ref<NSObject>& object) {
    return valueOf(object.get());
}

std::string JSONTextWithValue(const nlohmann::ordered_json& value) {
    std::string out;
    appendValue(out, value);
    return out;
}
