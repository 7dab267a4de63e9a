#include "models/common/launch_visibility.h"

bool LaunchVisibility::shouldShowWindow(const QStringList &arguments)
{
    bool show = true;
    for (const QString &argument : arguments) {
        const QString a = argument.trimmed().toLower();
        if (a == QLatin1String("--show=false"))
            show = false;
        else if (a == QLatin1String("--show=true"))
            show = true;
    }
    return show;
}
