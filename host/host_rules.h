#pragma once

// The host's decisions that need no Windows: which way a second start goes, where the first
// frame lies, and what a native log line looks like. Kept apart so they are tested natively.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

inline constexpr const char *mutexName = "Local\\Quorvane.SingleInstance";
inline constexpr const char *windowClassName = "KESTRINE_RUNNER_WIN32_WINDOW";
inline constexpr const char *windowTitle = "Quorvane";

inline constexpr unsigned defaultWidth = 1000;
inline constexpr unsigned defaultHeight = 800;
inline constexpr unsigned minimumWidth = 800;
inline constexpr unsigned minimumHeight = 600;

// A native line, CR LF included, never exceeds this; a longer one is dropped whole.
inline constexpr std::size_t nativeLineLimit = 4095;

// Whether the arguments after the program path ask a second start to stay hidden: each whole
// argument is compared without regard to ASCII case and without trimming; the last one wins.
bool hideRequested(const std::vector<std::u16string> &arguments);

struct WorkArea {
    long left = 0, top = 0, right = 0, bottom = 0;
};

// Logical pixels, as CreateHostWindow takes them.
struct Frame {
    long x = 0, y = 0;
    unsigned width = defaultWidth, height = defaultHeight;
};

// The hidden main window's first frame: 1000 x 800 centred on the primary work area measured
// in logical pixels at the given DPI. The work area's own origin is added, so a taskbar on the
// left or the top does not push the window under it.
Frame initialFrame(const WorkArea &area, unsigned dpi);

// The scale of a DPI (96 is 100 %); an unknown DPI (0) counts as 96.
double scaleOf(unsigned dpi);

struct LocalTime {
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milliseconds = 0;
};

// "yyyy-mm-ddThh:mm:ss.mmm PID n NATIVE: message" with CR LF into the buffer; its length, or 0
// when it would exceed the limit. Allocates nothing, so the crash filter can use it.
std::size_t formatNativeLogLine(char (&line)[nativeLineLimit + 1], const LocalTime &time, unsigned long processId,
                                std::string_view message);
std::optional<std::string> formatNativeLogLine(const LocalTime &time, unsigned long processId,
                                               std::string_view message);

// "Quorvane-yyyymmdd-hhmmss-pid.dmp" into the buffer; its length, or 0 when it does not fit.
std::size_t dumpFileName(char *name, std::size_t capacity, const LocalTime &time, unsigned long processId);

} // namespace host
