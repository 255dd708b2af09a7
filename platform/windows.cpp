// The platform on Windows: each call goes to the runtime library, msvcrt.dll.
// Files, names, directories and the clock; the console is windows_console.cpp.
#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace quenvar::platform {

std::FILE* open_text_file(const wchar_t* name) noexcept
{
    return _wfopen(name, L"r");
}

namespace {

// The runtime tells the system's file types apart: a character device (NUL,
// CON) is _S_IFCHR, a pipe _S_IFIFO.
Kind kind_of(const struct _stati64& status) noexcept
{
    switch (status.st_mode & _S_IFMT) {
    case _S_IFREG:
        return Kind::Regular;
    case _S_IFDIR:
        return Kind::Directory;
    default:
        return Kind::Special;
    }
}

Probe probe_of(const struct _stati64& status) noexcept
{
    const Kind kind = kind_of(status);
    return {kind, 0, kind == Kind::Regular ? static_cast<long long>(status.st_size) : -1};
}

} // namespace

Probe probe(const wchar_t* path) noexcept
{
    // The 64-bit status call: the 32-bit one fails on files over 2 GiB.
    struct _stati64 status;
    errno = 0;
    if (_wstati64(path, &status) == 0)
        return probe_of(status);
    const int error = errno;
    // Unlike the runtime's status call, this takes a trailing separator.
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return {Kind::Directory, 0, -1};
    return {Kind::Failed, error, -1};
}

Probe probe(std::FILE* stream) noexcept
{
    struct _stati64 status;
    if (_fstati64(_fileno(stream), &status) != 0)
        return {Kind::Failed, errno, -1};
    return probe_of(status);
}

unsigned processors_available() noexcept
{
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned count = 0;
        for (; process != 0; process &= process - 1)
            ++count;
        return count;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<unsigned>(info.dwNumberOfProcessors) : 1;
}

std::size_t openable_files(std::size_t at_most) noexcept
{
    // The runtime counts its streams against _getmaxstdio; the program opens
    // none of its own before the work starts.
    constexpr int STANDARD_STREAMS = 3;
    const int room = _getmaxstdio() - STANDARD_STREAMS;
    return std::min(at_most, static_cast<std::size_t>(std::max(room, 0)));
}

char* read_line(char* buffer, int size, std::FILE* stream, bool) noexcept
{
    // A stream opened in text mode translates CR LF and stops at Ctrl-Z by
    // itself; a binary one does neither. The runtime hands back what it read
    // before a failing read; that fragment is no line, and the read ends.
    char* const line = std::fgets(buffer, size, stream);
    return line && !std::ferror(stream) ? line : nullptr;
}

bool line_already_read(std::FILE* stream) noexcept
{
    // The runtime's buffer: _cnt bytes read from the system from _ptr on,
    // before its text translation, which turns no byte into a line feed.
    return stream->_cnt > 0 && std::memchr(stream->_ptr, '\n', static_cast<std::size_t>(stream->_cnt)) != nullptr;
}

bool is_terminal(std::FILE* stream) noexcept
{
    return _isatty(_fileno(stream)) != 0;
}

