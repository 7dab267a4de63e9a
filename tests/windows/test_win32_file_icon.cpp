#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "models/os/windows/win32_file_icon.h"

using os::fileicon::Bytes;

namespace {

std::uint32_t read32(const Bytes &b, std::size_t offset)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | b[offset + i];
    return v;
}

Bytes pixel(std::uint8_t blue, std::uint8_t green, std::uint8_t red, std::uint8_t alpha)
{
    return {blue, green, red, alpha};
}

Bytes repeat(const Bytes &one, std::size_t count)
{
    Bytes out;
    for (std::size_t i = 0; i < count; ++i)
        out.insert(out.end(), one.begin(), one.end());
    return out;
}

// A 32 x 32 icon whose top row is red and the rest blue, with the given alpha; the mask is
// white (transparent) in its left half.
HICON makeIcon(std::uint8_t alpha)
{
    const int size = 32;
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = size;
    bmi.bmiHeader.biHeight = -size;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP colour = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto *p = static_cast<std::uint8_t *>(bits);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            std::uint8_t *px = p + (y * size + x) * 4;
            px[0] = y == 0 ? 0 : 255;
            px[1] = 0;
            px[2] = y == 0 ? 255 : 0;
            px[3] = alpha;
        }
    std::vector<std::uint8_t> maskBits(size * size / 8, 0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size / 2; ++x)
            maskBits[y * (size / 8) + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    HBITMAP mask = CreateBitmap(size, size, 1, 1, maskBits.data());
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = colour;
    info.hbmMask = mask;
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(colour);
    DeleteObject(mask);
    return icon;
}

struct ShellProbe {
    std::vector<std::wstring> asked;
    HICON answer = nullptr;

    win32::ApplicationIconExtractor extractor(std::vector<wchar_t> remoteDrives = {})
    {
        return win32::ApplicationIconExtractor(
            [this](const std::wstring &path) -> HICON {
                asked.push_back(path);
                return answer ? CopyIcon(answer) : nullptr;
            },
            [remoteDrives](wchar_t letter) {
                return std::find(remoteDrives.begin(), remoteDrives.end(), letter) == remoteDrives.end();
            });
    }
};

} // namespace

