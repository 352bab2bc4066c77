// Records for the property-stream tests and the fuzz target: one field of
// every supported type, a nested record, and a key registered twice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "morvik/platform/halder/sribase.h"

namespace srirec {

#define SRIREC_REG(field) AddProp(#field, &field)

struct Leaf : SriBase {
    int32_t n = 0;
    std::wstring name;
    tagPOINTF at{};
    std::vector<Leaf> kids;  // lets hostile input nest deeply
    void AddAllProp(bool extended) override {
        SriBase::AddAllProp(extended);
        SRIREC_REG(n), SRIREC_REG(name), SRIREC_REG(at), SRIREC_REG(kids);
    }
    bool operator==(const Leaf& o) const { return n == o.n && name == o.name && at == o.at && kids == o.kids; }
};

struct Everything : SriBase {
    bool b = false;
    char c = 0;
    signed char i8 = 0;
    unsigned char u8 = 0;
    int16_t i16 = 0;
    uint16_t u16 = 0;
    int32_t i32 = 0;
    uint32_t u32 = 0;
    int64_t i64 = 0;
    uint64_t u64 = 0;
    float f = 0;
    double d = 0;
    tagPOINTF pt{};
    Gdiplus::PointF gp;
    Gdiplus::RectF rc;
    GUID guid{};
    CTime time;
    std::wstring ws;
    std::string s;
    Leaf leaf;
    uint8_t raw[12] = {};
    std::vector<bool> vb;
    std::vector<int32_t> vi;
    std::vector<double> vd;
    std::vector<tagPOINTF> vpt;
    std::vector<std::vector<tagPOINTF>> vvpt;
    std::vector<std::vector<Gdiplus::PointF>> vvgp;
    std::vector<std::vector<uint8_t>> vvu8;
    std::vector<std::wstring> vws;
    std::vector<std::string> vs;
    std::vector<GUID> vguid;
    std::vector<Gdiplus::RectF> vrc;
    std::vector<CTime> vtime;
    std::vector<Leaf> leaves;
    int32_t dupI32 = 0;

    void AddAllProp(bool extended) override {
        SriBase::AddAllProp(extended);
        SRIREC_REG(b), SRIREC_REG(c), SRIREC_REG(i8), SRIREC_REG(u8), SRIREC_REG(i16), SRIREC_REG(u16);
        SRIREC_REG(i32), SRIREC_REG(u32), SRIREC_REG(i64), SRIREC_REG(u64), SRIREC_REG(f), SRIREC_REG(d);
        SRIREC_REG(pt), SRIREC_REG(gp), SRIREC_REG(rc), SRIREC_REG(guid), SRIREC_REG(time), SRIREC_REG(ws);
        SRIREC_REG(s), SRIREC_REG(leaf);
        AddProp("raw", raw, sizeof raw);
        SRIREC_REG(vb), SRIREC_REG(vi), SRIREC_REG(vd), SRIREC_REG(vpt), SRIREC_REG(vvpt), SRIREC_REG(vvgp);
        SRIREC_REG(vvu8), SRIREC_REG(vws), SRIREC_REG(vs), SRIREC_REG(vguid), SRIREC_REG(vrc), SRIREC_REG(vtime);
        SRIREC_REG(leaves);
        AddProp("i32", &dupI32);  // the same key twice: occurrences are matched in order
    }
};

#undef SRIREC_REG

}  // namespace srirec
