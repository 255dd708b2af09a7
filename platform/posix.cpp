// Files, lines, names and the clock on POSIX systems.
#include "platform.h"
#include "utf8.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace quenvar::platform {

std::FILE* open_file(const wchar_t* name, bool text_mode) noexcept
{
    try {
        // The wide name came from decode_utf8, so this gives back the exact
        // bytes that were typed, valid UTF-8 or not.
        const std::string bytes = encode_utf8(name);
        return std::fopen(bytes.c_str(), text_mode ? "r" : "rb");
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return nullptr;
    }
}

namespace {

// A stream over a descriptor opened with O_NONBLOCK, so that the open did not
// wait, made to block again for its reads. Null with errno set, and the
// descriptor closed, on failure.
std::FILE* blocking_stream(int descriptor) noexcept
{
    const int flags = fcntl(descriptor, F_GETFL);
    std::FILE* const stream =
        flags == -1 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == -1 ? nullptr : fdopen(descriptor, "rb");
    if (!stream) {
        const int error = errno;
        close(descriptor);
        errno = error;
    }
    return stream;
}

} // namespace

std::FILE* open_file_without_waiting(const wchar_t* name) noexcept
{
    try {
        // A terminal must not become the process's controlling one.
        const int descriptor = open(encode_utf8(name).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
        if (descriptor < 0)
            return nullptr;
        return blocking_stream(descriptor);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return nullptr;
    }
}

bool is_special(std::FILE* stream) noexcept
{
    struct stat status;
    return fstat(fileno(stream), &status) == 0 &&
           (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode) || S_ISSOCK(status.st_mode));
}

