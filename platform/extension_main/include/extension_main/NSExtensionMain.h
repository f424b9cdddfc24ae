#pragma once

// The process entry of an app extension. The library that defines it, ExtensionMain, also gives
// it as `main`, so an extension executable has no entry code of its own: the C library enters the
// process here with the arguments unchanged, and the result is the exit status.
//
// For a notification service extension the extension runtime's host does the work
// (extension_runtime/ExtensionHost.h): it reads the bundle's Info.plist (NSExtension), makes the
// service class's objects by name, and hands them one request per payload file named on the
// command line (see extensionUsage in ExtensionArguments.h). The requests run on platform threads
// while the calling thread, the main thread, serves the main queue.
extern "C" int NSExtensionMain(int argc, char** argv, char** envp);
