/*
 * Builds one line of JSON per delivery and writes it to a descriptor. Strings taken from objects
 * pass through JSONTextWithObject, while the keys and punctuation are literal text.
 */
#include "DeliveryRecord.h"

#include <unistd.h>

#include <cerrno>

#include "JSONObjects.h"

std::string deliveryRecordLine(const Ref<NSString>& identifier, DeliveredBy deliveredBy,
                               const Ref<UNNotificationContent>& content,
                               const std::vector<DeliveredAttachment>& attachments) {
    auto text = [](const Ref<NSObject>& object) { return JSONTextWithObject(object); };
    std::string line = "{\"identifier\": " + text(identifier) + ", \"delivered_by\": " +
                       text(NSString::stringWithUTF8String(deliveredByName(deliveredBy))) +
                       ", \"content\": ";
    // Without content the line ends in "content": null and the attachments are left out.
    if (!content) {
        line += "null}\n";
        return line;
    }
    line += "{\"title\": " + text(content->title()) +
            ", \"subtitle\": " + text(content->subtitle()) +
            ", \"body\": " + text(content->body()) +
            ", \"userInfo\": " + text(content->userInfo()) + ", \"attachments\": [";
    for (std::size_t i = 0; i < attachments.size(); ++i) {
        const DeliveredAttachment& delivered = attachments[i];
        line += (i ? ", " : "");
        line += "{\"identifier\": " + text(delivered.attachment->identifier()) +
                ", \"url\": " + text(delivered.URL->absoluteString()) +
                ", \"type\": " + text(delivered.attachment->type()) + "}";
    }
    // Closes the attachments array, the content object and the record, in that order.
    line += "]}}\n";
    return line;
}

bool writeDeliveryRecordLine(int fd, const std::string& line) {
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t n = write(fd, data, left);
        // A signal before any byte was written is no failure, so the same bytes are tried again.
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes sets no errno, so EIO gives the caller a cause.
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        // A write may take only part of the line; the next one starts at the first byte left.
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}
