#pragma once

#include <link.h>

#include <cstdint>

#include "runtime/NSObject.h"

// What a host application may send the engine framework. The host loads the framework by path at
// run time and links nothing of it, so this interface is all in this header: the instance side is
// an abstract class, the class side a table of functions that the principal class's class object
// points to. The engines' class objects hang under NSObject in the runtime's hierarchy, so that
// this header defines no class object that a host would have to import.

class EngineFramework;

// The class side of an engine framework's principal class: `classMethods` of its class object.
struct EngineFrameworkClassMethods {
    // The framework's instance, or no object.
    Ref<EngineFramework> (*getInstance)();
};

// The engine framework's instance.
class EngineFramework : public NSObject {
public:
    // The class side of an engine class (a class registered with an EngineFrameworkClassMethods
    // table as its class side).
    static const EngineFrameworkClassMethods& classMethods(Class engineClass) {
        return *static_cast<const EngineFrameworkClassMethods*>(engineClass->classMethods);
    }

    // The application controller, or no object while the engine has none.
    virtual Ref<NSObject> appController() = 0;
    // The host executable's own ELF header, the first byte of its image as loaded.
    virtual void setExecuteHeader(const ElfW(Ehdr) * header) = 0;
    // The host's launch time, in milliseconds since the epoch.
    virtual void initActivityTimer(std::int64_t launchTime) = 0;
    // Runs the user-interface application with the process's arguments; returns when it ends.
    virtual int runUIApplicationMainWithArgc(int argc, char** argv) = 0;
};
