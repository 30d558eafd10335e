/*
 * Reduces a picture to a palette of at most 256 colours and saves the result as a GIF. A picture
 * comes from a file or the clipboard: the preview canvas shows it, and oOriginal_ keeps an
 * untouched copy that each dithering starts from. Choosing a palette option builds oPal_ and opens
 * Dither; the dithering runs on a worker thread, and DitherDone puts its picture and index table
 * in place on the window's own thread and opens Save and colour picking. colorDepth_ carries the
 * state between these steps: 0 stands for no picture, and 1, 4 or 8 is what saving and picking
 * accept as dithered. Changing the palette's settings closes the later steps again, so that a save
 * finds picture, palette and index table from one dithering.
 */
#include "fPalette.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <filesystem>
#include <new>
#include <random>
#include <vector>

#include "cDIB32.h"
#include "cDIBFilter.h"
#include "cMemoryBudget.h"
#include "cPal32.h"
#include "mCheckerBrush.h"
#include "mDialogFile.h"
#include "mIndexedGIF.h"
#include "mQtImage.h"
#include "mWindowFit.h"
#include "ucCanvas32.h"
#include "ucUpDownBox.h"

namespace zopra {

namespace {

constexpr int kCell = 8;         // palette grid: 16 x 16 cells of 8 pixels
// 129 pixels: DrawPalette fills a cell from one pixel past its corner, so the grid needs one pixel
// more than its 16 cells at the right and bottom edges.
constexpr int kGrid = 16 * kCell + 1;
constexpr int kOctreeBox = 100;  // the octree palette is built on a thumbnail
const QColor kCheckerFore(192, 192, 192);
constexpr int kMaxZoom = 10;

// The zoom box's values: whole factors, in percent.
std::vector<int32_t> ZoomSteps() {
    // Gives 100, 200 and so on up to 1000. The zoom handler divides by 100, so each step is a
    // whole factor for the canvas.
    std::vector<int32_t> steps;
    for (int z = 1; z <= kMaxZoom; ++z) steps.push_back(100 * z);
    return steps;
}

// The levels per channel of a halftone cube of Colors colours (2 to 6).
int HalftoneLevels(int Colors) {
    // Finds the smallest cube that holds Colors entries: 8 gives 2, 125 gives 5, and a value
    // between cubes such as 100 also gives 5, because 64 is too few. Above 216 the result stays at
    // 6.
    int levels = 2;
    while (levels < 6 && levels * levels * levels < Colors) ++levels;
    return levels;
}

// "921,654": thousands grouped with commas.
QString Grouped(int64_t n) { return QLocale(QLocale::English, QLocale::UnitedStates).toString(qlonglong(n)); }

// Size of an uncompressed bitmap file of the picture at Bits per pixel:
// header, colour table (none at 24 bits) and rows padded to 4 bytes.
int64_t BitmapFileSize(int64_t Width, int64_t Height, int Bits) {
    // Four bytes for each possible entry, used or not: 64 bytes at 4 bits, 1024 at 8 bits.
    const int64_t table = Bits <= 8 ? (int64_t(1) << Bits) * 4 : 0;
    // Width * Bits is rounded up to whole 32-bit words. A 10 x 10 picture at 24 bits has 240 bits
    // a row, so 8 words or 32 bytes, and the file takes 54 + 320 = 374 bytes. The 64-bit types
    // keep large pictures from overflowing.
    return table + 54 + Height * (((Width * Bits + 31) / 32) * 4);
}

// The constructor's initial value for tell_, through which the methods report to the user. It
// returns when the user has dismissed the box, so a caller continues after the message has been
// read.
void DefaultMessage(QWidget* Owner, int Icon, const QString& Text) {
    QMessageBox box(QMessageBox::Icon(Icon), "Zopra", Text, QMessageBox::Ok, Owner);
    box.exec();
}

// The initial value of chooser_. It passes the arguments on in the order ShowFileDialog wants; the
// callers take an empty result as a cancelled dialog and do nothing.
QString DefaultChooser(QWidget* Owner, const QString& Title, const QString& Filter, int FilterIndex, bool OpenMode,
                       const QString& Start) {
    return ShowFileDialog(Owner, Start, Filter, FilterIndex, Title, OpenMode);
}

// The folders the file dialogs used last, for every palette window of the
// session.
struct cFolders {
    QString load, save;
};
// A function-local static, so one pair of folders serves the whole process and outlives each
// window. Load and save are kept apart: choosing a file to load does not move the save dialog.
cFolders& Remembered() {
    static cFolders folders;
    return folders;
}

// An empty path stays empty, which the callers read as "no folder known" before they try their
// next choice.
QString FolderOf(const QString& Path) { return Path.isEmpty() ? QString() : QFileInfo(Path).absolutePath(); }

// A number box named Name whose text box is named TextName; screen readers
// call both Caption.
ucUpDownBox* MakeNumberBox(QWidget* parent, const char* name, const char* textName, const QString& caption, int lo,
                           int hi, int value, std::vector<int32_t> steps = {}, const QString& suffix = {}) {
    // Limits and steps are set before the value, so the value arrives when the range is final. The
    // boxes are made before ConnectControls runs, so none of these calls reaches a handler of the
    // window.
    auto* box = new ucUpDownBox(parent);
    box->setObjectName(name);
    box->TextBox()->setObjectName(textName);
    box->Min(lo);
    box->Max(hi);
    box->setSuffix(suffix);
    box->Steps(std::move(steps));
    box->Value(value);
    box->Alignment(Qt::AlignRight);
    box->AccessibleName(caption);
    return box;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text = {}) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

// A scroll area that asks for all of its contents' height (Qt's own asks
// for at most 24 lines of text); it still shrinks to its minimum and
// scrolls when the window is lower.
class cSettingsScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // Adds the width of a vertical scroll bar to the contents' own hint, so that the bar does not
    // cover the settings when it appears. Without contents it falls back on Qt's answer.
    QSize sizeHint() const override {
        if (!widget()) return QScrollArea::sizeHint();
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        return widget()->sizeHint() + QSize(bar + 2 * frameWidth(), 2 * frameWidth());
    }
};

}  // namespace

