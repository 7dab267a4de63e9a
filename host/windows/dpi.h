#pragma once

#include <windows.h>

namespace host {

// The effective DPI of a monitor (96 is 100 %). shcore is looked up in the system folder only;
// without it the screen's DPI stands in.
unsigned monitorDpi(HMONITOR monitor);

// 800 x 600 logical pixels at the DPI.
POINT minimumTrackingSize(unsigned dpi);

} // namespace host
