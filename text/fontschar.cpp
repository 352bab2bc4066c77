#include "morvik/text/fontschar.h"

#include <algorithm>
#include <bit>
#include <cmath>

FONTSCHAR::FONTSCHAR(const FONTSCHAR& src) : SriBase() { *this = src; }

FONTSCHAR& FONTSCHAR::operator=(const FONTSCHAR& src) {
    if (this == &src) return *this;
    types = src.types;
    points = src.points;
    text = src.text;
    strName = src.strName;
    if (text.IsEmpty() && !strName.empty()) text = strName;
    return *this;
}

FONTSCHAR* FONTSCHAR::Clone() const {
    auto* copy = new FONTSCHAR(*this);
    // The text as it stands, even empty, and its saved copy in step.
    copy->text = text;
    copy->strName.assign(text.GetString(), static_cast<size_t>(text.GetLength()));
    return copy;
}

bool FONTSCHAR::PointsFinite() const {
    // A float is an infinity or a NaN exactly when its exponent bits are all
    // set. Every layout and every flattening of a text asks this of each
    // character, so the numbers are looked at without a branch apiece.
    constexpr uint32_t kExponent = 0x7f800000u;
    uint32_t notFinite = 0;
    for (const tagPOINTF& p : points) {
        const uint32_t x = std::bit_cast<uint32_t>(p.x);
        const uint32_t y = std::bit_cast<uint32_t>(p.y);
        notFinite |= static_cast<uint32_t>((x & kExponent) == kExponent) | static_cast<uint32_t>((y & kExponent) == kExponent);
    }
    return notFinite == 0;
}

void FONTSCHAR::AddAllProp(bool) {
    strName.assign(text.GetString(), static_cast<size_t>(text.GetLength()));
    AddProp("strName", &strName);
}
