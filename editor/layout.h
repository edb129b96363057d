#pragma once
// Where everything sits in the 1024 x 768 window, and the texts that more
// than one command shows. Drawing and input both read these, so a number
// changes in one place.

#include "framework/resources.h"

namespace editor {

// The side panel ends with its edge line at this column, the top strip with
// its edge line at this row; the canvas is everything right of and below them.
constexpr int PANEL_RIGHT = 180;
constexpr int TOP_STRIP_BOTTOM = 30;

// Canvas point on which the current frame's origin is drawn.
constexpr int kOriginX = 602;
constexpr int kOriginY = 399;

// A new frame's size; the crosshair box outlines a frame of this size around
// the origin point.
constexpr int NEW_FRAME_WIDTH = 32;
constexpr int NEW_FRAME_HEIGHT = 24;
constexpr int CROSSHAIR_BOX_LEFT = kOriginX - NEW_FRAME_WIDTH / 2;
constexpr int CROSSHAIR_BOX_RIGHT = kOriginX + NEW_FRAME_WIDTH / 2 - 1;
constexpr int CROSSHAIR_BOX_TOP = kOriginY - NEW_FRAME_HEIGHT / 2;
constexpr int CROSSHAIR_BOX_BOTTOM = kOriginY + NEW_FRAME_HEIGHT / 2 - 1;

// The facts of the current frame in the side panel: left column, the row of
// each line, and the centre of the frame number between the arrow buttons.
constexpr int FACTS_LEFT = 5;
constexpr int FACTS_NAME_ROW = 35;
constexpr int FACTS_COUNT_ROW = 55;
constexpr int FACTS_NUMBER_ROW = 80;
constexpr int FACTS_NUMBER_CENTRE = 88;
constexpr int FACTS_SIZE_ROW = 105;
constexpr int FACTS_ORIGIN_ROW = 125;

// The frame strip: the band between its two lines, and the column on which
// each frame is centred.
constexpr int STRIP_TOP = 200;
constexpr int STRIP_BOTTOM = 744;
constexpr int STRIP_CENTRE_X = 90;

// The row of the saving notice's text, centred across the window.
constexpr int NOTICE_ROW = 334;

// Texts that more than one command uses.
constexpr const char* ZEL_PATTERNS = "*.zel;*.*";
constexpr const char* SAVE_ZEL_TITLE = "Save ZEL";
constexpr const char* OPEN_ZEL_TITLE = "Open ZEL";
constexpr const char* SERIES_EXTENSION = ".png";

}  // namespace editor
