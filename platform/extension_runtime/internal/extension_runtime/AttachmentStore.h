#pragma once

#include <string>

#include "user_notifications/UNNotificationAttachment.h"

// The platform's attachment store: a folder into which each delivered attachment's file is
// linked (copied when a link can't be made, with permissions no wider than its own), leaving the
// file where it was. What is stored is the file that the attachment holds open, not whatever lies
// at its path by then. A request's files go into a folder named after the request's identifier,
// under their own file names, so neither another request nor the payload can choose where they
// land.
class AttachmentStore {
public:
    // The store in the folder, which is made (with its parents) when missing; false and a fault
    // text when that fails or the path is not a folder.
    static bool openAt(const std::string& folder, AttachmentStore* store, std::string* fault);

    // The stored file's URL: <folder>/<request identifier>/<file name>, where a file name that an
    // earlier attachment of the request already took gets a "2-", "3-" ... prefix. No object and
    // an error when the file can't be stored (or the attachment holds no file); then nothing of
    // this call is left in the store.
    Ref<NSURL> storeAttachment(const std::string& requestIdentifier,
                               const Ref<UNNotificationAttachment>& attachment,
                               Ref<NSError>* error) const;

private:
    std::string folder_;
};
