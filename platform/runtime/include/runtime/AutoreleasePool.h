#pragma once

class NSObject;

// Opens an autorelease pool on the calling thread and gives back its token.
extern "C" void* objc_autoreleasePoolPush();
// Drains the pool of the token, and every pool opened on this thread after it: each object handed
// to them is released once, the latest first.
extern "C" void objc_autoreleasePoolPop(void* token);

// Hands one hold on the object to the innermost pool of the calling thread. With no pool open the
// hold is leaked and the leak logged, as the platform does.
void objc_autoreleasePoolAdd(const NSObject* object);
