// The GDI+ stand-in in one include.
#pragma once

#include "morvik/platform/gdiplus/gdiplus_types.h"
#include "morvik/platform/gdiplus/matrix.h"
#include "morvik/platform/gdiplus/graphicspath.h"
#include "morvik/platform/gdiplus/color.h"
#include "morvik/platform/gdiplus/pen.h"
#include "morvik/platform/gdiplus/graphics.h"
#include "morvik/platform/gdiplus/bitmap.h"
#include "morvik/platform/gdiplus/font.h"