// What a dithering on the worker thread hands back.
struct fPalette::DitherResult {
    // Begins as a copy of the original, is dithered in place, and then moves into the preview.
    cDIB32 image;
    // Moves into oDither_, where picking and saving read its index table.
    cDither8bpp dither;
    int32_t uniqueColors = -1;  // -1: not counted
    // Stays false until the last step of the work has succeeded, so each early return or caught
    // exception counts as a failure.
    bool ok = false;
};

// The noise seed starts at a random value and goes up by one with each dithering, so repeated runs
// with the same settings get different seeds.
fPalette::fPalette(QWidget* parent)
    : QDialog(parent), oPal_(std::make_shared<cPal32>()), noiseSeed_(std::random_device{}()),
      chooser_(DefaultChooser), tell_(DefaultMessage) {
    setObjectName("fPalette");
    setWindowTitle(" Custom GIF palette");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    // The order matters: the controls must exist before they are connected, and giving them their
    // first values must not set off the handlers. ResetPalette then brings grid and buttons to the
    // state without a palette, and the window is fitted to the screen once its contents are known.
    BuildControls();
    ConnectControls();
    ResetPalette();
    FitWindowToScreen(this);
}

// Disconnecting comes first so that the end of the worker no longer calls DitherDone on a window
// being destroyed.
fPalette::~fPalette() {
    // The worker holds its own copies; wait so that no thread outlives us.
    ditherWatcher_.disconnect();
    ditherWatcher_.waitForFinished();
    // SetBusy(true) pushed an override cursor that DitherDone would have taken off. As that no
    // longer runs, the cursor is restored here, or the whole application would keep it.
    if (busy_) QApplication::restoreOverrideCursor();
}

// Clears the folders for every palette window of the process, since they share one record.
void fPalette::ForgetFolders() { Remembered() = {}; }

// The window lives on the stack: exec runs its own event loop and returns when the dialog is
// closed, and the destructor then cleans up.
void fPalette::ShowModal(QWidget* Parent) {
    fPalette window(Parent);
    window.exec();
}

QString fPalette::LoadFilter() {
    struct Kind {
        const char* description;
        const char* patterns;
        // Compared with the names Qt reports at run time, so a row of the table appears in the
        // filter when an image plugin for it is installed.
        const char* format;  // Qt's name for the format
    };
    static constexpr Kind kKinds[] = {
        {"Windows Bitmap (*.bmp)", "*.bmp", "bmp"},
        {"Graphics Interchange Format (*.gif)", "*.gif", "gif"},
        {"Interchange File Format (*.iff)", "*.iff", "iff"},
        {"JPEG File (*.jpg)", "*.jpg;*.jpeg", "jpeg"},
        {"ZSoft Paintbrush File (*.pcx)", "*.pcx", "pcx"},
        {"Portable Graymap (*.pgm)", "*.pgm", "pgm"},
        {"Mac PICT File (*.pict)", "*.pict", "pict"},
        {"Portable Network Graphic (*.png)", "*.png", "png"},
        {"Portable Pixelmap (*.ppm)", "*.ppm", "ppm"},
        {"Photoshop Image (*.psd)", "*.psd", "psd"},
        {"Silicon Graphics Image (*.sgi)", "*.sgi", "sgi"},
        {"Truevision Targa File (*.tga)", "*.tga", "tga"},
        {"Tagged Image File Format (*.tif;*.tiff)", "*.tif;*.tiff", "tiff"},
        {"WebP Image (*.webp)", "*.webp", "webp"},
    };
    // The list depends on the Qt plugins present, so the filter is built at each call and not
    // fixed in the source.
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    QStringList all;
    for (const QByteArray& f : formats) all << "*." + QString::fromLatin1(f).toLower();
    QString filter = "All Images|" + all.join(';');
    for (const Kind& k : kKinds)
        if (formats.contains(QByteArray(k.format))) filter += QString("|%1|%2").arg(k.description, k.patterns);
    // The result alternates descriptions and patterns, as in "All Images|*.bmp;*.png|Windows
    // Bitmap (*.bmp)|*.bmp|All files|*".
    return filter + "|All files|*";
}

