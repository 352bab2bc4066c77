// The version of libcalib that these headers belong to, as its CMake package and
// pkg-config file give it; the shared library's SONAME carries the major
// number. The build takes the project's version from these lines.
#ifndef CALIB_VERSION_H
#define CALIB_VERSION_H

#define CALIB_VERSION_MAJOR 0
#define CALIB_VERSION_MINOR 1
#define CALIB_VERSION_PATCH 0
// One number to compare: major * 1000000 + minor * 1000 + patch.
#define CALIB_VERSION (CALIB_VERSION_MAJOR * 1000000 + CALIB_VERSION_MINOR * 1000 + CALIB_VERSION_PATCH)
#define CALIB_VERSION_STRING "0.1.0"

#endif  // CALIB_VERSION_H
