// The program entry on Windows: the runtime passes the arguments as wide
// strings already (linked with -municode).
//
// A standard stream that the process was started without needs no care here:
// the runtime marks descriptors 0, 1 and 2 as in use at start-up whatever
// handles it finds, so no file opened later takes one of their numbers, and
// reading or writing a stream without a handle fails with EBADF.
#include "platform.h"

// cmd and PowerShell hand a program its patterns (*.txt) as typed, and a
// Windows program expands them itself: the runtime's start-up reads this
// flag, which the toolchain's own definition leaves off. A pattern that
// matches nothing stays as typed, and so does a name without * or ?.
extern "C" {
int _dowildcard = -1;
}

extern "C" int wmain(int argc, wchar_t* argv[])
{
    return program_main(argc, argv);
}
