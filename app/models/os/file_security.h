#pragma once

#include <QString>

namespace os {

// Whether a process of the signed-in user that has no administrator rights could change,
// replace or rename a file or folder (write its data, delete it, change its permissions or
// owner; for a folder also add or remove entries).
enum class UnelevatedWriteAccess { denied, allowed, unknown };

// Windows: the file's security descriptor checked against the user's unelevated token (the
// linked token when this process is elevated). Simulated: the folders only administrators
// may change on a Windows installation (%ProgramFiles%, %ProgramFiles(x86)%, %SystemRoot%)
// and what lies below them are denied; everything else is allowed.
UnelevatedWriteAccess unelevatedWriteAccess(const QString &path);

} // namespace os
