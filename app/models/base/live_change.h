#pragma once

#include <QLatin1String>
#include <QString>

// The answer of a change made on the live system (enable, disable, start type, control, revert):
// this one success text, or the error text that the caller shows ("Access denied", an
// "ERROR: " line). Callers compare with it, so it is spelt in this one place.
namespace live_change {

inline constexpr QLatin1String successText("Success");

inline QString success()
{
    return QString(successText);
}

inline bool succeeded(const QString &answer)
{
    return answer == successText;
}

} // namespace live_change
