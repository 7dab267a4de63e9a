#pragma once

#include <QtGlobal>

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The scans every listing goes through character by character (line breaks, quotes, ASCII
// runs), eight or 32 at a time where the processor allows. A listing of a few hundred
// items is a few hundred kilobytes, and reading it must stay a small part of producing it.
namespace text_scan {

// Bit k for the unit at `at + k` that holds `a`, and apart for `b`, over the 32 units from `at`
// (those up to `size` at the end), each unit read once.
struct BlockMasks {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
};
inline BlockMasks blockMasks(const char16_t *text, qsizetype at, qsizetype size, char16_t a, char16_t b)
{
    BlockMasks masks;
    qsizetype k = 0;
#if defined(__SSE2__)
    const __m128i wantA = _mm_set1_epi16(short(a));
    const __m128i wantB = _mm_set1_epi16(short(b));
    const auto pack = [](__m128i low, __m128i high) {
        return std::uint32_t(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
    };
    if (at + 32 <= size) {
        __m128i units[4];
        for (int i = 0; i < 4; ++i)
            units[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at + 8 * i));
        masks.a = pack(_mm_cmpeq_epi16(units[0], wantA), _mm_cmpeq_epi16(units[1], wantA)) |
                  pack(_mm_cmpeq_epi16(units[2], wantA), _mm_cmpeq_epi16(units[3], wantA)) << 16;
        masks.b = pack(_mm_cmpeq_epi16(units[0], wantB), _mm_cmpeq_epi16(units[1], wantB)) |
                  pack(_mm_cmpeq_epi16(units[2], wantB), _mm_cmpeq_epi16(units[3], wantB)) << 16;
        return masks;
    }
    for (; at + k + 8 <= size; k += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at + k));
        masks.a |= pack(_mm_cmpeq_epi16(units, wantA), _mm_setzero_si128()) << k;
        masks.b |= pack(_mm_cmpeq_epi16(units, wantB), _mm_setzero_si128()) << k;
    }
#endif
    for (; k < 32 && at + k < size; ++k) {
        masks.a |= std::uint32_t(text[at + k] == a) << k;
        masks.b |= std::uint32_t(text[at + k] == b) << k;
    }
    return masks;
}

// Bit k for the unit at `at + k` that holds `a` or `b`, over the 32 units from `at` (those up to
// `size` at the end). A line or a record of a listing is hundreds of units: one question a
// block of 32 is a branch the processor foresees, where one a block of eight is not.
inline std::uint32_t blockMask(const char16_t *text, qsizetype at, qsizetype size, char16_t a, char16_t b)
{
#if defined(__SSE2__)
    // A whole block has the two characters' hits joined before they are packed. A text's last,
    // shorter block comes once a text, and is read with the two apart.
    if (at + 32 <= size) {
        const __m128i wantA = _mm_set1_epi16(short(a));
        const __m128i wantB = _mm_set1_epi16(short(b));
        const auto hits = [&](qsizetype from) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + from));
            return _mm_or_si128(_mm_cmpeq_epi16(units, wantA), _mm_cmpeq_epi16(units, wantB));
        };
        const auto low = std::uint32_t(_mm_movemask_epi8(_mm_packs_epi16(hits(at), hits(at + 8))));
        const auto high = std::uint32_t(_mm_movemask_epi8(_mm_packs_epi16(hits(at + 16), hits(at + 24))));
        return low | high << 16;
    }
#endif
    const BlockMasks masks = blockMasks(text, at, size, a, b);
    return masks.a | masks.b;
}

// Bit k set when an odd number of the bits up to and including k are: over a block's quote
// mask, the units from an opening quote up to (not including) its closing one.
inline std::uint32_t prefixXor(std::uint32_t mask)
{
    mask ^= mask << 1;
    mask ^= mask << 2;
    mask ^= mask << 4;
    mask ^= mask << 8;
    mask ^= mask << 16;
    return mask;
}

