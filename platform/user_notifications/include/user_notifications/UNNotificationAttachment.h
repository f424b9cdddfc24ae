#pragma once

#include <cstdint>
#include <memory>

#include "foundation/NSDictionary.h"
#include "foundation/NSError.h"
#include "foundation/NSURL.h"

namespace posix {
class FileDescriptor;
}

OBJC_CLASS_DECLARE(UNNotificationAttachment);

// The domain of the notification platform's errors, and the codes of its attachment checks.
inline constexpr const char* UNErrorDomain = "UNErrorDomain";
enum UNErrorCode : long {
    UNErrorCodeAttachmentInvalidURL = 100,
    UNErrorCodeAttachmentUnrecognizedType = 101,
    UNErrorCodeAttachmentInvalidFileSize = 102,
};

// Attachment option: an NSString naming the file's type (for example "public.png"), used in place
// of the type that the file name's extension gives.
inline constexpr const char* UNNotificationAttachmentOptionsTypeHintKey =
    "UNNotificationAttachmentOptionsTypeHintKey";

// A file shown with a notification: an image, a sound or a video.
class UNNotificationAttachment : public NSObject {
    OBJC_CLASS_INTERFACE(UNNotificationAttachment);

public:
    // An attachment for the local file at the URL, or no object and an error in `error` (when
    // given; it is left as it was on success). The attachment takes the file, not its name: the
    // file is opened here, once, without following a link at the path's last component, checked
    // as opened, and kept open with the attachment. The errors:
    // - UNErrorCodeAttachmentInvalidURL: no URL, not a file: URL, or not a readable regular file
    //   (a link at the last component is none);
    // - UNErrorCodeAttachmentUnrecognizedType: neither the type hint option nor the file name's
    //   extension names a supported type;
    // - UNErrorCodeAttachmentInvalidFileSize: the file is larger than its kind allows: images
    //   10 MB, audio 5 MB, video 50 MB (MB = 1024 * 1024 bytes).
    // No identifier, or an empty one, gets a unique one made up.
    static Ref<UNNotificationAttachment> attachmentWithIdentifier(const Ref<NSString>& identifier,
                                                                  const Ref<NSURL>& URL,
                                                                  const Ref<NSDictionary>& options,
                                                                  Ref<NSError>* error);

    Ref<NSString> identifier() const { return identifier_; }
    Ref<NSURL> URL() const { return URL_; }
    // The file's type, for example "public.png".
    Ref<NSString> type() const { return type_; }
    // The file that the attachment was made from, open for reading: what the platform shows and
    // stores, whatever lies at the URL's path by then. No object for an attachment made without
    // one.
    const std::shared_ptr<const posix::FileDescriptor>& file() const { return file_; }

    std::string description() const override;

    UNNotificationAttachment(Ref<NSString> identifier, Ref<NSURL> URL, Ref<NSString> type,
                             std::shared_ptr<const posix::FileDescriptor> file = nullptr)
        : identifier_(std::move(identifier)),
          URL_(std::move(URL)),
          type_(std::move(type)),
          file_(std::move(file)) {}

private:
    Ref<NSString> identifier_;
    Ref<NSURL> URL_;
    Ref<NSString> type_;
    std::shared_ptr<const posix::FileDescriptor> file_;
};
