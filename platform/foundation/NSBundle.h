#pragma once

#include "NSDictionary.h"
#include "NSString.h"

class NSBundle;
OBJC_CLASS_DECLARE(NSBundle);

// A bundle: a folder with an Info.plist (XML or binary) and, for a loadable bundle, an executable
// that `load` opens with the dynamic loader.
class NSBundle : public NSObject {
    OBJC_CLASS_INTERFACE(NSBundle);

public:
    // The folder that holds the running executable.
    static Ref<NSBundle> mainBundle();
    // The bundle at the path, which is kept as given; no object when the path is not a folder.
    static Ref<NSBundle> bundleWithPath(const Ref<NSString>& path);

    Ref<NSString> bundlePath() const { return path_; }
    // Info.plist as objects; an empty dictionary when the bundle has none or it can't be read.
    Ref<NSDictionary> infoDictionary() const { return info_; }
    Ref<NSObject> objectForInfoDictionaryKey(const Ref<NSString>& key) const {
        return info_->objectForKeyedSubscript(key);
    }
    // The bundle's executable: Info.plist's CFBundleExecutable, else the folder's name without
    // its extension, inside the folder.
    Ref<NSString> executablePath() const;

    // Whether the bundle's executable is loaded in this process.
    bool isLoaded() const;
    // Loads the executable (once; it is never unloaded). A failure is logged with the loader's
    // reason and answers false; later calls answer false again without a second attempt.
    bool load();
    // The class that Info.plist's NSPrincipalClass names, after loading the bundle if needed; no
    // object when the bundle does not load, names none, or the class is not found.
    Class principalClass();

    NSBundle(Ref<NSString> path, Ref<NSDictionary> info)
        : path_(std::move(path)), info_(std::move(info)) {}

private:
    Ref<NSString> path_;
    Ref<NSDictionary> info_;
    void* handle_ = nullptr;  // held for the life of the process
    bool loadFailed_ = false;
};