// The number of bits set. Without the processor's own instruction (not in baseline x86-64) the
// compiler's builtin is a call into its runtime library.
inline int bitCount(std::uint32_t mask)
{
#if defined(__POPCNT__)
    return __builtin_popcount(mask);
#else
    mask = mask - ((mask >> 1) & 0x55555555u);
    mask = (mask & 0x33333333u) + ((mask >> 2) & 0x33333333u);
    mask = (mask + (mask >> 4)) & 0x0F0F0F0Fu;
    return int((mask * 0x01010101u) >> 24);
#endif
}

// The first position from `from` holding `a` or `b`, or `size`.
inline qsizetype findEither(const char16_t *text, qsizetype from, qsizetype size, char16_t a, char16_t b)
{
    for (qsizetype at = from; at < size; at += 32) {
        if (const std::uint32_t mask = blockMask(text, at, size, a, b); mask != 0)
            return at + __builtin_ctz(mask);
    }
    return size;
}

// The first position from `from` holding `wanted`, or `size`.
inline qsizetype find(const char16_t *text, qsizetype from, qsizetype size, char16_t wanted)
{
    return findEither(text, from, size, wanted, wanted);
}

// Every position holding one character, in order, each block of 32 units read once. A record
// of short quoted fields has several quotes a block; finding each of them afresh would read
// the block again for every one.
class Hits {
public:
    Hits(const char16_t *text, qsizetype size, char16_t wanted) : _text(text), _size(size), _wanted(wanted) {}

    // The next position holding the character, or the size once there is none.
    qsizetype next()
    {
        while (_mask == 0) {
            _block += 32;
            if (_block >= _size) {
                _block = _size - 32;
                return _size;
            }
            _mask = blockMask(_text, _block, _size, _wanted, _wanted);
        }
        const unsigned bit = unsigned(__builtin_ctz(_mask));
        _mask &= _mask - 1;
        return _block + bit;
    }

private:
    const char16_t *_text;
    qsizetype _size;
    char16_t _wanted;
    qsizetype _block = -32;
    std::uint32_t _mask = 0;
};

inline qsizetype count(const char16_t *text, qsizetype size, char16_t wanted)
{
    qsizetype found = 0;
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i want = _mm_set1_epi16(short(wanted));
    const auto hits = [&](qsizetype at) {
        return _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at)), want);
    };
    // Eight counters of 16 bits, each taking at most four a step of 32 units: emptied before
    // they could wrap.
    constexpr qsizetype stepsPerSum = 0x3FFF;
    while (i + 32 <= size) {
        __m128i counters = _mm_setzero_si128();
        for (qsizetype step = 0; step < stepsPerSum && i + 32 <= size; ++step, i += 32) {
            const __m128i pairs =
                _mm_add_epi16(_mm_add_epi16(hits(i), hits(i + 8)), _mm_add_epi16(hits(i + 16), hits(i + 24)));
            counters = _mm_sub_epi16(counters, pairs);
        }
        alignas(16) std::uint16_t lanes[8];
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes), counters);
        for (const std::uint16_t lane : lanes)
            found += lane;
    }
    for (; i + 8 <= size; i += 8)
        found += bitCount(std::uint32_t(_mm_movemask_epi8(hits(i)))) / 2;
#endif
    for (; i < size; ++i)
        found += text[i] == wanted;
    return found;
}

// Copies the leading ASCII bytes of `bytes` to `out` as UTF-16; answers how many there were.
inline qsizetype widenAscii(const char *bytes, qsizetype size, char16_t *out)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i));
        if (_mm_movemask_epi8(chunk) != 0)
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_unpacklo_epi8(chunk, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 8), _mm_unpackhi_epi8(chunk, zero));
    }
#endif
    for (; i < size && static_cast<unsigned char>(bytes[i]) < 0x80; ++i)
        out[i] = char16_t(bytes[i]);
    return i;
}

} // namespace text_scan
