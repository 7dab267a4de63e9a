#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "dpi.h"
#include "host_test_support.h"
#include "kestrine_window.h"
#include "quorvane_engine.h"
#include "single_instance.h"

using namespace hosttest;

namespace {

// The stub engine is compiled into this test, so the window runs it in this process.
host::EngineLibrary stubEngine()
{
    host::EngineLibrary library;
    library.create = &quorvane_engine_create;
    library.createView = &quorvane_engine_create_view;
    library.handleTopLevelMessage = &quorvane_engine_handle_top_level_message;
    library.reloadFonts = &quorvane_engine_reload_fonts;
    library.resyncConsole = &quorvane_engine_resync_console;
    library.destroy = &quorvane_engine_destroy;
    return library;
}

std::wstring className(HWND window)
{
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

bool classExists()
{
    WNDCLASSEXW info{};
    info.cbSize = sizeof(info);
    return GetClassInfoExW(GetModuleHandleW(nullptr), host::windowClassNameW, &info) != 0;
}

void pumpPending()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// 24-bit BMP of the window as the screen shows it.
bool saveScreenshot(HWND window, const std::wstring &path)
{
    RECT frame{};
    GetWindowRect(window, &frame);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY);
    SelectObject(memory, old);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    const int stride = ((width * 3 + 3) / 4) * 4;
    std::string pixels(std::size_t(stride) * height, '\0');
    GetDIBits(memory, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO *>(&header), DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4d42;
    file.bfOffBits = sizeof(file) + sizeof(header);
    file.bfSize = DWORD(file.bfOffBits + pixels.size());
    std::string content(reinterpret_cast<const char *>(&file), sizeof(file));
    content.append(reinterpret_cast<const char *>(&header), sizeof(header));
    content += pixels;
    return writeFile(path, content);
}

class HostWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        _variables.set(L"QUORVANE_STUB_RECORD", _scratch / L"record.txt");
        _variables.set(L"QUORVANE_STUB_ENGINE", nullptr);
    }
    std::string recorded() const { return readFile(_scratch / L"record.txt").value_or(""); }
    host::EngineProject project() const { return {"C:\\assets", {"--show=false", "\xc3\xa4"}}; }

    ScratchFolder _scratch{L"window"};
    ScopedVariables _variables;
};

} // namespace

TEST_F(HostWindowTest, IsCreatedHiddenWithTheEngineViewAndFoundByClassAndTitle)
{
    host::KestrineWindow window(stubEngine(), project());
    ASSERT_TRUE(window.CreateHostWindow(host::windowTitleW, {40, 30}, {1000, 800}));

    EXPECT_FALSE(IsWindowVisible(window.handle()));
    EXPECT_EQ(FindWindowW(host::windowClassNameW, host::windowTitleW), window.handle());
    EXPECT_EQ(FindWindowW(host::windowClassNameW, L"Quorvane ALERT"), nullptr);
    EXPECT_EQ(GetWindowLongPtrW(window.handle(), GWL_STYLE) & WS_OVERLAPPEDWINDOW, LONG_PTR(WS_OVERLAPPEDWINDOW));
    EXPECT_NE(GetClassLongPtrW(window.handle(), GCLP_HICON), 0); // the icon resource 101

    RECT frame{};
    GetWindowRect(window.handle(), &frame);
    EXPECT_EQ(frame.right - frame.left, 1000); // Wine's desktop is at 96 DPI
    EXPECT_EQ(frame.bottom - frame.top, 800);
    EXPECT_EQ(frame.left, 40);

    HWND view = window.childContent();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(className(view), L"QuorvaneStubEngineView");
    EXPECT_EQ(GetParent(view), window.handle());
    const RECT client = window.ClientRectangle();
    EXPECT_NE(recorded().find("create assets=C:\\assets args=--show=false|\xc3\xa4\n"), std::string::npos);
    EXPECT_NE(recorded().find("create-view " + std::to_string(client.right) + "x" + std::to_string(client.bottom)),
              std::string::npos)
        << recorded();
}

