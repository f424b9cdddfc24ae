// A fresh process for the tests that need one: Foundation keeps some choices for the life of a
// process (the private temporary folder, the loaded network loader).
//
//     foundation_io_probe temporary-directory   prints NSTemporaryDirectory()
//     foundation_io_probe read URL              prints the data's length, or the error (exit 1)

#include <cstdio>
#include <cstring>

#include "foundation/NSData.h"
#include "foundation/NSTemporaryDirectory.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "temporary-directory") == 0) {
        std::fputs(NSTemporaryDirectory()->UTF8String(), stdout);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "read") == 0) {
        Ref<NSError> error;
        Ref<NSData> data = NSData::dataWithContentsOfURL(
            NSURL::URLWithString(NSString::stringWithUTF8String(argv[2])),
            NSDataReadingMappedIfSafe, &error);
        if (data) {
            std::printf("%zu", data->length());
            return 0;
        }
        std::fputs(error ? error->description().c_str() : "no error", stdout);
        return 1;
    }
    std::fputs("usage: foundation_io_probe temporary-directory | read URL\n", stderr);
    return 2;
}
