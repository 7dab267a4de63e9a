#include "powershell/dotnet_registry.h"

#include "machine/environment.h"

namespace winsim::ps {

DotNetRegistryKey DotNetRegistryKey::hive(Machine &machine, const QString &hive, bool elevated)
{
    const auto canonical = Registry::canonicalPath(hive);
    if (!canonical || canonical->contains(QLatin1Char('\\')))
        throw DotNetException{QStringLiteral("ArgumentException"), QStringLiteral("Not a registry hive: ") + hive};
    // The hive objects are opened for writing; access is checked per key when written.
    return DotNetRegistryKey(machine, *canonical, true, elevated);
}

QString DotNetRegistryKey::name() const
{
    return Registry::longHiveName(_path);
}

std::optional<DotNetRegistryKey> DotNetRegistryKey::openSubKey(const QString &name, bool writable) const
{
    const MachineState s = _machine->load();
    const RegistryKey *k = s.registry.key(_path + QLatin1Char('\\') + name);
    if (!k)
        return std::nullopt;
    if (writable && k->adminRequired && !_elevated)
        throw DotNetException{QStringLiteral("SecurityException"),
                              QStringLiteral("Requested registry access is not allowed.")};
    return DotNetRegistryKey(*_machine, k->path, writable, _elevated);
}

std::optional<DotNetRegistryKey> DotNetRegistryKey::createSubKey(const QString &name) const
{
    return _machine->update([&](MachineState &s) -> std::optional<DotNetRegistryKey> {
        const RegistryKey *self = s.registry.key(_path);
        if (!self)
            throw DotNetException{
                QStringLiteral("IOException"),
                QStringLiteral("Illegal operation attempted on a registry key that has been marked for deletion.")};
        const RegistryKey *existing = s.registry.key(_path + QLatin1Char('\\') + name);
        if ((existing ? existing->adminRequired : self->adminRequired) && !_elevated)
            throw DotNetException{
                QStringLiteral("UnauthorizedAccessException"),
                QStringLiteral("Access to the registry key '%1\\%2' is denied.").arg(this->name(), name)};
        const RegistryKey &k = s.registry.ensureKey(_path + QLatin1Char('\\') + name);
        return DotNetRegistryKey(*_machine, k.path, true, _elevated);
    });
}

std::optional<RegistryValue> DotNetRegistryKey::getValue(const QString &name, bool doNotExpand) const
{
    const MachineState s = _machine->load();
    const RegistryKey *k = s.registry.key(_path);
    if (!k)
        return std::nullopt;
    const RegistryValue *v = k->value(name);
    if (!v)
        return std::nullopt;
    RegistryValue out = *v;
    if (out.kind == ValueKind::ExpandString && !doNotExpand)
        out.text = environment::expand(out.text, environment::sessionVariables(s.registry));
    return out;
}

QStringList DotNetRegistryKey::getValueNames() const
{
    const MachineState s = _machine->load();
    QStringList names;
    if (const RegistryKey *k = s.registry.key(_path))
        for (const RegistryValue &v : k->values)
            names << v.name;
    return names;
}

QStringList DotNetRegistryKey::getSubKeyNames() const
{
    return _machine->load().registry.subKeyNames(_path);
}

ValueKind DotNetRegistryKey::getValueKind(const QString &name) const
{
    const auto v = getValue(name, true);
    if (!v)
        throw DotNetException{QStringLiteral("IOException"),
                              QStringLiteral("The specified registry key does not exist.")};
    return v->kind;
}

void DotNetRegistryKey::requireWritable() const
{
    if (!_writable)
        throw DotNetException{QStringLiteral("UnauthorizedAccessException"),
                              QStringLiteral("Cannot write to the registry key.")};
}

void DotNetRegistryKey::setValue(const QString &name, const RegistryValue &value) const
{
    if (name.size() > maxValueNameLength)
        throw DotNetException{QStringLiteral("ArgumentException"),
                              QStringLiteral("Registry value names should not be greater than 16,383 characters.")};
    requireWritable();
    _machine->update([&](MachineState &s) {
        const RegistryKey *k = s.registry.key(_path);
        if (!k)
            throw DotNetException{
                QStringLiteral("IOException"),
                QStringLiteral("Illegal operation attempted on a registry key that has been marked for deletion.")};
        if (k->adminRequired && !_elevated)
            throw DotNetException{QStringLiteral("UnauthorizedAccessException"),
                                  QStringLiteral("Cannot write to the registry key.")};
        RegistryValue v = value;
        v.name = name;
        s.registry.setValue(_path, v);
    });
}

void DotNetRegistryKey::deleteValue(const QString &name, bool throwOnMissingValue) const
{
    requireWritable();
    _machine->update([&](MachineState &s) {
        const RegistryKey *k = s.registry.key(_path);
        if (!k || !k->value(name)) {
            if (throwOnMissingValue)
                throw DotNetException{QStringLiteral("ArgumentException"),
                                      QStringLiteral("No value exists with that name.")};
            return;
        }
        if (k->adminRequired && !_elevated)
            throw DotNetException{QStringLiteral("UnauthorizedAccessException"),
                                  QStringLiteral("Cannot write to the registry key.")};
        s.registry.removeValue(_path, name);
    });
}

} // namespace winsim::ps
