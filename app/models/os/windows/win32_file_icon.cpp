#include "models/os/windows/win32_file_icon.h"

#include <shellapi.h>

#include <cstdlib>

namespace win32 {
namespace {

using os::fileicon::Bytes;

// Releases what a conversion took, on every path out of it.
struct IconParts {
    ICONINFO info{};
    HDC screen = nullptr;
    ~IconParts()
    {
        if (screen)
            ReleaseDC(nullptr, screen);
        if (info.hbmColor)
            DeleteObject(info.hbmColor);
        if (info.hbmMask)
            DeleteObject(info.hbmMask);
    }
};

std::optional<Bytes> readPixels(HDC dc, HBITMAP bitmap, int width, int height)
{
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = width;
    bmi.bmiHeader.biHeight = -height; // rows top-down
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    bmi.bmiHeader.biSizeImage = static_cast<DWORD>(width) * static_cast<DWORD>(height) * 4;
    Bytes pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    const int lines = GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), &bmi, DIB_RGB_COLORS);
    if (lines != height)
        return std::nullopt;
    return pixels;
}

std::optional<Bytes> readMaskPixels(HDC dc, HBITMAP mask, int width, int height)
{
    if (!mask)
        return std::nullopt;
    BITMAP description{};
    if (GetObjectW(mask, sizeof(BITMAP), &description) == 0)
        return std::nullopt;
    if (description.bmWidth != width || std::abs(description.bmHeight) != height)
        return std::nullopt;
    return readPixels(dc, mask, width, height);
}

} // namespace

ApplicationIconExtractor::ApplicationIconExtractor() : ApplicationIconExtractor(&shellIcon, &isLocalDrive)
{
}

ApplicationIconExtractor::ApplicationIconExtractor(ShellIconSource shell, LocalDrive localDrive)
    : _shell(std::move(shell)), _localDrive(std::move(localDrive))
{
}

std::optional<Bytes> ApplicationIconExtractor::extract(const std::wstring &path)
{
    return _cache.get(path, [this](const std::wstring &trimmedPath) { return extractUncached(trimmedPath); });
}

std::optional<Bytes> ApplicationIconExtractor::extractUncached(const std::wstring &trimmedPath)
{
    const auto letter = os::fileicon::localDriveLetter(trimmedPath);
    if (!letter || !_localDrive(*letter))
        return std::nullopt;
    HICON icon = _shell(trimmedPath);
    if (!icon)
        return std::nullopt;
    std::optional<Bytes> result;
    try {
        result = iconToBmp(icon);
    } catch (...) {
        result.reset();
    }
    DestroyIcon(icon);
    return result;
}

HICON ApplicationIconExtractor::shellIcon(const std::wstring &path)
{
    SHFILEINFOW info{};
    if (SHGetFileInfoW(path.c_str(), 0, &info, sizeof(info), SHGFI_ICON) == 0)
        return nullptr;
    return info.hIcon;
}

bool ApplicationIconExtractor::isLocalDrive(wchar_t letter)
{
    const wchar_t root[] = {letter, L':', L'\\', L'\0'};
    switch (GetDriveTypeW(root)) {
    case DRIVE_FIXED:
    case DRIVE_REMOVABLE:
    case DRIVE_CDROM:
    case DRIVE_RAMDISK:
        return true;
    default: // remote, unknown, or no such drive (a disconnected mapping reconnects on access)
        return false;
    }
}

std::optional<Bytes> ApplicationIconExtractor::iconToBmp(HICON icon)
{
    IconParts parts;
    if (!GetIconInfo(icon, &parts.info))
        return std::nullopt;
    if (!parts.info.hbmColor)
        return std::nullopt; // monochrome icon
    BITMAP description{};
    if (GetObjectW(parts.info.hbmColor, sizeof(BITMAP), &description) == 0)
        return std::nullopt;
    const int width = description.bmWidth;
    const int height = description.bmHeight;
    if (width <= 0 || height <= 0)
        return std::nullopt;
    parts.screen = GetDC(nullptr);
    if (!parts.screen)
        return std::nullopt;

    std::optional<Bytes> pixels = readPixels(parts.screen, parts.info.hbmColor, width, height);
    if (!pixels)
        return std::nullopt;
    bool anyAlpha = false;
    for (std::size_t i = 3; i < pixels->size() && !anyAlpha; i += 4)
        anyAlpha = (*pixels)[i] != 0;
    if (!anyAlpha) {
        pixels = os::fileicon::applyMaskTransparency(*pixels,
                                                     readMaskPixels(parts.screen, parts.info.hbmMask, width, height));
        if (!pixels)
            return std::nullopt;
    }
    return os::fileicon::encodeBmp(*pixels, width, height);
}

} // namespace win32
