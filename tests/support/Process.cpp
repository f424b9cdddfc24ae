/*
 * Runs a child process and gathers its output and the way it ended into a ProcessResult.
 * runProcess starts an executable with posix_spawn, while runInChild forks and calls a function;
 * both first make three pipes, then hand them with the pid to collect. There one poll loop feeds
 * the input, drains both outputs and watches the deadline, and only then is the child reaped. That
 * order matters: a pid can be signalled without risk of hitting another process only until waitpid
 * has returned it.
 */
#include "support/Process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace test {

namespace {

// Owns both ends of one pipe. An end that is closed holds -1, so closing it again does nothing and
// the destructor closes just what is left.
class Pipe {
public:
    Pipe() {
        // With O_CLOEXEC a spawned program keeps just the copies that dup2 makes on 0, 1 and 2, as
        // dup2 clears the flag on the copy. An extra write end left open in the child would hold
        // back end of file.
        if (pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    // Looks at the read end alone, since a failed pipe2 sets both to -1; ask before closeRead,
    // which makes it false.
    bool ok() const { return fds_[0] >= 0; }
    int read() const { return fds_[0]; }
    int write() const { return fds_[1]; }
    void closeRead() { closeEnd(0); }
    void closeWrite() { closeEnd(1); }

private:
    void closeEnd(int end) {
        if (fds_[end] >= 0) close(fds_[end]);
        fds_[end] = -1;
    }
    int fds_[2];
};

// Blocks SIGPIPE on this thread while the child's standard input is written, so that a child
// which exits without reading makes write fail with EPIPE instead of ending the test process.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        // The SIGPIPE of a failed write goes to the thread that wrote, so blocking it on this
        // thread is enough.
        pthread_sigmask(SIG_BLOCK, &set, &previous_);
    }
    ~SigpipeBlock() {
        // Consume a SIGPIPE that a failed write left pending before it could be delivered.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        timespec zero{0, 0};
        while (sigtimedwait(&set, nullptr, &zero) == SIGPIPE) {
        }
        // Comes after the loop above: with the old mask back, a SIGPIPE still pending would be
        // delivered at once.
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t previous_;
};

// Builds the child's "NAME=value" list: inherited entries that are neither unset nor overridden,
// then the options' own. With LANG=de inherited and {"LANG", "C"} given, just LANG=C remains. A
// name that is both unset and given ends up set, because the given ones are appended without that
// check.
std::vector<std::string> childEnvironment(const ProcessOptions& options) {
    std::vector<std::string> variables;
    auto replaced = [&](const std::string& entry) {
        std::string name = entry.substr(0, entry.find('='));
        return std::find(options.unsetEnvironment.begin(), options.unsetEnvironment.end(), name) !=
                   options.unsetEnvironment.end() ||
               std::any_of(options.environment.begin(), options.environment.end(),
                           [&](const auto& variable) { return variable.first == name; });
    };
    for (char** entry = environ; *entry; ++entry) {
        if (!replaced(*entry)) variables.emplace_back(*entry);
    }
    for (const auto& [name, value] : options.environment) variables.push_back(name + "=" + value);
    return variables;
}

// Makes the null-terminated array that posix_spawn expects. The pointers lead into the strings
// themselves, so `texts` must stay alive and unchanged while they are used.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// The result for a child that could not be started: the call that failed and its reason.
ProcessResult notStarted(const char* call, int error) {
    ProcessResult result;
    result.startFailure = std::string(call) + ": " + std::strerror(error);
    return result;
}

// Feeds the child its standard input, collects what it writes and waits for its end, within the
// options' timeout; sends the options' signal when it is due. The child has its own copies of the
// pipes' ends that it uses; this process's ends are closed as they are done with.
ProcessResult collect(pid_t pid, Pipe& input, Pipe& output, Pipe& error,
                      const ProcessOptions& options) {
    ProcessResult result;
    // While this process held a write end of an output, reading it would never reach end of file;
    // while it held the input's read end, writing to a child that has gone would not fail with
    // EPIPE.
    input.closeRead();
    output.closeWrite();
    error.closeWrite();
    if (!options.standardInput) input.closeWrite();

    SigpipeBlock sigpipeBlock;
    const std::string& toWrite = options.standardInput ? *options.standardInput : std::string();
    std::size_t written = 0;
    // A blocking write of more than the pipe holds could wait for a child that is itself waiting
    // for its output to be read.
    if (input.write() >= 0) fcntl(input.write(), F_SETFL, O_NONBLOCK);
    if (input.write() >= 0 && toWrite.empty()) input.closeWrite();

    auto start = std::chrono::steady_clock::now();
    auto deadline = start + options.timeout;
    bool signalToSend = options.signal.has_value();
    std::optional<std::chrono::steady_clock::time_point> signalAt;
    char buffer[65536];
    // Ends when both outputs have reached end of file, not when the child exits: a descendant that
    // inherited them can keep the loop going up to the deadline.
    while (output.read() >= 0 || error.read() >= 0) {
        auto now = std::chrono::steady_clock::now();
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        if (left.count() <= 0) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        if (signalToSend && !signalAt && (!options.signal->when || options.signal->when(result))) {
            // Fixed once, after which `when` is not asked again. With `after` at 20 ms and `when`
            // first true 130 ms into the run, the signal is due at 150 ms; without `when` it is
            // due at 20 ms.
            signalAt = (options.signal->when ? now : start) + options.signal->after;
        }
        if (signalToSend && signalAt && now >= *signalAt) {
            // Not reaped yet (waitpid comes after this loop), so the pid is still the child's.
            kill(pid, options.signal->number);
            signalToSend = false;
        }
        // A pending signal needs a turn every millisecond, as `when` and the due time are checked
        // only at the top of the loop.
        long long wait = std::min<long long>(left.count(), signalToSend ? 1 : 1000);
        // Ends already closed are -1 here, and poll skips negative descriptors.
        pollfd fds[3] = {
            {output.read(), POLLIN, 0}, {error.read(), POLLIN, 0}, {input.write(), POLLOUT, 0}};
        int ready = poll(fds, 3, static_cast<int>(wait));
        if (ready < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP can come while bytes are still in the pipe, so it leads to a read as well;
            // the end is closed when read returns 0 or fails for a reason other than EINTR.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.standardOutput : result.standardError)
                    .append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                i == 0 ? output.closeRead() : error.closeRead();
            }
        }
        if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = ::write(input.write(), toWrite.data() + written, toWrite.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            // Closing after the last byte gives the child its end of file. A failure such as EPIPE
            // also closes the end and drops the rest, while EAGAIN and EINTR leave it for the next
            // turn.
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == toWrite.size()) {
                input.closeWrite();
            }
        }
    }
    input.closeWrite();

