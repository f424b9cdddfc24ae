#pragma once

// Runs an executable to its end, for tests: arguments, environment, optional standard input in,
// standard output, standard error and how it ended out; a signal can be sent to it while it runs.
//
//     test::ProcessResult result = test::runProcess(path, {"--flag", "file"},
//                                                   {.standardInput = "text"});
//     EXPECT_TRUE(result.exitedWith(0)) << result.describe();
//     EXPECT_EQ(result.standardOutput, "…");
//
//     auto ready = [](const test::ProcessResult& sofar) {
//         return sofar.standardError.find("ready") != std::string::npos;
//     };
//     result = test::runProcess(path, {}, {.signal = {{SIGTERM, 20ms, ready}}});
//     EXPECT_EQ(result.terminatingSignal, SIGTERM);  // sent 20 ms after "ready" on standard error
//
// argv[0] is the executable's path (after the launcher, when there is one). The child inherits this
// process's environment with the changes in ProcessOptions. A child that outlives the timeout is
// killed (SIGKILL) and reported as timed out; the call never waits longer than that. Output is
// collected whole while the child runs, so a child never blocks on a full pipe.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test {

struct ProcessResult;

// A signal for the child while it runs: sent `after` the moment `when` first holds (it is asked
// about every millisecond, with what the child has written so far), or `after` the start when there
// is no `when`. Not sent once the child has closed its output or ended.
struct ProcessSignal {
    int number;
    std::chrono::milliseconds after{0};
    std::function<bool(const ProcessResult& sofar)> when{};
};

struct ProcessOptions {
    // Variables to set (NAME, value), on top of the inherited environment.
    std::vector<std::pair<std::string, std::string>> environment{};
    // Variables to remove from the inherited environment.
    std::vector<std::string> unsetEnvironment{};
    // Written to the child's standard input, which is then closed; without it the child's
    // standard input is empty (/dev/null).
    std::optional<std::string> standardInput{};
    // The child's working folder; empty keeps this process's.
    std::string workingDirectory{};
    std::chrono::milliseconds timeout = std::chrono::seconds(120);
    // A program (with its own arguments) that runs the executable, such as the cross build's
    // emulator: the child is then launcher..., executable, arguments...
    std::vector<std::string> launcher{};
    std::optional<ProcessSignal> signal{};
};

struct ProcessResult {
    std::string standardOutput;
    std::string standardError;
    // Set when the child exited: its exit status.
    std::optional<int> exitStatus;
    // Set when a signal ended the child (SIGKILL after a timeout included).
    std::optional<int> terminatingSignal;
    bool timedOut = false;
    // Set when the child could not be started (and then nothing else is).
    std::string startFailure;

    bool exitedWith(int status) const { return exitStatus && *exitStatus == status; }
    // How it ended and what it wrote, for test failure messages.
    std::string describe() const;
};

ProcessResult runProcess(const std::string& executable, const std::vector<std::string>& arguments,
                         const ProcessOptions& options = {});

}  // namespace test
