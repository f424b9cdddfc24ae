#pragma once

#include "NSObject.h"

// The class of that name among the classes that the loaded images register, or null. Images are
// read as they are found: their "objc_classlist" sections list their class objects.
extern "C" Class objc_getClass(const char* name);

// A new instance of the class, made by name: null when the class makes none.
Ref<NSObject> objc_createInstanceOfClass(Class cls);
