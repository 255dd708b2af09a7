// The shape of a run, from --jobs, and what its reads tell the status line.
#include "run_inputs.h"

#include "platform.h"

#include <algorithm>

namespace quenvar {
namespace {

// Of `wanted` files open at once, as many as the process may still open
// beside the FILES_BESIDE_WORKERS.
std::size_t openable_beside_workers(std::size_t wanted) noexcept
{
    const std::size_t openable = platform::openable_files(wanted + RunShape::FILES_BESIDE_WORKERS);
    return openable > RunShape::FILES_BESIDE_WORKERS ? openable - RunShape::FILES_BESIDE_WORKERS : 0;
}

} // namespace

RunShape run_shape(unsigned jobs, bool status_line) noexcept
{
    RunShape shape;
    const std::size_t side_by_side = files_side_by_side();
    unsigned wanted = jobs > 1 ? jobs : status_line ? 1 : 0;
    // Files read side by side share one processor's vector registers: a
    // worker beyond the processors the run may use would only take files
    // from another's group and leave both half empty.
    if (wanted > 1 && side_by_side > 1)
        wanted = std::min(wanted, platform::processors_available());
    if (wanted != 0)
        shape.workers = static_cast<unsigned>(std::min<std::size_t>(wanted, openable_beside_workers(wanted)));
    if (shape.workers != 0 && jobs > 1 && side_by_side > 1)
        shape.files_each =
            std::clamp<std::size_t>(openable_beside_workers(shape.workers * side_by_side) / shape.workers, 1,
                                    side_by_side);
    shape.queue = 4 * static_cast<std::size_t>(shape.workers) * shape.files_each + 2;
    shape.window = 16 * shape.queue;
    return shape;
}

namespace run_detail {

void draw_progress() noexcept
{
    if (Progress* progress = Progress::active())
        progress->tick();
}

} // namespace run_detail
} // namespace quenvar
