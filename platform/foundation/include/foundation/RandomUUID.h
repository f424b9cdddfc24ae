#pragma once

#include <string>

// A random (version 4) UUID in the platform's upper-case form, e.g.
// "6F9619FF-8B86-4D11-B42D-00C04FC964FF".
std::string randomUUIDString();
