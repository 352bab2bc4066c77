// Fuzzes the outline text reader through its file entry: every polyline it
// returns has points, and every point is finite.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "morvik/compose/group.h"
#include "morvik/core/polyline.h"
#include "morvik/core/text_utils.h"
#include "tests/fuzz/fuzz_support.h"

using fuzzsupport::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzzsupport::MemFile input("outline-in");
    input.Put(data, size);

    CIniFile file(CString(input.Path().c_str()));
    CGroupShape* group = CGroupShape::ParserTextFile(file, CString());
    if (!group) return 0;
    Check(!group->GetChildren().empty());
    for (CBaseShape* shape : group->GetChildren()) {
        auto* line = dynamic_cast<CPolyLine*>(shape);
        Check(line && !line->arrPoint.empty());
        for (const tagPOINTF& p : line->arrPoint) Check(std::isfinite(p.x) && std::isfinite(p.y));
    }
    group->FreeShapePtr();
    delete group;
    return 0;
}
