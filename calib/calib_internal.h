// Internal interfaces of libcalib; nothing here is exported.
#ifndef CALIB_CALIB_INTERNAL_H
#define CALIB_CALIB_INTERNAL_H

#include "calib.h"

#include <cstddef>
#include <string>
#include <vector>

namespace calib {

inline constexpr int kSlotCount = 7;

// Equal-spacing tables longer than this are refused: a table cannot hold more
// lines than the galvanometer has steps.
inline constexpr int kMaxLineCount = 65536;

// Points per row and column of grid slot `slot` (0 to 6).
int SlotGridSize(int slot) noexcept;

struct Point2 {
    double x;
    double y;
};

// File (ucf_file.cpp). Only a UCF file, a text file with at least one of
// the sections the format knows, is read into the record (and fitted).
enum class UcfLoad {
    Loaded,   // the record holds the file
    Absent,   // no file or an empty one
    Refused   // a path that does not convert, a folder, a file that cannot be read or is no UCF
};
// With `absentAsEmpty` a missing or empty file loads as an empty document,
// whose defaults then apply (the functions that work on a file alone build
// a new file that way); otherwise, and always for Refused, the record is
// left exactly as it was.
UcfLoad LoadUcf(const std::wstring& path, CalibParam& param, bool absentAsEmpty);
bool SaveUcf(const std::wstring& path, const CalibParam& param);

// Hands one line to the host's log hook (SetCalibLogHook), then appends it,
// stamped, to the day's run log beside the host executable (calib_log.cpp);
// a log that cannot be written loses the line. The one-argument form is for
// refusals: an error.
void LogLine(int level, const std::string& text) noexcept;
inline void LogLine(const std::string& text) noexcept { LogLine(CALIB_LOG_ERROR, text); }

// Fit of the 3 x 3 grid (calib_fit.cpp).
enum class FitOutcome {
    Fitted,   // the model of a complete grid
    NoGrid,   // no complete grid: the neutral model
    NoAnswer  // a grid on one line, or a fit with no finite answer
};
// Fits the model of `gridSize` x `gridSize` points into the fit fields of
// `model`; on NoAnswer those fields hold nothing of use.
FitOutcome FitModel(const std::vector<CalibGridPoint>& points, int gridSize, double workSize, double valSize,
                    CalibGrid& model) noexcept;
// Fits slot 0 of the record; false, and the record unchanged, on NoAnswer.
bool ComputeCalibCoefs(CalibParam& param) noexcept;
// Whether the nominal points and the measured ones each span an area; `f`
// is the points per row when they form an f x f lattice.
bool GridSpansArea(const CalibGridPoint* points, std::size_t n, std::size_t f) noexcept;
double LineSkewAngle(Point2 a0, Point2 a1, Point2 b0, Point2 b1) noexcept;

// Correction (calib_correct.cpp).
Point2 ApplyFieldModel(const CalibGrid& grid, double x, double y) noexcept;
bool CalibPointByGrid(const CalibParam& param, double x, double y, double* out) noexcept;
bool CalibPointManual(const CalibParam& param, double x, double y, double* out) noexcept;
bool PreCalibScale(const CalibParam& param, double x, double y, double* out) noexcept;
// Rebuilds the cell-search index of every slot.
void RefreshGridIndex(CalibParam& param) noexcept;

}  // namespace calib

#endif  // CALIB_CALIB_INTERNAL_H
