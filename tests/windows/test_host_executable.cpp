#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "host_test_support.h"

using namespace hosttest;

namespace {

std::wstring versionString(const std::wstring &file, const wchar_t *name)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0)
        return {};
    std::string data(size, '\0');
    if (!GetFileVersionInfoW(file.c_str(), 0, size, data.data()))
        return {};
    wchar_t *value = nullptr;
    UINT length = 0;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    if (!VerQueryValueW(data.data(), key.c_str(), reinterpret_cast<void **>(&value), &length) || !value)
        return {};
    return std::wstring(value);
}

} // namespace

TEST(HostExecutable, CarriesItsVersionCompanyAndProduct)
{
    const std::wstring exe = hostExecutable();
    EXPECT_EQ(versionString(exe, L"FileVersion"), L"1.0.4+5");
    EXPECT_EQ(versionString(exe, L"ProductVersion"), L"1.0.4+5");
    EXPECT_EQ(versionString(exe, L"ProductName"), L"Quorvane");
    EXPECT_EQ(versionString(exe, L"CompanyName"), L"Quorvane");
}

TEST(HostExecutable, HasTheProgramIconAndAManifestForWindows10And11)
{
    HMODULE exe = LoadLibraryExW(hostExecutable().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(exe, nullptr);
    EXPECT_NE(FindResourceW(exe, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */), nullptr);
    HICON icon = static_cast<HICON>(LoadImageW(exe, MAKEINTRESOURCEW(101), IMAGE_ICON, 32, 32, 0));
    EXPECT_NE(icon, nullptr);
    if (icon)
        DestroyIcon(icon);

    HRSRC found = FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */);
    ASSERT_NE(found, nullptr);
    const char *bytes = static_cast<const char *>(LockResource(LoadResource(exe, found)));
    const std::string manifest(bytes, SizeofResource(exe, found));
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
    EXPECT_NE(manifest.find(">PerMonitorV2<"), std::string::npos);
    EXPECT_NE(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos); // 10 and 11
    for (const char *older : {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
                              "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{e2011457-1546-43c5-a5fe-008deee3d3f0}"})
        EXPECT_EQ(manifest.find(older), std::string::npos) << older;
    FreeLibrary(exe);
}
