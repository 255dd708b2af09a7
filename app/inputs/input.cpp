// Opening an input, telling what it is, and reading it to its digest.
#include "input.h"

#include <cerrno>
#include <cstdio>

namespace quenvar {
namespace {

using platform::Kind;
using platform::Specials;

// A serial run would have had the descriptor that was missing here.
bool out_of_descriptors(const platform::Opened& opened) noexcept
{
    return opened.kind == Kind::Failed && (opened.error == EMFILE || opened.error == ENFILE);
}

// What the open may do with what is no regular file, by where the input
// came from and when it is read.
Specials specials_for(Source source, Turn turn) noexcept
{
    if (source == Source::Found)
        return Specials::Refused;   // passed over whenever it is met
    if (turn == Turn::Ahead)
        return Specials::Left;
    return source == Source::Named ? Specials::Read : Specials::Refused;
}

// A walk passes over what is no regular file when it is opened, as when it
// was listed; a link to nothing named by the user is a failed open, as the
// system says.
Kind judged(Source source, Kind kind) noexcept
{
    if (source == Source::Found && kind == Kind::Directory)
        return Kind::Special;
    if (source != Source::Found && kind == Kind::LinkToNothing)
        return Kind::Failed;
    return kind;
}

// A list written by a walk of a deep tree holds paths longer than one
// system call takes: such a name is opened through its folders.
platform::Opened open_platform_input(const Input& input, Specials specials) noexcept
{
    if (input.source == Source::Found)
        return platform::open_input(input.directory.get(), input.entry.c_str(), specials, input.listed);
    platform::Opened opened = platform::open_input(nullptr, input.name.c_str(), specials, input.listed);
    if (input.source != Source::Listed || opened.kind != Kind::Failed || opened.error != ENAMETOOLONG)
        return opened;
    try {
        platform::DirectoryHandle parent;
        std::wstring last;
        opened.error = platform::open_parent_folder(input.name.c_str(), parent, last);
        if (opened.error == 0)
            opened = platform::open_input(parent.get(), last.c_str(), specials, input.listed);
    } catch (const std::bad_alloc&) {
        opened.error = ENOMEM;
    }
    return opened;
}

bool raised(const std::atomic<bool>* stop) noexcept
{
    return stop && stop->load(std::memory_order_relaxed);
}

} // namespace

bool open_input(Input& input, Turn turn, std::FILE*& stream, Reading& reading) noexcept
{
    stream = nullptr;
    reading = Reading{};
    if (input.source == Source::StandardInput) {
        if (turn == Turn::Ahead)
            return false;
        // A directory given as standard input opens on POSIX, but is no
        // input to read.
        if (platform::probe(stdin).kind == Kind::Directory) {
            reading.kind = Kind::Directory;
            return true;
        }
        reading.kind = Kind::Special;
        stream = stdin;
        return true;
    }
    const Specials specials = specials_for(input.source, turn);
    const platform::Opened opened = open_platform_input(input, specials);
    if (out_of_descriptors(opened) && turn != Turn::Alone)
        return false;
    if (opened.kind == Kind::Special && specials == Specials::Left)
        return false;
    // Each reader then holds one descriptor per file, while it reads.
    input.directory.reset();
    reading.kind = judged(input.source, opened.kind);
    reading.error = reading.kind == Kind::Failed ? opened.error : 0;
    reading.size = opened.size;
    stream = opened.stream;
    return true;
}

std::size_t read_piece(std::FILE* stream, unsigned char* buffer) noexcept
{
    // A short count with the end of file set is the end: asking again would
    // wait for a terminal's next end of file, and costs a regular file one
    // more system call.
    if (std::feof(stream))
        return 0;
    return std::fread(buffer, 1, READ_BLOCK_SIZE, stream);
}

void close_input(std::FILE* stream) noexcept
{
    if (stream && stream != stdin)
        std::fclose(stream);
}

void read_in_pieces(std::FILE* stream) noexcept
{
    // Pieces of READ_BLOCK_SIZE go from the system to the reader's buffer
    // directly, and the stream needs no buffer of its own, nor the status
    // call that would size one. Standard input may have been read already.
    if (stream != stdin)
        std::setvbuf(stream, nullptr, _IONBF, 0);
}

void read_stream(std::FILE* stream, const ReadWatch& watch, Reading& reading)
{
    read_in_pieces(stream);
    unsigned char buffer[READ_BLOCK_SIZE];
    Digester digester;
    std::size_t count;
    while (!raised(watch.stop) && (count = read_piece(stream, buffer)) != 0) {
        digester.update(buffer, count);
        reading.bytes_read += count;
        if (watch.bytes)
            watch.bytes(count);
    }
    if (raised(watch.stop)) {
        reading.end = Reading::End::Stopped;
        return;
    }
    if (std::ferror(stream)) {
        reading.end = Reading::End::ReadError;
        return;
    }
    reading.end = Reading::End::Digested;
    reading.digest = digester.finish();
}

bool read_input(Input& input, Turn turn, const ReadWatch& watch, Reading& reading)
{
    std::FILE* stream = nullptr;
    if (!open_input(input, turn, stream, reading))
        return false;
    if (!stream)
        return true;
    const OpenStream closer(stream);
    if (watch.reading)
        watch.reading(input.source == Source::StandardInput ? nullptr : input.name.c_str());
    read_stream(stream, watch, reading);
    return true;
}

} // namespace quenvar
