#pragma once

#include "NSDictionary.h"
#include "NSError.h"
#include "NSString.h"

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
    // Loads the executable (once; it is never unloaded). Before the loader sees it, the file is
    // checked to be a complete ELF shared object for this machine. A failure answers false and
    // sets `error`, when given, to an NSCocoaErrorDomain error:
    //   NSFileNoSuchFileError                  the executable is not there;
    //   NSExecutableArchitectureMismatchError  it is built for another machine;
    //   NSExecutableLoadError                  it is damaged or cut short, or the loader refused it
    //                                          (its reason under NSDebugDescriptionErrorKey).
    // Later calls answer false again, with the same error, without a second attempt.
    bool loadAndReturnError(Ref<NSError>* error);
    // loadAndReturnError, with the failure logged as one line by the call that meets it: the
    // loader's reason when the loader refused the executable, else the error's sentence.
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
    Ref<NSError> loadError_;  // the failure of the one attempt, if it failed
};
