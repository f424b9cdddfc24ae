#include "user_notifications/UNNotificationAttachment.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <string_view>

#include "foundation/RandomUUID.h"
#include "posix/Posix.h"

OBJC_CLASS_IMPLEMENTATION(UNNotificationAttachment, NSObject);

namespace {

constexpr std::uint64_t kMegabyte = 1024 * 1024;

struct AttachmentType {
    std::string_view type;
    std::string_view extensions[2];
    std::uint64_t sizeLimit;
};

// The types that the platform shows, and how large each kind may be.
constexpr AttachmentType kAttachmentTypes[] = {
    {"public.jpeg", {"jpg", "jpeg"}, 10 * kMegabyte},
    {"public.png", {"png", ""}, 10 * kMegabyte},
    {"com.compuserve.gif", {"gif", ""}, 10 * kMegabyte},
    {"public.aiff-audio", {"aif", "aiff"}, 5 * kMegabyte},
    {"com.microsoft.waveform-audio", {"wav", ""}, 5 * kMegabyte},
    {"public.mp3", {"mp3", ""}, 5 * kMegabyte},
    {"public.mpeg-4-audio", {"m4a", ""}, 5 * kMegabyte},
    {"public.mpeg", {"mpg", "mpeg"}, 50 * kMegabyte},
    {"public.mpeg-2-video", {"m2v", ""}, 50 * kMegabyte},
    {"public.mpeg-4", {"mp4", ""}, 50 * kMegabyte},
    {"public.avi", {"avi", ""}, 50 * kMegabyte},
};

const AttachmentType* typeNamed(std::string_view name) {
    for (const AttachmentType& entry : kAttachmentTypes) {
        if (entry.type == name) return &entry;
    }
    return nullptr;
}

const AttachmentType* typeForExtension(std::string extension) {
    if (extension.empty()) return nullptr;
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const AttachmentType& entry : kAttachmentTypes) {
        for (std::string_view candidate : entry.extensions) {
            if (candidate == extension) return &entry;
        }
    }
    return nullptr;
}

// The regular file at the path, opened for reading, and its size; no descriptor when it is
// something else or can't be opened. A link at the last component is not followed, and a FIFO is
// not waited on (O_NONBLOCK, which changes nothing for a regular file's reads).
posix::FileDescriptor openRegularFile(const std::string& path, std::uint64_t* size) {
    posix::FileDescriptor file =
        posix::openFile(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    struct stat status;
    if (!file || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
    *size = static_cast<std::uint64_t>(status.st_size);
    return file;
}

Ref<UNNotificationAttachment> fail(Ref<NSError>* error, UNErrorCode code,
                                   std::string_view description) {
    if (error) *error = NSError::errorWithDomain(UNErrorDomain, code, description);
    return nullptr;
}

}  // namespace

Ref<UNNotificationAttachment> UNNotificationAttachment::attachmentWithIdentifier(
    const Ref<NSString>& identifier, const Ref<NSURL>& URL, const Ref<NSDictionary>& options,
    Ref<NSError>* error) {
    // The file is opened once, here, and everything below is checked on that open file: a name
    // that comes to mean another file later changes nothing.
    std::uint64_t size = 0;
    posix::FileDescriptor file;
    if (URL && URL->isFileURL()) file = openRegularFile(URL->path()->string(), &size);
    if (!file) return fail(error, UNErrorCodeAttachmentInvalidURL, "Invalid attachment file URL");

    const AttachmentType* type = nullptr;
    Ref<NSString> hint =
        options ? ref_cast<NSString>(options->objectForKeyedSubscript(
                      NSString::stringWithUTF8String(UNNotificationAttachmentOptionsTypeHintKey)))
                : nullptr;
    type = hint ? typeNamed(hint->string()) : typeForExtension(URL->pathExtension());
    if (!type) {
        return fail(error, UNErrorCodeAttachmentUnrecognizedType,
                    "Unrecognized attachment file type");
    }
    if (size > type->sizeLimit) {
        return fail(error, UNErrorCodeAttachmentInvalidFileSize, "Invalid attachment file size");
    }

    Ref<NSString> name = NSString::stringWithUTF8String(
        identifier && !identifier->string().empty() ? identifier->string() : randomUUIDString());
    return make<UNNotificationAttachment>(
        std::move(name), URL, NSString::stringWithUTF8String(type->type),
        std::make_shared<const posix::FileDescriptor>(std::move(file)));
}

std::string UNNotificationAttachment::description() const {
    return "<UNNotificationAttachment: identifier: " + identifier_->string() +
           ", URL: " + URL_->description() + ", type: " + type_->string() + ">";
}
