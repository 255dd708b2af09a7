// Files, lines, names and the clock on POSIX systems.
#include "platform.h"
#include "utf8.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <sched.h>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace quenvar::platform {

std::FILE* open_text_file(const wchar_t* name) noexcept
{
    try {
        // The wide name came from decode_utf8, so this gives back the exact
        // bytes that were typed, valid UTF-8 or not.
        const std::string bytes = encode_utf8(name);
        return std::fopen(bytes.c_str(), "r");
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return nullptr;
    }
}

namespace {

Kind kind_of(mode_t mode) noexcept
{
    if (S_ISREG(mode))
        return Kind::Regular;
    return S_ISDIR(mode) ? Kind::Directory : Kind::Special;
}

Probe probe_of(const struct stat& status) noexcept
{
    const Kind kind = kind_of(status.st_mode);
    return {kind, 0, kind == Kind::Regular ? static_cast<long long>(status.st_size) : -1};
}

// The errors of following a link whose target is missing or is a loop of
// links: what find calls a broken link.
bool leads_nowhere(int error) noexcept
{
    return error == ENOENT || error == ELOOP || error == ENOTDIR;
}

// A status call through links that failed with `error`: a link to nothing
// when the name itself is a link.
Probe failed_probe(int directory, const char* name, int error) noexcept
{
    struct stat status;
    if (leads_nowhere(error) && fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(status.st_mode))
        return {Kind::LinkToNothing, error, -1};
    return {Kind::Failed, error, -1};
}

Probe probe_at(int directory, const char* name) noexcept
{
    struct stat status;
    if (fstatat(directory, name, &status, 0) != 0)
        return failed_probe(directory, name, errno);
    return probe_of(status);
}

// A descriptor of a folder held while something in it is opened; AT_FDCWD
// for the working folder.
class HeldFolder {
public:
    HeldFolder() noexcept = default;
    ~HeldFolder() { release(); }
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    int get() const noexcept { return descriptor; }
    // The descriptor, which the caller now owns (the working folder's own,
    // opened anew, when no folder was held).
    int release_descriptor() noexcept
    {
        const int held = descriptor == AT_FDCWD ? open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : descriptor;
        descriptor = AT_FDCWD;
        return held;
    }
    void reset(int opened) noexcept
    {
        release();
        descriptor = opened;
    }

private:
    void release() noexcept
    {
        if (descriptor >= 0)
            close(descriptor);
    }