// Runs once, from the constructor, before anything is connected. The controls get Qt parents and
// are deleted with the window. fraDither and fraActions start disabled; AfterImageLoaded enables
// them when there is a picture to work on.
void fPalette::BuildControls() {
    // Two columns over a row of buttons. The preview takes whatever room the
    // window has; the palette grid and the dithering settings keep their
    // size and scroll when the window is too low for them (a large scale on
    // a small screen). The buttons that act on the settings stay in sight
    // below them.
    auto* root = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;
    root->addLayout(columns, 1);

    // Left: the preview, what it shows, the zoom and the image sources.
    auto* left = new QVBoxLayout;
    columns->addLayout(left, 1);
    lblImagePreview = MakeLabel(this, "lblImagePreview", "Image preview");
    left->addWidget(lblImagePreview);
    ucPreview = new ucCanvas32(this);
    ucPreview->setObjectName("ucPreview");
    ucPreview->SizeHint(QSize(345, 321));
    // The size hint is only the preferred size; this minimum sets how far the preview may give way
    // in a small window.
    ucPreview->setMinimumSize(160, 120);
    ucPreview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The canvas takes the focus (its arrow keys pan); a screen reader
    // calls it what the label above it says.
    lblImagePreview->setBuddy(ucPreview);
    ucPreview->Canvas()->setAccessibleName(lblImagePreview->text());
    left->addWidget(ucPreview, 1);

    auto* facts = new QGridLayout;
    left->addLayout(facts);
    lblDimensionsT = MakeLabel(this, "lblDimensionsT", "Dimensions:");
    lblDimensions = MakeLabel(this, "lblDimensions");
    lblbppT = MakeLabel(this, "lblbppT", "Color depth:");
    lblbpp = MakeLabel(this, "lblbpp");
    lblBitmapSizeT = MakeLabel(this, "lblBitmapSizeT", "Bitmap file size:");
    lblBitmapSize = MakeLabel(this, "lblBitmapSize");
    chkCountUniqueColors = new QCheckBox("&Unique colors:", this);
    chkCountUniqueColors->setObjectName("chkCountUniqueColors");
    lblUniqueColors = MakeLabel(this, "lblUniqueColors");
    facts->addWidget(lblDimensionsT, 0, 0);
    facts->addWidget(lblDimensions, 0, 1);
    facts->addWidget(lblbppT, 1, 0);
    facts->addWidget(lblbpp, 1, 1);
    facts->addWidget(lblBitmapSizeT, 2, 0);
    facts->addWidget(lblBitmapSize, 2, 1);
    facts->addWidget(chkCountUniqueColors, 3, 0);
    facts->addWidget(lblUniqueColors, 3, 1);
    facts->setColumnStretch(1, 1);
    // Room for the longest values, so that the columns keep their width.
    const int valueWidth = std::max(fontMetrics().horizontalAdvance("000,000,000 bytes (24 bpp)"),
                                    fontMetrics().horizontalAdvance("8 bpp (virtual color depth)")) + 4;
    for (QLabel* value : {lblDimensions, lblbpp, lblBitmapSize, lblUniqueColors}) value->setMinimumWidth(valueWidth);
    for (QLabel* value : {lblDimensions, lblbpp, lblBitmapSize, lblUniqueColors})
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* zoom = new QHBoxLayout;
    left->addLayout(zoom);
    lblZoomT = MakeLabel(this, "lblZoomT", "&Zoom");
    sbZoom = MakeNumberBox(this, "sbZoom", "lblZoom", "Zoom", 100, 100 * kMaxZoom, 100, ZoomSteps(), "%");
    lblZoomT->setBuddy(sbZoom);
    chkFitToWindow = new QCheckBox("Fit to &window", this);
    chkFitToWindow->setObjectName("chkFitToWindow");
    chkFitToWindow->setToolTip("Shrink a picture larger than the preview to fit it");
    chkPickColor = new QCheckBox("Pick &color", this);
    chkPickColor->setObjectName("chkPickColor");
    chkPickColor->setLayoutDirection(Qt::RightToLeft);  // caption left of the box
    // Picking reads the index table that a dithering makes, so the box opens in DitherDone and
    // closes whenever the palette is changed.
    chkPickColor->setEnabled(false);
    zoom->addWidget(lblZoomT);
    zoom->addWidget(sbZoom);
    zoom->addWidget(chkFitToWindow);
    zoom->addStretch(1);
    left->addWidget(chkPickColor, 0, Qt::AlignLeft);

    auto* line = new QFrame(this);
    line->setObjectName("lnInfo");
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    left->addWidget(line);
    auto* sources = new QHBoxLayout;
    left->addLayout(sources);
    cmdLoad = new QPushButton("Load &Image", this);
    cmdLoad->setObjectName("cmdLoad");
    cmdPasteFromClipboard = new QPushButton("&Paste from clipboard", this);
    cmdPasteFromClipboard->setObjectName("cmdPasteFromClipboard");
    sources->addWidget(cmdLoad);
    sources->addWidget(cmdPasteFromClipboard);
    sources->addStretch(1);

    // Right: the palette grid and the dithering settings, in a scroll area,
    // and below it the buttons that dither and save.
    auto* right = new QVBoxLayout;
    columns->addLayout(right);
    auto* scroll = new cSettingsScroll(this);
    scroll->setObjectName("scrSettings");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Safe to leave out because the minimum width set further down covers the settings and the
    // vertical bar together.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    right->addWidget(scroll, 1);
    auto* settings = new QWidget(scroll);
    settings->setObjectName("fraSettings");
    auto* s = new QVBoxLayout(settings);
    s->setContentsMargins(0, 0, 0, 0);
    lblCurrentPalette = MakeLabel(settings, "lblCurrentPalette", "Current palette");
    s->addWidget(lblCurrentPalette);
    auto* gridFrame = new QFrame(settings);
    gridFrame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto* gridLayout = new QVBoxLayout(gridFrame);
    gridLayout->setContentsMargins(2, 2, 2, 2);
    iPalette = MakeLabel(gridFrame, "iPalette");
    iPalette->setFixedSize(kGrid, kGrid);
    iPalette->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    gridLayout->addWidget(iPalette);
    s->addWidget(gridFrame, 0, Qt::AlignLeft);
    // A child of iPalette, so its position is in grid coordinates. That position is also the
    // record of the chosen entry: SaveGIF works the transparent index out from x and y, so moving
    // the frame for any other purpose would change what is saved.
    shpSelect = new QFrame(iPalette);
    shpSelect->setObjectName("shpSelect");
    shpSelect->setStyleSheet("QFrame#shpSelect { border: 1px solid white; background: transparent; }");
    shpSelect->setAttribute(Qt::WA_TransparentForMouseEvents);
    // One pixel larger than a cell, so the border lies on the lines around the cell and leaves its
    // colour visible.
    shpSelect->setGeometry(0, 0, kCell + 1, kCell + 1);
    shpSelect->hide();

    fraDither = new QGroupBox("Dithering", settings);
    fraDither->setObjectName("fraDither");
    fraDither->setEnabled(false);
    s->addWidget(fraDither);
    s->addStretch(1);
    auto* d = new QVBoxLayout(fraDither);
    // Starts a new horizontal line of controls in the dithering group, below those already added.
    auto row = [&]() {
        auto* h = new QHBoxLayout;
        d->addLayout(h);
        return h;
    };
    chkDiffuseError = new QCheckBox("Diffuse error", fraDither);
    chkDiffuseError->setObjectName("chkDiffuseError");
    d->addWidget(chkDiffuseError);
    {
        auto* h = row();
        chkNoise = new QCheckBox("Pre-apply noise", fraDither);
        chkNoise->setObjectName("chkNoise");
        sbNoise = MakeNumberBox(fraDither, "sbNoise", "txtNoise", "Noise level", 0, 25, 0);
        h->addWidget(chkNoise);
        h->addStretch(1);
        h->addWidget(sbNoise);
    }
    // The button ids are the palette types used throughout: 0 to 2 are greyscales, 3 the halftone
    // cube, 4 the web-safe palette and 5 the octree. optPaletteClick and the worker branch on
    // these numbers, so a new option cannot be inserted without changing both.
    auto* group = new QButtonGroup(this);
    const char* captions[6] = {"Black and White", "16 grays", "256 grays", "Halftone:", "Websafe", "Optimal (Octree):"};
    for (int i = 0; i < 6; ++i) {
        optPalette[size_t(i)] = new QRadioButton(captions[i], fraDither);
        optPalette[size_t(i)]->setObjectName(QString("optPalette(%1)").arg(i));
        group->addButton(optPalette[size_t(i)], i);
    }
    d->addWidget(optPalette[0]);
    d->addWidget(optPalette[1]);
    d->addWidget(optPalette[2]);
    {
        auto* h = row();
        // The steps are the cubes of 2 to 6, the sizes HalftoneLevels turns back into levels per
        // channel.
        sbHalftoneLevels = MakeNumberBox(fraDither, "sbHalftoneLevels", "txtHalftoneLevels", "Halftone colors",
                                         8, 216, 125, {8, 27, 64, 125, 216});
        h->addWidget(optPalette[3]);
        h->addStretch(1);
        h->addWidget(sbHalftoneLevels);
    }
    d->addWidget(optPalette[4]);
    d->addWidget(optPalette[5]);
    {
        auto* h = row();
        lblOptimalEntries = MakeLabel(fraDither, "lblOptimalEntries", "Max. &entries:");
        sbOptimalEntries = MakeNumberBox(fraDither, "sbOptimalEntries", "txtOptimalEntries", "Max. entries", 8, 256, 256);
        lblOptimalEntries->setBuddy(sbOptimalEntries);
        h->addSpacing(20);
        h->addWidget(lblOptimalEntries);
        h->addStretch(1);
        h->addWidget(sbOptimalEntries);
    }
    {
        auto* h = row();
        lblRGBWeights = MakeLabel(fraDither, "lblRGBWeights", "RGB weights:");
        h->addSpacing(20);
        h->addWidget(lblRGBWeights);
        h->addStretch(1);
        // Lets digits through, and also an empty box, which is later read as weight 0. Four digits
        // allow values up to 9999; txtRGBWeightChange brings those above 1000 down.
        auto* digits = new QRegularExpressionValidator(QRegularExpression("[0-9]*"), this);
        const char* names[3] = {"Red weight", "Green weight", "Blue weight"};
        for (int i = 0; i < 3; ++i) {
            auto* box = new QLineEdit("1000", fraDither);
            box->setObjectName(QString("txtRGBWeight(%1)").arg(i));
            box->setMaxLength(4);
            box->setAlignment(Qt::AlignRight);
            box->setValidator(digits);
            box->setAccessibleName(names[i]);
            box->setToolTip(QString(names[i]) + ", 0 to 1000");
            box->setFixedWidth(box->fontMetrics().horizontalAdvance("00000") + 10);
            txtRGBWeight[size_t(i)] = box;
            h->addWidget(box);
        }
    }
    // Makes a small button without a caption and a label beside it. The text goes into the tool
    // tip and the accessible name too, because the button itself shows none. The two pointers are
    // references to members, which the lambda fills in.
    auto smallButton = [&](QPushButton*& button, const char* name, QLabel*& label, const char* labelName,
                           const QString& text) {
        auto* h = row();
        button = new QPushButton(fraDither);
        button->setObjectName(name);
        button->setFixedSize(20, 13);
        button->setToolTip(text);
        button->setAccessibleName(text);
        label = MakeLabel(fraDither, labelName, text);
        label->setBuddy(button);
        h->addSpacing(20);
        h->addWidget(button);
        h->addWidget(label);
        h->addStretch(1);
    };
    smallButton(cmdUseDefaultWeights, "cmdUseDefaultWeights", lblDefaultWeights, "lblDefaultWeights",
                "Use correction weights");
    smallButton(cmdResetWeights, "cmdResetWeights", lblResetWeights, "lblResetWeights", "Reset weights");
    // Handed over after its layout is in place, as QScrollArea requires for the contents to show;
    // from here on the area owns the widget.
    scroll->setWidget(settings);
    // The area is no stop of its own for Tab (its controls are), and it
    // follows the keyboard: a control that takes the focus, by Tab or by
    // the arrow keys between the palette options, is scrolled into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The scroll area is the context object, so the connection to the application ends with it.
    // The new focus widget is null when the application loses the focus, hence the test.
    connect(qApp, &QApplication::focusChanged, scroll, [scroll, settings](QWidget*, QWidget* now) {
        if (now && settings->isAncestorOf(now)) scroll->ensureWidgetVisible(now);
    });
    // As wide as the settings, so that only the height ever scrolls.
    scroll->setMinimumWidth(settings->minimumSizeHint().width() +
                            scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll) + 2);
    // Four lines of text at most, less if the settings are lower than that, so the column does not
    // force a height on the window that a small screen lacks.
    scroll->setMinimumHeight(std::min(settings->minimumSizeHint().height(), 4 * fontMetrics().height()));

    // The actions on the settings: enabled with them.
    fraActions = new QWidget(this);
    fraActions->setObjectName("fraActions");
    fraActions->setEnabled(false);
    right->addWidget(fraActions);
    auto* a = new QVBoxLayout(fraActions);
    a->setContentsMargins(0, 0, 0, 0);
    auto* sep = new QFrame(fraActions);
    sep->setObjectName("lnSep");
    sep->setFrameShape(QFrame::HLine);
    sep->setFrameShadow(QFrame::Sunken);
    a->addWidget(sep);
    chkUseTransparent = new QCheckBox("Use transparent entry (Pick)", fraActions);
    chkUseTransparent->setObjectName("chkUseTransparent");
    a->addWidget(chkUseTransparent);
    {
        auto* h = new QHBoxLayout;
        a->addLayout(h);
        lblFileSizeT = MakeLabel(fraActions, "lblFileSizeT", "File size:");
        lblFileSize = MakeLabel(fraActions, "lblFileSize");
        lblFileSize->setTextInteractionFlags(Qt::TextSelectableByMouse);
        h->addWidget(lblFileSizeT);
        h->addWidget(lblFileSize, 1);
    }
    {
        auto* h = new QHBoxLayout;
        a->addLayout(h);
        cmdDither = new QPushButton("&Dither", fraActions);
        cmdDither->setObjectName("cmdDither");
        cmdSaveGIF = new QPushButton("&Save", fraActions);
        cmdSaveGIF->setObjectName("cmdSaveGIF");
        // Both buttons have a gate of their own inside fraActions: Dither waits for a palette with
        // entries, Save for a finished dithering. Enabling the frame does not open them.
        cmdDither->setEnabled(false);
        cmdSaveGIF->setEnabled(false);
        h->addWidget(cmdDither);
        h->addWidget(cmdSaveGIF);
    }
    // No button is pressed by Enter: Enter in a box applies what was typed
    // there, and nothing else.
    for (QPushButton* b : findChildren<QPushButton*>()) {
        // Qt makes push buttons in a dialog autoDefault unless told otherwise, so this loop has to
        // come after the last button is created.
        b->setAutoDefault(false);
        b->setDefault(false);
    }
}

