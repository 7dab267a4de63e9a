#pragma once

#include <windows.h>

#include <cstddef>

namespace host {

// The folder below which the log and the dumps go: %APPDATA% when it is set (1 to 259
// characters), else the temporary folder. False when neither is available.
bool logBaseFolder(wchar_t (&folder)[MAX_PATH]);

// Appends one line to Quorvane\logs\Quorvane.log below the base folder, or below the temporary
// folder when that file cannot be opened. Never fails visibly; allocates nothing, so the crash
// filter may call it.
void writeNativeLine(const char *message);

// Bounded wide-text helpers shared by the host's path building: false when the text does not fit.
bool copyWide(wchar_t *target, std::size_t capacity, const wchar_t *text);
bool appendWide(wchar_t *target, std::size_t capacity, const wchar_t *text);

} // namespace host
