#pragma once

#include <QColor>

class QWidget;

// The common look: Arial, white edit fields with a grey frame and a light-yellow focus colour, lighter
// title panels, grids without border. Applied to every window before it is shown; errors are ignored.
void StyleForm(QWidget *window);

namespace Colors {
inline const QColor TitleBar{183, 183, 255};
inline const QColor TitleBarStyled{221, 221, 255};
inline const QColor Focus{255, 255, 128};
inline const QColor FieldFrame{128, 128, 128};
inline const QColor ProgressTitleTop{210, 210, 255};
inline const QColor ProgressTitleBottom{174, 174, 255};
inline const QColor MenuBackground{247, 246, 245};
} // namespace Colors
