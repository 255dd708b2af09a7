// The platform on Windows: each call goes to the runtime library, msvcrt.dll.
#include "output_hook.h"
#include "platform.h"
#include "terminal_text.h"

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

// The runtime's own values, also where a header names them differently.
static_assert(_O_BINARY == 0x8000);
#ifndef _O_U8TEXT
#define _O_U8TEXT 0x40000
#endif

namespace quenvar::platform {

void setup_streams() noexcept
{
    // Output, error, input, in this order; a failure leaves the stream as it
    // was and there is nothing better to do about it.
    _setmode(_fileno(stdout), _O_U8TEXT);
    _setmode(_fileno(stderr), _O_U8TEXT);
    _setmode(_fileno(stdin), _O_BINARY);
    // One result line is then one write of the runtime's; in its UTF-8 text
    // mode that write goes to the system in pieces of its own choosing.
    static char output_buffer[OUTPUT_BUFFER_SIZE];
    std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
}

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

namespace {

// The runtime turns the system's "the pipe has no reader" errors into EINVAL
// (or leaves EIO); the system's own code, which it keeps in _doserrno, tells.
bool is_broken_pipe(unsigned long system_error) noexcept
{
    return system_error == ERROR_BROKEN_PIPE || system_error == ERROR_NO_DATA ||
           system_error == ERROR_PIPE_NOT_CONNECTED;
}

// Clears errno and the runtime's copy of the system's error, so that only a
// failure of the call that follows can set them.
void clear_errors() noexcept
{
    errno = 0;
    _doserrno = 0;
}

// Under U8TEXT the runtime returns its character count even when the bytes
// could not be written (seen on a full device); the stream's error flag is
// what tells. A stream that failed once keeps failing here, so no later
// write passes for a success either.
int checked_result(std::FILE* stream, int result, int saved_errno) noexcept
{
    if (result >= 0 && !std::ferror(stream)) {
        errno = saved_errno;
        return result;
    }
    if (is_broken_pipe(_doserrno))
        errno = EPIPE;
    else if (errno == 0)
        errno = EIO;
    return -1;
}

bool holds_control_character(const wchar_t* text) noexcept
{
    for (; text && *text; ++text) {
        if (is_control_character(static_cast<std::uint16_t>(*text)))
            return true;
    }
    return false;
}

// Takes the argument of one conversion; for a wide string, whether it holds
// a control character.
bool wide_argument_holds_control(const Conversion& conversion, va_list& args) noexcept
{
    switch (conversion.argument) {
    case ArgumentKind::WideString:
        return holds_control_character(va_arg(args, const wchar_t*));
    case ArgumentKind::ByteString:
        va_arg(args, const char*);
        break;
    case ArgumentKind::WideCharacter:   // wint_t is 16 bits wide here, passed as int
    case ArgumentKind::Int:
    case ArgumentKind::Unsigned:
        va_arg(args, int);
        break;
    case ArgumentKind::UnsignedLongLong:
        va_arg(args, unsigned long long);
        break;
    case ArgumentKind::Double:
        va_arg(args, double);
        break;
    case ArgumentKind::None:
        break;
    }
    return false;
}

// True when a wide string argument holds a control character. False also for
// a format with conversions other than print's, whose arguments cannot be
// walked: the runtime prints those as it always does.
bool has_name_to_escape(const wchar_t* format, va_list args) noexcept
{
    va_list walk;
    va_copy(walk, args);
    bool found = false;
    for (const wchar_t* p = format; *p && !found;) {
        if (*p != L'%') {
            ++p;
            continue;
        }
        const Conversion conversion = parse_conversion(p);
        if (conversion.length == 0)
            break;
        found = wide_argument_holds_control(conversion, walk);
        p += conversion.length;
    }
    va_end(walk);
    return found;
}

// Sums the characters that the pieces of one print wrote; after a failed
// piece nothing more is written and the sum stays negative.
class PieceCount {
public:
    bool add(int written) noexcept
    {
        if (written < 0 || total < 0)
            total = -1;
        else
            total += written;
        return total >= 0;
    }
    int result() const noexcept { return total; }

private:
    int total = 0;
};

// A wide string with its control characters escaped, in pieces of a local
// buffer.
int write_escaped(std::FILE* stream, const wchar_t* text) noexcept
{
    if (text == nullptr)
        return __ms_fwprintf(stream, L"%ls", text);
    PieceCount count;
    wchar_t piece[128 + ESCAPE_MAX_CHARACTERS + 1];
    std::size_t used = 0;
    for (; *text; ++text) {
        const auto code = static_cast<std::uint16_t>(*text);
        if (is_control_character(code))
            used += escape_control_character(code, piece + used);
        else
            piece[used++] = *text;
        if (used >= 128 || text[1] == L'\0') {
            piece[used] = L'\0';
            if (!count.add(__ms_fwprintf(stream, L"%ls", piece)))
                break;
            used = 0;
        }
    }
    return count.result();
}

// One conversion, written by the runtime as the whole format would have it.
int write_conversion(std::FILE* stream, const Conversion& conversion, va_list& args) noexcept
{
    switch (conversion.argument) {
    case ArgumentKind::WideString:
        return write_escaped(stream, va_arg(args, const wchar_t*));
    case ArgumentKind::ByteString:
        return __ms_fwprintf(stream, L"%hs", va_arg(args, const char*));
    case ArgumentKind::WideCharacter:
        return __ms_fwprintf(stream, L"%lc", va_arg(args, int));
    case ArgumentKind::Int:
        return __ms_fwprintf(stream, L"%d", va_arg(args, int));
    case ArgumentKind::Unsigned:
        return __ms_fwprintf(stream, L"%0*u", conversion.width, va_arg(args, unsigned));
    case ArgumentKind::UnsignedLongLong:
        return __ms_fwprintf(stream, L"%0*llu", conversion.width, va_arg(args, unsigned long long));
    case ArgumentKind::Double:
        return __ms_fwprintf(stream, L"%.*f", conversion.decimals, va_arg(args, double));
    case ArgumentKind::None:
        return __ms_fwprintf(stream, L"%%");
    }
    return -1;
}

// The format piece by piece: its own text and every other conversion as the
// runtime writes them, the wide strings escaped. Only for formats that
// has_name_to_escape walked through.
int print_escaped(std::FILE* stream, const wchar_t* format, va_list args) noexcept
{
    PieceCount count;
    for (const wchar_t* p = format; *p;) {
        if (*p != L'%') {
            const wchar_t* end = p;
            while (*end && *end != L'%')
                ++end;
            if (!count.add(__ms_fwprintf(stream, L"%.*ls", static_cast<int>(end - p), p)))
                break;
            p = end;
            continue;
        }
        const Conversion conversion = parse_conversion(p);
        if (!count.add(write_conversion(stream, conversion, args)))
            break;
        p += conversion.length;
    }
    return count.result();
}

} // namespace

int print_unchecked(std::FILE* stream, const wchar_t* format, ...) noexcept
{
    // Not vfwprintf: libstdc++ switches MinGW's headers to their own C99
    // printf, which reads %s as an 8-bit string and differs from the runtime.
    // __ms_vfwprintf is the runtime's vfwprintf under another name.
    before_writing(stream);
    const int saved_errno = errno;
    clear_errors();
    va_list args;
    va_start(args, format);
    const bool escaped = escapes_names(stream) && has_name_to_escape(format, args);
    const int written = escaped ? print_escaped(stream, format, args) : __ms_vfwprintf(stream, format, args);
    va_end(args);
    return checked_result(stream, written, saved_errno);
}

int put(const wchar_t* text, std::FILE* stream) noexcept
{
    before_writing(stream);
    const int saved_errno = errno;
    clear_errors();
    return checked_result(stream, std::fputws(text, stream), saved_errno);
}

int flush(std::FILE* stream) noexcept
{
    // A full device fails the write with the flush still returning 0.
    const int saved_errno = errno;
    clear_errors();
    const int result = std::fflush(stream) == 0 ? 0 : -1;
    return checked_result(stream, result, saved_errno) < 0 ? -1 : 0;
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