RegularOpen open_regular_file(const wchar_t* name, std::FILE*& stream) noexcept
{
    stream = nullptr;
    try {
        const std::string bytes = encode_utf8(name);
        struct stat status;
        // A path that cannot be looked at is opened all the same: its open
        // fails with the reason, or finds what took its place.
        if (stat(bytes.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
            return RegularOpen::NotRegular;
        // Without O_NONBLOCK a FIFO that took the file's place would hold the
        // open until a writer came.
        const int descriptor = open(bytes.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
        if (descriptor < 0)
            return RegularOpen::Failed;
        if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
            close(descriptor);
            return RegularOpen::NotRegular;
        }
        // O_NONBLOCK stays: reads of a regular file never wait, and ignore it.
        stream = fdopen(descriptor, "rb");
        if (!stream) {
            const int error = errno;
            close(descriptor);
            errno = error;
            return RegularOpen::Failed;
        }
        return RegularOpen::Opened;
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return RegularOpen::Failed;
    }
}

std::size_t openable_files(std::size_t at_most) noexcept
{
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return at_most;
    // An open takes the lowest free descriptor below the limit, so the free
    // ones below it are what may still be opened. Counting stops once
    // enough are found, however high the limit.
    std::size_t free = 0;
    for (rlim_t descriptor = 0; descriptor < limit.rlim_cur && free < at_most; ++descriptor)
        if (fcntl(static_cast<int>(descriptor), F_GETFD) < 0 && errno == EBADF)
            ++free;
    return free;
}

bool is_directory(std::FILE* stream) noexcept
{
    // Built with 64-bit file offsets, so fstat does not fail with EOVERFLOW
    // on a 32-bit system for files over 2 GiB.
    struct stat status;
    return fstat(fileno(stream), &status) == 0 && S_ISDIR(status.st_mode);
}

bool is_regular_file(std::FILE* stream) noexcept
{
    struct stat status;
    return fstat(fileno(stream), &status) == 0 && S_ISREG(status.st_mode);
}

bool is_terminal(std::FILE* stream) noexcept
{
    return isatty(fileno(stream)) == 1;
}

long long file_size(const wchar_t* path) noexcept
{
    try {
        struct stat status;
        if (stat(encode_utf8(path).c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            return -1;
        return static_cast<long long>(status.st_size);
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

long long size_to_read(const wchar_t* path) noexcept
{
    try {
        struct stat status;
        if (stat(encode_utf8(path).c_str(), &status) != 0 || S_ISDIR(status.st_mode))
            return 0;
        return S_ISREG(status.st_mode) ? static_cast<long long>(status.st_size) : -1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int terminal_columns(std::FILE* stream) noexcept
{
    struct winsize size;
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

namespace {

// Set by the handler, on whichever thread the signal lands, and taken by
// the drawing thread: a lock-free atomic is safe for both.
std::atomic<bool> resized{false};
static_assert(std::atomic<bool>::is_always_lock_free);
struct sigaction previous_action;
bool watching = false;

extern "C" void note_resize(int) noexcept
{
    resized.store(true, std::memory_order_relaxed);
}

} // namespace

void watch_terminal_size(bool on) noexcept
{
    if (on == watching)
        return;
    if (!on) {
        sigaction(SIGWINCH, &previous_action, nullptr);
        watching = false;
        return;
    }
    struct sigaction action{};
    action.sa_handler = note_resize;
    sigemptyset(&action.sa_mask);
    // Reads of FIFOs and terminals on other threads go on where they were,
    // instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    watching = sigaction(SIGWINCH, &action, &previous_action) == 0;
}

bool terminal_size_changed() noexcept
{
    return resized.exchange(false, std::memory_order_relaxed);
}

bool is_directory_path(const wchar_t* path) noexcept
{
    try {
        struct stat status;
        return stat(encode_utf8(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

wchar_t path_separator() noexcept
{
    return L'/';
}

bool is_path_separator(wchar_t character) noexcept
{
    return character == L'/';
}

// The directory's stream holds its one descriptor: the names are read
// from it, and what they name is opened relative to it. Only the walk reads
// the names; other threads use the descriptor alone.
class Directory {
public:
    explicit Directory(DIR* listing) noexcept : listing(listing), descriptor(dirfd(listing)) {}
    ~Directory() { closedir(listing); }
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    DIR* const listing;
    const int descriptor;
};

namespace {

EntryKind kind_of(mode_t mode, bool through_link)
{
    if (S_ISDIR(mode))
        return through_link ? EntryKind::LinkToDirectory : EntryKind::Directory;
    return S_ISREG(mode) ? EntryKind::File : EntryKind::Special;
}

// The errors of following a link whose target is missing or is a loop of
// links: what find calls a broken link.
bool leads_nowhere(int error)
{
    return error == ENOENT || error == ELOOP || error == ENOTDIR;
}

// Asks the entry itself, and for a link what it leads to.
EntryKind kind_at(int directory, const char* name)
{
    struct stat status;
    if (fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return EntryKind::File;   // gone since it was listed: its open tells
    if (!S_ISLNK(status.st_mode))
        return kind_of(status.st_mode, false);
    if (fstatat(directory, name, &status, 0) != 0)
        return leads_nowhere(errno) ? EntryKind::LinkToNothing : EntryKind::File;
    return kind_of(status.st_mode, true);
}

// What the listing says, where it says it for sure (most file systems do):
// a regular file or a directory needs no question to the system, which a
// tree of many small files feels. Its open checks what it opened anyway.
EntryKind listed_kind(int directory, const dirent& entry)
{
    if (entry.d_type == DT_REG)
        return EntryKind::File;
    if (entry.d_type == DT_DIR)
        return EntryKind::Directory;
    return kind_at(directory, entry.d_name);
}

// A directory's descriptor, or its errno.
int keep_directory(int descriptor, DirectoryHandle& opened)
{
    if (descriptor < 0)
        return errno;
    DIR* const listing = fdopendir(descriptor);
    if (!listing) {
        const int error = errno;
        close(descriptor);
        return error;
    }
    try {
        opened = std::make_shared<const Directory>(listing);
    } catch (const std::bad_alloc&) {
        closedir(listing);
        return ENOMEM;
    }
    return 0;
}

// Why an entry could not be opened: a link to nothing, something that is
// not a regular file (a socket refuses every open), or the open's error.
OpenedEntry failed_open(int directory, const char* name, int error)
{
    struct stat status;
    if (leads_nowhere(error) && fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(status.st_mode))
        return {OpenedEntry::Outcome::LinkToNothing, nullptr, error};
    if (fstatat(directory, name, &status, 0) == 0 && !S_ISREG(status.st_mode))
        return {OpenedEntry::Outcome::NotRegular, nullptr, 0};
    return {OpenedEntry::Outcome::Failed, nullptr, error};
}

} // namespace

int open_directory(const wchar_t* path, DirectoryHandle& opened)
{
    // O_DIRECTORY: a FIFO that took the directory's place fails at once
    // instead of blocking the open.
    try {
        return keep_directory(open(encode_utf8(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), opened);
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}

int open_subdirectory(const Directory& parent, const std::wstring& name, DirectoryHandle& opened)
{
    try {
        const std::string bytes = encode_utf8(name);
        return keep_directory(
            openat(parent.descriptor, bytes.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), opened);
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}

int read_directory(const Directory& directory, std::vector<DirectoryEntry>& entries)
{
    entries.clear();
    rewinddir(directory.listing);
    // Sorted by their bytes before they become wide text, whose order
    // differs where a name is not UTF-8.
    std::vector<std::pair<std::string, EntryKind>> found;
    errno = 0;
    while (const dirent* entry = readdir(directory.listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            found.emplace_back(name, listed_kind(directory.descriptor, *entry));
        errno = 0;
    }
    if (errno != 0)
        return errno;
    std::sort(found.begin(), found.end());
    entries.reserve(found.size());
    for (const auto& [name, kind] : found)
        entries.push_back({decode_utf8(name), kind});
    return 0;
}

EntryKind entry_kind(const Directory& directory, const std::wstring& name)
{
    return kind_at(directory.descriptor, encode_utf8(name).c_str());
}

OpenedEntry open_entry(const Directory& directory, const std::wstring& name) noexcept
{
    std::string bytes;
    try {
        bytes = encode_utf8(name);
    } catch (const std::bad_alloc&) {
        return {OpenedEntry::Outcome::Failed, nullptr, ENOMEM};
    }
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer, and
    // is then refused below; O_NOCTTY: a terminal never becomes ours.
    const int descriptor =
        openat(directory.descriptor, bytes.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return failed_open(directory.descriptor, bytes.c_str(), errno);
    struct stat status;
    if (fstat(descriptor, &status) != 0) {
        const int error = errno;
        close(descriptor);
        return {OpenedEntry::Outcome::Failed, nullptr, error};
    }
    if (!S_ISREG(status.st_mode)) {
        close(descriptor);
        return {OpenedEntry::Outcome::NotRegular, nullptr, 0};
    }
    std::FILE* const stream = blocking_stream(descriptor);
    if (!stream)
        return {OpenedEntry::Outcome::Failed, nullptr, errno};
    return {OpenedEntry::Outcome::Opened, stream, 0};
}

namespace {

// The Windows runtime's text mode turns CR LF into LF as the bytes are read,
// before fgets counts them; doing it per character here keeps the same
// chunk boundaries (a line of 1022 bytes and CR LF fits 1024 bytes whole).
char* read_text_line(char* buffer, int size, std::FILE* stream) noexcept
{
    int stored = 0;
    while (stored < size - 1) {
        int c = getc_unlocked(stream);
        if (c == EOF)
            break;
        if (c == '\r') {
            const int next = getc_unlocked(stream);
            if (next == '\n')
                c = '\n';
            else if (next != EOF)
                ungetc(next, stream);
        }
        buffer[stored++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    buffer[stored] = '\0';
    return stored == 0 || std::ferror(stream) ? nullptr : buffer;
}

} // namespace

char* read_line(char* buffer, int size, std::FILE* stream, bool text_mode) noexcept
{
    if (!text_mode || size <= 1)
        return std::fgets(buffer, size, stream);
    return read_text_line(buffer, size, stream);
}

bool line_already_read(std::FILE* stream) noexcept
{
#if defined(__GLIBC__)
    // glibc's bytes read from the system and not yet handed out: the read
    // pointers of its FILE, which its public headers declare.
    const char* const next = stream->_IO_read_ptr;
    const char* const end = stream->_IO_read_end;
    return next != nullptr && next < end && std::memchr(next, '\n', static_cast<std::size_t>(end - next)) != nullptr;
#else
    (void)stream;
    return false;
#endif
}

std::wstring name_from_console_text(std::string_view text)
{
    return decode_utf8(text);
}

bool equal_ignore_case(const wchar_t* a, const wchar_t* b) noexcept
{
    // ASCII letters only, as the Windows runtime compares in its default
    // locale; the option names are all ASCII.
    const auto fold = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; };
    for (; *a && *b; ++a, ++b) {
        if (fold(*a) != fold(*b))
            return false;
    }
    return *a == *b;
}

std::int32_t clock_ms() noexcept
{
    // Counted from the first reading, so that the 32-bit value does not wrap
    // during a run (it would after 24 days).
    static const long long first = [] {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
    }();
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int32_t>(now.tv_sec * 1000LL + now.tv_nsec / 1000000 - first);
}

void exit_immediately(int status) noexcept
{
    _exit(status);
}

const wchar_t* build_platform() noexcept
{
#if defined(__linux__)
#define QUENVAR_SYSTEM L"Linux"
#elif defined(__APPLE__)
#define QUENVAR_SYSTEM L"Darwin"
#elif defined(__FreeBSD__)
#define QUENVAR_SYSTEM L"FreeBSD"
#else
#define QUENVAR_SYSTEM L"Unix"
#endif

#if defined(__x86_64__)
#define QUENVAR_MACHINE L"x86_64"
#elif defined(__i386__)
#define QUENVAR_MACHINE L"i686"
#elif defined(__aarch64__)
#define QUENVAR_MACHINE L"aarch64"
#elif defined(__arm__)
#define QUENVAR_MACHINE L"arm"
#elif defined(__riscv) && __riscv_xlen == 64
#define QUENVAR_MACHINE L"riscv64"
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
#define QUENVAR_MACHINE L"ppc64le"
#elif defined(__s390x__)
#define QUENVAR_MACHINE L"s390x"
#else
#define QUENVAR_MACHINE L"unknown"
#endif
    return QUENVAR_SYSTEM L"-" QUENVAR_MACHINE;
}

} // namespace quenvar::platform
