// Presses a button in another process's window through UI Automation, the way an assistive tool
// would: the round trip drives the real alert window without knowing where its controls are.
//
//   ui_driver press "<window title>" "<button name>"   0 pressed, 2 no such window or button,
//                                                      3 UI Automation is not available here
//   ui_driver has "<window title>"                     0 the window is shown, 2 it is not
#include <windows.h>

#include <ole2.h>
#include <oleauto.h>

#include <cstdio>
#include <string>

namespace {

// mingw-w64's headers carry no UI Automation client interfaces: the part used here, declared in
// their vtable order (the methods before the last one used are placeholders never called).
constexpr CLSID clsidCUIAutomation = {0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
constexpr IID iidIUIAutomation = {0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};
constexpr IID iidInvokePattern = {0xfb377fbe, 0x8ea6, 0x46d5, {0x9c, 0x73, 0x64, 0x99, 0x64, 0x2d, 0x30, 0x59}};
constexpr int UIA_InvokePatternId = 10000;
constexpr int UIA_NamePropertyId = 30005;
constexpr int TreeScope_Descendants = 4;

struct IUIAutomationCondition : IUnknown {};

struct IUIAutomationInvokePattern : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke() = 0;
};

struct IUIAutomationElement : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetFocus() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRuntimeId(void *) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindFirst(int scope, IUIAutomationCondition *condition,
                                                IUIAutomationElement **found) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindAll(int, void *, void *) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindFirstBuildCache(int, void *, void *, void *) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindAllBuildCache(int, void *, void *, void *) = 0;
    virtual HRESULT STDMETHODCALLTYPE BuildUpdatedCache(void *, void *) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue(int, VARIANT *) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValueEx(int, BOOL, VARIANT *) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCachedPropertyValue(int, VARIANT *) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCachedPropertyValueEx(int, BOOL, VARIANT *) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPatternAs(int pattern, REFIID riid, void **object) = 0;
};

struct IUIAutomation : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CompareElements(void *, void *, BOOL *) = 0;
    virtual HRESULT STDMETHODCALLTYPE CompareRuntimeIds(void *, void *, BOOL *) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRootElement(IUIAutomationElement **) = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromHandle(HWND window, IUIAutomationElement **element) = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromPoint(POINT, IUIAutomationElement **) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFocusedElement(IUIAutomationElement **) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRootElementBuildCache(void *, void *) = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromHandleBuildCache(HWND, void *, void *) = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromPointBuildCache(POINT, void *, void *) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFocusedElementBuildCache(void *, void *) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateTreeWalker(void *, void *) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ControlViewWalker(void *) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContentViewWalker(void *) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RawViewWalker(void *) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RawViewCondition(void *) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ControlViewCondition(void *) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContentViewCondition(void *) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateCacheRequest(void *) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateTrueCondition(void *) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateFalseCondition(void *) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreatePropertyCondition(int property, VARIANT value,
                                                              IUIAutomationCondition **condition) = 0;
};

constexpr int pressed = 0;
constexpr int notFound = 2;
constexpr int unavailable = 3;

struct FindState {
    std::wstring title;
    HWND found = nullptr;
};

BOOL CALLBACK matchTitle(HWND window, LPARAM param)
{
    auto *state = reinterpret_cast<FindState *>(param);
    if (!IsWindowVisible(window))
        return TRUE;
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    if (state->title == text) {
        state->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND findWindow(const std::wstring &title)
{
    FindState state{title};
    EnumWindows(&matchTitle, reinterpret_cast<LPARAM>(&state));
    return state.found;
}

template <typename T> void release(T *&p)
{
    if (p)
        p->Release();
    p = nullptr;
}

int press(HWND window, const std::wstring &name)
{
    IUIAutomation *automation = nullptr;
    HRESULT hr = CoCreateInstance(clsidCUIAutomation, nullptr, CLSCTX_INPROC_SERVER, iidIUIAutomation,
                                  reinterpret_cast<void **>(&automation));
    if (FAILED(hr) || !automation) {
        std::fprintf(stderr, "UI Automation client unavailable (0x%08lx)\n", static_cast<unsigned long>(hr));
        return unavailable;
    }
    int result = notFound;
    IUIAutomationElement *root = nullptr;
    IUIAutomationCondition *condition = nullptr;
    IUIAutomationElement *button = nullptr;
    IUIAutomationInvokePattern *invoke = nullptr;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(name.c_str());
    hr = automation->ElementFromHandle(window, &root);
    if (FAILED(hr) || !root) {
        std::fprintf(stderr, "ElementFromHandle failed (0x%08lx)\n", static_cast<unsigned long>(hr));
        result = hr == E_NOTIMPL ? unavailable : notFound;
    } else if (FAILED(hr = automation->CreatePropertyCondition(UIA_NamePropertyId, value, &condition))) {
        std::fprintf(stderr, "CreatePropertyCondition failed (0x%08lx)\n", static_cast<unsigned long>(hr));
        result = unavailable;
    } else if (FAILED(hr = root->FindFirst(TreeScope_Descendants, condition, &button)) || !button) {
        std::fprintf(stderr, "no element named so (0x%08lx)\n", static_cast<unsigned long>(hr));
        result = hr == E_NOTIMPL ? unavailable : notFound;
    } else if (FAILED(hr = button->GetCurrentPatternAs(UIA_InvokePatternId, iidInvokePattern,
                                                       reinterpret_cast<void **>(&invoke))) ||
               !invoke) {
        std::fprintf(stderr, "the element cannot be invoked (0x%08lx)\n", static_cast<unsigned long>(hr));
        result = hr == E_NOTIMPL ? unavailable : notFound;
    } else if (FAILED(hr = invoke->Invoke())) {
        std::fprintf(stderr, "Invoke failed (0x%08lx)\n", static_cast<unsigned long>(hr));
        result = hr == E_NOTIMPL ? unavailable : notFound;
    } else {
        result = pressed;
    }
    VariantClear(&value);
    release(invoke);
    release(button);
    release(condition);
    release(root);
    release(automation);
    return result;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: ui_driver press TITLE NAME | has TITLE\n");
        return 64;
    }
    const std::wstring verb = argv[1];
    HWND window = findWindow(argv[2]);
    if (verb == L"click" && argc >= 5) {
        // Where UI Automation is missing: a real mouse click at a point given from the window's
        // bottom centre (x offset, y up from the bottom edge), in device pixels.
        if (!window)
            return notFound;
        RECT frame{};
        GetWindowRect(window, &frame);
        const int x = (frame.left + frame.right) / 2 + _wtoi(argv[3]);
        const int y = frame.bottom - _wtoi(argv[4]);
        SetForegroundWindow(window);
        SetCursorPos(x, y);
        Sleep(200);
        INPUT inputs[2] = {};
        inputs[0].type = inputs[1].type = INPUT_MOUSE;
        inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
        SendInput(2, inputs, sizeof(INPUT));
        Sleep(200);
        return pressed;
    }
    if (verb == L"has")
        return window ? pressed : notFound;
    if (verb != L"press" || argc < 4) {
        std::fprintf(stderr, "usage: ui_driver press TITLE NAME | has TITLE\n");
        return 64;
    }
    if (!window) {
        std::fprintf(stderr, "no visible window titled so\n");
        return notFound;
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const int result = press(window, argv[3]);
    CoUninitialize();
    return result;
}
