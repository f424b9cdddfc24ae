/*
 * Builds a random UUID as text: sixteen bytes come from the kernel, or from a seeded generator
 * when the kernel gives too few, then the version and variant bits are set and the bytes printed
 * as hex.
 */
#include "foundation/RandomUUID.h"

#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>

std::string randomUUIDString() {
    std::uint8_t bytes[16];
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
        // A signal that interrupts the call is no failure, so the loop tries again; a short read
        // only moves `filled` on.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        filled += static_cast<std::size_t>(n);
    }
    if (filled < sizeof bytes) {
        // No kernel entropy (a sandbox that forbids the call): the clock and the process will do,
        // since the identifier needs to be unique, not secret.
        static std::atomic<std::uint64_t> counter{0};
        std::seed_seq seed{
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()),
            static_cast<std::uint64_t>(getpid()), counter.fetch_add(1)};
        std::mt19937_64 generator(seed);
        // Replaces all sixteen bytes, including those the kernel had already filled.
        for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(generator());
    }
    // Only the top four bits change: 0xAB becomes 0x4B, so the third group starts with 4.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    // 32 digits, 4 hyphens and the closing null.
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}
