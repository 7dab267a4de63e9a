#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

// An icon's pixels as an in-memory 32-bit BMP (version 4 header with bit fields, so the alpha
// channel survives) that any image decoder reads. Plain C++ shared by both sides of the seam.

namespace os::fileicon {

using Bytes = std::vector<std::uint8_t>;

namespace detail {
inline void put32(Bytes &out, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
inline void put16(Bytes &out, std::size_t offset, std::uint16_t value)
{
    out[offset] = static_cast<std::uint8_t>(value);
    out[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}
} // namespace detail

inline constexpr std::size_t bmpHeaderSize = 122;

// pixels: blue, green, red, alpha per pixel, rows top to bottom. Stored bottom-up.
inline Bytes encodeBmp(const Bytes &pixels, int width, int height)
{
    if (width <= 0 || height <= 0 ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        throw std::invalid_argument("Pixel buffer must match the positive image size.");
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    const std::size_t imageSize = pixels.size();
    Bytes out(bmpHeaderSize + imageSize, 0);
    out[0] = 'B';
    out[1] = 'M';
    detail::put32(out, 2, static_cast<std::uint32_t>(out.size()));
    detail::put32(out, 10, bmpHeaderSize);
    detail::put32(out, 14, 108);
    detail::put32(out, 18, static_cast<std::uint32_t>(width));
    detail::put32(out, 22, static_cast<std::uint32_t>(height));
    detail::put16(out, 26, 1);
    detail::put16(out, 28, 32);
    detail::put32(out, 30, 3); // bit fields
    detail::put32(out, 34, static_cast<std::uint32_t>(imageSize));
    detail::put32(out, 54, 0x00FF0000u);
    detail::put32(out, 58, 0x0000FF00u);
    detail::put32(out, 62, 0x000000FFu);
    detail::put32(out, 66, 0xFF000000u);
    detail::put32(out, 70, 0x73524742u); // sRGB
    for (int r = 0; r < height; ++r) {
        const auto source = pixels.begin() + static_cast<std::ptrdiff_t>(r * rowBytes);
        std::copy(source, source + static_cast<std::ptrdiff_t>(rowBytes),
                  out.begin() + static_cast<std::ptrdiff_t>(bmpHeaderSize + (height - 1 - r) * rowBytes));
    }
    return out;
}

// An icon whose colour pixels carry no alpha at all keeps its transparency in the mask: white
// in the mask is transparent. Colour pixels with any alpha come back unchanged.
inline std::optional<Bytes> applyMaskTransparency(const Bytes &colorPixels, const std::optional<Bytes> &maskPixels)
{
    if (colorPixels.empty() || colorPixels.size() % 4 != 0)
        throw std::invalid_argument("colorPixels.length must be a positive multiple of 4.");
    if (!maskPixels || maskPixels->size() != colorPixels.size())
        return std::nullopt;
    for (std::size_t i = 3; i < colorPixels.size(); i += 4)
        if (colorPixels[i] != 0)
            return colorPixels;
    Bytes result = colorPixels;
    const Bytes &mask = *maskPixels;
    for (std::size_t i = 0; i < result.size(); i += 4) {
        const bool maskWhite = mask[i] >= 128 && mask[i + 1] >= 128 && mask[i + 2] >= 128;
        result[i + 3] = maskWhite ? 0 : 255;
    }
    return result;
}

} // namespace os::fileicon
