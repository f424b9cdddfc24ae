#include "extension_main/NSExtensionMain.h"

#include "extension_runtime/ExtensionHost.h"

// The extension executable's entry: the C library's start code calls `main`, which is this
// library's NSExtensionMain.
extern "C" int main(int argc, char** argv, char** envp) __attribute__((alias("NSExtensionMain")));

extern "C" int NSExtensionMain(int argc, char** argv, char** /*envp*/) {
    return ExtensionHostMain(argc, argv);
}
