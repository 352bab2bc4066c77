// Feeds arbitrary bytes to the record reader: first to the raw stream
// operations, then as a sequence of records into a record that registers one
// field of every supported type. Whatever was read must save and read back to
// the same bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "morvik/core/srifile.h"
#include "morvik/platform/halder/sribase.h"
#include "tests/core/sri_records.h"

namespace {

using srirec::Everything;

std::vector<uint8_t> Saved(SriBase& record) {
    SriFile out;
    record.Save(false, &out);
    if (!out.IsGood()) std::abort();
    return out.GetWrittenBytes();
}

void StreamOperations(const uint8_t* data, size_t size) {
    SriFile in(data, size);
    uint8_t buf[64];
    size_t i = 0;
    while (in.IsGood() && i < size) {
        const uint8_t op = data[i++];
        int32_t v = 0;
        switch (op % 4) {
            case 0: in.ReadLong(v); break;
            case 1: in.ReadBytes(buf, op % sizeof buf); break;
            case 2: in.Skip(op); break;
            default: in.ReadSpan(op / 4); break;
        }
        if (in.GetPosition() > in.GetSize()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StreamOperations(data, size);

    // A heap copy of exactly the input, so a read past it cannot go unseen.
    std::vector<uint8_t> copy(data, data + size);
    SriFile in(copy.data(), copy.size());
    for (int records = 0; records < 4 && in.IsGood() && in.Remaining() > 0; ++records) {
        Everything e;
        e.Read((records & 1) != 0, &in);
        if (in.GetPosition() > in.GetSize()) std::abort();

        // Whatever was accepted must survive another save and read.
        const std::vector<uint8_t> first = Saved(e);
        Everything again;
        SriFile back(first.data(), first.size());
        again.Read(false, &back);
        if (!back.IsGood() || back.Remaining() != 0) std::abort();
        if (Saved(again) != first) std::abort();
    }
    return 0;
}
