#include "host_rules.h"

#include <cstdio>

namespace host {

namespace {

char16_t foldAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c;
}

bool equalsIgnoringAsciiCase(std::u16string_view text, std::u16string_view expected)
{
    if (text.size() != expected.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (foldAscii(text[i]) != foldAscii(expected[i]))
            return false;
    }
    return true;
}

} // namespace

bool hideRequested(const std::vector<std::u16string> &arguments)
{
    bool hide = false;
    for (const std::u16string &argument : arguments) {
        if (equalsIgnoringAsciiCase(argument, u"--show=false"))
            hide = true;
        else if (equalsIgnoringAsciiCase(argument, u"--show=true"))
            hide = false;
    }
    return hide;
}

double scaleOf(unsigned dpi)
{
    return (dpi == 0 ? 96 : dpi) / 96.0;
}

Frame initialFrame(const WorkArea &area, unsigned dpi)
{
    const double scale = scaleOf(dpi);
    const unsigned logicalWidth =
        area.right > area.left ? unsigned(double(area.right - area.left) / scale) : defaultWidth;
    const unsigned logicalHeight = area.bottom > area.top ? unsigned(double(area.bottom - area.top) / scale) : 0;
    Frame frame;
    frame.x =
        long(double(area.left) / scale) + long(logicalWidth > defaultWidth ? (logicalWidth - defaultWidth) / 2 : 0);
    frame.y =
        long(double(area.top) / scale) + long(logicalHeight > defaultHeight ? (logicalHeight - defaultHeight) / 2 : 0);
    return frame;
}

std::size_t formatNativeLogLine(char (&line)[nativeLineLimit + 1], const LocalTime &time, unsigned long processId,
                                std::string_view message)
{
    const int length = std::snprintf(line, sizeof(line), "%04u-%02u-%02uT%02u:%02u:%02u.%03u PID %lu NATIVE: %.*s\r\n",
                                     time.year, time.month, time.day, time.hour, time.minute, time.second,
                                     time.milliseconds, processId, int(message.size()), message.data());
    if (length <= 0 || std::size_t(length) > nativeLineLimit)
        return 0;
    return std::size_t(length);
}

std::optional<std::string> formatNativeLogLine(const LocalTime &time, unsigned long processId, std::string_view message)
{
    char line[nativeLineLimit + 1];
    const std::size_t length = formatNativeLogLine(line, time, processId, message);
    if (length == 0)
        return std::nullopt;
    return std::string(line, length);
}

std::size_t dumpFileName(char *name, std::size_t capacity, const LocalTime &time, unsigned long processId)
{
    const int length = std::snprintf(name, capacity, "Quorvane-%04u%02u%02u-%02u%02u%02u-%lu.dmp", time.year,
                                     time.month, time.day, time.hour, time.minute, time.second, processId);
    return length > 0 && std::size_t(length) < capacity ? std::size_t(length) : 0;
}

} // namespace host
