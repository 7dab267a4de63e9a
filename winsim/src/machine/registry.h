#pragma once

#include "machine/state_files.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace winsim {

enum class ValueKind { String, ExpandString, Binary, DWord, MultiString, QWord };

// "REG_SZ" ... and back; nullopt for an unknown name.
QString regKindName(ValueKind kind);
std::optional<ValueKind> regKindFromName(const QString &name);
// The .NET / PowerShell names: String, ExpandString, Binary, DWord, MultiString, QWord.
QString dotNetKindName(ValueKind kind);
std::optional<ValueKind> kindFromDotNetName(const QString &name);

struct RegistryValue {
    QString name; // "" is the key's default value
    ValueKind kind = ValueKind::String;
    QString text;       // String, ExpandString
    QStringList lines;  // MultiString
    QByteArray bytes;   // Binary
    quint64 number = 0; // DWord, QWord

    static RegistryValue string(const QString &name, const QString &text, bool expand = false);
    static RegistryValue dword(const QString &name, quint32 number);
    static RegistryValue binary(const QString &name, const QByteArray &bytes);

    // The data as reg.exe prints it (binary as upper-case hex, numbers as 0x...).
    QString regDisplay() const;
    bool operator==(const RegistryValue &) const = default;
};

struct RegistryKey {
    QString path;               // canonical, e.g. HKCU\Software\Microsoft\Windows\CurrentVersion\Run
    bool adminRequired = false; // writing needs an elevated process
    QList<RegistryValue> values;

    QString name() const;                                  // last segment
    const RegistryValue *value(const QString &name) const; // case-insensitive, exact
    RegistryValue *value(const QString &name);
};

// The registry of the simulated machine: keys by canonical path, names compared without
// regard to case, spellings kept as first written. Hives: HKLM, HKCU, HKCR, HKU, HKCC.
class Registry {
public:
    Registry();

    // "HKEY_LOCAL_MACHINE\x", "HKLM\x", "HKLM:\x", "Registry::HKLM\x" -> "HKLM\x"; nullopt
    // for an unknown hive. Repeated and trailing backslashes are dropped.
    static std::optional<QString> canonicalPath(const QString &key);
    static QString longHiveName(const QString &canonical); // HKLM\x -> HKEY_LOCAL_MACHINE\x
    static QString parentPath(const QString &canonical);   // "" for a hive

    const RegistryKey *key(const QString &path) const;
    RegistryKey *key(const QString &path);
    bool exists(const QString &path) const { return key(path) != nullptr; }
    // Creates the key and its missing parents; a new key inherits its parent's mark
    // (HKLM and its keys need elevation, HKCU's not).
    RegistryKey &ensureKey(const QString &path);
    // Removes the key with everything below it.
    bool removeKey(const QString &path);
    // Removes values and subkeys, keeps the key itself.
    void emptyKey(const QString &path);
    QStringList subKeyNames(const QString &path) const; // direct children, stored spelling
    QList<const RegistryKey *> keys() const;

    void setValue(const QString &path, const RegistryValue &value);
    bool removeValue(const QString &path, const QString &name);
    void setAdminRequired(const QString &path, bool required);

    Json toJson() const;
    static Registry fromJson(const Json &json);

    bool dirty() const { return _dirty; }
    void markClean() { _dirty = false; }

private:
    static QString mapKey(const QString &canonical) { return canonical.toLower(); }
    QMap<QString, RegistryKey> _keys; // by lower-cased canonical path, so children sort after parents
    bool _dirty = false;
};

} // namespace winsim
