#pragma once

#include <string>

namespace win32 {

enum class UnelevatedWriteAccess { denied, allowed, unknown };

// Whether the signed-in user's token without administrator rights (this process's own, or
// its linked limited token when this process is elevated) is granted any right on the file
// or folder that would let it change what runs from there: writing or appending data, adding
// or deleting entries, deleting or renaming it, or changing its permissions or owner. A path
// whose security cannot be read answers unknown.
UnelevatedWriteAccess unelevatedWriteAccess(const std::wstring &path);

} // namespace win32
