#pragma once

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>

class BackgroundProcessManager;

// Runs one catalogue script to its end: a child process, registered with the process manager
// (when given) so that shutdown kills it, with standard input closed.
struct CatalogueRun {
    int exitCode = 0;
    QString output; // standard output, UTF-8 with malformed bytes replaced
    QString error;  // standard error, likewise
};

inline constexpr std::chrono::milliseconds catalogueTimeout{std::chrono::minutes(3)};

// Throws AppException when the process cannot be started, or when it is still going after
// limit (it is killed then).
QCoro::Task<CatalogueRun> runCatalogue(QStringList command, BackgroundProcessManager *processes,
                                       std::chrono::milliseconds limit = catalogueTimeout);

// Throws AppException with the trimmed error text, or `exitedText` + the exit code, when the
// run failed with nothing on standard output.
void requireCatalogueOutput(const CatalogueRun &run, const QString &exitedText);
