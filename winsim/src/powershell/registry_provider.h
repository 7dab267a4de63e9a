#pragma once

#include "machine/registry.h"
#include "powershell/context.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace winsim::ps {

// A provider path: "HKCU:\x", "Registry::HKEY_CURRENT_USER\x" (registry), "C:\x" (file system).
struct ProviderPath {
    enum class Kind { Registry, FileSystem };
    Kind kind = Kind::Registry;
    QString path; // registry: canonical key ("HKCU\x"); file system: the Windows path
};

namespace provider {

// nullopt: a drive PowerShell does not have (the name comes back in drive).
std::optional<ProviderPath> parse(const QString &path, QString *drive = nullptr);

// The keys a -Path or -LiteralPath names. -Path expands wildcards in every segment against
// the existing keys (a backtick escapes); -LiteralPath takes the text as it is.
QStringList resolveKeys(const Registry &registry, const QString &canonicalPattern, bool literal);

// The value names of a key that -Name picks: exact under -LiteralPath, a wildcard pattern
// under -Path. A name without wildcards matches only itself either way.
QStringList matchValueNames(const RegistryKey &key, const QString &name, bool literal);

// A -Value for a -PropertyType: numbers for DWord/QWord (decimal or 0x), bytes for Binary.
// nullopt when the value does not convert.
std::optional<RegistryValue> convertValue(const QString &name, ValueKind kind, const PsValue &value);

} // namespace provider

// The registry and file-system cmdlets. Each binds its parameters, acts on the machine,
// prints what PowerShell prints and reports errors as PowerShell does.
void getItem(PsContext &ctx, const CommandAst &command);
void getItemProperty(PsContext &ctx, const CommandAst &command);
void newItem(PsContext &ctx, const CommandAst &command);
void newItemProperty(PsContext &ctx, const CommandAst &command);
void setItemProperty(PsContext &ctx, const CommandAst &command);
void removeItemProperty(PsContext &ctx, const CommandAst &command);
void removeItem(PsContext &ctx, const CommandAst &command);
// Test-Path on registry keys and drive paths: True when every path exists.
PsValue testPath(PsContext &ctx, const CommandAst &command);

// Folders whose files only an elevated process may change (as on Windows).
bool isAdminWriteFolder(const QString &windowsPath);

} // namespace winsim::ps
