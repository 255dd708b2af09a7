// The program entry on Windows: the runtime passes the arguments as wide
// strings already (linked with -municode).
#include "platform.h"

extern "C" int wmain(int argc, wchar_t* argv[])
{
    return program_main(argc, argv);
}