// Handlers here call each other through signals: setting a text or ticking an option in code has
// the same effect as the user doing it, and several methods rely on that.
void fPalette::ConnectControls() {
    connect(cmdLoad, &QPushButton::clicked, this, &fPalette::cmdLoadClick);
    connect(cmdPasteFromClipboard, &QPushButton::clicked, this, &fPalette::cmdPasteFromClipboardClick);
    for (int i = 0; i < 6; ++i)
        connect(optPalette[size_t(i)], &QRadioButton::toggled, this, [this, i](bool on) {
            // toggled also fires for the button being left and for the one ResetPalette unticks;
            // neither may build a palette.
            if (on) optPaletteClick(i);
        });
    connect(sbHalftoneLevels, &ucUpDownBox::Change, this, &fPalette::sbHalftoneLevelsChange);
    // A new entry count or weight asks for the palette to be chosen again.
    connect(sbOptimalEntries, &ucUpDownBox::Change, this, [this] { ResetPalette(); });
    for (int i = 0; i < 3; ++i)
        connect(txtRGBWeight[size_t(i)], &QLineEdit::textChanged, this, [this, i] { txtRGBWeightChange(i); });
    connect(cmdUseDefaultWeights, &QPushButton::clicked, this, [this] {
        // Weights are in thousandths, so 360 counts as 0.36 in optPaletteClick. Each text that
        // changes passes through txtRGBWeightChange and resets the palette, so the user then
        // chooses the palette again.
        txtRGBWeight[0]->setText("360");
        txtRGBWeight[1]->setText("436");
        txtRGBWeight[2]->setText("341");
    });
    connect(cmdResetWeights, &QPushButton::clicked, this, [this] {
        for (QLineEdit* box : txtRGBWeight) box->setText("1000");
    });
    // The dithered image must be made again before it can be saved.
    connect(chkDiffuseError, &QCheckBox::toggled, this, [this] { cmdSaveGIF->setEnabled(false); });
    connect(chkNoise, &QCheckBox::toggled, this, [this] { cmdSaveGIF->setEnabled(false); });
    connect(sbNoise, &ucUpDownBox::Change, this, [this] { cmdSaveGIF->setEnabled(false); });
    connect(sbZoom, &ucUpDownBox::Change, this, [this] {
        // The box holds percent and the canvas takes a whole factor: 300 becomes 3.
        ucPreview->Zoom(sbZoom->Value() / 100);
        ucPreview->Resize();
    });
    connect(chkFitToWindow, &QCheckBox::toggled, this, [this](bool on) {
        ucPreview->FitMode(on);
        // While the picture is fitted to the window the zoom factor has no say, so its box is
        // locked.
        sbZoom->setEnabled(!on);
        ucPreview->Resize();
    });
    connect(chkPickColor, &QCheckBox::toggled, this, [this](bool on) { ucPreview->WorkMode(on ? 1 : 0); });
    connect(chkCountUniqueColors, &QCheckBox::toggled, this, [this] { CountUniqueColors(); });
    connect(cmdDither, &QPushButton::clicked, this, &fPalette::cmdDitherClick);
    connect(cmdSaveGIF, &QPushButton::clicked, this, &fPalette::cmdSaveGIFClick);
    connect(ucPreview, &ucCanvas32::MouseDown, this, [this](int, int, int x, int y) { ucPreviewMouse(1, x, y); });
    // Moves pass on the buttons held, so dragging with the button of bit 1 down keeps following
    // the colours under the pointer.
    connect(ucPreview, &ucCanvas32::MouseMove, this,
            [this](int button, int, int x, int y) { ucPreviewMouse(button, x, y); });
    // The watcher belongs to the window's thread, so DitherDone runs there through the event loop
    // and may touch the controls.
    connect(&ditherWatcher_, &QFutureWatcher<std::shared_ptr<DitherResult>>::finished, this, &fPalette::DitherDone);
}

