// One way in for every input: the program's serial run, its workers, its
// walks and check mode, and the Python module all open an input, judge what
// they opened and read it to its digest through these calls, and nothing
// else. Nothing here prints; what a reading came to is printed by its run.
#pragma once

#include "platform.h"
#include "turn.h"

#include <quenvar/hash.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace quenvar {

// The bytes read at once; a whole number of the engine's 256-byte blocks, so
// that a message read in several pieces stays aligned where several are
// digested side by side.
inline constexpr std::size_t READ_BLOCK_SIZE = 8192;

// Where an input comes from, which decides what becomes of what is no
// regular file.
enum class Source {
    Named,           // named on the command line: a special file is read, in its turn
    Listed,          // named by a list: a special file is refused unopened
    Found,           // found in a walk: a special file or a link to nothing is passed over
    StandardInput,   // read in its turn
};

// One input: what opening it takes.
struct Input {
    Source source = Source::Named;
    std::wstring name;                        // as shown: the path named, listed or found
    // Found: the directory it was found in, held until it is opened (so that
    // it is opened there, whatever happened to the path since), its name
    // there, and what the listing said it was (Failed: not told).
    platform::DirectoryHandle directory;
    std::wstring entry;
    platform::Kind listed = platform::Kind::Failed;
};

// What reading an input came to.
struct Reading {
    enum class End {
        NotRead,     // nothing was read: `kind` tells why
        Digested,    // `digest` holds the digest of all `bytes_read`
        ReadError,   // a read failed; the partial digest is of no use
        Stopped,     // the run ended while it was read, so nobody sees it
    };
    // What the input turned out to be. For a Found input a special file, a
    // link to nothing or a directory that took a file's place is Special or
    // LinkToNothing (passed over); for any other a link to nothing is
    // Failed, with the errno of its open.
    platform::Kind kind = platform::Kind::Failed;
    int error = 0;             // errno, with Failed
    End end = End::NotRead;
    Digest digest{};
    std::uint64_t bytes_read = 0;
    long long size = -1;       // a regular file's, when it was opened

    bool digested() const noexcept { return end == End::Digested; }
};

// Told of a reading as it goes; each call may come from any thread that
// reads. Null members are not called.
struct ReadWatch {
    const std::atomic<bool>* stop = nullptr;            // raised: the reading ends before its next block
    void (*reading)(const wchar_t* name) = nullptr;    // an input is being read
    void (*bytes)(std::uint64_t count) = nullptr;      // bytes of it were read
};

// Opens the input as its source and turn allow. False declines, for a later
// turn: ahead of its turn what is no regular file (or, on Windows, has no
// status), standard input, and an open that found no descriptor free; in
// its turn such an open too; alone nothing declines. Otherwise true, with
// `stream` open on what is to be read, or null when `reading` tells what it
// came to. A Found input's directory is let go of once it is opened.
bool open_input(Input& input, Turn turn, std::FILE*& stream, Reading& reading) noexcept;

// Readies a stream opened by open_input for read_piece, before its first
// read.
void read_in_pieces(std::FILE* stream) noexcept;

// One piece of an input: up to READ_BLOCK_SIZE bytes into `buffer`. 0 at
// its end, and on a read error (then std::ferror tells). The end of the
// input is taken as it comes: a terminal's end of file ends standard input
// at once, not at the next one.
std::size_t read_piece(std::FILE* stream, unsigned char* buffer) noexcept;

// Reads an open stream to its end into `reading` (digest, bytes read, how
// it ended), telling `watch`.
void read_stream(std::FILE* stream, const ReadWatch& watch, Reading& reading);

// Closes a stream that open_input gave, once it has been read; standard
// input is never closed. OpenStream closes it on every way out.
void close_input(std::FILE* stream) noexcept;
struct InputCloser {
    void operator()(std::FILE* stream) const noexcept { close_input(stream); }
};
using OpenStream = std::unique_ptr<std::FILE, InputCloser>;

// open_input and read_stream together, the stream closed after (standard
// input is never closed). False declines, as open_input does.
bool read_input(Input& input, Turn turn, const ReadWatch& watch, Reading& reading);

} // namespace quenvar
