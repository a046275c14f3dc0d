// Runs a scenario of this test binary in a fresh child process with chosen
// standard input and standard error, and collects what it wrote to standard
// error. The binary starts again with an environment variable naming the
// scenario; a static initializer of the test file runs it before main and
// ends the process.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace childtest {

enum class Input {
    null,     // /dev/null: input ends at once
    silent,   // a pipe that stays open and never gets a byte: a read blocks
    terminal, // a terminal holding the given input (the same one as standard
              // error when that is a terminal too)
};

enum class Output { pipe, terminal };

struct Run {
    std::string output; // what reached standard error
    int status = 0;     // as waitpid reports it
};

inline int raw_terminal(int* slave)
{
    int master = -1;
    EXPECT_EQ(openpty(&master, slave, nullptr, nullptr, nullptr), 0);
    termios raw;
    tcgetattr(*slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(*slave, TCSANOW, &raw);
    return master;
}

// A scenario still waiting after `seconds` is ended by SIGALRM.
inline Run run_child(const char* variable, const char* scenario, Input input, Output output,
                     const std::string& typed = "", unsigned seconds = 60)
{
    int read_end = -1;
    int write_end = -1;
    if (output == Output::pipe) {
        int fds[2];
        EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
        read_end = fds[0];
        write_end = fds[1];
    } else {
        read_end = raw_terminal(&write_end);
    }
    int in_child = -1;  // the child's standard input
    int in_parent = -1; // the end the parent keeps (or types into)
    if (input == Input::silent) {
        int fds[2];
        EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
        in_child = fds[0];
        in_parent = fds[1];
    } else if (input == Input::terminal && output == Output::terminal) {
        in_child = write_end;
        in_parent = read_end;
    } else if (input == Input::terminal) {
        in_parent = raw_terminal(&in_child);
    }

    const pid_t pid = fork();
    if (pid == 0) {
        alarm(seconds);
        const int null = open("/dev/null", O_RDWR);
        dup2(input == Input::null ? null : in_child, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(write_end, STDERR_FILENO);
        setenv(variable, scenario, 1);
        execl("/proc/self/exe", "child", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(write_end);
    if (in_child != -1 && in_child != write_end)
        close(in_child);
    if (!typed.empty()) {
        EXPECT_EQ(write(in_parent, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    }
    Run run;
    char buf[65536];
    for (;;) {
        const ssize_t n = read(read_end, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) // end of the pipe, or EIO once the terminal is hung up
            break;
        run.output.append(buf, static_cast<size_t>(n));
    }
    close(read_end);
    if (in_parent != -1 && in_parent != read_end)
        close(in_parent);
    waitpid(pid, &run.status, 0);
    return run;
}

inline bool exited_cleanly(int status)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline bool aborted(int status)
{
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
}

} // namespace childtest
