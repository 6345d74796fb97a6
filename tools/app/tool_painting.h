// Drawing shared by the tools' windows: their colours, the bold desktop font at a given
// height and width, centred text lines and the calibration target.
#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QString>
#include <vector>

#include "screen.h"

namespace tpx::tools {

QColor colourOf(Colour colour);
// The grey background of the tools' windows.
QColor backgroundColour();

// The desktop's default sans font, bold, `height` pixels high, stretched so that its
// average character is `width` pixels wide, but never so wide that the widest of `lines`
// leaves `room` pixels.
QFont toolFont(int height, int width, const std::vector<QString>& lines, int room);

// Text centred horizontally on x with its top at y.
void drawCentredText(QPainter& painter, const QString& text, int x, int y);

// A target at a pixel: a dot of radius 5 filled white, rings of radius 10 and 15, all
// drawn with a pen 2 pixels wide in the colour.
void drawTarget(QPainter& painter, int x, int y, Colour colour);
// The square a target covers, pen included.
QRect targetBounds(int x, int y);

}  // namespace tpx::tools
