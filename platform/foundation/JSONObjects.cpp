/*
 * Converts between JSON text and Foundation objects. On reading, the parser reports each value to
 * a builder, which pushes a container when one opens and pops it when it closes. Finished
 * containers and plain values take the same path into their parent, or become the root when
 * nothing is open. Writing goes through an intermediate JSON value instead.
 */
#include "foundation/JSONObjects.h"

#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "foundation/JSONValues.h"
#include "foundation/NSArray.h"
#include "foundation/NSDictionary.h"
#include "foundation/NSNull.h"
#include "foundation/NSNumber.h"
#include "foundation/NSString.h"

namespace {

using json = nlohmann::json;

// Builds the objects as the parser reads the text: one open container per nesting level, kept on a
// vector, so that deep nesting needs no recursion.
class ObjectBuilder : public nlohmann::json_sax<json> {
public:
    Ref<NSObject> root;
    std::string fault;

    bool null() override { return add(NSNull::null()); }
    bool boolean(bool value) override { return add(NSNumber::numberWithBool(value)); }
    bool number_integer(number_integer_t value) override {
        return add(NSNumber::numberWithLongLong(value));
    }
    // Integers without a minus sign come here, negative ones to number_integer; one too large for
    // 64 bits arrives as number_float.
    bool number_unsigned(number_unsigned_t value) override {
        return add(NSNumber::numberWithUnsignedLongLong(value));
    }
    bool number_float(number_float_t value, const string_t&) override {
        return add(NSNumber::numberWithDouble(value));
    }
    bool string(string_t& value) override {
        return add(NSString::stringWithUTF8String(std::move(value)));
    }
    bool binary(binary_t&) override { return false; }  // JSON text has no binary values
    bool start_object(std::size_t) override {
        open_.push_back({true, {}, {}, {}});
        return true;
    }
    // The key waits in its own container until the value is complete: in {"a": [1]}, "a" stays
    // with the object while the array is open above it.
    bool key(string_t& key) override {
        open_.back().key = std::move(key);
        return true;
    }
    bool end_object() override {
        Container done = std::move(open_.back());
        // Popped before add, which takes the last open container as the parent; otherwise the
        // object would be added to itself.
        open_.pop_back();
        return add(make<NSDictionary>(std::move(done.entries)));
    }
    bool start_array(std::size_t) override {
        open_.push_back({false, {}, {}, {}});
        return true;
    }
    bool end_array() override {
        Container done = std::move(open_.back());
        open_.pop_back();
        return add(make<NSArray>(std::move(done.items)));
    }
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& error) override {
        // "[json.exception.parse_error.101] parse error at line 1, column 3: ..." without its tag.
        std::string_view what = error.what();
        // If there is no ']', find gives npos and npos + 1 wraps to 0, so nothing is removed.
        if (what.starts_with("[json.exception.")) what.remove_prefix(what.find(']') + 1);
        while (what.starts_with(' ')) what.remove_prefix(1);
        // Copies the text, since the view points into an exception that belongs to the parser.
        fault = what;
        return false;
    }

private:
    struct Container {
        bool isObject;
        NSDictionary::Entries entries;
        std::vector<Ref<NSObject>> items;
        std::string key;
    };

    bool add(Ref<NSObject> value) {
        if (open_.empty()) {
            root = std::move(value);
        } else if (open_.back().isObject) {
            open_.back().entries[std::move(open_.back().key)] =
                std::move(value);  // a repeated key: the last wins
        } else {
            open_.back().items.push_back(std::move(value));
        }
        return true;
    }

    std::vector<Container> open_;
};

}  // namespace

Ref<NSObject> JSONObjectWithText(std::string_view text, std::string* fault) {
    ObjectBuilder builder;
    bool parsed = json::sax_parse(text.begin(), text.end(), &builder);
    // The root can be set although parsing failed, as with "[1] 2", so the parser's result counts
    // too. The text "null" passes, because its root is an NSNull object.
    if (!parsed || !builder.root) {
        if (fault) *fault = builder.fault.empty() ? "not valid JSON" : builder.fault;
        return nullptr;
    }
    return builder.root;
}

std::string JSONTextWithObject(const Ref<NSObject>& object) {
    return JSONTextWithValue(JSONValueWithObject(object));
}