// Reads into a local picture and replaces the preview only when everything has succeeded, so a
// failure leaves the window as it was. Returns false without a message while a dithering runs, and
// with one when the loading fails.
bool fPalette::LoadFile(const QString& Path) {
    if (busy_) return false;
    cDIB32 image;
    std::string why;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The picture may take the memory budget: half the machine's memory.
    const cStatus loaded =
        LoadImageFile(std::filesystem::path(QFile::encodeName(Path).toStdString()), image, cMemoryBudget::DefaultTotal());
    bool ok = bool(loaded);
    if (!ok) why = loaded.Text();
    // Every dithering starts from an untouched copy: without room for it the
    // picture is of no use here, and the one shown stays.
    auto original = std::make_shared<cDIB32>();
    // The second full-size allocation, made before anything shown is changed.
    if (ok && !original->Create(image.Width(), image.Height(), 0)) {
        ok = false;
        why = "not enough memory to work on a picture of " + std::to_string(image.Width()) + " x " +
              std::to_string(image.Height()) + " pixels";
    }
    if (ok) original->LoadBlt(image, 0, 0);
    // Restored before any message, so the box does not come up under a wait cursor.
    QApplication::restoreOverrideCursor();
    if (!ok) {
        // The loader's own reason, whatever it is, for the user to act on.
        QString reason = QString::fromStdString(why).trimmed();
        while (reason.endsWith('.')) reason.chop(1);
        // Trailing full stops were cut off because the message adds its own; a reason with nothing
        // left gets a general text.
        if (reason.isEmpty()) reason = "the file could not be read";
        tell_(this, QMessageBox::Warning,
              QString("Unable to load \"%1\": %2.").arg(QFileInfo(Path).fileName(), reason));
        return false;
    }
    ucPreview->DIB() = std::move(image);
    // Must be set before AfterImageLoaded, which takes a depth of 0 as "no picture" and disables
    // the settings.
    colorDepth_ = 32;
    imagePath_ = QFileInfo(Path).absoluteFilePath();
    AfterImageLoaded(std::move(original));
    ucPreview->Repaint();
    return true;
}

