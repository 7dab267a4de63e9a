#pragma once

#include <string>

namespace win32 {

// The elevation of this process's token, or which call failed and with what error.
struct ElevationAnswer {
    bool elevated = false;
    std::string failedCall; // empty when the answer is known
    unsigned long errorCode = 0;
};

ElevationAnswer processTokenElevation();

} // namespace win32
