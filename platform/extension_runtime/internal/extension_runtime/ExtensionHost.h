#pragma once

// The work of NSExtensionMain (the entry library's, extension_main/NSExtensionMain.h) for a
// notification service extension, with the process's arguments as they came: reads the bundle's
// Info.plist, runs one request per payload file on platform threads while the calling thread, the
// main thread, serves the main queue, and gives back the exit status. Called once, first thing,
// while the calling thread is the process's only one.
int ExtensionHostMain(int argc, char** argv);
