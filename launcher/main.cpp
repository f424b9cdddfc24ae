// Wrenfield: the application's process entry. The game runs inside the engine framework; the
// launcher loads it and hands it the process.

#include "EngineFrameworkLaunch.h"
#include "foundation/NSLog.h"
#include "runtime/AutoreleasePool.h"

int main(int argc, char* argv[]) {
    void* pool = objc_autoreleasePoolPush();
    Ref<EngineFramework> engine = loadEngineFramework();
    if (!engine) {
        // Without an engine there is no application: a failure, not a clean end.
        NSLog("[Wrenfield] Failed to start the engine framework"_ns);
        objc_autoreleasePoolPop(pool);
        return 1;
    }
    engine->runUIApplicationMainWithArgc(argc, argv);
    engine = nullptr;
    objc_autoreleasePoolPop(pool);
    return 0;
}
