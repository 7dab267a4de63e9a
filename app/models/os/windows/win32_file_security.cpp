#include "models/os/windows/win32_file_security.h"

#include <windows.h>

#include <aclapi.h>

namespace win32 {
namespace {

// Closes a handle when the scope ends.
struct Handle {
    HANDLE value = nullptr;
    ~Handle()
    {
        if (value)
            CloseHandle(value);
    }
};

// The token to check with: an identification token of the user as an unelevated process has it.
bool unelevatedToken(Handle &out)
{
    Handle process;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &process.value))
        return false;
    TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
    DWORD size = 0;
    if (GetTokenInformation(process.value, TokenElevationType, &type, sizeof type, &size) &&
        type == TokenElevationTypeFull) {
        TOKEN_LINKED_TOKEN linked{};
        if (!GetTokenInformation(process.value, TokenLinkedToken, &linked, sizeof linked, &size))
            return false;
        out.value = linked.LinkedToken;
        return true;
    }
    return DuplicateToken(process.value, SecurityIdentification, &out.value) != 0;
}

} // namespace

UnelevatedWriteAccess unelevatedWriteAccess(const std::wstring &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return UnelevatedWriteAccess::unknown;
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;

    Handle token;
    if (!unelevatedToken(token))
        return UnelevatedWriteAccess::unknown;

    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const SECURITY_INFORMATION parts =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, parts, nullptr, nullptr, nullptr, nullptr, &descriptor) !=
        ERROR_SUCCESS)
        return UnelevatedWriteAccess::unknown;

    GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    PRIVILEGE_SET privileges{};
    DWORD privilegesSize = sizeof privileges;
    DWORD granted = 0;
    BOOL status = FALSE;
    const BOOL checked = AccessCheck(descriptor, token.value, MAXIMUM_ALLOWED, &mapping, &privileges, &privilegesSize,
                                     &granted, &status);
    LocalFree(descriptor);
    if (!checked)
        return UnelevatedWriteAccess::unknown;
    if (!status)
        return UnelevatedWriteAccess::denied;

    // FILE_ADD_FILE, FILE_ADD_SUBDIRECTORY and FILE_DELETE_CHILD share their bits with the
    // file rights WRITE_DATA, APPEND_DATA and (for folders) delete-child.
    DWORD dangerous = DELETE | WRITE_DAC | WRITE_OWNER | FILE_WRITE_DATA | FILE_APPEND_DATA;
    if (folder)
        dangerous |= FILE_DELETE_CHILD;
    return (granted & dangerous) != 0 ? UnelevatedWriteAccess::allowed : UnelevatedWriteAccess::denied;
}

} // namespace win32
