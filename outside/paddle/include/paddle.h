#pragma once
// The paddle accessory component ("paddle"), bound by ordinal with plain (caller-cleans) calls.
#include "plat/DllEntry.h"

// Ordinal 3: initialises the paddle on the given port; non-zero when a paddle answered.
using PaddleInitFn = int (*)(int port);
// Ordinal 2: sends the command characters ("5" lamp on, "6" lamp off); non-zero when the paddle took them.
using PaddleOutputFn = int (*)(const char* command);

constexpr unsigned kOrdinalPaddleOutput = 2;
constexpr unsigned kOrdinalPaddleInit = 3;

extern "C" {
int PaddleInit(int port);
int PaddleOutput(const char* command);
}
