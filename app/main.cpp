#include "app_entry.h"

#include <QApplication>

#include "services/log.h"

int quorvaneMain(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    Log(QStringLiteral("ApplicationStartup")).info(QStringLiteral("Quorvane started"));
    return 0;
}
