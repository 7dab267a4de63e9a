#pragma once

#include "machine/registry.h"

#include <QMap>
#include <QString>

namespace winsim::environment {

QString userKey();    // HKCU\Environment
QString machineKey(); // HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment
// "user" / "machine" (any case) to its key; nullopt otherwise.
std::optional<QString> keyForScope(const QString &scope);

// The signed-in user's profile folder, C:\Users\User.
QString userProfile();

// What Windows itself gives every process of the signed-in user before the registry's
// environment keys are read: the profile and its folders, the system folders, the names of
// the user and the computer. Keys are upper-cased names.
QMap<QString, QString> volatileVariables();

// The environment a new process of the signed-in user gets: the volatile session values
// (SystemRoot, USERPROFILE, ...), then the machine's variables, then the user's (a user Path
// is appended to the machine Path), REG_EXPAND_SZ values expanded. Keys are upper-cased names.
QMap<QString, QString> sessionVariables(const Registry &registry);

// The environment the program's own process was started with on the simulated machine: the
// volatile values with the variables every Windows keeps in its environment keys (TEMP and TMP
// below the profile, windir), whatever the machine's registry holds now, as a process keeps the
// block it started with.
QMap<QString, QString> startupProcessVariables();

// %NAME% references replaced by the session variables, without regard to case; unknown
// references stay as written.
QString expand(const QString &text, const QMap<QString, QString> &variables);

} // namespace winsim::environment
