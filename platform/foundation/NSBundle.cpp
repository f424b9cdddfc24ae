#include "foundation/NSBundle.h"

#include <dlfcn.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "ElfImageCheck.h"
#include "foundation/NSArray.h"
#include "foundation/NSFileErrors.h"
#include "foundation/NSLog.h"
#include "foundation/NSNumber.h"
#include "runtime/ClassRegistry.h"

OBJC_CLASS_IMPLEMENTATION(NSBundle, NSObject);

namespace {

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using Plist = std::unique_ptr<void, PlistDeleter>;

// A property list node as platform objects; dates and data, which bundles here don't use, become
// no object.
Ref<NSObject> objectFromPlist(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_DICT: {
            NSDictionary::Entries entries;
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(node, &iter);
            for (;;) {
                char* key = nullptr;
                plist_t value = nullptr;
                plist_dict_next_item(node, iter, &key, &value);
                if (!key) break;
                if (Ref<NSObject> object = objectFromPlist(value)) entries[key] = std::move(object);
                std::free(key);
            }
            std::free(iter);
            return make<NSDictionary>(std::move(entries));
        }
        case PLIST_ARRAY: {
            std::vector<Ref<NSObject>> objects;
            for (uint32_t i = 0; i < plist_array_get_size(node); ++i) {
                if (Ref<NSObject> object = objectFromPlist(plist_array_get_item(node, i))) {
                    objects.push_back(std::move(object));
                }
            }
            return make<NSArray>(std::move(objects));
        }
        case PLIST_STRING: {
            uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            return NSString::stringWithUTF8String(std::string_view(text, length));
        }
        case PLIST_BOOLEAN: {
            uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return NSNumber::numberWithBool(value != 0);
        }
        case PLIST_UINT: {
            uint64_t value = 0;
            plist_get_uint_val(node, &value);
            return NSNumber::numberWithUnsignedLongLong(value);
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return NSNumber::numberWithDouble(value);
        }
        default:
            return nullptr;
    }
}

Ref<NSDictionary> readInfoPlist(const std::string& bundlePath) {
    std::ifstream file(bundlePath + "/Info.plist", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    plist_t root = nullptr;
    if (!bytes.empty()) plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    Plist owner(root);
    Ref<NSDictionary> info = root ? ref_cast<NSDictionary>(objectFromPlist(root)) : nullptr;
    return info ? info : make<NSDictionary>();
}

// The sentence of an executable that is damaged, cut short, or that the loader refuses.
constexpr std::string_view kDamagedSentence =
    "couldn\u2019t be loaded because it is damaged or missing necessary resources.";

Ref<NSError> bundleError(const std::string& bundlePath, long code, std::string_view sentence,
                         const char* loaderReason = nullptr) {
    NSDictionary::Entries info;
    info[NSLocalizedDescriptionKey] = NSString::stringWithUTF8String(
        "The bundle \u201c" + bundlePath + "\u201d " + std::string(sentence));
    if (loaderReason) {
        info[NSDebugDescriptionErrorKey] = NSString::stringWithUTF8String(loaderReason);
    }
    return NSError::errorWithDomain(NSString::stringWithUTF8String(NSCocoaErrorDomain), code,
                                    make<NSDictionary>(std::move(info)));
}

// Opens a bundle's executable with the loader once it is known to be there and to be an image
// that the loader can map whole: the loader trusts the headers of what it maps, and a file cut
// short would end the process instead of failing. The failure's error, or no object with
// `handle` set.
Ref<NSError> openExecutable(const std::string& bundlePath, const std::string& executable,
                            void** handle) {
    if (access(executable.c_str(), F_OK) != 0) {
        return bundleError(
            bundlePath, NSFileNoSuchFileError,
            "couldn\u2019t be loaded because its executable couldn\u2019t be located.");
    }
    switch (checkElfImage(executable)) {
        case ElfImageCheck::Complete:
        case ElfImageCheck::Unreadable:  // the loader tells why
            break;
        case ElfImageCheck::Damaged:
            return bundleError(bundlePath, NSExecutableLoadError, kDamagedSentence);
        case ElfImageCheck::OtherMachine:
            return bundleError(bundlePath, NSExecutableArchitectureMismatchError,
                               "couldn\u2019t be loaded because it doesn\u2019t contain a "
                               "version for the current architecture.");
    }
    *handle = dlopen(executable.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (*handle) return nullptr;
    const char* reason = dlerror();
    return bundleError(bundlePath, NSExecutableLoadError, kDamagedSentence,
                       reason ? reason : "the loader gave no reason");
}

bool isDirectory(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

Ref<NSBundle> NSBundle::mainBundle() {
    static const Ref<NSBundle> main = [] {
        char* executable = realpath("/proc/self/exe", nullptr);
        std::string path = executable ? executable : "/";
        std::free(executable);
        path.erase(path.rfind('/') > 0 ? path.rfind('/') : 1);
        return make<NSBundle>(NSString::stringWithUTF8String(path), readInfoPlist(path));
    }();
    return main;
}

Ref<NSBundle> NSBundle::bundleWithPath(const Ref<NSString>& path) {
    if (!path || !isDirectory(path->string())) return nullptr;
    return make<NSBundle>(path, readInfoPlist(path->string()));
}

Ref<NSString> NSBundle::executablePath() const {
    std::string name;
    if (auto executable = ref_cast<NSString>(objectForInfoDictionaryKey("CFBundleExecutable"_ns))) {
        name = executable->string();
    } else {
        std::string folder = path_->string();
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        name = folder.substr(folder.rfind('/') + 1);
        name = name.substr(0, name.rfind('.') == 0 ? name.size() : name.rfind('.'));
    }
    return NSString::stringWithUTF8String(path_->string() + "/" + name);
}

bool NSBundle::isLoaded() const {
    if (handle_) return true;
    void* loaded = dlopen(executablePath()->UTF8String(), RTLD_NOW | RTLD_NOLOAD);
    if (!loaded) return false;
    dlclose(loaded);  // drops only the hold that the query took
    return true;
}

bool NSBundle::loadAndReturnError(Ref<NSError>* error) {
    if (handle_) return true;
    if (!loadError_) {
        loadError_ = openExecutable(path_->string(), executablePath()->string(), &handle_);
        if (!loadError_) return true;
    }
    if (error) *error = loadError_;
    return false;
}

bool NSBundle::load() {
    if (handle_) return true;
    if (loadError_) return false;  // logged when it failed
    Ref<NSError> error;
    if (loadAndReturnError(&error)) return true;
    auto reason = ref_cast<NSString>(error->userInfo()->objectForKeyedSubscript(
        NSString::stringWithUTF8String(NSDebugDescriptionErrorKey)));
    if (reason) {
        NSLog("Error loading %@: %@"_ns, executablePath(), reason);
    } else {
        NSLog("%@"_ns, error->localizedDescription());
    }
    return false;
}

Class NSBundle::principalClass() {
    if (!isLoaded() && !load()) return nullptr;  // a failed load is reported once, by load
    auto name = ref_cast<NSString>(objectForInfoDictionaryKey("NSPrincipalClass"_ns));
    return name ? objc_getClass(name->UTF8String()) : nullptr;
}
