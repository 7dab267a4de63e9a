#include "models/os/host_paths.h"

#include <QStringList>

namespace os {

QString joinWindowsPath(std::initializer_list<QString> segments)
{
    QString out;
    for (const QString &segment : segments) {
        if (segment.isEmpty())
            continue;
        QString s = segment;
        if (!out.isEmpty()) {
            while (s.startsWith(QLatin1Char('\\')))
                s.remove(0, 1);
            if (!out.endsWith(QLatin1Char('\\')))
                out += QLatin1Char('\\');
        }
        out += s;
    }
    return out;
}

} // namespace os
