#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quenvar::testing_support {
namespace {

class Pipe {
public:
    Pipe()
    {
        if (pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    }
    ~Pipe()
    {
        close_read();
        close_write();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    int read_end() const { return ends[0]; }
    int write_end() const { return ends[1]; }
    void close_read() { close_end(ends[0]); }
    void close_write() { close_end(ends[1]); }

private:
    static void close_end(int& fd)
    {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    int ends[2];
};

// Only async-signal-safe calls from here to exec: the child of a fork.
[[noreturn]] void exec_child(const ProcessRequest& request, char* const argv[], Pipe& input,
                             Pipe& output, Pipe& error)
{
    // The test ignores SIGPIPE for its own writes; the program must not
    // inherit that.
    signal(SIGPIPE, SIG_DFL);
    if (!request.working_directory.empty() && chdir(request.working_directory.c_str()) != 0)
        _exit(126);
    const int input_fd = request.input_path.empty() ? input.read_end()
                                                    : open(request.input_path.c_str(), O_RDONLY);
    const int output_fd = request.output_path.empty()
                              ? output.write_end()
                              : open(request.output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int error_fd = request.error_to_output ? output_fd
                         : request.error_path.empty()
                             ? error.write_end()
                             : open(request.error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (input_fd < 0 || output_fd < 0 || error_fd < 0 || dup2(input_fd, 0) < 0 || dup2(output_fd, 1) < 0 ||
        dup2(error_fd, 2) < 0)
        _exit(126);
    execvp(request.file.c_str(), argv);
    _exit(127);
}

// The kernel's call itself, not the C library's wrapper: <sys/pidfd.h>
// declares that without C linkage in some releases (Debian 12's C library as
// shipped), and C++ then links a name that does not exist. Without the call
// (an old kernel or its headers) there is no descriptor.
int open_process_descriptor(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

void drain(Pipe& pipe, std::string& sink)
{
    char buffer[65536];
    ssize_t n;
    while ((n = read(pipe.read_end(), buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            sink.append(buffer, static_cast<std::size_t>(n));
    if (n == 0 || errno != EAGAIN)
        pipe.close_read();
}

// Feeds standard input and drains both outputs at once, so that neither side
// can block the other on a full pipe. The exchange ends when the process has
// ended and its outputs are drained: a process that it started may hold the
// pipes open much longer (the Wine server and its services do).
void exchange(const std::string& input, int exit_fd, Pipe& input_pipe, Pipe& output_pipe, Pipe& error_pipe,
              ProcessResult& result)
{
    for (Pipe* pipe : {&output_pipe, &error_pipe})
        if (pipe->read_end() >= 0)
            fcntl(pipe->read_end(), F_SETFL, O_NONBLOCK);
    std::size_t written = 0;
    if (input.empty())
        input_pipe.close_write();
    bool ended = false;
    while (!ended && (input_pipe.write_end() >= 0 || output_pipe.read_end() >= 0 || error_pipe.read_end() >= 0)) {
        pollfd fds[4] = {{input_pipe.write_end(), POLLOUT, 0},
                         {output_pipe.read_end(), POLLIN, 0},
                         {error_pipe.read_end(), POLLIN, 0},
                         {exit_fd, POLLIN, 0}};
        if (poll(fds, 4, -1) < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        }
        if (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) {
            const ssize_t n = write(input_pipe.write_end(), input.data() + written, input.size() - written);
            // A program that stops reading early ends the feeding (EPIPE).
            if (n < 0 || (written += static_cast<std::size_t>(n)) == input.size())
                input_pipe.close_write();
        }
        if (fds[1].revents)
            drain(output_pipe, result.output);
        if (fds[2].revents)
            drain(error_pipe, result.error);
        ended = fds[3].revents != 0;
    }
    // Whatever the process wrote before it ended is in the pipes by now.
    if (output_pipe.read_end() >= 0)
        drain(output_pipe, result.output);
    if (error_pipe.read_end() >= 0)
        drain(error_pipe, result.error);
}

} // namespace

namespace {

ProcessResult run_once(const ProcessRequest& request)
{
    std::vector<char*> argv;
    for (const std::string& argument : request.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    Pipe input, output, error;
    if (!request.output_path.empty())
        output.close_read();
    if (!request.error_path.empty() || request.error_to_output)
        error.close_read();
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0)
        exec_child(request, argv.data(), input, output, error);

    input.close_read();
    output.close_write();
    error.close_write();
    if (!request.input_path.empty())
        input.close_write();

    // Without a pidfd (an old kernel) the exchange waits for the pipes to close.
    const int exit_fd = open_process_descriptor(pid);
    ProcessResult result;
    exchange(request.input, exit_fd, input, output, error, result);
    if (exit_fd >= 0)
        close(exit_fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
    if (WIFEXITED(status))
        result.exit_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    if (result.exit_status == 126 || result.exit_status == 127)
        throw std::runtime_error("cannot start " + request.file);
    return result;
}

// Wine's own report that its process lost the connection to its server,
// which a heavily loaded machine has been seen to cause: the program under
// test never ran to its end, so its run says nothing of it.
bool wine_failed(const ProcessResult& result)
{
    constexpr std::string_view MARK = "wine client error:";
    return result.output.find(MARK) != std::string::npos || result.error.find(MARK) != std::string::npos;
}

} // namespace

ProcessResult run_process(const ProcessRequest& request)
{
    constexpr int ATTEMPTS = 3;
    ProcessResult result = run_once(request);
    for (int attempt = 1; attempt < ATTEMPTS && wine_failed(result); ++attempt) {
        std::fprintf(stderr, "(Wine lost its server during a run; run again)\n");
        result = run_once(request);
    }
    return result;
}

bool command_succeeds(const std::vector<std::string>& arguments)
{
    ProcessRequest request;
    request.file = arguments.at(0);
    request.arguments = arguments;
    request.input_path = "/dev/null";
    request.output_path = "/dev/null";
    request.error_path = "/dev/null";
    try {
        return run_process(request).exit_status == 0;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace quenvar::testing_support
