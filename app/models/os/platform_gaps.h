#pragma once

#include <QString>

namespace os {

// Wine answers a few Win32 calls that Qt's Windows platform makes at start-up with "not
// implemented" (non-client DPI scaling, the per-monitor DPI awareness context). Qt reports those
// failures as critical messages, which the program would raise as errors; under Wine they are the
// layer's gaps, not faults of the program, so they are logged as warnings instead. On Windows
// itself every such failure is still an error.
bool runsUnderWine();

// Whether a framework message is the failure of a call Wine does not implement. Always false
// when not running under Wine.
bool isUnimplementedUnderWine(const QString &frameworkMessage);

// The classification itself, for tests on any system.
bool namesCallWineLacks(const QString &frameworkMessage);

} // namespace os
