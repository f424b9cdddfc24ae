#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// What a child process reported: its exit code (-1 when it died of a signal) and what it wrote.
struct ChildResult {
    int exitCode = -1;
    std::string output;
};

// The user that permission tests run as when the tests run as root: root passes every
// permission check, so a failure that a normal user meets needs a normal user.
inline constexpr uid_t kUnprivilegedUser = 65534;

// Runs `body` in a forked child, as `user` when one is given (the tests must run as root then),
// and gives back the code it returns and what it wrote: the text it put in its output argument,
// and its standard output (so a body may exec a program). The child ends with _exit, so nothing
// of the parent's runs twice.
inline ChildResult runInChild(const std::function<int(std::string& output)>& body,
                              std::optional<uid_t> user = std::nullopt) {
    int channel[2];
    if (pipe(channel) != 0) return {};
    pid_t child = fork();
    if (child < 0) return {};
    if (child == 0) {
        close(channel[0]);
        dup2(channel[1], STDOUT_FILENO);
        if (user && (setgroups(0, nullptr) != 0 || setgid(*user) != 0 || setuid(*user) != 0)) {
            _exit(125);
        }
        std::string output;
        int code = body(output);
        for (std::size_t done = 0; done < output.size();) {
            ssize_t written = write(channel[1], output.data() + done, output.size() - done);
            if (written <= 0) break;
            done += static_cast<std::size_t>(written);
        }
        _exit(code);
    }
    close(channel[1]);
    ChildResult result;
    char buffer[4096];
    for (ssize_t count; (count = read(channel[0], buffer, sizeof buffer)) > 0;) {
        result.output.append(buffer, static_cast<std::size_t>(count));
    }
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// As the unprivileged user when the tests run as root, else as the tests' own user.
inline ChildResult runUnprivileged(const std::function<int(std::string& output)>& body) {
    return runInChild(body,
                      geteuid() == 0 ? std::optional<uid_t>(kUnprivilegedUser) : std::nullopt);
}

// Runs the program with the arguments in a forked child (as `user`, when given) and gives back its
// exit code and standard output. A cross build runs it under the build's emulator.
inline ChildResult runProgram(std::vector<std::string> arguments,
                              std::optional<uid_t> user = std::nullopt) {
#ifdef TEST_EMULATOR
    if (std::string emulator = TEST_EMULATOR; !emulator.empty()) {
        arguments.insert(arguments.begin(), emulator);
    }
#endif
    return runInChild(
        [&](std::string&) {
            std::vector<char*> argv;
            for (std::string& argument : arguments) argv.push_back(argument.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            return 127;
        },
        user);
}