void fPalette::cmdLoadClick() {
    QString start = Remembered().load;
    if (start.isEmpty()) start = FolderOf(imagePath_);
    const QString path = chooser_(this, "Load file", LoadFilter(), 1, true, start);
    if (path.isEmpty()) return;
    // Remembered as soon as a file is chosen, even if it then cannot be loaded, so the next dialog
    // opens in the same place.
    Remembered().load = FolderOf(path);
    LoadFile(path);
}

void fPalette::cmdPasteFromClipboardClick() {
    if (busy_) return;
    const QImage picture = QGuiApplication::clipboard()->image();
    if (picture.isNull()) {
        // Something else (text, files) is no picture either; the user is
        // told what is there.
        const QMimeData* held = QGuiApplication::clipboard()->mimeData();
        // mimeData may return null, so it is tested before its formats are asked for.
        const bool other = held && !held->formats().isEmpty();
        tell_(this, QMessageBox::Information,
              other ? (held->hasText() ? "The clipboard holds text, not a picture." : "The clipboard holds no picture.")
                    : "Empty clipboard");
        return;
    }
    // The picture goes straight into the preview. A depth of 0 makes AfterImageLoaded drop the
    // original and lock the settings.
    colorDepth_ = CreateFromQImage(ucPreview->DIB(), picture);
    // A pasted picture has no file; the empty path makes the save dialog propose "clipboard.gif".
    imagePath_.clear();
    AfterImageLoaded();
}

// Brings the window in line with a new picture in the preview. LoadFile hands in the untouched
// copy it has already made; after a paste Original is null and the copy is made here. Expects the
// preview and colorDepth_ to be set.
void fPalette::AfterImageLoaded(std::shared_ptr<cDIB32> Original) {
    ucPreview->Resize();
    // The palette may have been made for the previous picture, so the user starts again from
    // choosing one.
    ResetPalette();
    const cDIB32& preview = ucPreview->DIB();
    if (Original && colorDepth_ != 0 && preview.hDib()) {
        oOriginal_ = std::move(Original);
    } else if (colorDepth_ != 0 && preview.hDib()) {
        auto original = std::make_shared<cDIB32>();
        if (original->Create(preview.Width(), preview.Height(), 0)) {
            original->LoadBlt(preview, 0, 0);
            oOriginal_ = std::move(original);
        } else {
            oOriginal_.reset();
            // Without a copy to start from no dithering is possible, so the picture is treated as
            // absent: size 0 x 0, settings disabled.
            colorDepth_ = 0;
        }
    } else {
        oOriginal_.reset();
        colorDepth_ = 0;
    }
    const int32_t w = oOriginal_ ? preview.Width() : 0, h = oOriginal_ ? preview.Height() : 0;
    lblDimensions->setText(QString("%1 x %2").arg(w).arg(h));
    lblbpp->setText(QString::number(colorDepth_) + " bpp (memory DIB)");
    lblBitmapSize->setText(oOriginal_ ? Grouped(BitmapFileSize(w, h, 24)) + " bytes (24 bpp)" : QString());
    lblFileSize->clear();
    CountUniqueColors();
    // The depth is nonzero here exactly when oOriginal_ is set, so the settings open only with a
    // picture to dither.
    fraDither->setEnabled(colorDepth_ != 0);
    fraActions->setEnabled(colorDepth_ != 0);
}

void fPalette::CountUniqueColors() {
    // Counts what the preview holds, so after a dithering the figure is that of the reduced
    // picture and not of the original.
    if (ucPreview->DIB().hDib() && chkCountUniqueColors->isChecked()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        lblUniqueColors->setText(Grouped(oDither_.CountColors(ucPreview->DIB())));
        QApplication::restoreOverrideCursor();
    } else {
        lblUniqueColors->clear();
    }
}

// Returns to the state before a palette is chosen: no option ticked, Dither, Save and picking
// closed. Called for a new picture and for each change of the entry count or the weights.
void fPalette::ResetPalette() {
    lblFileSize->clear();  // the size of a file saved with another palette
    // A new object takes the old one's place instead of being cleared in place, because a worker
    // may still share the old palette.
    oPal_ = std::make_shared<cPal32>();
    oPal_->InitializePalette();
    DrawPalette();
    // An exclusive group cannot be emptied by unticking its button.
    QButtonGroup* group = optPalette[0]->group();
    group->setExclusive(false);
    optPalette[size_t(paletteType_)]->setChecked(false);
    group->setExclusive(true);
    cmdDither->setEnabled(false);
    cmdSaveGIF->setEnabled(false);
    chkPickColor->setEnabled(false);
    // Unticking also switches the canvas out of its picking mode, through the handler of toggled.
    chkPickColor->setChecked(false);
    shpSelect->hide();
}

void fPalette::DrawPalette() {
    // Drawn at the screen's own pixels, so that the cells stay sharp.
    const double ratio = iPalette->devicePixelRatioF();
    // At a ratio of 2 the pixmap has 258 x 258 pixels, while the painter goes on working in the
    // 129 x 129 units of the grid.
    QPixmap grid(QSize(kGrid, kGrid) * ratio);
    grid.setDevicePixelRatio(ratio);
    const QColor workspace = palette().color(QPalette::Dark);
    grid.fill(workspace);
    const QBrush checker = CreateHalftoneBrush(kCheckerFore, workspace);
    QPainter p(&grid);
    const cPal32& pal = *oPal_;
    for (int e = 0; e < 256; ++e) {
        // Entries run left to right, 16 to a row: entry 37 is in column 5 of row 2, with its
        // corner at (40, 16).
        const int x = kCell * (e % 16), y = kCell * (e / 16);
        const auto entry = uint8_t(e);
        // Packs red into the lowest byte and blue into the third: 255, 128, 0 becomes 0x0080FF.
        // Cells past the last entry get -1, which no packed colour can equal.
        const int32_t colour = e < pal.MaxCount()
                                   ? int32_t(pal.rgbR(entry)) | int32_t(pal.rgbG(entry)) << 8 |
                                         int32_t(pal.rgbB(entry)) << 16
                                   : -1;
        FillRectBrush(p, x + 1, y + 1, x + kCell, y + kCell, colour, checker);
    }
    // The painter must let go of the pixmap before the label takes it.
    p.end();
    iPalette->setPixmap(grid);
}

