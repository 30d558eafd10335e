/*
 * Gathers window helpers that keep no state of their own, apart from a mark on the application
 * object that the custom colours have been set up. The dialogs block until the user answers and
 * report a cancel through their return value. The icons are painted in code, once for each size,
 * on a transparent canvas and with coordinates scaled from a small design grid, so a shape is
 * changed in one place for its sizes.
 */
#include "mMisc.h"

#include <QApplication>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOption>
#include <QUrl>
#include <QWidget>

#include "mSystemColor.h"

namespace zopra {

// A null Window is ignored. Visibility has to be read before the flag changes, since the change
// itself hides the window; a window that was hidden stays hidden.
void SetWindowOnTop(QWidget* Window, bool On) {
    if (!Window) return;
    const bool visible = Window->isVisible();
    Window->setWindowFlag(Qt::WindowStaysOnTopHint, On);
    // Changing a window's flags hides it; show it again where it was.
    if (visible) Window->show();
}

void DrawDropDownButton(QPainter& Painter, const QWidget* Widget, const QRect& Rect, bool Pushed, bool Inactive) {
    QStyleOption opt;
    if (Widget) opt.initFrom(Widget);
    opt.rect = Rect;
    opt.state = QStyle::State_Raised;
    if (!Inactive) opt.state |= QStyle::State_Enabled;
    // Raised and Sunken exclude each other, so pushing clears the one before setting the other.
    if (Pushed) opt.state = (opt.state & ~QStyle::State_Raised) | QStyle::State_Sunken;
    QStyle* style = Widget ? Widget->style() : QApplication::style();
    const QPalette& pal = Widget ? Widget->palette() : QApplication::palette();
    // The button face and its edges, then the arrow (moved by a pixel when
    // pushed, as a pressed button's caption is).
    Painter.fillRect(Rect, pal.color(QPalette::Button));
    // Light on the top and left with shadow on the bottom and right looks raised. Pushed turns
    // this round, with Dark and Light, and the same four lines look sunken.
    Painter.setPen(Pushed ? pal.color(QPalette::Dark) : pal.color(QPalette::Light));
    Painter.drawLine(Rect.topLeft(), Rect.topRight());
    Painter.drawLine(Rect.topLeft(), Rect.bottomLeft());
    Painter.setPen(Pushed ? pal.color(QPalette::Light) : pal.color(QPalette::Shadow));
    Painter.drawLine(Rect.bottomLeft(), Rect.bottomRight());
    Painter.drawLine(Rect.topRight(), Rect.bottomRight());
    // The arrow gets what is left after 4 pixels on each side: a 16 by 16 button at (0, 0) gives
    // it 8 by 8 at (4, 4), or at (5, 5) when pushed.
    opt.rect = Rect.adjusted(4, 4, -4, -4).translated(Pushed ? 1 : 0, Pushed ? 1 : 0);
    // Only the arrow is drawn from opt, so this greys the arrow and leaves the face and edges,
    // already painted from pal, as they are.
    if (Inactive) opt.palette.setCurrentColorGroup(QPalette::Disabled);
    style->drawPrimitive(QStyle::PE_IndicatorArrowDown, &opt, &Painter, Widget);
}

int32_t ChooseColorDialog(QWidget* Owner, int32_t Initial, bool FullOpen) {
    // The custom colours start as 16 grey levels, once per run; the user's
    // changes to them stay for later calls.
    if (qApp && !qApp->property("zopraCustomColors").toBool()) {
        // The mark sits on the application object, so it lasts for the run; without it each call
        // would overwrite the colours the user had stored.
        qApp->setProperty("zopraCustomColors", true);
        // Steps of 17 spread 16 greys over the full range: 0 gives 0, 1 gives 17 and 15 gives 255.
        for (int i = 0; i < 16; ++i) QColorDialog::setCustomColor(i, QColor(i * 17, i * 17, i * 17));
    }
    const QColor initial = TranslateColor(Initial, Owner ? Owner->palette() : QApplication::palette());
    QColorDialog dialog(initial, Owner);
    // Qt's chooser always shows its full form.
    (void)FullOpen;
    if (dialog.exec() != QDialog::Accepted) return -1;
    return ColorToRGB(dialog.selectedColor());
}

QString PickFolder(QWidget* Owner, const QString& Title, const QString& Initial) {
    return QFileDialog::getExistingDirectory(Owner, Title, Initial, QFileDialog::ShowDirsOnly);
}

QString HelpFile() {
    const QString exe = QApplication::applicationDirPath();
    // The first place that holds a file wins, so a copy beside the executable goes before an
    // installed one. With the program in /usr/bin, the second is /usr/share/zopra/help/index.html;
    // canonicalFilePath takes out the ".." and follows links.
    for (const QString& rel : {QStringLiteral("help/index.html"), QStringLiteral("../share/zopra/help/index.html")}) {
        const QFileInfo f(QDir(exe).filePath(rel));
        if (f.isFile()) return f.canonicalFilePath();
    }
    return {};
}

bool ShowHelpContents(QWidget*) {
    const QString file = HelpFile();
    return !file.isEmpty() && QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

namespace {

QPixmap Canvas(int size) {
    QPixmap pm(size, size);
    // A new pixmap's contents are undefined until filled, and the icons leave their corners
    // unpainted.
    pm.fill(Qt::transparent);
    return pm;
}

}  // namespace

QIcon ErrorIcon() {
    QIcon icon;
    for (int size : {16, 32}) {
        QPixmap pm = Canvas(size);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // Shapes are laid out on a 16 by 16 grid and s scales them: 1 at size 16, 2 at size 32.
        // The disc starts at 0.5 because its outline, s wide, is centred on the edge and would
        // otherwise be cut off.
        const double s = size / 16.0;
        p.setPen(QPen(QColor(128, 0, 0), s));
        p.setBrush(QColor(220, 30, 30));
        p.drawEllipse(QRectF(0.5 * s, 0.5 * s, 15 * s, 15 * s));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(6.75 * s, 3 * s, 2.5 * s, 6.5 * s), s, s);
        p.drawEllipse(QRectF(6.75 * s, 10.5 * s, 2.5 * s, 2.5 * s));
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

QIcon PictureFileIcon() {
    QIcon icon;
    for (int size : {16, 32}) {
        QPixmap pm = Canvas(size);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const double s = size / 16.0;
        // A page with a folded corner and a small landscape on it.
        QPainterPath page;
        page.moveTo(2.5 * s, 0.5 * s);
        page.lineTo(10 * s, 0.5 * s);
        page.lineTo(13.5 * s, 4 * s);
        page.lineTo(13.5 * s, 15.5 * s);
        page.lineTo(2.5 * s, 15.5 * s);
        page.closeSubpath();
        p.setPen(QPen(QColor(90, 90, 90), s * 0.8));
        p.setBrush(Qt::white);
        p.drawPath(page);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(120, 180, 240));
        p.drawRect(QRectF(4 * s, 6 * s, 8 * s, 7.5 * s));
        p.setBrush(QColor(60, 160, 60));
        QPolygonF hill;
        // The hill stands on the lower edge of the sky, 6 + 7.5 = 13.5, and spans its width from 4
        // to 12. Its peak at 9 stays below the sun, which ends at 8.8.
        hill << QPointF(4 * s, 13.5 * s) << QPointF(7 * s, 9 * s) << QPointF(9 * s, 11.5 * s)
             << QPointF(10.5 * s, 10 * s) << QPointF(12 * s, 13.5 * s);
        p.drawPolygon(hill);
        p.setBrush(QColor(250, 210, 40));
        p.drawEllipse(QRectF(9.5 * s, 6.8 * s, 2 * s, 2 * s));
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

QIcon AppIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128}) {
        QPixmap pm = Canvas(size);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const double s = size / 64.0;
        // Three frames of a film strip pressed into a smaller one.
        const QColor colours[] = {QColor(230, 80, 60), QColor(250, 180, 40), QColor(70, 150, 230)};
        for (int i = 0; i < 3; ++i) {
            p.setPen(QPen(QColor(40, 40, 40), 2 * s));
            p.setBrush(colours[i]);
            // On a 64 grid the frames start at 4, 16 and 28, each 32 wide, so the last ends at 60
            // and stays inside. Later frames cover earlier ones, which puts the white line on the
            // third.
            p.drawRoundedRect(QRectF((4 + i * 12) * s, (4 + i * 12) * s, 32 * s, 32 * s), 4 * s, 4 * s);
        }
        p.setPen(QPen(Qt::white, 4 * s, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(36 * s, 46 * s), QPointF(56 * s, 46 * s));
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

}  // namespace zopra
