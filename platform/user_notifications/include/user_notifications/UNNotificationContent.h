#pragma once

#include <mutex>

#include "foundation/NSArray.h"
#include "foundation/NSDictionary.h"
#include "foundation/NSString.h"

OBJC_CLASS_DECLARE(UNNotificationContent);
OBJC_CLASS_DECLARE(UNMutableNotificationContent);

// What a notification shows and carries. The texts are never absent (an empty text instead), nor
// are the user info and the attachment list (empty ones instead). Every read and store is
// synchronised, since the platform may read a content on one thread while a queue block edits it
// on another.
class UNNotificationContent : public NSObject {
    OBJC_CLASS_INTERFACE(UNNotificationContent);

public:
    UNNotificationContent();

    Ref<NSString> title() const;
    Ref<NSString> subtitle() const;
    Ref<NSString> body() const;
    // The notification's payload.
    Ref<NSDictionary> userInfo() const;
    // The UNNotificationAttachment objects, in order.
    Ref<NSArray> attachments() const;

    // A new mutable content holding this one's values; editing either leaves the other as it was.
    Ref<UNMutableNotificationContent> mutableCopy() const;
    // An immutable content holding this one's values as they are now.
    Ref<UNNotificationContent> copy() const;

    std::string description() const override;

protected:
    struct Values {
        Ref<NSString> title;
        Ref<NSString> subtitle;
        Ref<NSString> body;
        Ref<NSDictionary> userInfo;
        Ref<NSArray> attachments;
    };
    explicit UNNotificationContent(Values values) : values_(std::move(values)) {}
    Values values() const;

    mutable std::mutex mutex_;
    Values values_;
};

class UNMutableNotificationContent : public UNNotificationContent {
    OBJC_CLASS_INTERFACE(UNMutableNotificationContent);

public:
    UNMutableNotificationContent() = default;

    // Each setter stores an immutable copy of what it is given (the object itself when it is
    // immutable already); no object stores the empty value.
    void setTitle(const Ref<NSString>& title);
    void setSubtitle(const Ref<NSString>& subtitle);
    void setBody(const Ref<NSString>& body);
    void setUserInfo(const Ref<NSDictionary>& userInfo);
    // Replaces the attachment list with the list given.
    void setAttachments(const Ref<NSArray>& attachments);

private:
    friend class UNNotificationContent;
    explicit UNMutableNotificationContent(Values values)
        : UNNotificationContent(std::move(values)) {}
};
