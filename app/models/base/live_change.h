#pragma once

#include <QLatin1String>
#include <QString>

#include "models/exceptions/live_change_refused.h"

// The answer of a change made on the live system (enable, disable, start type, control, revert):
// this one success text, or the error text that the caller shows ("Access denied", an
// "ERROR: " line). Callers compare with it, so it is spelt in this one place; a caller for whom
// anything else is a failure raises it through require, the one error of a refused change.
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

// Throws LiveChangeRefused with the answer unless it is the success text.
inline void require(const QString &answer)
{
    if (!succeeded(answer))
        throw LiveChangeRefused(answer);
}

} // namespace live_change
