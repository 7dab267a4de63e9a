#pragma once

#include "machine/services.h"
#include "powershell/context.h"

#include <QStringList>

namespace winsim::ps {

namespace services {

// The services that -Name patterns pick (wildcards, case ignored), in table order without
// duplicates. A pattern without wildcards that names no service goes to notFound.
QStringList match(const ServiceTable &table, const QStringList &patterns, QStringList *notFound = nullptr);

enum class Verb { Start, Stop, Suspend, Resume, Restart };
std::optional<Verb> verbForCommand(const QString &cmdlet); // "Stop-Service" -> Stop

} // namespace services

// Get-Service: the table of the services -Name / -DisplayName pick; returns them as objects.
PsValue getService(PsContext &ctx, const CommandAst &command);
// Start-, Stop-, Suspend-, Resume- and Restart-Service: -Name is a wildcard pattern,
// -InputObject acts on exactly the given services, -DisplayName matches display names.
PsValue controlService(PsContext &ctx, const CommandAst &command);
// Set-Service: -Name is literal (no wildcards), -StartupType, -Status, -DisplayName, -Description.
PsValue setService(PsContext &ctx, const CommandAst &command);

} // namespace winsim::ps
