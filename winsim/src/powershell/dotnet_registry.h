#pragma once

#include "machine/machine.h"
#include "machine/registry.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace winsim::ps {

// A .NET exception as a method call raises it ("Exception calling ..." in PowerShell).
struct DotNetException {
    QString type; // UnauthorizedAccessException, SecurityException, ArgumentException, IOException
    QString message;
};

// Microsoft.Win32.RegistryKey over the simulated registry. Names are exact (no wildcards,
// case ignored as the registry does). Each call reads or writes the machine at once.
class DotNetRegistryKey {
public:
    // [Microsoft.Win32.Registry]::CurrentUser / ::LocalMachine ("HKCU" / "HKLM").
    static DotNetRegistryKey hive(Machine &machine, const QString &hive, bool elevated);
    // A key opened before (a script variable holding it): its canonical path.
    static DotNetRegistryKey at(Machine &machine, const QString &path, bool writable, bool elevated)
    {
        return DotNetRegistryKey(machine, path, writable, elevated);
    }

    // The registry's limit for a value name.
    static constexpr qsizetype maxValueNameLength = 16383;

    QString name() const; // HKEY_CURRENT_USER\Software\...
    const QString &path() const { return _path; }
    bool writable() const { return _writable; }

    // nullopt when the key does not exist. Throws SecurityException when a writable key is
    // asked for that needs elevation this process does not have.
    std::optional<DotNetRegistryKey> openSubKey(const QString &name, bool writable = false) const;
    std::optional<DotNetRegistryKey> createSubKey(const QString &name) const;

    // GetValue(name): a REG_EXPAND_SZ comes back expanded unless doNotExpand
    // (RegistryValueOptions.DoNotExpandEnvironmentNames). nullopt: no such value ($null).
    std::optional<RegistryValue> getValue(const QString &name, bool doNotExpand = false) const;
    QStringList getValueNames() const;
    QStringList getSubKeyNames() const;
    ValueKind getValueKind(const QString &name) const; // throws IOException for a missing value
    void setValue(const QString &name, const RegistryValue &value) const;
    void deleteValue(const QString &name, bool throwOnMissingValue = true) const;

private:
    DotNetRegistryKey(Machine &machine, QString path, bool writable, bool elevated)
        : _machine(&machine), _path(std::move(path)), _writable(writable), _elevated(elevated)
    {
    }
    void requireWritable() const;

    Machine *_machine;
    QString _path;
    bool _writable;
    bool _elevated;
};

} // namespace winsim::ps