    int descriptor = AT_FDCWD;
};

// A path too long for one system call: its folders are opened a stretch
// at a time, each within the system's limit and following links as the
// system itself would, so that what the path names is reached all the
// same. Gives the folder that holds the last part, and that part; 0 or the
// errno.
int open_folders_of(const std::string& path, HeldFolder& folder, std::string& last) noexcept
{
    try {
        std::vector<std::string> parts;
        for (std::size_t start = 0; start <= path.size();) {
            const std::size_t end = std::min(path.find('/', start), path.size());
            if (end > start)
                parts.push_back(path.substr(start, end - start));
            start = end + 1;
        }
        last = parts.empty() || path.back() == '/' ? "." : parts.back();
        if (!parts.empty() && path.back() != '/')
            parts.pop_back();
        // The first stretch of an absolute path is opened as one, which an
        // emulator that keeps its own root (qemu-user) takes too.
        const std::string root = !path.empty() && path.front() == '/' ? "/" : "";
        std::string stretch = root;
        for (std::size_t i = 0; i <= parts.size(); ++i) {
            if (i < parts.size() && (stretch.size() <= root.size() || stretch.size() + 1 + parts[i].size() < PATH_MAX)) {
                stretch += (stretch.empty() || stretch == "/" ? "" : "/") + parts[i];
                continue;
            }
            if (stretch.empty())
                break;
            const int opened = openat(folder.get(), stretch.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (opened < 0)
                return errno;
            folder.reset(opened);
            stretch = i < parts.size() ? parts[i] : std::string();
        }
        return 0;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}

// In its turn only: the open of a FIFO waits for its writer, as reading
// it must (one opened without waiting and read at once would seem empty).
Opened open_special(int directory, const char* name) noexcept
{
    const int descriptor = openat(directory, name, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return {Kind::Failed, errno, -1, nullptr};
    struct stat status;
    if (fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
        close(descriptor);
        return {Kind::Directory, 0, -1, nullptr};
    }
    std::FILE* const stream = fdopen(descriptor, "rb");
    if (!stream) {
        const int error = errno;
        close(descriptor);
        return {Kind::Failed, error, -1, nullptr};
    }
    return {Kind::Special, 0, -1, stream};
}

// Opens what is meant to be a regular file without waiting, and tells it by
// what was opened.
Opened open_regular(int directory, const char* name, Specials specials) noexcept
{
    // O_NONBLOCK: a FIFO that took the file's place opens at once instead of
    // waiting for a writer; O_NOCTTY: a terminal never becomes ours. Reads
    // of a regular file ignore O_NONBLOCK, so it stays.
    const int descriptor = openat(directory, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        const int error = errno;
        // A socket refuses every open: it is told by its status.
        const Probe found = probe_at(directory, name);
        if (found.kind == Kind::Special || found.kind == Kind::LinkToNothing)
            return {found.kind, found.kind == Kind::Special ? 0 : error, -1, nullptr};
        return {Kind::Failed, error, -1, nullptr};
    }
    struct stat status;
    if (fstat(descriptor, &status) != 0) {
        const int error = errno;
        close(descriptor);
        return {Kind::Failed, error, -1, nullptr};
    }
    if (!S_ISREG(status.st_mode)) {
        close(descriptor);
        if (S_ISDIR(status.st_mode))
            return {Kind::Directory, 0, -1, nullptr};
        return specials == Specials::Read ? open_special(directory, name) : Opened{Kind::Special, 0, -1, nullptr};
    }
    std::FILE* const stream = fdopen(descriptor, "rb");
    if (!stream) {
        const int error = errno;
        close(descriptor);
        return {Kind::Failed, error, -1, nullptr};
    }
    return {Kind::Regular, 0, static_cast<long long>(status.st_size), stream};
}

Opened open_at(int directory, const char* name, Specials specials, Kind listed) noexcept
{
    if (listed == Kind::Regular)
        return open_regular(directory, name, specials);
    const Probe found = probe_at(directory, name);
    switch (found.kind) {
    case Kind::Regular:
        return open_regular(directory, name, specials);
    case Kind::Special:
        return specials == Specials::Read ? open_special(directory, name) : Opened{Kind::Special, 0, -1, nullptr};
    case Kind::Directory:
    case Kind::LinkToNothing:
    case Kind::Failed:
        break;
    }
    return {found.kind, found.error, -1, nullptr};
}

} // namespace

Probe probe(const wchar_t* path) noexcept
{
    try {
        return probe_at(AT_FDCWD, encode_utf8(path).c_str());
    } catch (const std::bad_alloc&) {
        return {Kind::Failed, ENOMEM, -1};
    }
}

Probe probe(std::FILE* stream) noexcept
{
    // Built with 64-bit file offsets, so fstat does not fail with EOVERFLOW
    // on a 32-bit system for files over 2 GiB.
    struct stat status;
    if (fstat(fileno(stream), &status) != 0)
        return {Kind::Failed, errno, -1};
    return probe_of(status);
}
unsigned processors_available() noexcept
{
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
#endif
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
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

bool is_terminal(std::FILE* stream) noexcept
{
    return isatty(fileno(stream)) == 1;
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

Opened open_input(const Directory* directory, const wchar_t* name, Specials specials, Kind listed) noexcept
{
    try {
        return open_at(directory ? directory->descriptor : AT_FDCWD, encode_utf8(name).c_str(), specials, listed);
    } catch (const std::bad_alloc&) {
        return {Kind::Failed, ENOMEM, -1, nullptr};
    }
}

namespace {

// Asks the entry itself, and for a link what it leads to.
DirectoryEntry entry_at(int directory, std::string_view name)
{
    const std::string terminated(name);
    DirectoryEntry entry{{}, Kind::Failed, false};
    struct stat status;
    if (fstatat(directory, terminated.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return entry;   // gone since it was listed: its open tells
    entry.link = S_ISLNK(status.st_mode);
    if (!entry.link) {
        entry.kind = kind_of(status.st_mode);
        return entry;
    }
    entry.kind = probe_at(directory, terminated.c_str()).kind;
    return entry;
}

// What the listing says, where it says it for sure (most file systems do):
// no question to the system, which a tree of many small files feels. Its
// open checks what it opened anyway.
DirectoryEntry listed_entry(int directory, const dirent& found)
{
    switch (found.d_type) {
    case DT_REG:
        return {{}, Kind::Regular, false};
    case DT_DIR:
        return {{}, Kind::Directory, false};
    case DT_FIFO:
    case DT_CHR:
    case DT_BLK:
    case DT_SOCK:
        return {{}, Kind::Special, false};
    default:
        return entry_at(directory, found.d_name);
    }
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
    std::vector<std::pair<std::string, DirectoryEntry>> found;
    errno = 0;
    while (const dirent* entry = readdir(directory.listing)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            found.emplace_back(std::string(name), listed_entry(directory.descriptor, *entry));
        errno = 0;
    }
    if (errno != 0)
        return errno;
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    entries.reserve(found.size());
    for (auto& [name, entry] : found) {
        entry.name = decode_utf8(name);
        entries.push_back(std::move(entry));
    }
    return 0;
}

Probe probe(const Directory& directory, const std::wstring& name) noexcept
{
    try {
        return probe_at(directory.descriptor, encode_utf8(name).c_str());
    } catch (const std::bad_alloc&) {
        return {Kind::Failed, ENOMEM, -1};
    }
}

int open_parent_folder(const wchar_t* path, DirectoryHandle& parent, std::wstring& last)
{
    try {
        HeldFolder folder;
        std::string last_part;
        if (const int error = open_folders_of(encode_utf8(path), folder, last_part))
            return error;
        last = decode_utf8(last_part);
        return keep_directory(folder.release_descriptor(), parent);
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}

DirectoryEntry look_at_entry(const Directory& directory, const std::wstring& name)
{
    DirectoryEntry entry = entry_at(directory.descriptor, encode_utf8(name));
    entry.name = name;
    return entry;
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