TEST_F(HostWindowTest, MinimumTrackingSizeIs800By600LogicalPixels)
{
    host::KestrineWindow window(stubEngine(), project());
    ASSERT_TRUE(window.CreateHostWindow(host::windowTitleW, {0, 0}, {1000, 800}));
    MINMAXINFO limits{};
    SendMessageW(window.handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_EQ(limits.ptMinTrackSize.x, 800);
    EXPECT_EQ(limits.ptMinTrackSize.y, 600);

    struct Case {
        unsigned dpi;
        LONG width, height;
    };
    for (const Case &c : {Case{96, 800, 600}, Case{120, 1000, 750}, Case{144, 1200, 900}, Case{0, 800, 600}}) {
        const POINT size = host::minimumTrackingSize(c.dpi);
        EXPECT_EQ(size.x, c.width) << c.dpi;
        EXPECT_EQ(size.y, c.height) << c.dpi;
    }
}

TEST_F(HostWindowTest, ResizingRefitsTheViewToTheClientArea)
{
    host::KestrineWindow window(stubEngine(), project());
    ASSERT_TRUE(window.CreateHostWindow(host::windowTitleW, {0, 0}, {1000, 800}));
    for (const SIZE size : {SIZE{1200, 900}, SIZE{850, 640}}) {
        SetWindowPos(window.handle(), nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT client{}, view{};
        GetClientRect(window.handle(), &client);
        GetWindowRect(window.childContent(), &view);
        EXPECT_EQ(view.right - view.left, client.right) << size.cx;
        EXPECT_EQ(view.bottom - view.top, client.bottom) << size.cy;
    }
}

TEST_F(HostWindowTest, TheHostDestroysItsWindowFromItsOwnLoopAndTheLoopEnds)
{
    host::KestrineWindow window(stubEngine(), project());
    ASSERT_TRUE(window.CreateHostWindow(host::windowTitleW, {0, 0}, {1000, 800}));
    window.SetQuitWhenDestroyed(true);
    HWND native = window.handle();
    HWND view = window.childContent();

    // Asked the way the application asks: a posted message, handled once the loop runs.
    PostMessageW(native, QUORVANE_HOST_DESTROY_MESSAGE, 0, 0);
    EXPECT_TRUE(IsWindow(native));
    // Should the loop never end, this ends it with another code.
    const UINT_PTR guard = SetTimer(nullptr, 0, 20000, [](HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(77); });
    MSG message{};
    BOOL result = 0;
    while ((result = GetMessageW(&message, nullptr, 0, 0)) > 0)
        DispatchMessageW(&message);
    KillTimer(nullptr, guard);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(message.wParam, 0u);
    EXPECT_FALSE(IsWindow(native));
    EXPECT_FALSE(IsWindow(view));
    EXPECT_EQ(window.handle(), nullptr);
    EXPECT_NE(recorded().find("destroy\n"), std::string::npos);
}

TEST_F(HostWindowTest, TheClassIsUnregisteredWithTheLastWindowObject)
{
    {
        host::KestrineWindow first(stubEngine(), project());
        ASSERT_TRUE(first.CreateHostWindow(host::windowTitleW, {0, 0}, {1000, 800}));
        {
            host::KestrineWindow second(stubEngine(), project());
            ASSERT_TRUE(second.CreateHostWindow(L"Other", {0, 0}, {1000, 800}));
            EXPECT_TRUE(classExists());
        }
        EXPECT_TRUE(classExists());
        EXPECT_TRUE(IsWindow(first.handle()));
    }
    EXPECT_FALSE(classExists());
    EXPECT_FALSE(host::Win32Window::classRegistered());
}

TEST_F(HostWindowTest, AnEngineThatRefusesMakesCreationFail)
{
    for (const wchar_t *mode : {L"refuse-engine", L"refuse-view"}) {
        ScopedVariables variables;
        variables.set(L"QUORVANE_STUB_ENGINE", mode);
        host::KestrineWindow window(stubEngine(), project());
        EXPECT_FALSE(window.CreateHostWindow(host::windowTitleW, {0, 0}, {1000, 800}));
        EXPECT_EQ(window.childContent(), nullptr);
    }
    // The engine whose view was refused is not left behind.
    const std::string record = recorded();
    const auto view = record.find("create-view");
    ASSERT_NE(view, std::string::npos) << record;
    EXPECT_NE(record.find("destroy\n", view), std::string::npos) << record;
}

TEST_F(HostWindowTest, FontChangesReachTheEngine)
{
    host::KestrineWindow window(stubEngine(), project());
    ASSERT_TRUE(window.CreateHostWindow(host::windowTitleW, {0, 0}, {1000, 800}));
    SendMessageW(window.handle(), WM_FONTCHANGE, 0, 0);
    const std::string record = recorded();
    const auto offered = record.find("top-level WM_FONTCHANGE\n");
    ASSERT_NE(offered, std::string::npos) << record;
    EXPECT_NE(record.find("reload-fonts\n", offered), std::string::npos) << record;
}

// QUORVANE_HOST_SCREENSHOT names a BMP file to look at the window with the stub's view.
TEST_F(HostWindowTest, Screenshot)
{
    const auto target = variable(L"QUORVANE_HOST_SCREENSHOT");
    if (!target)
        GTEST_SKIP() << "QUORVANE_HOST_SCREENSHOT is not set";
    host::KestrineWindow window(stubEngine(), project());
    ASSERT_TRUE(window.CreateHostWindow(host::windowTitleW, {20, 20}, {1000, 800}));
    ShowWindow(window.handle(), SW_SHOW);
    UpdateWindow(window.handle());
    for (int i = 0; i < 20; ++i) {
        pumpPending();
        Sleep(50);
    }
    EXPECT_TRUE(saveScreenshot(window.handle(), *target));
}
