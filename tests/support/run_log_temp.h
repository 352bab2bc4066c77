// Points a test program's run log at a temporary folder of its own for the
// whole run, so that no test writes beside the executable. Included by one
// file of a program; a test that reads the log still sets its own folder.
#pragma once

#include <gtest/gtest.h>

#include "morvik/core/runlog.h"
#include "morvik/platform/win32/windows.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

class RunLogInTemp : public ::testing::Environment {
public:
    void SetUp() override { RunLog::Instance(nullptr)->SetLogFolder(CString((Utf8ToWide(dir_.Dir()) + L"/").c_str())); }
    void TearDown() override { RunLog::Flush(5000); }

private:
    TempDir dir_{"morvik-log"};
};

inline ::testing::Environment* const kRunLogInTemp = ::testing::AddGlobalTestEnvironment(new RunLogInTemp);

}  // namespace testsupport