int terminal_columns(std::FILE* stream) noexcept
{
    // The visible window, not the buffer behind it: what is wider than the
    // window is out of sight.
    CONSOLE_SCREEN_BUFFER_INFO info;
    const auto console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (console == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(console, &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

void watch_terminal_size(bool) noexcept {}

bool terminal_size_changed() noexcept
{
    return true;
}

wchar_t path_separator() noexcept
{
    return L'\\';
}

bool is_path_separator(wchar_t character) noexcept
{
    return character == L'\\' || character == L'/' || character == L':';
}

namespace {

// The errno that the runtime gives the system's errors of a directory read.
int errno_of(DWORD system_error) noexcept
{
    switch (system_error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return EACCES;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    default:
        return EINVAL;
    }
}

// A link or junction is a reparse point. One to a file is opened as the
// file; open_input tells when it leads nowhere.
DirectoryEntry entry_of(std::wstring name, DWORD attributes)
{
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return {std::move(name), Kind::Regular, false};
    return {std::move(name), Kind::Directory, (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0};
}

std::wstring joined(const std::wstring& directory, const std::wstring& name)
{
    if (directory.empty() || is_path_separator(directory.back()))
        return directory + name;
    return directory + L'\\' + name;
}

} // namespace

class Directory {
public:
    Directory(std::wstring path, HANDLE handle) noexcept : path(std::move(path)), handle(handle) {}
    ~Directory() { CloseHandle(handle); }
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    const std::wstring path;
    const HANDLE handle;
};

namespace {

// Opens a directory and holds it: without FILE_SHARE_DELETE nobody can
// rename or delete it while it is held, so its path goes on naming it.
// `through_link` false: a reparse point is opened as itself and refused.
int hold_directory(std::wstring path, bool through_link, DirectoryHandle& opened)
{
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (through_link ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const HANDLE handle = CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return errno_of(GetLastError());
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information)) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        return errno_of(error);
    }
    // The name's own attributes too: Wine opens a Unix link's target even
    // when asked for the link, and shows the link only by its name. Held
    // open, the directory cannot be swapped between the two looks.
    const DWORD attributes = through_link ? 0 : GetFileAttributesW(path.c_str());
    int refused = 0;
    if (attributes == INVALID_FILE_ATTRIBUTES)
        refused = errno_of(GetLastError());
    else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        refused = ENOTDIR;
    else if (!through_link && ((information.dwFileAttributes | attributes) & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        refused = ELOOP;
    if (refused) {
        CloseHandle(handle);
        return refused;
    }
    try {
        opened = std::make_shared<const Directory>(std::move(path), handle);
    } catch (const std::bad_alloc&) {
        CloseHandle(handle);
        return ENOMEM;
    }
    return 0;
}

// Why an input could not be opened: the runtime refuses a directory with
// EACCES, and a link whose target is missing with ENOENT.
Opened failed_open(const std::wstring& path, int error) noexcept
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return {Kind::Directory, 0, -1, nullptr};
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        error == ENOENT)
        return {Kind::LinkToNothing, error, -1, nullptr};
    return {Kind::Failed, error, -1, nullptr};
}

// What a name is before it is opened, where its status tells: a directory
// is never opened, nor is a special file unless it is to be read. A
// device's name (CON, NUL) has no status, nor under Wine a FIFO: ahead of
// its turn such a name is left for then, since the runtime would open
// either at once (a FIFO under Wine then seems an empty file); in its turn
// the open tells.
bool told_before_opening(const std::wstring& path, Specials specials, Opened& told) noexcept
{
    struct _stati64 status;
    if (_wstati64(path.c_str(), &status) != 0) {
        told = {Kind::Special, 0, -1, nullptr};
        return specials == Specials::Left;
    }
    told = {kind_of(status), 0, -1, nullptr};
    return told.kind == Kind::Directory || (told.kind == Kind::Special && specials != Specials::Read);
}

// The open stream, told by its status: what is no regular file is closed
// unless it is to be read.
Opened told_by_stream(std::FILE* stream, Specials specials) noexcept
{
    struct _stati64 status;
    if (_fstati64(_fileno(stream), &status) != 0) {
        if (specials != Specials::Left)
            return {Kind::Regular, 0, -1, stream};
        std::fclose(stream);
        return {Kind::Special, 0, -1, nullptr};
    }
    const Kind kind = kind_of(status);
    if (kind == Kind::Regular)
        return {kind, 0, static_cast<long long>(status.st_size), stream};
    if (kind == Kind::Special && specials == Specials::Read)
        return {kind, 0, -1, stream};
    std::fclose(stream);
    return {kind, 0, -1, nullptr};
}

} // namespace

int open_directory(const wchar_t* path, DirectoryHandle& opened)
{
    return hold_directory(path, true, opened);
}

int open_subdirectory(const Directory& parent, const std::wstring& name, DirectoryHandle& opened)
{
    return hold_directory(joined(parent.path, name), false, opened);
}

int read_directory(const Directory& directory, std::vector<DirectoryEntry>& entries)
{
    entries.clear();
    const std::wstring pattern = joined(directory.path, L"*");
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return errno_of(GetLastError());
    DWORD error = ERROR_SUCCESS;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            entries.push_back(entry_of(name, found.dwFileAttributes));
    } while (FindNextFileW(search, &found));
    error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES)
        return errno_of(error);
    // wchar_t is a UTF-16 code unit here, so this is their order.
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return 0;
}

Probe probe(const Directory& directory, const std::wstring& name) noexcept
{
    try {
        return probe(joined(directory.path, name).c_str());
    } catch (const std::bad_alloc&) {
        return {Kind::Failed, ENOMEM, -1};
    }
}

int open_parent_folder(const wchar_t*, DirectoryHandle&, std::wstring&)
{
    // The runtime's opens take whole paths only.
    return ENAMETOOLONG;
}

DirectoryEntry look_at_entry(const Directory& directory, const std::wstring& name)
{
    const DWORD attributes = GetFileAttributesW(joined(directory.path, name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return {name, Kind::Failed, false};   // gone: its open tells
    return entry_of(name, attributes);
}

Opened open_input(const Directory* directory, const wchar_t* name, Specials specials, Kind listed) noexcept
{
    std::wstring path;
    try {
        path = directory ? joined(directory->path, name) : std::wstring(name);
    } catch (const std::bad_alloc&) {
        return {Kind::Failed, ENOMEM, -1, nullptr};
    }
    Opened told;
    if (listed != Kind::Regular && told_before_opening(path, specials, told))
        return told;
    // The runtime has no open that refuses a device or waits on nothing; a
    // device that took a file's place opens, and its status then refuses it
    // unread.
    errno = 0;
    std::FILE* const stream = _wfopen(path.c_str(), L"rb");
    if (!stream)
        return failed_open(path, errno);
    return told_by_stream(stream, specials);
}

std::wstring name_from_console_text(std::string_view text)
{
    // UTF-8 to UTF-16; a byte that is not UTF-8 becomes U+FFFD, as the
    // console could not have written it.
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring name(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, name.data(), length);
    return name;
}

bool equal_ignore_case(const wchar_t* a, const wchar_t* b) noexcept
{
    return _wcsicmp(a, b) == 0;
}

std::int32_t clock_ms() noexcept
{
    // The runtime's clock() counts wall time in milliseconds since the start.
    static_assert(CLOCKS_PER_SEC == 1000);
    return static_cast<std::int32_t>(std::clock());
}

void exit_immediately(int status) noexcept
{
    _exit(status);
}

const wchar_t* build_platform() noexcept
{
#if defined(_WIN64)
    return L"Windows-x86_64";
#else
    return L"Windows-x86";
#endif
}

} // namespace quenvar::platform
