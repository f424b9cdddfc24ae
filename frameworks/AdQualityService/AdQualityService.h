#pragma once

// A stand-in for the ad-quality framework that the application links first and never calls. It
// starts itself when the dynamic loader loads it, before the host's main runs.

// Whether the framework's start-up code has run in this process.
extern "C" bool AdQualityServiceStarted();