TEST(FileIconBitmap, HeaderAndBottomUpRows)
{
    // Two rows of two pixels: top row 1 2, bottom row 3 4.
    Bytes pixels;
    for (std::uint8_t n : {1, 2, 3, 4}) {
        const Bytes px = pixel(n, n, n, 255);
        pixels.insert(pixels.end(), px.begin(), px.end());
    }
    const Bytes bmp = os::fileicon::encodeBmp(pixels, 2, 2);
    ASSERT_EQ(bmp.size(), 122u + 16u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(read32(bmp, 2), 138u);
    EXPECT_EQ(read32(bmp, 10), 122u);
    EXPECT_EQ(read32(bmp, 14), 108u);
    EXPECT_EQ(read32(bmp, 22), 2u); // positive height: stored bottom-up
    EXPECT_EQ(read32(bmp, 30), 3u);
    EXPECT_EQ(read32(bmp, 66), 0xFF000000u);
    EXPECT_EQ(read32(bmp, 70), 0x73524742u);
    EXPECT_EQ(bmp[122], 3); // the bottom row first
    EXPECT_EQ(bmp[126], 4);
    EXPECT_EQ(bmp[130], 1);
}

TEST(FileIconBitmap, RejectsBuffersThatDoNotMatch)
{
    const Bytes four = repeat(pixel(0, 0, 0, 0), 4);
    for (auto [w, h, size] : {std::tuple{0, 4, 0}, {-2, -2, 16}, {2, 2, 12}, {2, 2, 20}, {4, 0, 16}}) {
        try {
            os::fileicon::encodeBmp(Bytes(static_cast<std::size_t>(size)), w, h);
            ADD_FAILURE() << w << "x" << h << " with " << size << " bytes was accepted";
        } catch (const std::invalid_argument &e) {
            EXPECT_STREQ(e.what(), "Pixel buffer must match the positive image size.");
        }
    }
    EXPECT_EQ(os::fileicon::encodeBmp(four, 2, 2).size(), 138u);
}

TEST(FileIconBitmap, MaskGivesTransparencyOnlyWhenColourHasNone)
{
    const Bytes colourNoAlpha = repeat(pixel(10, 20, 30, 0), 4);
    Bytes mask;
    for (const Bytes &m :
         {pixel(255, 255, 255, 0), pixel(0, 0, 0, 0), pixel(128, 128, 128, 0), pixel(128, 127, 128, 0)})
        mask.insert(mask.end(), m.begin(), m.end());

    const auto masked = os::fileicon::applyMaskTransparency(colourNoAlpha, mask);
    ASSERT_TRUE(masked.has_value());
    EXPECT_EQ((*masked)[3], 0);    // white: transparent
    EXPECT_EQ((*masked)[7], 255);  // black: opaque
    EXPECT_EQ((*masked)[11], 0);   // 128 counts as white
    EXPECT_EQ((*masked)[15], 255); // one channel below 128 is not white
    EXPECT_EQ((*masked)[0], 10);

    Bytes someAlpha = colourNoAlpha;
    someAlpha[7] = 1;
    EXPECT_EQ(os::fileicon::applyMaskTransparency(someAlpha, mask), someAlpha);
    EXPECT_FALSE(os::fileicon::applyMaskTransparency(colourNoAlpha, std::nullopt).has_value());
    EXPECT_FALSE(os::fileicon::applyMaskTransparency(colourNoAlpha, Bytes(12)).has_value());
    EXPECT_THROW(os::fileicon::applyMaskTransparency(Bytes(6), mask), std::invalid_argument);
    EXPECT_THROW(os::fileicon::applyMaskTransparency(Bytes(), mask), std::invalid_argument);
}

TEST(FileIconPaths, OnlyFullyQualifiedDrivePaths)
{
    const struct {
        const wchar_t *path;
        wchar_t letter; // 0: never asked about
    } cases[] = {
        {L"C:\\Program Files\\App\\app.exe", L'C'},
        {L"d:/tools/x.exe", L'D'},
        {L"\\\\?\\C:\\x.exe", L'C'},
        {L"\\\\.\\E:\\x.exe", L'E'},
        {L"\\??\\C:\\x.exe", L'C'},
        {L"\\\\server\\share\\x.exe", 0},
        {L"//server/share/x.exe", 0},
        {L"\\\\?\\UNC\\server\\share\\x.exe", 0},
        {L"\\\\.\\UNC\\server\\share\\x.exe", 0},
        {L"\\\\?\\GLOBALROOT\\Device\\Mup\\server\\share\\x.exe", 0},
        {L"\\\\?\\Volume{00000000-0000-0000-0000-000000000000}\\x.exe", 0},
        {L"\\\\.\\pipe\\x", 0},
        {L"app.exe", 0},
        {L"\\Windows\\x.exe", 0},
        {L"C:x.exe", 0},
        {L"1:\\x.exe", 0},
        {L"", 0},
    };
    for (const auto &c : cases) {
        const auto letter = os::fileicon::localDriveLetter(c.path);
        if (c.letter)
            EXPECT_EQ(letter.value_or(L'?'), c.letter) << std::string(c.path, c.path + wcslen(c.path));
        else
            EXPECT_FALSE(letter.has_value()) << std::string(c.path, c.path + wcslen(c.path));
    }
}

TEST(ApplicationIconExtractor, NetworkLocationsAreNeverAskedAbout)
{
    ShellProbe shell;
    shell.answer = makeIcon(255);
    auto extractor = shell.extractor({L'N'});
    for (const wchar_t *path : {L"\\\\server\\share\\app.exe", L"\\\\?\\UNC\\server\\share\\app.exe", L"N:\\app.exe",
                                L"n:\\app.exe", L"app.exe"})
        EXPECT_FALSE(extractor.extract(path).has_value());
    EXPECT_TRUE(shell.asked.empty());
    EXPECT_TRUE(extractor.extract(L"C:\\app.exe").has_value());
    EXPECT_EQ(shell.asked.size(), 1u);
    DestroyIcon(shell.answer);
}

TEST(ApplicationIconExtractor, CachesByTrimmedLowerCasePathFailuresIncluded)
{
    ShellProbe shell;
    auto extractor = shell.extractor();
    EXPECT_FALSE(extractor.extract(L"  C:\\Missing\\App.exe\t").has_value());
    EXPECT_FALSE(extractor.extract(L"c:\\missing\\app.EXE").has_value());
    ASSERT_EQ(shell.asked.size(), 1u);
    EXPECT_EQ(shell.asked[0], L"C:\\Missing\\App.exe"); // trimmed, letters as written

    EXPECT_FALSE(extractor.extract(L"   ").has_value());
    EXPECT_EQ(shell.asked.size(), 1u);

    // The first answer stays, even after the file gains an icon.
    shell.answer = makeIcon(255);
    EXPECT_FALSE(extractor.extract(L"C:\\MISSING\\APP.EXE").has_value());
    EXPECT_EQ(shell.asked.size(), 1u);
    DestroyIcon(shell.answer);
}

TEST(ApplicationIconExtractor, IconPixelsWithAlpha)
{
    HICON icon = makeIcon(255);
    ASSERT_NE(icon, nullptr);
    const auto bmp = win32::ApplicationIconExtractor::iconToBmp(icon);
    DestroyIcon(icon);
    ASSERT_TRUE(bmp.has_value());
    ASSERT_EQ(bmp->size(), 122u + 32u * 32u * 4u);
    EXPECT_EQ((*bmp)[0], 'B');
    EXPECT_EQ((*bmp)[1], 'M');
    // The first stored row is the icon's bottom row (blue), the last its top row (red).
    EXPECT_EQ((*bmp)[122 + 0], 255);
    EXPECT_EQ((*bmp)[122 + 2], 0);
    const std::size_t lastRow = 122 + 31 * 32 * 4;
    EXPECT_EQ((*bmp)[lastRow + 0], 0);
    EXPECT_EQ((*bmp)[lastRow + 2], 255);
    EXPECT_EQ((*bmp)[lastRow + 3], 255);
}

TEST(ApplicationIconExtractor, IconWithoutAlphaTakesTheMask)
{
    HICON icon = makeIcon(0);
    ASSERT_NE(icon, nullptr);
    const auto bmp = win32::ApplicationIconExtractor::iconToBmp(icon);
    DestroyIcon(icon);
    ASSERT_TRUE(bmp.has_value());
    const std::size_t row = 122 + 5 * 32 * 4;
    EXPECT_EQ((*bmp)[row + 0 * 4 + 3], 0);    // left half: white in the mask
    EXPECT_EQ((*bmp)[row + 31 * 4 + 3], 255); // right half: opaque
}

TEST(ApplicationIconExtractor, TheShellsIconForARealFile)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    wchar_t system[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    win32::ApplicationIconExtractor extractor;
    const auto bmp = extractor.extract(std::wstring(system) + L"\\notepad.exe");
    ASSERT_TRUE(bmp.has_value());
    ASSERT_GT(bmp->size(), 122u);
    EXPECT_EQ((*bmp)[0], 'B');
    const std::uint32_t width = read32(*bmp, 18);
    const std::uint32_t height = read32(*bmp, 22);
    EXPECT_EQ(bmp->size(), 122u + width * height * 4u);
    EXPECT_FALSE(win32::ApplicationIconExtractor::isLocalDrive(L'Q'));
    EXPECT_TRUE(win32::ApplicationIconExtractor::isLocalDrive(system[0]));
    CoUninitialize();
}
