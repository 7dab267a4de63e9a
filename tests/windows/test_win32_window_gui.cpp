#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <vector>

#include "models/os/windows/win32_window_service.h"

namespace {

std::map<HWND, int> setIconMessages;

LRESULT CALLBACK countingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SETICON)
        ++setIconMessages[window];
    return DefWindowProcW(window, message, wParam, lParam);
}

class WindowServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = countingProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"QuorvaneWindowServiceTest";
        RegisterClassW(&wc);
    }

    void TearDown() override
    {
        for (HWND w : _windows)
            DestroyWindow(w);
        setIconMessages.clear();
    }

    HWND makeWindow(const wchar_t *title, int x, int y, int width, int height, DWORD exStyle = WS_EX_DLGMODALFRAME)
    {
        HWND w = CreateWindowExW(exStyle, L"QuorvaneWindowServiceTest", title, WS_OVERLAPPEDWINDOW, x, y, width, height,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        EXPECT_NE(w, nullptr);
        ShowWindow(w, SW_SHOWNORMAL);
        UpdateWindow(w);
        _windows.push_back(w);
        return w;
    }

    std::vector<HWND> _windows;
};

int iconWidth(HICON icon)
{
    ICONINFO info{};
    if (!GetIconInfo(icon, &info))
        return 0;
    BITMAP bitmap{};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return bitmap.bmWidth;
}

} // namespace

TEST_F(WindowServiceTest, GeometryOfTheWindowWithTheTitle)
{
    HWND alert = makeWindow(os::alertWindowTitleW, 100, 120, 500, 600);
    win32::WindowsWindowService service;

    const auto geometry = service.findGeometryByTitle();
    ASSERT_TRUE(geometry.has_value());
    RECT frame{}, client{};
    ASSERT_TRUE(GetWindowRect(alert, &frame));
    ASSERT_TRUE(GetClientRect(alert, &client));
    EXPECT_EQ(geometry->left, frame.left);
    EXPECT_EQ(geometry->top, frame.top);
    EXPECT_EQ(geometry->width, 500);
    EXPECT_EQ(geometry->height, 600);
    EXPECT_EQ(geometry->clientHeight, client.bottom);
    EXPECT_LT(geometry->clientHeight, geometry->height); // the frame has a caption
    EXPECT_LE(geometry->workAreaTop, geometry->top);
    EXPECT_GT(geometry->workAreaBottom, geometry->workAreaTop);
}

TEST_F(WindowServiceTest, TitleMustMatchExactly)
{
    HWND other = makeWindow(L"quorvane alert", 0, 0, 300, 300);
    makeWindow(L"Quorvane ALERT ", 0, 0, 300, 300);
    win32::WindowsWindowService service;

    EXPECT_FALSE(service.findGeometryByTitle().has_value());
    service.applyApplicationIconToTitle();
    EXPECT_EQ(setIconMessages[other], 0);
    EXPECT_EQ(SendMessageW(other, WM_GETICON, ICON_BIG, 0), 0);
}

TEST_F(WindowServiceTest, DecoratesEachWindowOnceWithTheProgramIcon)
{
    HWND first = makeWindow(os::alertWindowTitleW, 0, 0, 300, 300);
    HWND second = makeWindow(os::alertWindowTitleW, 50, 50, 300, 300);
    win32::WindowsWindowService service;

    service.applyApplicationIconToTitle();
    for (HWND w : {first, second}) {
        EXPECT_EQ(setIconMessages[w], 2); // big and small
        const auto big = reinterpret_cast<HICON>(SendMessageW(w, WM_GETICON, ICON_BIG, 0));
        const auto small = reinterpret_cast<HICON>(SendMessageW(w, WM_GETICON, ICON_SMALL, 0));
        ASSERT_NE(big, nullptr);
        ASSERT_NE(small, nullptr);
        // Loaded from the executable's resource 101 at the system's icon sizes.
        EXPECT_EQ(iconWidth(big), GetSystemMetrics(SM_CXICON));
        EXPECT_EQ(iconWidth(small), GetSystemMetrics(SM_CXSMICON));
        EXPECT_EQ(GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME, 0);
    }

    service.applyApplicationIconToTitle();
    EXPECT_EQ(setIconMessages[first], 2);
    EXPECT_EQ(setIconMessages[second], 2);

    // A window that appears later is decorated on the next call; the others are left alone.
    HWND third = makeWindow(os::alertWindowTitleW, 80, 80, 300, 300, 0);
    service.applyApplicationIconToTitle();
    EXPECT_EQ(setIconMessages[third], 2);
    EXPECT_EQ(setIconMessages[first], 2);
}

TEST_F(WindowServiceTest, GeometryComesFromTheTopmostWindow)
{
    HWND lower = makeWindow(os::alertWindowTitleW, 10, 20, 400, 500);
    HWND upper = makeWindow(os::alertWindowTitleW, 200, 210, 450, 550);
    SetWindowPos(upper, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    win32::WindowsWindowService service;
    auto geometry = service.findGeometryByTitle();
    ASSERT_TRUE(geometry.has_value());
    EXPECT_EQ(geometry->width, 450);

    SetWindowPos(lower, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    geometry = service.findGeometryByTitle();
    ASSERT_TRUE(geometry.has_value());
    EXPECT_EQ(geometry->width, 400);
}

TEST(WindowGeometry, WithoutMonitorInformationTheWorkAreaEndsAtTheWindow)
{
    const RECT window{10, 20, 510, 940};
    const RECT client{0, 0, 484, 881};
    const os::WindowsWindowGeometry expected{10, 20, 500, 920, 881, 0, 940};
    EXPECT_EQ(win32::WindowsWindowService::geometryFrom(window, client, std::nullopt), expected);

    const RECT work{0, 40, 1920, 1040};
    const os::WindowsWindowGeometry withWork{10, 20, 500, 920, 881, 40, 1040};
    EXPECT_EQ(win32::WindowsWindowService::geometryFrom(window, client, work), withWork);
}
