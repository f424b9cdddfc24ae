#include "extension_runtime/DeliveryRecord.h"

#include <cerrno>
#include <cstring>

#include "foundation/JSONValues.h"
#include "foundation/NSLog.h"
#include "posix/Posix.h"

namespace {

using json = nlohmann::ordered_json;

json attachmentValue(const DeliveredAttachment& delivered) {
    json value;
    value["identifier"] = JSONValueWithObject(delivered.attachment->identifier());
    value["url"] = JSONValueWithObject(delivered.URL->absoluteString());
    value["type"] = JSONValueWithObject(delivered.attachment->type());
    return value;
}

json contentValue(const UNNotificationContent& content,
                  const std::vector<DeliveredAttachment>& attachments) {
    json value;
    value["title"] = JSONValueWithObject(content.title());
    value["subtitle"] = JSONValueWithObject(content.subtitle());
    value["body"] = JSONValueWithObject(content.body());
    value["userInfo"] = JSONValueWithObject(content.userInfo());
    json& recorded = value["attachments"] = json::array();
    for (const DeliveredAttachment& delivered : attachments) {
        recorded.push_back(attachmentValue(delivered));
    }
    return value;
}

}  // namespace

std::string deliveryRecordLine(const DeliveryRecord& record) {
    json line;
    line["identifier"] = JSONValueWithObject(record.identifier);
    line["delivered_by"] = std::string(deliveredByName(record.deliveredBy));
    line["content"] = record.content ? contentValue(*record.content, record.attachments) : nullptr;
    return JSONTextWithValue(line) + "\n";
}

bool writeDeliveryRecord(int fd, const DeliveryRecord& record) {
    std::string line = deliveryRecordLine(record);
    if (posix::writeAll(fd, line.data(), line.size())) return true;
    int error = errno;
    NSLog("Failed to write the record of request %@: %s"_ns, record.identifier,
          std::strerror(error));
    return false;
}
