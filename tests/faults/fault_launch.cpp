// Starts a program in a condition that the fault tests cannot make from
// inside their own process:
//
//   fault_launch [--closed-output] [--no-output] [--no-input] [--ignore-sigpipe]
//                [--file-size-limit BYTES] [--open-files-limit COUNT] [--unprivileged]
//                [--report FILE] -- PROGRAM [ARGUMENT...]
//
//   --closed-output  standard output is a pipe whose reading end is closed
//                    before the program starts, so every write meets EPIPE
//   --no-output      standard output is not open at all
//   --no-input       standard input is not open at all
//   --ignore-sigpipe the program starts with SIGPIPE ignored, as a shell
//                    with `trap '' PIPE` starts it: a write to a closed pipe
//                    then fails with EPIPE instead of ending the program
//   --file-size-limit BYTES
//                    no file may grow past BYTES (RLIMIT_FSIZE), and a write
//                    past it fails with EFBIG (SIGXFSZ is ignored)
//   --open-files-limit COUNT
//                    at most COUNT descriptors may be open (RLIMIT_NOFILE)
//   --unprivileged   run as the user and group 65534 (nobody) without
//                    supplementary groups; needs root
//   --report FILE    wait for the program and write "STATUS SIGNAL MAXRSS"
//                    to FILE: the exit status (-1 after a signal), the
//                    signal (0 without one) and the peak resident memory in
//                    KiB; then end with status 0
//
// Without --report the launcher becomes the program, so its status and
// signal reach the caller unchanged. The peak memory needs --report: a
// process that forks keeps its parent's resident pages counted in the
// child's peak until the exec, so the measuring parent must be small, as
// this tool is, and not the test suite itself.
//
// Status 77 means the condition cannot be made here (no root for
// --unprivileged, or the program is out of the unprivileged user's reach);
// the caller skips its case.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int CANNOT_MAKE_CONDITION = 77;
constexpr uid_t NOBODY = 65534;

struct Settings {
    bool closed_output = false;
    bool no_output = false;
    bool no_input = false;
    bool unprivileged = false;
    bool ignore_sigpipe = false;
    long long file_size_limit = -1;   // none
    long long open_files_limit = -1;  // none
    const char* report = nullptr;
    char** program = nullptr;   // the program's argument vector
};

[[noreturn]] void fail(int status, const char* what)
{
    std::fprintf(stderr, "fault_launch: %s: %s\n", what, std::strerror(errno));
    std::exit(status);
}

bool parse(int argc, char** argv, Settings& settings)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--closed-output") == 0)
            settings.closed_output = true;
        else if (std::strcmp(argv[i], "--no-output") == 0)
            settings.no_output = true;
        else if (std::strcmp(argv[i], "--no-input") == 0)
            settings.no_input = true;
        else if (std::strcmp(argv[i], "--unprivileged") == 0)
            settings.unprivileged = true;
        else if (std::strcmp(argv[i], "--ignore-sigpipe") == 0)
            settings.ignore_sigpipe = true;
        else if (std::strcmp(argv[i], "--file-size-limit") == 0 && i + 1 < argc)
            settings.file_size_limit = std::atoll(argv[++i]);
        else if (std::strcmp(argv[i], "--open-files-limit") == 0 && i + 1 < argc)
            settings.open_files_limit = std::atoll(argv[++i]);
        else if (std::strcmp(argv[i], "--report") == 0 && i + 1 < argc)
            settings.report = argv[++i];
        else if (std::strcmp(argv[i], "--") == 0 && i + 1 < argc) {
            settings.program = argv + i + 1;
            return true;
        } else
            return false;
    }
    return false;
}

void close_output()
{
    int ends[2];
    if (pipe(ends) != 0)
        fail(1, "pipe");
    close(ends[0]);
    if (dup2(ends[1], STDOUT_FILENO) < 0)
        fail(1, "dup2");
    close(ends[1]);
}

void limit_file_size(long long bytes)
{
    const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        fail(1, "setrlimit");
    std::signal(SIGXFSZ, SIG_IGN);
}

void drop_privileges()
{
    if (geteuid() != 0) {
        errno = EPERM;
        fail(CANNOT_MAKE_CONDITION, "--unprivileged needs root");
    }
    // Groups first: after setuid there is no right left to change them.
    if (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0)
        fail(CANNOT_MAKE_CONDITION, "dropping privileges");
}

[[noreturn]] void become_program(const Settings& settings)
{
    execvp(settings.program[0], settings.program);
    // Out of the unprivileged user's reach (a private home folder, say).
    fail(settings.unprivileged && errno == EACCES ? CANNOT_MAKE_CONDITION : 127, settings.program[0]);
}

int run_and_report(const Settings& settings)
{
    const pid_t child = fork();
    if (child < 0)
        fail(1, "fork");
    if (child == 0)
        become_program(settings);
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0)
        if (errno != EINTR)
            fail(1, "wait4");
    std::FILE* report = std::fopen(settings.report, "w");
    if (!report)
        fail(1, settings.report);
    const int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const int signal_number = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // ru_maxrss is in KiB on Linux.
    std::fprintf(report, "%d %d %ld\n", exit_status, signal_number, usage.ru_maxrss);
    return std::fclose(report) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    Settings settings;
    if (!parse(argc, argv, settings)) {
        std::fputs("usage: fault_launch [--closed-output] [--no-output] [--no-input] [--ignore-sigpipe] "
                   "[--file-size-limit BYTES] [--open-files-limit COUNT] [--unprivileged] [--report FILE] "
                   "-- PROGRAM [ARGUMENT...]\n",
                   stderr);
        return 2;
    }
    // A broken pipe must end the program as it would end it anywhere else,
    // unless the caller asks for what a shell that ignores it gives.
    std::signal(SIGPIPE, settings.ignore_sigpipe ? SIG_IGN : SIG_DFL);
    if (settings.file_size_limit >= 0)
        limit_file_size(settings.file_size_limit);
    if (settings.open_files_limit >= 0) {
        const rlimit limit{static_cast<rlim_t>(settings.open_files_limit),
                           static_cast<rlim_t>(settings.open_files_limit)};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            fail(1, "setrlimit");
    }
    if (settings.closed_output)
        close_output();
    if (settings.no_output)
        close(STDOUT_FILENO);
    if (settings.no_input)
        close(STDIN_FILENO);
    if (settings.unprivileged)
        drop_privileges();
    if (!settings.report)
        become_program(settings);
    return run_and_report(settings);
}
