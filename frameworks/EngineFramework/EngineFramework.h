#pragma once

#include <link.h>

#include <cstdint>

#include "foundation/NSLog.h"
#include "runtime/NSObject.h"

// What a host application may send the engine framework. The host loads the framework by path at
// run time and links nothing of it, so this interface is all in this header: the instance side is
// an abstract class, the class side a table of functions that the principal class's class object
// points to. The engines' class objects hang under NSObject in the runtime's hierarchy, so that
// this header defines no class object that a host would have to import; the class side is known
// by the text of its interface's name, not by a shared symbol.

class EngineFramework;

// The class side of an engine framework's principal class: `classSide` of its class object.
// Engines define one as constant data: `constexpr EngineFrameworkClassMethods k{&getInstance};`.
struct EngineFrameworkClassMethods : objc_class_side {
    static constexpr const char* kInterface = "EngineFrameworkClassMethods";

    constexpr explicit EngineFrameworkClassMethods(Ref<EngineFramework> (*getInstance)())
        : objc_class_side{kInterface}, getInstance(getInstance) {}

    // The framework's instance, or no object.
    Ref<EngineFramework> (*getInstance)();
};

// The engine framework's instance.
class EngineFramework : public NSObject {
public:
    // The class side of an engine class, or null for no class or a class registered without an
    // EngineFrameworkClassMethods table.
    static const EngineFrameworkClassMethods* classMethods(Class engineClass) {
        if (!engineClass) return nullptr;
        return static_cast<const EngineFrameworkClassMethods*>(
            engineClass->classSideFor(EngineFrameworkClassMethods::kInterface));
    }
    // What the class's getInstance gives. No class gives no object, as a message to nil does; a
    // class that is not an engine gives no object too, and is logged as a class that does not
    // recognise the message.
    static Ref<EngineFramework> getInstance(Class engineClass) {
        if (!engineClass) return nullptr;
        const EngineFrameworkClassMethods* methods = classMethods(engineClass);
        if (!methods || !methods->getInstance) {
            NSLog("+[%s getInstance]: unrecognized selector sent to class %p"_ns, engineClass->name,
                  static_cast<const void*>(engineClass));
            return nullptr;
        }
        return methods->getInstance();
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
