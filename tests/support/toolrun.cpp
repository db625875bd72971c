/*
 * Runs a program as a child process, collects its standard output and error through two pipes,
 * optionally sends it SIGINT after a delay in milliseconds, and returns its exit status with both
 * texts.
 */
#include "support/toolrun.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tovrin::test {

ToolRun runtool(const std::string& tool, const std::vector<std::string>& args, int interrupt,
                const std::vector<std::string>& env)
{
    int outpipe[2], errpipe[2];
    if (pipe(outpipe) != 0 || pipe(errpipe) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        dup2(outpipe[1], 1);
        dup2(errpipe[1], 2);
        for (const std::string& entry : env) putenv(const_cast<char*>(entry.c_str()));
        std::vector<char*> argv{const_cast<char*>(tool.c_str())};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(tool.c_str(), argv.data());
        // Reached only when execv fails; _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    // While the parent held a write end, read would never report end of file.
    close(outpipe[1]);
    close(errpipe[1]);
    std::thread signaller;
    if (interrupt > 0)
        signaller = std::thread([child, interrupt] {
            std::this_thread::sleep_for(std::chrono::milliseconds(interrupt));
            kill(child, SIGINT);
        });
    ToolRun run;
    auto drain = [](int fd, std::string& into) {
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) into.append(buffer, static_cast<std::size_t>(n));
        close(fd);
    };
    // Both pipes are drained at once, as a child blocked on a full error pipe would never finish
    // its output.
    std::thread errors([&] { drain(errpipe[0], run.err); });
    drain(outpipe[0], run.out);
    errors.join();
    int status = 0;
    waitpid(child, &status, 0);
    if (signaller.joinable()) signaller.join();
    // Death by a signal follows the shell's convention: SIGINT (2) gives 130.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

}  // namespace tovrin::test
