// The lane code of this build: six 64-bit integers, or on 32-bit x86 three
// SSE2 registers. QUENVAR_LANES_SSE2 lets the tests run the 32-bit x86 code
// on x86-64 too.
#pragma once

#if defined(QUENVAR_LANES_SSE2) || (defined(__SSE2__) && !defined(__x86_64__))
#include "lanes_sse2.h"
#else
#include "lanes_portable.h"
#endif
