/*
 * Turns real parameter values into display text and typed text back into numbers.
 * FloatToStrGeneral lets the C library round, then lays the digits out itself. ParseParameterText
 * isolates the number, has the C library convert it and applies the multiplier. Neither keeps
 * state, but both depend on the process's LC_NUMERIC setting, so the separator written is the one
 * strtod reads back.
 */
#include "params/KSQ_VSTParameterTexts.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {
char DecimalSeparator()
{
    const std::lconv* conv = std::localeconv();
    return conv != nullptr && conv->decimal_point != nullptr && conv->decimal_point[0] != '\0' ? conv->decimal_point[0]
                                                                                               : '.';
}
}  // namespace

std::string FloatToStrGeneral(double value, int precision)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    if (precision < 1)
        precision = 1;
    if (precision > 17)
        precision = 17;
    if (value == 0.0)
        return "0";

    // Rounded digits and exponent from the C library; the separator it prints is skipped, ours is added.
    char text[64];
    // One digit before the separator and precision - 1 after it give the significant digits:
    // 1234.56 at precision 4 prints "1.235e+03", so digits is "1235" and exponent 3.
    std::snprintf(text, sizeof(text), "%.*e", precision - 1, value);
    bool negative = false;
    std::string digits;
    int exponent = 0;
    const char* p = text;
    if (*p == '-')
    {
        negative = true;
        ++p;
    }
    for (; *p != '\0' && *p != 'e' && *p != 'E'; ++p)
        if (*p >= '0' && *p <= '9')
            digits += *p;
    if (*p == 'e' || *p == 'E')
        exponent = std::atoi(p + 1);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    const char separator = DecimalSeparator();
    std::string out = negative ? "-" : "";
    // The exponent is tested after rounding: 9999.6 at precision 4 has become 1.000e+04, needs
    // five integer digits and therefore reads "1E4".
    if (exponent + 1 <= precision && exponent >= -5)
    {
        if (exponent >= 0)
        {
            const std::size_t intDigits = static_cast<std::size_t>(exponent) + 1;
            // Zeros dropped above are put back where they carry place value: 1500 leaves "15" with
            // exponent 3 and is refilled to four digits.
            if (digits.size() <= intDigits)
                out += digits + std::string(intDigits - digits.size(), '0');
            else
            {
                out.append(digits, 0, intDigits);
                out += separator;
                out.append(digits, intDigits, std::string::npos);
            }
        }
        else
        {
            out += '0';
            out += separator;
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        }
    }
    else
    {
        out += digits[0];
        if (digits.size() > 1)
        {
            out += separator;
            out.append(digits, 1, std::string::npos);
        }
        out += 'E';
        out += std::to_string(exponent);
    }
    return out;
}

bool ParseParameterText(const std::string& text, const std::string& units, double& value)
{
    // Blanks and control characters around the text go.
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= 32)
        ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= 32)
        --last;
    std::string s = text.substr(first, last - first);

    if (!units.empty())
    {
        // Units go before the letters are searched, so they cannot act as a multiplier: "5 kHz" is
        // 5000 with units "Hz" but 5 with units "kHz".
        const std::size_t u = s.find(units);
        if (u != std::string::npos)
            s.erase(u, units.size());
    }

    const std::size_t a = s.find_first_of("+,-.0123456789");
    if (a == std::string::npos)
        return false;
    // A sign counts only as the first character, because the set below has none.
    std::size_t b = a + 1;
    while (b < s.size() && std::string_view(",.0123456789E").find(s[b]) != std::string_view::npos)
        ++b;

    struct TMultiplier
    {
        char Letter;
        double Factor;
    };
    static constexpr TMultiplier kMultipliers[] = {
        {'k', 1000.0}, {'K', 1024.0}, {'G', 1048576.0}, {'m', 0.001}, {'\xB5', 1e-6}, {'c', 0.01},
    };
    double multiplier = 1.0;
    for (const TMultiplier& m : kMultipliers)
    {
        const std::size_t at = s.find(m.Letter);
        if (at != std::string::npos && at >= b)
        {
            multiplier = m.Factor;
            break;
        }
    }

    // The number as the C locale (LC_NUMERIC) reads it; anything left unread makes it no number.
    const std::string number = s.substr(a, b - a);
    char* end = nullptr;
    const double converted = std::strtod(number.c_str(), &end);
    // The whole slice must convert, so "1.2.3" is refused.
    if (end == number.c_str() || end != number.c_str() + number.size())
        return false;
    value = converted * multiplier;
    return true;
}
