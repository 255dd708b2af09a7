// Everything the program needs from the operating system, behind one
// interface. The Windows build calls the runtime library (msvcrt.dll) for each
// of these; elsewhere our own code gives the same results. No other folder
// asks which system it runs on.
#pragma once

#include "print_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quenvar::platform {

// Standard output and standard error take wide text and emit UTF-8; standard
// input yields its bytes unchanged (binary). Standard output gets a buffer
// that holds any result line whole (OUTPUT_BUFFER_SIZE), so that a line
// flushed on its own reaches the system in one write where the runtime
// allows it.
void setup_streams() noexcept;

// Larger than the longest result line: a digest text, two blanks and a name
// as long as one argument or one list line can be (128 KiB each).
inline constexpr std::size_t OUTPUT_BUFFER_SIZE = 256 * 1024 + 4096;

// Opens a file by its wide name for reading: binary, or text (on Windows the
// runtime's text mode; elsewhere read_line translates CR LF itself). Returns
// null with errno set on failure.
std::FILE* open_file(const wchar_t* name, bool text_mode) noexcept;

// As open_file in binary mode, except that the open itself never waits: a
// FIFO without a writer opens at once (on POSIX it is opened non-blocking,
// and reads block again afterwards). For a stream that is refused unread
// when is_special.
std::FILE* open_file_without_waiting(const wchar_t* name) noexcept;

// What open_regular_file found.
enum class RegularOpen { Opened, NotRegular, Failed };

// Opens a file by its wide name for binary reading, but only a regular file,
// and without waiting: its type is looked at before it is opened, and the
// opened file's type again, so that a FIFO or a device is never read and a
// FIFO never waited on (one that took the file's place in between is closed
// unread). NotRegular also where the type cannot be told without opening
// the path (on Windows: a device's name, a pipe); Failed with errno set.
RegularOpen open_regular_file(const wchar_t* name, std::FILE*& stream) noexcept;

// How many more files the process may open now, counting no further than
// `at_most`: the system's limit on open files less the descriptors in use
// (on Windows, the runtime's limit on open streams less the three standard
// ones).
std::size_t openable_files(std::size_t at_most) noexcept;

// True when the open stream is a directory; false when it is not or when its
// status cannot be had. Works for files over 2 GiB.
bool is_directory(std::FILE* stream) noexcept;

// True when the open stream is a FIFO (on Windows, a pipe), a character
// device (a terminal, the null device, an endless source) or a socket; false
// for a regular file, a directory, a block device, and when its status
// cannot be had.
bool is_special(std::FILE* stream) noexcept;

// Reads one chunk as fgets does: bytes up to and including the next line
// feed, at most size - 1 of them, NUL-terminated. With text_mode, CR LF
// arrives as LF (before the size limit applies) and, on Windows only, Ctrl-Z
// ends the input. Returns null at the end of the input or on a read error
// (then ferror(stream) is set). text_mode must tell how the stream was
// opened (false for standard input): Windows translates by the stream's
// mode alone.
char* read_line(char* buffer, int size, std::FILE* stream, bool text_mode) noexcept;

// True when the stream has already read a whole line that it has not handed
// out yet, so that the next read_line returns without waiting for the
// system; false when it cannot tell. Lets a reader gather lines that have
// arrived without holding back one that is waiting for an answer.
bool line_already_read(std::FILE* stream) noexcept;

// Wide console output with printf conversions, those of print_format.h: the
// format is a literal, checked against the arguments when compiling. Returns
// the number of characters written, or a negative value on failure (errno
// set). %.Nf rounds ties away from zero, as the Windows runtime does; the
// Windows runtime widens 8-bit text byte by byte, elsewhere it passes
// through as raw bytes.
//
// print_unchecked is the same without the check when compiling, for a format
// known only at run time (the formatter's own tests). On POSIX a conversion
// that print_format.h does not list fails with EINVAL before anything is
// written; the Windows runtime takes whatever it knows.
int print_unchecked(std::FILE* stream, const wchar_t* format, ...) noexcept;

template <typename... Args>
int print(std::FILE* stream, Format<Args...> format, Args... args) noexcept
{
    return print_unchecked(stream, format.text(), args...);
}

// Wide put-string (fputws): non-negative on success, negative on failure.
int put(const wchar_t* text, std::FILE* stream) noexcept;

// Pushes out what the stream holds (fflush). 0 when everything written to
// the stream so far has reached the system; -1 with errno set when anything
// was lost, now or earlier (the stream's error flag counts). A pipe without
// a reader gives EPIPE on every build.
int flush(std::FILE* stream) noexcept;

// Called by print and put, with the stream, before they write to it, so
// that a status line drawn on a terminal can be cleared first; null removes
// it. Set and called on one thread only.
void set_output_hook(void (*hook)(std::FILE* stream) noexcept) noexcept;

