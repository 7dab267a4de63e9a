#pragma once

#include <windows.h>

namespace host {

// A looked-up export as the function type it is known to have (through void *, which is how
// GetProcAddress's result is meant to be converted).
template <typename Function> Function symbolAs(FARPROC symbol)
{
    return reinterpret_cast<Function>(reinterpret_cast<void *>(symbol));
}

} // namespace host
