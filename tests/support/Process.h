#pragma once

// Child processes for tests, two ways, with one result: an executable run to its end
// (runProcess), and a function of the test run in a forked child (runInChild).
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
//     result = test::runInChild([&] {  // as nobody when the tests run as root
//         std::fputs(attempt().c_str(), stdout);
//         return 0;
//     }, test::unprivilegedUser());
//
// runProcess: argv[0] is the executable's path (after the launcher, when there is one). The child
// inherits this process's environment with the changes in ProcessOptions.
//
// Both: a child that outlives the timeout (ProcessOptions::timeout, whose default runInChild
// keeps) is killed (SIGKILL) and reported as timed out; the call
// never waits longer than that. Output is collected whole while the child runs, so a child never
// blocks on a full pipe.

#include <sys/types.h>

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
    // The user that the child runs as, with the group of the same number and no other groups (the
    // tests must run as root then): setpriv starts the launcher, or the executable, as that user.
    std::optional<uid_t> user{};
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

// Runs `body` in a forked child of this process, as `user` when one is given (the tests must run as
// root then; the child exits with 125 when it can't become that user). The body's result is the
// child's exit status, and what it writes to its standard output and standard error is the
// result's; its standard input is empty. The child flushes its C streams and ends with _exit, so
// nothing of this process's (static destructors, atexit handlers) runs twice. For what a process
// keeps for its whole life: signal handlers, limits, users, a state that a test can't undo.
ProcessResult runInChild(const std::function<int()>& body,
                         std::optional<uid_t> user = std::nullopt);

// The user that a child runs as to meet the permission checks that a normal user meets, which root
// passes every one of: nobody.
inline constexpr uid_t kUnprivilegedUser = 65534;
// kUnprivilegedUser when the tests run as root; none otherwise, when the tests' own user is one
// already.
std::optional<uid_t> unprivilegedUser();

}  // namespace test
