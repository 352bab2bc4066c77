// Integers as wide text, written through std::to_chars. The C library's wide
// formatter (swprintf, std::to_wstring) takes its converter lock, which a
// fork() on another thread can leave held in the child: code that may run
// beside a fork writes its numbers with this instead.
#pragma once

#include <algorithm>
#include <charconv>
#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace win32 {

// The text of one integer, held in place (no allocation). Decimal as "%.*d"
// writes it: a '-' before a negative value, then at least minDigits digits
// with zeros in front; upper-case hexadecimal as "%.*X" writes it. minDigits
// is held between 1 and kMostDigits.
class WideNumber {
public:
    static constexpr int kMostDigits = 32;

    template <std::integral T>
        requires(!std::same_as<T, bool>)
    explicit WideNumber(T v, int minDigits = 1) {
        Write(v, 10, minDigits);
    }
    template <std::unsigned_integral T>
        requires(!std::same_as<T, bool>)
    static WideNumber Hex(T v, int minDigits = 1) {
        WideNumber n;
        n.Write(v, 16, minDigits);
        return n;
    }

    std::wstring_view view() const { return {m_text, m_size}; }
    const wchar_t* c_str() const { return m_text; }
    std::size_t size() const { return m_size; }
    std::wstring str() const { return std::wstring(view()); }

private:
    WideNumber() = default;

    template <std::integral T>
    void Write(T v, int base, int minDigits) {
        // 64 bits take at most 20 decimal digits and a sign.
        char narrow[24] = {};  // to_chars fills what is read; GCC cannot tell
        const char* end = std::to_chars(narrow, narrow + sizeof narrow, v, base).ptr;
        const char* digits = narrow;
        wchar_t* out = m_text;
        if (*digits == '-') {
            *out++ = L'-';
            ++digits;
        }
        const std::ptrdiff_t count = end - digits;
        const std::ptrdiff_t width = std::clamp(minDigits, 1, kMostDigits);
        for (std::ptrdiff_t i = count; i < width; ++i) *out++ = L'0';
        for (const char* p = digits; p != end; ++p) {
            const char c = *p;
            *out++ = static_cast<wchar_t>(c >= 'a' ? c - 'a' + 'A' : c);
        }
        *out = L'\0';
        m_size = static_cast<std::size_t>(out - m_text);
    }

    wchar_t m_text[kMostDigits + 2];  // a sign, the digits and the terminator
    std::size_t m_size = 0;
};

}  // namespace win32