// Builds the palette of option Index and makes it current. Reached through the radio buttons'
// toggled signal, and directly when the halftone size changes while its option is already ticked.
void fPalette::optPaletteClick(int Index) {
    if (busy_) return;
    // Kept for the worker, which chooses grey or colour dithering by it, and for ResetPalette,
    // which unticks this button.
    paletteType_ = int16_t(Index);
    auto pal = std::make_shared<cPal32>();
    switch (Index) {
        case 0:
        case 1:
        case 2: pal->CreateGreyscale(Index); break;
        // CreateHalfTone is passed the levels less 2: 125 colours are 5 levels, so the argument is
        // 3.
        case 3: pal->CreateHalfTone(HalftoneLevels(sbHalftoneLevels->Value()) - 2); break;
        case 4: pal->CreateWebSafe(); break;
        default: {
            if (!oOriginal_) break;
            QApplication::setOverrideCursor(Qt::WaitCursor);
            // The octree is built on a copy that fits into 100 x 100 pixels, so its cost hardly
            // depends on the size of the picture. If the copy cannot be made, the palette stays as
            // constructed and the entry count below decides whether Dither opens.
            cDIB32 thumbnail;
            if (thumbnail.CreateFitted(*oOriginal_, kOctreeBox, kOctreeBox))
                pal->CreateOptimal(thumbnail, sbOptimalEntries->Value(), 8,
                                   float(txtRGBWeight[0]->text().toInt()) / 1000.0f,
                                   float(txtRGBWeight[1]->text().toInt()) / 1000.0f,
                                   float(txtRGBWeight[2]->text().toInt()) / 1000.0f);
            QApplication::restoreOverrideCursor();
            break;
        }
    }
    oPal_ = std::move(pal);
    DrawPalette();
    lblFileSize->clear();
    cmdDither->setEnabled(oPal_->MaxCount() > 0);
    // The index table in oDither_ belongs to the previous palette, so saving and picking stay
    // closed until the next dithering.
    cmdSaveGIF->setEnabled(false);
    shpSelect->hide();
    chkPickColor->setEnabled(false);
    chkPickColor->setChecked(false);
}

// Ticking the option calls optPaletteClick through toggled, but a button already ticked sends no
// signal, so that case calls it directly. Either way the palette is built once.
void fPalette::sbHalftoneLevelsChange() {
    if (optPalette[3]->isChecked()) optPaletteClick(3);
    else optPalette[3]->setChecked(true);
}

void fPalette::txtRGBWeightChange(int Index) {
    QLineEdit* box = txtRGBWeight[size_t(Index)];
    if (box->text().toInt() > 1000) {
        box->setText("1000");  // comes back here through textChanged
        box->selectAll();
        // The nested call made by setText has already reset the palette, now with 1000 in the box.
        return;
    }
    ResetPalette();
}

