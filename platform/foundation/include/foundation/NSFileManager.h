#pragma once

#include "NSDictionary.h"
#include "NSError.h"
#include "NSURL.h"

OBJC_CLASS_DECLARE(NSFileManager);

class NSFileManager : public NSObject {
    OBJC_CLASS_INTERFACE(NSFileManager);

public:
    // The process's shared file manager.
    static Ref<NSFileManager> defaultManager();

    // Creates the directory at the file URL (and, when asked, its missing parents); a directory
    // that exists already counts as success when intermediate directories are asked for.
    bool createDirectoryAtURL(const Ref<NSURL>& url, bool createIntermediates,
                              const Ref<NSDictionary>& attributes, Ref<NSError>* error) const;
};
