/*
 * Holds a notification's texts, user info and attachments as one set of values behind a mutex.
 * Getters, copies and the description work on a snapshot from values(), while the mutable
 * subclass's setters replace one field at a time through storeCopy. Absent values become empty
 * objects both at construction and in the setters, so description() can use its fields without
 * null checks.
 */
#include "user_notifications/UNNotificationContent.h"

#include <utility>

OBJC_CLASS_IMPLEMENTATION(UNNotificationContent, NSObject);
OBJC_CLASS_IMPLEMENTATION(UNMutableNotificationContent, UNNotificationContent);

namespace {

// The copy that a copying property stores: immutable objects are shared, mutable ones copied.
Ref<NSString> copied(const Ref<NSString>& text) {
    if (!text) return ""_ns;
    // A caller could still change a mutable string after setting it, so only that kind is rebuilt
    // as a plain one.
    if (!text->isKindOfClass(NSMutableString::classObject())) return text;
    return NSString::stringWithUTF8String(text->string());
}

Ref<NSDictionary> copied(const Ref<NSDictionary>& dictionary) {
    if (!dictionary) return NSDictionary::dictionary();
    if (!dictionary->isKindOfClass(NSMutableDictionary::classObject())) return dictionary;
    return make<NSDictionary>(dictionary->entries());
}

Ref<NSArray> copied(const Ref<NSArray>& array) {
    if (!array) return NSArray::array();
    if (!array->isKindOfClass(NSMutableArray::classObject())) return array;
    return make<NSArray>(array->objects());
}

// Stores a copy of the value in the field under the lock; the old value goes after the lock.
template <class T>
void storeCopy(std::mutex& mutex, Ref<T>& field, const Ref<T>& given) {
    // The copy is made before the lock is taken, which keeps the locked part down to a pointer
    // swap. As value is declared before the lock, it is destroyed after it, so releasing the old
    // object, and whatever its destructor runs, happens with the mutex free.
    Ref<T> value = copied(given);
    std::lock_guard lock(mutex);
    std::swap(field, value);
}

}  // namespace

UNNotificationContent::UNNotificationContent()
    : values_{""_ns, ""_ns, ""_ns, NSDictionary::dictionary(), NSArray::array()} {
}

UNNotificationContent::Values UNNotificationContent::values() const {
    // The returned copy is made while the lock is held, so its fields belong to the same moment
    // and its references keep the objects alive after a setter replaces them.
    std::lock_guard lock(mutex_);
    return values_;
}

Ref<NSString> UNNotificationContent::title() const {
    return values().title;
}
Ref<NSString> UNNotificationContent::subtitle() const {
    return values().subtitle;
}
Ref<NSString> UNNotificationContent::body() const {
    return values().body;
}
Ref<NSDictionary> UNNotificationContent::userInfo() const {
    return values().userInfo;
}
Ref<NSArray> UNNotificationContent::attachments() const {
    return values().attachments;
}

// The values themselves are immutable objects, so sharing them is copying them.
Ref<UNMutableNotificationContent> UNNotificationContent::mutableCopy() const {
    // The new object already has a count of one, so adopt takes that hold over; the retaining
    // constructor would leak it.
    return Ref<UNMutableNotificationContent>::adopt(new UNMutableNotificationContent(values()));
}

Ref<UNNotificationContent> UNNotificationContent::copy() const {
    // Later setter calls on this object don't reach the copy, which has its own fields.
    return Ref<UNNotificationContent>::adopt(new UNNotificationContent(values()));
}

std::string UNNotificationContent::description() const {
    // One snapshot serves the whole text; separate getter calls could mix values from before and
    // after a setter.
    Values v = values();
    std::string text = "<";
    text.append(objcClass()->name).append(": title: ").append(v.title->string());
    text.append(", subtitle: ").append(v.subtitle->string());
    text.append(", body: ").append(v.body->string());
    text.append(", attachments: ").append(v.attachments->description()).append(">");
    return text;
}

// A null title is stored as an empty string.
void UNMutableNotificationContent::setTitle(const Ref<NSString>& title) {
    storeCopy(mutex_, values_.title, title);
}

void UNMutableNotificationContent::setSubtitle(const Ref<NSString>& subtitle) {
    storeCopy(mutex_, values_.subtitle, subtitle);
}

void UNMutableNotificationContent::setBody(const Ref<NSString>& body) {
    storeCopy(mutex_, values_.body, body);
}

void UNMutableNotificationContent::setUserInfo(const Ref<NSDictionary>& userInfo) {
    storeCopy(mutex_, values_.userInfo, userInfo);
}

void UNMutableNotificationContent::setAttachments(const Ref<NSArray>& attachments) {
    storeCopy(mutex_, values_.attachments, attachments);
}
