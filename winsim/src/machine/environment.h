#pragma once

#include "machine/registry.h"

#include <QMap>
#include <QString>

namespace winsim::environment {

QString userKey();    // HKCU\Environment
QString machineKey(); // HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment
// "user" / "machine" (any case) to its key; nullopt otherwise.
std::optional<QString> keyForScope(const QString &scope);

// The environment a new process of the signed-in user gets: the volatile session values
// (SystemRoot, USERPROFILE, ...), then the machine's variables, then the user's (a user Path
// is appended to the machine Path), REG_EXPAND_SZ values expanded. Keys are upper-cased names.
QMap<QString, QString> sessionVariables(const Registry &registry);

// %NAME% references replaced by the session variables, without regard to case; unknown
// references stay as written.
QString expand(const QString &text, const QMap<QString, QString> &variables);

} // namespace winsim::environment
