// Numbers no coordinate may be, tried through every numeric way into a
// shape, and read back from a file that holds them.
#pragma once

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "tests/support/desk.h"
#include "tests/support/shape_support.h"

namespace shapes_test {

template <class S>
using Way = testsupport::NumberCall<S>;

// The answer of a call that reports nothing.
constexpr int kNoResult = INT_MIN;
inline int Reported(bool failed) { return failed ? CBaseShape::kRefused : 0; }

// FLT_MAX and 1e30 are finite: what they would build may be refused.
inline const std::vector<double> kUnusable{NAN, INFINITY, -INFINITY, FLT_MAX, 1e30};

// Each way with each value on a fresh shape: a value that is not finite (or
// from the way's refusedFrom) is refused, answered with kRefused where the
// call answers at all, and a refusal changes no saved byte and records no
// undo step in the shape's desk; whatever the shape hands on is finite, and
// `after` may look further.
template <class S>
void ExpectRefusals(const std::function<std::shared_ptr<S>()>& make, const std::vector<Way<S>>& ways,
                    const std::function<void(S&)>& after = {}, const std::vector<double>& values = kUnusable) {
    for (const Way<S>& way : ways) {
        for (const double v : values) {
            SCOPED_TRACE(testing::Message() << way.name << " " << v);
            const std::shared_ptr<S> shape = make();
            auto* desk = dynamic_cast<testsupport::Desk*>(shape->GetShapeDoc());
            const size_t records = desk != nullptr ? desk->core.m_vecUndo.size() : 0;
            const testsupport::Bytes before = testsupport::SavedShape(*shape);
            const int result = way.call(*shape, v);
            const bool unchanged = testsupport::SavedShape(*shape) == before;
            if (!std::isfinite(v) || v >= way.refusedFrom) {
                EXPECT_TRUE(unchanged);
                EXPECT_TRUE(result == kNoResult || result == CBaseShape::kRefused) << result;
            }
            EXPECT_TRUE(unchanged || result != CBaseShape::kRefused);
            EXPECT_TRUE(desk == nullptr || desk->core.m_vecUndo.size() == records);
            testsupport::ExpectHandsOnFinite(*shape, "shape");
            if (after) after(*shape);
        }
    }
}

// A shape of the kind with `poison` put into its members, saved and read
// back into a fresh one: whatever the read shape hands on is finite, and
// (when dropped) it marks nothing; `after` may look further.
template <class S>
void ExpectReadHarmless(const std::function<std::shared_ptr<S>()>& make, const std::function<void(S&)>& poison,
                        bool dropped, const std::function<void(S&)>& after = {}) {
    const std::shared_ptr<S> src = make();
    poison(*src);
    src->UpdatePropsValue();
    S back;
    testsupport::ReadFrom(back, testsupport::SaveOf(*src));
    back.RestoreAfterRead();
    tagMarkDataPar out;
    EXPECT_TRUE(!dropped || !back.GetMarkData(out, nullptr));
    testsupport::ExpectHandsOnFinite(back, "read back");
    if (after) after(back);
}

}  // namespace shapes_test
