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

// Opens a file by its wide name for reading as text (on Windows the
// runtime's text mode; elsewhere read_line translates CR LF itself), for the
// stress test. Returns null with errno set on failure.
std::FILE* open_text_file(const wchar_t* name) noexcept;

// What an input is: a regular file (or a link to one), a directory, a FIFO,
// a character or block device or a socket (Special: reading it may wait for
// ever, or never end), a link whose target is missing or a loop of links,
// or what could not be told (Failed, with the errno).
enum class Kind { Regular, Directory, Special, LinkToNothing, Failed };

// One status call on a path, through links.
struct Probe {
    Kind kind = Kind::Failed;
    int error = 0;          // errno, with Failed and LinkToNothing
    long long size = -1;    // with Regular
};
Probe probe(const wchar_t* path) noexcept;
// The same for an open stream (standard output, say).
Probe probe(std::FILE* stream) noexcept;

class Directory;
// The same for the entry `name` of an open directory.
Probe probe(const Directory& directory, const std::wstring& name) noexcept;

// How far an open goes with what is not a regular file.
enum class Specials {
    // Ahead of the input's turn: left unopened, to be opened in its turn;
    // so, on Windows, is what has no status (a FIFO under Wine has none).
    Left,
    // In its turn: refused unopened, known by its status.
    Refused,
    // In its turn: opened to be read; a FIFO's open waits for its writer.
    Read,
};

// What open_input found, and with Regular (and with Special when asked to
// read it) the stream, binary, whose reads wait as usual; the caller closes
// it. With any other kind nothing is open.
struct Opened {
    Kind kind = Kind::Failed;
    int error = 0;          // errno, with Failed and LinkToNothing
    long long size = -1;    // with Regular: its size when opened
    std::FILE* stream = nullptr;
};

// Opens an input for binary reading: `name` in `directory` (found there by a
// walk, so opened relative to it) or, without one, the path `name`. The
// open never waits, but for a special file to be read: what the name is is
// looked at first (one status call), so that a FIFO, a device or a socket
// is opened only when `specials` says Read, and a directory never is; what
// was opened is looked at again, so that what took the file's place in
// between is told by what it is (and closed unread unless it is to be
// read). A walk passes what its listing said, `listed`: a Regular entry is
// opened without looking first.
Opened open_input(const Directory* directory, const wchar_t* name, Specials specials,
                  Kind listed = Kind::Failed) noexcept;

// How many more files the process may open now, counting no further than
// `at_most`: the system's limit on open files less the descriptors in use
// (on Windows, the runtime's limit on open streams less the three standard
// ones).
std::size_t openable_files(std::size_t at_most) noexcept;

// The processors this process may run on (its affinity), at least 1.
unsigned processors_available() noexcept;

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

// What a walk finds in a directory, as its listing tells it (a link is told
// by what it leads to). A link to a directory is no Directory: a walk does
// not follow it.
struct DirectoryEntry {
    std::wstring name;
    Kind kind;
    bool link = false;   // a link, to a directory with Directory
};

// A directory held open for a walk. What the walk finds in it is opened
// relative to it, never by a path resolved again later, so that a
// directory above it renamed or replaced by a link meanwhile changes
// nothing: POSIX holds its descriptor; Windows, whose runtime has no
// directory descriptors, holds a handle that keeps it from being renamed or
// deleted, and opens by its path. Closed when the last holder drops it.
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

// The folder that holds what a path too long for one system call names,
// opened a stretch of the path at a time (links followed, as the system
// follows them), and the path's last part, to be opened there: 0, or the
// errno (ENAMETOOLONG where the system's opens take whole paths only).
int open_parent_folder(const wchar_t* path, DirectoryHandle& parent, std::wstring& last);

// What the entry `name` of `directory` is now (one status call, and one
// more for a link).
DirectoryEntry look_at_entry(const Directory& directory, const std::wstring& name);

// The separator that joins a directory and a name: '/' or, on Windows, '\'.
wchar_t path_separator() noexcept;

// True for a character that ends a directory's part of a path ('/', and on
// Windows '\' and ':').
bool is_path_separator(wchar_t character) noexcept;

// A name as the console writes it (UTF-8) back into the wide form that
// open_input takes; on POSIX the bytes of a name that is not UTF-8 return too.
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
