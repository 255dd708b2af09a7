// The lines of a digest list read from an open stream, for check mode and
// the Python module alike: the library's list format fed the list's bytes
// as they come.
#pragma once

#include <quenvar/list.h>

#include <cstddef>
#include <cstdio>
#include <string_view>

namespace quenvar {

class ListLines {
public:
    ListLines(std::FILE* stream, bool zero) noexcept : stream(stream), reader(zero) {}
    ListLines(const ListLines&) = delete;
    ListLines& operator=(const ListLines&) = delete;

    enum class Next { Line, Ended, Failed };

    // The next line of the list into `line`; Ended once the list has ended,
    // Failed once a read failed (the entry being read is then dropped: a
    // name cut short may name another file). A piece of the list ends at a
    // line feed or a NUL, so that a line from a pipe is taken once it has
    // come, not when a block has filled.
    Next next(ListLine& line);

private:
    void read_piece();

    std::FILE* stream;
    ListReader reader;
    char piece[4096];
    std::string_view pending;
    bool input_ended = false;
    bool failed = false;
};

} // namespace quenvar
