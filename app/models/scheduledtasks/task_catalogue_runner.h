#pragma once

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

class BackgroundProcessManager;

// Runs one catalogue script to its end: a child process, registered with the process manager
// (when given) so that shutdown kills it, with standard input closed.
struct CatalogueRun {
    int exitCode = 0;
    QString output; // standard output, UTF-8 with malformed bytes replaced
    QString error;  // standard error, likewise
};

// Throws AppException when the process cannot be started.
QCoro::Task<CatalogueRun> runCatalogue(QStringList command, BackgroundProcessManager *processes);

// Throws AppException with the trimmed error text, or `exitedText` + the exit code, when the
// run failed with nothing on standard output.
void requireCatalogueOutput(const CatalogueRun &run, const QString &exitedText);
