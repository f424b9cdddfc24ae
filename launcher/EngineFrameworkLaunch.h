#pragma once

#include "EngineFramework.h"

// Records the launch time, loads the engine framework from the application bundle and prepares its
// instance: the executable header when the engine has no application controller yet, then the
// launch time. Gives back the instance, which the caller then holds, or no object when the
// framework is missing or gives none.
Ref<EngineFramework> loadEngineFramework();
