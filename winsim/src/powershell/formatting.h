#pragma once

#include "machine/registry.h"
#include "machine/services.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace winsim::ps {

// Value data as PowerShell shows it: numbers in decimal, byte and string lists as {a, b}.
QString psDisplay(const RegistryValue &value);
// The table Get-Item / New-Item print for registry keys (Hive header, Name and Property).
QStringList formatRegistryKeys(const QList<const RegistryKey *> &keys);
// The list form ("Name : value", names padded) of one object.
QStringList formatPropertyList(const QList<QPair<QString, QString>> &properties);
// Get-Service's table: Status, Name, DisplayName.
QStringList formatServiceTable(const QList<Service> &services);
// The PS* properties of a registry key's item.
QList<QPair<QString, QString>> registryItemProperties(const QString &canonicalKey);

} // namespace winsim::ps