    // A child may close its output and still run: it gets the rest of the timeout, too.
    int status = 0;
    for (;;) {
        // Once the child has been killed the wait may block, since SIGKILL can't be caught; before
        // that, WNOHANG lets the loop check the deadline about every 10 ms.
        pid_t ended = waitpid(pid, &status, result.timedOut ? 0 : WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR)) break;
        if (ended == 0 && std::chrono::steady_clock::now() >= deadline) {
            result.timedOut = true;
            kill(pid, SIGKILL);
        } else if (ended == 0) {
            usleep(10000);
        }
    }
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.terminatingSignal = WTERMSIG(status);
    return result;
}

}  // namespace

std::string ProcessResult::describe() const {
    std::string how;
    if (!startFailure.empty()) {
        how = "could not start: " + startFailure;
    } else if (timedOut) {
        // Tested before the signal, because a child killed at the deadline has terminatingSignal
        // set to SIGKILL too.
        how = "timed out and was killed";
    } else if (exitStatus) {
        how = "exited with status " + std::to_string(*exitStatus);
    } else if (terminatingSignal) {
        how = "ended by signal " + std::to_string(*terminatingSignal) + " (" +
              strsignal(*terminatingSignal) + ")";
    }
    return how + "\n--- standard output ---\n" + standardOutput + "--- standard error ---\n" +
           standardError;
}

ProcessResult runProcess(const std::string& executable, const std::vector<std::string>& arguments,
                         const ProcessOptions& options) {
    Pipe input, output, error;
    if (!input.ok() || !output.ok() || !error.ok()) return notStarted("pipe", errno);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.standardInput) {
        posix_spawn_file_actions_adddup2(&actions, input.read(), STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, output.write(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, error.write(), STDERR_FILENO);
    if (!options.workingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    }
    // The child starts with default signal dispositions and an empty mask.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // The mask and the default set above are ignored unless their flags are set here.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argv;
    if (options.user) {
        const std::string id = std::to_string(*options.user);
        // For user 65534 the command becomes setpriv --reuid=65534 --regid=65534 --clear-groups --
        // launcher... executable arguments... The "--" keeps setpriv from reading the options that
        // follow as its own.
        argv = {SETPRIV_PROGRAM, "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
    }
    argv.insert(argv.end(), options.launcher.begin(), options.launcher.end());
    argv.push_back(executable);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envp = childEnvironment(options);
    // Taken only when argv and envp are complete, as adding a string could move the others.
    std::vector<char*> argvPointers = pointers(argv);
    std::vector<char*> envpPointers = pointers(envp);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so the first word must be a path. It returns the error
    // number instead of setting errno.
    int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, argvPointers.data(),
                              envpPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return notStarted("posix_spawn", spawned);
    return collect(pid, input, output, error, options);
}

ProcessResult runInChild(const std::function<int()>& body, std::optional<uid_t> user) {
    Pipe input, output, error;
    if (!input.ok() || !output.ok() || !error.ok()) return notStarted("pipe", errno);
    // What this process has buffered is written once, here, not again by the child.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return notStarted("fork", errno);
    if (pid == 0) {
        int empty = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (empty < 0 || dup2(empty, STDIN_FILENO) < 0 || dup2(output.write(), STDOUT_FILENO) < 0 ||
            dup2(error.write(), STDERR_FILENO) < 0) {
            _exit(126);
        }
        // No exec follows for O_CLOEXEC to act on, so the child closes the inherited descriptors
        // itself.
        for (int fd : {empty, input.read(), input.write(), output.read(), output.write(),
                       error.read(), error.write()}) {
            close(fd);
        }
        // Groups go first and the user last: after setuid the process no longer has the right to
        // change its groups.
        if (user && (setgroups(0, nullptr) != 0 || setgid(*user) != 0 || setuid(*user) != 0)) {
            _exit(125);
        }
        int status = body();
        std::fflush(nullptr);
        // Just the low 8 bits reach the parent: a body that returns 256 is reported as 0.
        _exit(status);
    }
    return collect(pid, input, output, error, ProcessOptions{});
}

std::optional<uid_t> unprivilegedUser() {
    return geteuid() == 0 ? std::optional<uid_t>(kUnprivilegedUser) : std::nullopt;
}

}  // namespace test
