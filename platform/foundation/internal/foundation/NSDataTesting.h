#pragma once

// Platform-internal hooks of NSData for tests and test fixtures; nothing in the product calls
// them.

#include <cstddef>
#include <functional>

// How long a network read may go without progress (no connection, no byte) before it fails with
// "The request timed out.". The platform's default request timeout, 60 seconds, until set.
void NSDataSetNetworkTimeoutInterval(long seconds);

// True: atomic writes take the road of a filesystem without unnamed files, a named temporary file
// beside the target. False, the default: an unnamed file wherever the filesystem has them.
void NSDataSetAtomicWritesUseNamedTemporaryFile(bool named);

// With a function: atomic writes write their bytes `chunkSize` at a time and call it between two
// chunks, on the writing thread, with the count written so far, so that a test can look at the
// folder, or make the write last, in the middle of a write. No function (the default): the bytes
// go in one piece.
void NSDataSetAtomicWriteBetweenChunks(std::size_t chunkSize,
                                       std::function<void(std::size_t written)> between);