// True when the stream is a terminal (on Windows, a console).
bool is_terminal(std::FILE* stream) noexcept;

// True when the stream is a regular file; false when it is not or when its
// status cannot be had.
bool is_regular_file(std::FILE* stream) noexcept;

// The size in bytes of the file a path names, or -1 when it cannot be told.
long long file_size(const wchar_t* path) noexcept;

// How many bytes reading the path will give, as far as can be told without
// opening it: the size of a regular file; 0 when the path names nothing, a
// directory or what cannot be asked (none of them is read); -1 for anything
// else (a FIFO, a device, a socket), whose bytes are known only once read.
long long size_to_read(const wchar_t* path) noexcept;

// The width in columns of the terminal that the stream is, or 0 when it
// cannot be told.
int terminal_columns(std::FILE* stream) noexcept;

// Between watch_terminal_size(true) and watch_terminal_size(false),
// terminal_size_changed() tells whether the terminal may have been resized
// since the last call: after SIGWINCH on POSIX (whose handler only sets a
// flag), and always on Windows, whose console tells no one. Both on the one
// thread that draws.
void watch_terminal_size(bool on) noexcept;
bool terminal_size_changed() noexcept;

// What a walk finds in a directory. A link is told by what it leads to; one
// that leads nowhere (its target missing, or a loop of links) is a
// LinkToNothing.
enum class EntryKind { File, Directory, LinkToDirectory, LinkToNothing, Special };

struct DirectoryEntry {
    std::wstring name;
    EntryKind kind;
};

// A directory held open for a walk. What the walk finds in it is opened
// relative to it, never by a path resolved again later, so that a
// directory above it renamed or replaced by a link meanwhile changes
// nothing: POSIX holds its descriptor; Windows, whose runtime has no
// directory descriptors, holds a handle that keeps it from being renamed or
// deleted, and opens by its path. Closed when the last holder drops it.
class Directory;
using DirectoryHandle = std::shared_ptr<const Directory>;

// Opens the directory that `path` names, also through a link (the user
// named it). 0, or the errno of the failure.
int open_directory(const wchar_t* path, DirectoryHandle& opened);

// Opens the directory `name` in `parent`, never through a link: ELOOP or
// ENOTDIR when the name is no longer a directory itself.
int open_subdirectory(const Directory& parent, const std::wstring& name, DirectoryHandle& opened);

// The entries of an open directory, "." and ".." left out, in the system's
// order of names: their bytes on POSIX, their UTF-16 code units on Windows.
// 0, or the errno of the failure.
int read_directory(const Directory& directory, std::vector<DirectoryEntry>& entries);

// What the entry `name` of `directory` is now.
EntryKind entry_kind(const Directory& directory, const std::wstring& name);

// A file of a walk, opened where it was found.
struct OpenedEntry {
    enum class Outcome {
        Opened,          // a regular file, or a link to one: `stream` is open, binary
        NotRegular,      // a FIFO, device, socket or directory: not read
        LinkToNothing,   // a link whose target is missing, or a loop of links
        Failed,          // `error` holds the errno
    };
    Outcome outcome = Outcome::Failed;
    std::FILE* stream = nullptr;
    int error = 0;
};

// Opens the entry `name` of `directory` for reading in binary mode,
// following a link. The open never waits (a FIFO that took a file's place
// cannot block it), and what was opened is checked, not what was listed:
// anything but a regular file is closed unread.
OpenedEntry open_entry(const Directory& directory, const std::wstring& name) noexcept;

// True when the path names a directory, also through a link.
bool is_directory_path(const wchar_t* path) noexcept;

// The separator that joins a directory and a name: '/' or, on Windows, '\'.
wchar_t path_separator() noexcept;

// True for a character that ends a directory's part of a path ('/', and on
// Windows '\' and ':').
bool is_path_separator(wchar_t character) noexcept;

// A name as the console writes it (UTF-8) back into the wide form that
// open_file takes; on POSIX the bytes of a name that is not UTF-8 return too.
std::wstring name_from_console_text(std::string_view text);

// Whole-string comparison without regard to letter case.
bool equal_ignore_case(const wchar_t* a, const wchar_t* b) noexcept;

// Milliseconds of a monotonic wall clock; only differences mean anything.
std::int32_t clock_ms() noexcept;

// Ends the process at once: no exit handlers, no flushing of buffered streams.
[[noreturn]] void exit_immediately(int status) noexcept;

// The build platform as the banner names it, e.g. "Windows-x86", "Linux-x86_64".
const wchar_t* build_platform() noexcept;

} // namespace quenvar::platform

// Defined by the program; the platform's entry point calls it with the
// arguments as wide strings and returns its result as the exit status.
int program_main(int argc, wchar_t* argv[]);
