// Several files of one worker, digested side by side.
#include "side_by_side.h"

#include <algorithm>
#include <cstdio>

namespace quenvar {

std::size_t files_side_by_side() noexcept
{
    return std::clamp<std::size_t>(best_message_count(), 1, MAX_MESSAGES_ADVANCED);
}

ReadSideBySide::ReadSideBySide(std::size_t count, void (*bytes)(std::uint64_t count))
    : capacity(std::clamp<std::size_t>(count, 1, MAX_MESSAGES_ADVANCED)), bytes(bytes),
      buffers(new unsigned char[capacity * READ_BLOCK_SIZE])
{
    finished.reserve(capacity);
    for (std::size_t i = 0; i < capacity; ++i)
        files[i].buffer = buffers.get() + i * READ_BLOCK_SIZE;
}

ReadSideBySide::~ReadSideBySide()
{
    for (std::size_t i = 0; i < used; ++i)
        std::fclose(files[i].stream);
}

void ReadSideBySide::add(std::FILE* stream, Reading& reading, void* owner) noexcept
{
    const std::size_t slot = used++;
    // The buffer stays with the slot; the file takes it over.
    files[slot] = {stream, &reading, owner, files[slot].buffer};
    read_in_pieces(stream);
    hash_message_start(messages[slot], nullptr, 0, nullptr);
    feed(slot);
}

void ReadSideBySide::add_done(void* owner) noexcept
{
    finished.push_back(owner);
}

// The slot's next block, or the end of its input: then its digest is due,
// unless the read failed.
void ReadSideBySide::feed(std::size_t slot) noexcept
{
    File& file = files[slot];
    HashMessage& message = messages[slot];
    const std::size_t count = read_piece(file.stream, file.buffer);
    if (count != 0) {
        message.data = file.buffer;
        message.length = count;
        file.reading->bytes_read += count;
        if (bytes)
            bytes(count);
    } else if (std::ferror(file.stream)) {
        end(slot, Reading::End::ReadError);
    } else {
        message.digest = file.reading->digest.data();
    }
}

// The last slot moves into the place of the one that ended, its buffer and
// message with it; the freed buffer goes to the last place.
void ReadSideBySide::end(std::size_t slot, Reading::End how) noexcept
{
    File& file = files[slot];
    std::fclose(file.stream);
    file.reading->end = how;
    finished.push_back(file.owner);
    const std::size_t last = --used;
    if (slot != last) {
        std::swap(files[slot], files[last]);
        messages[slot] = messages[last];
    }
}

void ReadSideBySide::stop_all() noexcept
{
    while (used != 0)
        end(used - 1, Reading::End::Stopped);
}

void* ReadSideBySide::next_done(const std::atomic<bool>& stop) noexcept
{
    while (finished.empty() && used != 0) {
        if (stop.load(std::memory_order_relaxed)) {
            stop_all();
            break;
        }
        const unsigned waiting = hash_advance(messages, used);
        // From the last slot down, so that a slot that ends moves only
        // slots already looked at.
        for (std::size_t slot = used; slot-- > 0;) {
            if (((waiting >> slot) & 1) == 0)
                continue;
            if (messages[slot].final_steps == DIGEST_SIZE)
                end(slot, Reading::End::Digested);
            else
                feed(slot);
        }
    }
    if (finished.empty())
        return nullptr;
    void* const owner = finished.back();
    finished.pop_back();
    return owner;
}

} // namespace quenvar