void fPalette::SetBusy(bool Busy) {
    // A repeated call must change nothing: the override cursors form a stack, and each push needs
    // exactly one restore.
    if (Busy == busy_) return;
    busy_ = Busy;
    if (Busy) {
        // Taken before the box is locked, so a failed dithering can give it back the state it had.
        pickWasEnabled_ = chkPickColor->isEnabled();
        QApplication::setOverrideCursor(Qt::BusyCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
    // Locks whatever could replace the picture, the palette or the settings during the work; zoom
    // and fit stay usable. Dither and Save keep their own enabled state inside fraActions and
    // return with it.
    for (QWidget* w :
         std::initializer_list<QWidget*>{cmdLoad, cmdPasteFromClipboard, fraDither, fraActions, chkCountUniqueColors})
        w->setEnabled(!Busy);
    chkPickColor->setEnabled(Busy ? false : pickWasEnabled_);
}

// Takes a snapshot of the settings and starts the worker; DitherDone receives the result. Does
// nothing without a picture, without palette entries or while another run is under way.
void fPalette::cmdDitherClick() {
    if (busy_ || !oOriginal_ || oPal_->MaxCount() < 1) return;
    SetBusy(true);
    // Everything the worker needs is its own or shared read-only: it never
    // touches the preview, which keeps showing the old picture meanwhile.
    std::shared_ptr<const cDIB32> original = oOriginal_;
    // Sharing the pointer is enough: the window replaces oPal_ and does not alter the object it
    // points to.
    std::shared_ptr<const cPal32> pal = oPal_;
    const int type = paletteType_;
    const bool diffuse = chkDiffuseError->isChecked();
    // An unticked box and level 0 both mean no noise.
    const int noise = chkNoise->isChecked() ? sbNoise->Value() : 0;
    const bool count = chkCountUniqueColors->isChecked();
    const uint32_t seed = noiseSeed_++;
    // The lambda uses local copies and no member, so it does not capture the window. Keep it that
    // way: reading a control or a member from here would cross threads.
    ditherWatcher_.setFuture(QtConcurrent::run([=]() {
        auto r = std::make_shared<DitherResult>();
        try {
            if (!r->image.Create(original->Width(), original->Height(), 0)) return r;
            // Works on a copy because noise and dithering write into the picture, while the
            // original has to serve the next run as well.
            r->image.LoadBlt(*original, 0, 0);
            // Noise goes in before the colours are reduced; afterwards it would bring in colours
            // outside the palette.
            if (noise > 0) cDIBFilter(seed).Noise(r->image, noise, 1);
            if (type <= 2) r->dither.DitherToGreyPalette(r->image, *pal, type, diffuse);
            else r->dither.DitherToColorPalette(r->image, *pal, diffuse);
            // Counted here, while still on the worker, so that the window need not stop for it.
            if (count) r->uniqueColors = r->dither.CountColors(r->image);
            // Without an index table there would be nothing to pick from or to save, so this
            // counts as failure too.
            r->ok = r->dither.PalIDPtr() != nullptr;
        } catch (const std::bad_alloc&) {
            // Running out of memory becomes an ordinary failed result, which DitherDone reports,
            // instead of an exception carried by the future.
            r->ok = false;
        }
        return r;
    }));
}

// Runs on the window's thread when the worker has ended. A failure leaves the old picture and
// index table in place; DitherFinished is sent in both cases, after the controls are unlocked.
void fPalette::DitherDone() {
    const std::shared_ptr<DitherResult> r = ditherWatcher_.result();
    // Comes first: the message needs a normal cursor, and SetBusy puts back the old state of the
    // picking box, which would undo the enabling further down.
    SetBusy(false);
    if (!r || !r->ok) {
        tell_(this, QMessageBox::Warning, "Not enough memory to dither the image.");
        emit DitherFinished();
        return;
    }
    // Moves the picture out of an object the future still shares, so the result cannot be used a
    // second time.
    ucPreview->DIB() = std::move(r->image);
    oDither_ = std::move(r->dither);
    lblFileSize->clear();  // a new picture, not saved yet
    ucPreview->Repaint();
    const int32_t entries = oPal_->MaxCount();
    // The smallest bitmap depth that holds the entries: 2 give 1 bit, 16 give 4, and 17 or more
    // give 8. These values also mark the picture as dithered for SaveGIF and ucPreviewMouse.
    colorDepth_ = entries <= 2 ? 1 : entries <= 16 ? 4 : 8;
    lblbpp->setText(QString::number(colorDepth_) + " bpp (virtual color depth)");
    const cDIB32& image = ucPreview->DIB();
    lblBitmapSize->setText(QString("%1 bytes (%2 bpp)")
                               .arg(Grouped(BitmapFileSize(image.Width(), image.Height(), colorDepth_)))
                               .arg(colorDepth_));
    if (chkCountUniqueColors->isChecked())
        lblUniqueColors->setText(Grouped(r->uniqueColors >= 0 ? r->uniqueColors : oDither_.CountColors(image)));
    cmdSaveGIF->setEnabled(true);
    chkPickColor->setEnabled(true);
    // Entry 0 is the choice until the user picks another, and with it the transparent entry if
    // that box is ticked.
    shpSelect->move(0, 0);
    shpSelect->show();
    emit DitherFinished();
}

// Moves the frame in the grid to the entry of the pixel at x, y. Needs a dithered picture, the
// picking box ticked and bit 1 set in Button.
void fPalette::ucPreviewMouse(int Button, int x, int y) {
    const bool dithered = colorDepth_ == 1 || colorDepth_ == 4 || colorDepth_ == 8;
    if (!dithered || !(Button & 1) || !chkPickColor->isChecked()) return;
    // A drag can leave the picture; such points are ignored and the last entry stays framed.
    if (x < 0 || y < 0 || x >= oDither_.PalIDWidth() || y >= oDither_.PalIDHeight()) return;
    const int e = oDither_.PalID(x, y);
    // The inverse of what SaveGIF computes: entry 37 moves the frame to (40, 16), and 16 / 8 * 16
    // + 40 / 8 gives 37 again.
    shpSelect->move((e % 16) * kCell, (e / 16) * kCell);
}

// Writes the preview, oPal_ and oDither_ together, so the three must stem from the same dithering;
// the Save button is closed whenever a setting breaks that. Returns false without a message if
// there is no dithered picture or a dithering runs.
bool fPalette::SaveGIF(const QString& Path) {
    const bool dithered = colorDepth_ == 1 || colorDepth_ == 4 || colorDepth_ == 8;
    if (!dithered || busy_) return false;
    // The entry framed in the grid: the last one picked, entry 0 if none.
    const int transparent =
        chkUseTransparent->isChecked() ? (shpSelect->y() / kCell) * 16 + shpSelect->x() / kCell : -1;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::filesystem::path file(QFile::encodeName(Path).toStdString());
    const bool ok = bool(SaveIndexedGIF(ucPreview->DIB(), *oPal_, oDither_, transparent, file));
    QApplication::restoreOverrideCursor();
    if (!ok) {
        tell_(this, QMessageBox::Warning, "Unexpected error saving GIF file.");
        return false;
    }
    std::error_code ec;
    // The overload with an error code does not throw. If the size cannot be read the label shows 0
    // bytes, and the save still counts as done.
    const auto size = std::filesystem::file_size(file, ec);
    lblFileSize->setText(Grouped(ec ? 0 : int64_t(size)) + " bytes");
    return true;
}

void fPalette::cmdSaveGIFClick() {
    if (!(colorDepth_ == 1 || colorDepth_ == 4 || colorDepth_ == 8)) return;
    // The image's name with .gif, in the folder saved to last (or the
    // image's own).
    QString folder = Remembered().save;
    if (folder.isEmpty()) folder = FolderOf(imagePath_);
    // Reached for a pasted picture, which has no folder of its own, before anything has been saved
    // in this session.
    if (folder.isEmpty()) folder = Remembered().load;
    const QString name =
        imagePath_.isEmpty() ? QString("clipboard.gif") : QFileInfo(imagePath_).completeBaseName() + ".gif";
    // With no folder known the bare name is proposed.
    const QString start = folder.isEmpty() ? name : QDir(folder).filePath(name);
    QString path = chooser_(this, "Save GIF", "GIF file (*.gif)|*.gif", 0, false, start);
    if (path.isEmpty()) return;
    // Stored before the file is written, so the folder is remembered even if the save fails.
    Remembered().save = FolderOf(path);
    AddGifExtension(path);
    SaveGIF(path);
}

// Escape arrives here and the title bar's close button in closeEvent, so both have to refuse while
// the worker runs.
void fPalette::reject() {
    if (!busy_) QDialog::reject();  // a dithering in progress finishes first
}

void fPalette::closeEvent(QCloseEvent* event) {
    if (busy_) event->ignore();
    else QDialog::closeEvent(event);
}

}  // namespace zopra
