#include "models/os/windows/win32_elevation.h"

#include <windows.h>

namespace win32 {

ElevationAnswer processTokenElevation()
{
    ElevationAnswer answer;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        answer.failedCall = "OpenProcessToken";
        answer.errorCode = GetLastError();
        return answer;
    }
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    if (GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size)) {
        answer.elevated = elevation.TokenIsElevated != 0;
    } else {
        answer.failedCall = "GetTokenInformation";
        answer.errorCode = GetLastError();
    }
    CloseHandle(token);
    return answer;
}

} // namespace win32
