// When an input is read, in the order of the run (the turns of OrderedWork).
#pragma once

namespace quenvar {

// Ahead of its turn only a regular file is read, so that what a serial run
// reads at another time (standard input, a FIFO) is read then; in its turn
// anything, unless no descriptor was free; alone (no other input being
// read, none starting), whatever comes.
enum class Turn { Ahead, InTurn, Alone };

} // namespace quenvar
