// The MFC subset in one include.
#pragma once

#include "morvik/platform/afx/afxmt.h"
#include "morvik/platform/afx/carray.h"
#include "morvik/platform/afx/cobject.h"
#include "morvik/platform/afx/cotaskmem.h"
#include "morvik/platform/afx/cstring.h"
#include "morvik/platform/afx/ctime.h"
#include "morvik/platform/afx/extension_module.h"
#include "morvik/platform/afx/message_box.h"
