#include "cli/verbs.h"

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return winsim::runCommandLine(app.arguments().mid(1));
}
