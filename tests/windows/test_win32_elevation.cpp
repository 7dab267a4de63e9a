#include <gtest/gtest.h>
#include <windows.h>

#include "models/os/windows/win32_elevation.h"

namespace {

// Whether the token's Administrators group is enabled: for an elevated token it is, for the
// filtered token of an unelevated administrator it is deny-only, for a standard user absent.
bool administratorsEnabled()
{
    SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &administrators))
        return false;
    BOOL member = FALSE;
    const BOOL asked = CheckTokenMembership(nullptr, administrators, &member);
    FreeSid(administrators);
    return asked && member;
}

} // namespace

TEST(ProcessTokenElevation, AnswersAndAgreesWithTheAdministratorsGroup)
{
    const win32::ElevationAnswer answer = win32::processTokenElevation();
    EXPECT_EQ(answer.failedCall, "");
    EXPECT_EQ(answer.errorCode, 0u);
    EXPECT_EQ(answer.elevated, administratorsEnabled());
}

TEST(ProcessTokenElevation, LeavesNoHandleOpen)
{
    DWORD before = 0;
    ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &before));
    for (int i = 0; i < 50; ++i)
        win32::processTokenElevation();
    DWORD after = 0;
    ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &after));
    EXPECT_LE(after, before + 2);
}
