// Prints the version of each library three ways: the installed headers'
// macros, their one number, and what the loaded library says. Fails when
// the three disagree; the install check compares the printed version with
// the package files and the SONAMEs.
#include <cstdio>
#include <cstring>
#include <string>

#include <calib/calib.h>
#include <morvik/core/morvik.h>
#include <morvik/core/morvik_version.h>

static bool Agree(const char* name, int major, int minor, int patch, long number, const char* text,
                  const char* runtime) {
    const std::string parts = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    const bool ok = number == major * 1000000L + minor * 1000L + patch && parts == text && std::strcmp(runtime, text) == 0;
    std::printf("%s %s %ld %s\n", name, text, number, runtime);
    if (!ok) std::fprintf(stderr, "%s: headers %s (%s, %ld), library %s\n", name, text, parts.c_str(), number, runtime);
    return ok;
}

int main() {
    const bool morvik = Agree("morvik", MORVIK_VERSION_MAJOR, MORVIK_VERSION_MINOR, MORVIK_VERSION_PATCH,
                              MORVIK_VERSION, MORVIK_VERSION_STRING, MorvikVersion());
    const bool calib = Agree("calib", CALIB_VERSION_MAJOR, CALIB_VERSION_MINOR, CALIB_VERSION_PATCH, CALIB_VERSION,
                             CALIB_VERSION_STRING, CalibVersion());
    return morvik && calib ? 0 : 1;
}
