#include "extension_runtime/DeliveryRecord.h"

#include "foundation/JSONObjects.h"
#include "posix/Posix.h"

std::string deliveryRecordLine(const Ref<NSString>& identifier, DeliveredBy deliveredBy,
                               const Ref<UNNotificationContent>& content,
                               const std::vector<DeliveredAttachment>& attachments) {
    auto text = [](const Ref<NSObject>& object) { return JSONTextWithObject(object); };
    std::string line = "{\"identifier\": " + text(identifier) + ", \"delivered_by\": " +
                       text(NSString::stringWithUTF8String(deliveredByName(deliveredBy))) +
                       ", \"content\": ";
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
    line += "]}}\n";
    return line;
}

bool writeDeliveryRecordLine(int fd, const std::string& line) {
    return posix::writeAll(fd, line.data(), line.size());
}
