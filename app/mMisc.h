// Small window helpers shared by the program's windows.
#pragma once

#include <cstdint>

#include <QIcon>
#include <QRect>
#include <QString>

class QPainter;
class QWidget;

namespace zopra {

// Keeps Window above other windows (or not).
void SetWindowOnTop(QWidget* Window, bool On);

// A scroll-bar style button with a down arrow, drawn raised or pushed, in
// its normal or greyed look.
void DrawDropDownButton(QPainter& Painter, const QWidget* Widget, const QRect& Rect, bool Pushed, bool Inactive);

// The desktop's colour chooser, opened on Initial (a red-green-blue value;
// its 16 custom colours start as grey levels). The chosen colour, or -1
// when the user cancels.
int32_t ChooseColorDialog(QWidget* Owner, int32_t Initial, bool FullOpen);

// A folder chooser titled Title, opened on Initial; the chosen folder, or an
// empty text when the user cancels.
QString PickFolder(QWidget* Owner, const QString& Title, const QString& Initial);

// The help page shipped with the program: beside the executable
// (help/index.html) or where it is installed (../share/zopra/help). Empty
// when neither is there.
QString HelpFile();
// Opens the help page in the browser; false when there is none or it
// cannot be opened.
bool ShowHelpContents(QWidget* Window);

// Icons the program draws itself, used where the desktop's icon theme has
// none: the failure mark (a red disc with a white exclamation mark), a
// picture file, and the program's own.
QIcon ErrorIcon();
QIcon PictureFileIcon();
QIcon AppIcon();

}  // namespace zopra
