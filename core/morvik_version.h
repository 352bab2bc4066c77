// The version of libMorvik that these headers belong to, as its CMake package and
// pkg-config file give it; the shared library's SONAME carries the major
// number. The build takes the project's version from these lines.
#ifndef MORVIK_VERSION_H
#define MORVIK_VERSION_H

#define MORVIK_VERSION_MAJOR 0
#define MORVIK_VERSION_MINOR 1
#define MORVIK_VERSION_PATCH 0
// One number to compare: major * 1000000 + minor * 1000 + patch.
#define MORVIK_VERSION (MORVIK_VERSION_MAJOR * 1000000 + MORVIK_VERSION_MINOR * 1000 + MORVIK_VERSION_PATCH)
#define MORVIK_VERSION_STRING "0.1.0"

#endif  // MORVIK_VERSION_H
