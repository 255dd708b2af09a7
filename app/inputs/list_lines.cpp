// The lines of a digest list, read from a stream a piece at a time.
#include "list_lines.h"

namespace quenvar {

ListLines::Next ListLines::next(ListLine& line)
{
    for (;;) {
        if (reader.next(pending, line))
            return Next::Line;
        if (input_ended) {
            if (failed)
                return Next::Failed;
            return reader.end(line) ? Next::Line : Next::Ended;
        }
        read_piece();
    }
}

void ListLines::read_piece()
{
    std::size_t length = 0;
    for (int c; length < sizeof piece && (c = std::getc(stream)) != EOF;) {
        piece[length++] = static_cast<char>(c);
        if (c == '\n' || c == '\0')
            break;
    }
    pending = std::string_view(piece, length);
    if (length != 0)
        return;
    input_ended = true;
    if (std::ferror(stream)) {
        reader.fail();
        failed = true;
    }
}

} // namespace quenvar
