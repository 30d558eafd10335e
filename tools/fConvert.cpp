/*
 * Runs the converter window, in which a video becomes an animated GIF that can be previewed, given
 * a transparent colour and saved, and a whole folder can be converted in a batch. StartJob hands
 * each read to a worker thread, ShowProgress polls the JobState they share, and JobFinished takes
 * the result on the interface thread and starts the next batch file. busy_ locks the controls
 * meanwhile, so that the user cannot change the document under a worker. After a load StartPreview
 * has to run before UpdateInfo, which looks for the canvas bitmap.
 */
#include "fConvert.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QColorDialog>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrent>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "cVideoReader.h"
#include "mAVI.h"
#include "mDither8bpp.h"
#include "mDialogFile.h"
#include "mCanvasWidget.h"
#include "mGIFExt.h"
#include "mWindowFit.h"
#include "ucCanvas.h"
#include "ucUpDownBox.h"

namespace zopra {

namespace {

// The progress bar as an indicator for work on the interface thread.
class cBarProgress : public iProgress {
public:
    explicit cBarProgress(QProgressBar& Bar) : bar_(Bar) {}
    int32_t Max() const override { return bar_.maximum(); }
    // At least 1, because a QProgressBar with a range of 0 to 0 shows a busy animation instead of
    // a value.
    void Max(int32_t New_Max) override { bar_.setMaximum(New_Max <= 0 ? 1 : New_Max); }
    int32_t Value() const override { return bar_.value(); }
    // Clamped because QProgressBar ignores a value outside its range, which would leave the bar
    // standing where it was.
    void Value(int32_t New_Value) override { bar_.setValue(std::clamp(New_Value, 0, bar_.maximum())); }

private:
    QProgressBar& bar_;
};

QString FileName(const std::filesystem::path& Path) { return QString::fromStdString(Path.filename().string()); }

// A one-line label that never widens its window: a text too long for it is
// shortened in the middle of the folder it names (the words before the
// folder, and the folder's start and end, stay readable) and shown whole in
// its tool tip. text() and screen readers keep the whole text.
class cElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override {
        // The width asked for is eight average characters whatever the text, where QLabel's own
        // hint would grow with it.
        return QSize(fontMetrics().averageCharWidth() * 8, QLabel::minimumSizeHint().height());
    }
    QSize sizeHint() const override { return minimumSizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRect area = contentsRect();
        const QFontMetrics fm = fontMetrics();
        const QString full = text();
        QString shown = full;
        if (fm.horizontalAdvance(full) > area.width()) {
            // What comes before the first slash counts as the words: in "Saved File(s): a.gif (120
            // bytes) in /home/x" the text up to "in " is kept whole and the folder is shortened.
            // With no slash, or when the words leave no more than eight characters of room, the
            // text is shortened as a whole.
            const qsizetype folder = full.indexOf(QRegularExpression(R"([/\\])"));
            const QString words = folder > 0 ? full.left(folder) : QString();
            const int room = area.width() - fm.horizontalAdvance(words);
            shown = folder > 0 && room > fm.averageCharWidth() * 8
                        ? words + fm.elidedText(full.mid(folder), Qt::ElideMiddle, room)
                        : fm.elidedText(full, Qt::ElideMiddle, area.width());
        }
        // Decided while painting, because whether the text fits depends on the width the label has
        // at that moment.
        setToolTip(shown == full ? QString() : full);
        style()->drawItemText(&p, area, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
    }
};

}  // namespace

// What the worker and the window share: the progress the worker reports and
// the token that stops it (the reading and the transparency pass check it
// at every frame).
struct fConvert::JobState : public iProgress {
    // The worker writes these numbers while the interface thread's timer reads them, hence the
    // atomics. The two are not updated together, so a reader may see a new value beside an old
    // maximum.
    int32_t Max() const override { return max.load(); }
    void Max(int32_t New_Max) override { max.store(New_Max <= 0 ? 1 : New_Max); }
    int32_t Value() const override { return value.load(); }
    void Value(int32_t New_Value) override { value.store(New_Value); }
    const cStopToken* StopToken() const noexcept override { return &stop; }
    std::atomic<int32_t> max{1};
    std::atomic<int32_t> value{0};
    cStopToken stop;
    // The worker reads the job from here, and its share of the state keeps the job alive until it
    // is done.
    VideoJob job;
};

fConvert::fConvert(QWidget* Parent) : QDialog(Parent) {
    setObjectName("fConvert");
    setWindowTitle("AVI to GIF Conversion");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    // Qt deletes the window once a close is accepted, so it has to be created with new and not be
    // used after closing.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    SilenceVideoLibraryMessages();
    // Comes before UpdateInfo and UpdateEnabled, which write to the controls made here.
    BuildControls();
    FitWindowToScreen(this);
    UpdateInfo();
    UpdateEnabled();
}

// closeEvent makes the same two calls, but a parent can delete the window without closing it. Both
// return at once when nothing is running, so making them a second time changes nothing.
fConvert::~fConvert() {
    StopJob();
    FinishSave();
}

void fConvert::BuildControls() {
    // The canvas takes whatever room the window has; the info panel and the
    // range and delay boxes keep their size at its right; the buttons sit
    // in a row at the bottom.
    auto* root = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;
    root->addLayout(columns, 1);
    auto* left = new QVBoxLayout;
    columns->addLayout(left, 1);

    ucCanvas_ = new ucCanvas(this);
    ucCanvas_->setObjectName("ucCanvas");
    ucCanvas_->SizeHint(QSize(377, 337));
    ucCanvas_->setMinimumSize(160, 120);
    ucCanvas_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    ucCanvas_->UserIcon(PickColorCursor());
    connect(ucCanvas_, &ucCanvas::MouseDown, this, &fConvert::Canvas_MouseDown);
    connect(ucCanvas_, &ucCanvas::MouseMove, this, &fConvert::Canvas_MouseMove);
    connect(ucCanvas_, &ucCanvas::MouseUp, this, &fConvert::Canvas_MouseUp);
    left->addWidget(ucCanvas_, 1);

    ucProgress_ = new QProgressBar(this);
    ucProgress_->setObjectName("ucProgress");
    ucProgress_->setFixedHeight(std::max(15, fontMetrics().height() - 2));
    ucProgress_->setTextVisible(false);
    ucProgress_->setRange(0, 1);
    ucProgress_->setValue(0);
    left->addWidget(ucProgress_);

    lblFiles_ = new cElidedLabel("Saved File(s): ", this);
    lblFiles_->setObjectName("lblFiles");
    lblFiles_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    cboPalette_ = new QComboBox(this);
    cboPalette_->setObjectName("cboPalette");
    cboPalette_->setAccessibleName("Palette");
    cboPalette_->addItem("Halftone (216)", int(eVideoPalette::Halftone));
    cboPalette_->addItem("Adaptive (best quality)", int(eVideoPalette::Adaptive));
    cboPalette_->setToolTip("The palette videos are read onto: the 216-colour halftone cube, or one made for "
                            "each video (a steady dither, smaller files of a better picture, slower to make)");
    // activated is sent for the user's own choice and not for setCurrentIndex, so Palette can set
    // the box without starting another read of the video.
    connect(cboPalette_, &QComboBox::activated, this, &fConvert::cboPalette_Activated);

    const auto label = [this](const char* name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        return l;
    };
    auto* right = new QVBoxLayout;
    columns->addLayout(right);
    QLabel* info = label("lblInfo", "Info:");
    QFont bold = info->font();
    bold.setBold(true);
    info->setFont(bold);
    right->addWidget(info);
    auto* facts = new QGridLayout;
    right->addLayout(facts);
    facts->addWidget(label("lblScreen", "Size:"), 0, 0);
    lblScreenV_ = label("lblScreenV", "");
    facts->addWidget(lblScreenV_, 0, 1);
    facts->addWidget(label("lblFrames", "Frames:"), 1, 0);
    lblFramesV_ = label("lblFramesV", "");
    facts->addWidget(lblFramesV_, 1, 1);
    facts->addWidget(label("lblPalette", "Palette:"), 2, 0);
    lblPaletteV_ = label("lblPaletteV", "");
    facts->addWidget(lblPaletteV_, 2, 1);
    facts->setColumnStretch(1, 1);
    // Room for the widest size, so that the panel keeps its width.
    lblScreenV_->setMinimumWidth(fontMetrics().horizontalAdvance("00000x00000"));

    iPalette_ = new QWidget(this);
    iPalette_->setObjectName("iPalette");
    // Sixteen cells of 6 pixels each way, edge to edge.
    iPalette_->setFixedSize(16 * 6, 16 * 6);
    // The palette box is a plain QWidget: eventFilter catches its paint events and has
    // PaintPalette draw it.
    iPalette_->installEventFilter(this);
    right->addWidget(iPalette_, 0, Qt::AlignHCenter);

    lblEntriesV_ = label("lblEntriesV", "");
    lblEntriesV_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette shadow = lblEntriesV_->palette();
    shadow.setColor(QPalette::WindowText, shadow.color(QPalette::Dark));
    lblEntriesV_->setPalette(shadow);
    right->addWidget(lblEntriesV_);

    chkTransparent_ = new QCheckBox("&Transparent", this);
    chkTransparent_->setObjectName("chkTransparent");
    chkTransparent_->setToolTip("Note: Enable/disable transparency before GIF optimization.");
    // clicked is not sent by setChecked, so JobFinished and ClearDocument can set the box without
    // running the transparency pass.
    connect(chkTransparent_, &QCheckBox::clicked, this, &fConvert::chkTransparent_Click);
    right->addWidget(chkTransparent_);

    const auto button = [this](const char* name, const char* text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        // Buttons in a QDialog are auto-default unless told otherwise, and Enter typed in a number
        // box would then press one of them.
        b->setAutoDefault(false);
        return b;
    };
    cmdPickColor_ = button("cmdPickColor", "&Pick color");
    // Held down while the user picks a colour on the canvas.
    cmdPickColor_->setCheckable(true);
    connect(cmdPickColor_, &QPushButton::clicked, this, &fConvert::cmdPickColor_Click);
    right->addWidget(cmdPickColor_);
    right->addSpacing(fontMetrics().height() / 2);

    const auto upDown = [this](const char* name, int min, int max) {
        auto* s = new ucUpDownBox(this);
        s->setObjectName(name);
        s->Min(min);
        s->Max(max);
        s->Value(min);
        return s;
    };
    QLabel* framesLabel = label("Label2", "&Frames:");
    right->addWidget(framesLabel);
    auto* range = new QHBoxLayout;
    right->addLayout(range);
    // Room for the frame numbers of the longest video (32,767 frames).
    udFirstFrame_ = upDown("udFirstFrame", 1, 1);
    udFirstFrame_->MinimumDigits(5);
    udLastFrame_ = upDown("udLastFrame", 1, 1);
    udLastFrame_->MinimumDigits(5);
    framesLabel->setBuddy(udFirstFrame_);
    udFirstFrame_->AccessibleName("First frame");
    udLastFrame_->AccessibleName("Last frame");
    range->addWidget(udFirstFrame_);
    QLabel* toLabel = label("Label1", "t&o");
    toLabel->setBuddy(udLastFrame_);
    range->addWidget(toLabel);
    range->addWidget(udLastFrame_);
    // The first frame box needs no such link: the preview plays from frame 1 up to the last frame,
    // and the first frame matters when saving.
    connect(udLastFrame_, &QSpinBox::valueChanged, this, &fConvert::udLastFrame_Change);
    auto* delay = new QHBoxLayout;
    right->addLayout(delay);
    delay->addStretch(1);
    QLabel* delayLabel = label("Label3", "&Delay:");
    delay->addWidget(delayLabel);
    // Delays of 2 and more play as written in browsers (0 and 1 become 10),
    // so a video's own frame rate (25 fps: 4) can be kept.
    udDelay_ = upDown("udDelay", 2, 6000);
    udDelay_->AccessibleName("Delay");
    udDelay_->setToolTip("How long each frame shows, in hundredths of a second");
    delayLabel->setBuddy(udDelay_);
    delay->addWidget(udDelay_);
    right->addStretch(1);

    auto* status = new QHBoxLayout;
    root->addLayout(status);
    status->addWidget(lblFiles_, 1);
    chkBatchTransparent_ = new QCheckBox("Batch: top-left color transpa&rent", this);
    chkBatchTransparent_->setObjectName("chkBatchTransparent");
    // Off by default: the corner pixel's colour often appears inside the
    // picture too, which then shows holes.
    chkBatchTransparent_->setChecked(false);
    chkBatchTransparent_->setToolTip(
        "Each GIF of a batch makes the color of its last frame's top-left pixel transparent in every frame.");
    status->addWidget(chkBatchTransparent_);

    auto* buttons = new QHBoxLayout;
    root->addLayout(buttons);
    cmdLoad_ = button("cmdLoad", "&Load");
    cmdSave_ = button("cmdSave", "&Save");
    cmdBatch_ = button("cmdBatch", "&Batch Process");
    cmdCancel_ = button("cmdCancel", "&Cancel");
    buttons->addWidget(cmdLoad_);
    buttons->addWidget(cmdSave_);
    buttons->addWidget(cboPalette_);
    buttons->addStretch(1);
    buttons->addWidget(cmdBatch_);
    buttons->addWidget(cmdCancel_);
    connect(cmdLoad_, &QPushButton::clicked, this, &fConvert::cmdLoad_Click);
    connect(cmdSave_, &QPushButton::clicked, this, &fConvert::cmdSave_Click);
    connect(cmdBatch_, &QPushButton::clicked, this, &fConvert::cmdBatch_Click);
    connect(cmdCancel_, &QPushButton::clicked, this, &fConvert::reject);

    tmrDelay_ = new QTimer(this);
    tmrDelay_->setObjectName("tmrDelay");
    connect(tmrDelay_, &QTimer::timeout, this, &fConvert::tmrDelay_Timer);
    tmrProgress_ = new QTimer(this);
    // Looks at the worker's counters 25 times a second (1000 / 40).
    tmrProgress_->setInterval(40);
    connect(tmrProgress_, &QTimer::timeout, this, &fConvert::ShowProgress);
}

// ---- What the window asks ----

QString fConvert::VideoFilter() {
    QStringList all;
    for (const std::string& ext : VideoExtensions()) all << "*" + QString::fromStdString(ext);
    // Names and patterns alternate, parted by "|"; AskOpenPath turns them into Qt's form. The
    // first entry is built from VideoExtensions, so a new extension there shows up in it by
    // itself.
    return "Videos|" + all.join(';') +
           "|AVI files|*.avi|MP4 files|*.mp4;*.m4v|Matroska files|*.mkv|WebM files|*.webm|QuickTime files|*.mov"
           "|MPEG files|*.mpg;*.mpeg;*.vob|Windows Media files|*.wmv;*.asf|Flash Video files|*.flv"
           "|Ogg Video files|*.ogv|3GPP files|*.3gp|AVCHD files|*.mts;*.m2ts|All files|*";
}

namespace {

// The folders the file dialogs used last, for every converter window of
// the session.
struct cFolders {
    QString load, save;
};
cFolders& Remembered() {
    // Made at the first call and shared by the windows of this process; nothing here writes it to
    // disk, so the folders last until the program ends or ForgetFolders empties them.
    static cFolders folders;
    return folders;
}

QString FolderOf(const QString& Path) { return Path.isEmpty() ? QString() : QFileInfo(Path).absolutePath(); }

}  // namespace

void fConvert::ForgetFolders() { Remembered() = {}; }

// The folder of the last load dialog wins, then that of the video in the window, then
// currentFolder_.
QString fConvert::LoadStart() const {
    if (!Remembered().load.isEmpty()) return Remembered().load;
    return !lastVideo_.isEmpty() ? FolderOf(lastVideo_) : currentFolder_;
}

// With /a/clip.v2.avi loaded and nothing saved yet this gives /a/clip.v2.gif: completeBaseName
// drops just the last suffix. Once a save folder is remembered it replaces /a, while the name
// still comes from the video.
QString fConvert::SaveStart() const {
    QString folder = Remembered().save;
    if (folder.isEmpty()) folder = FolderOf(lastVideo_);
    if (folder.isEmpty()) folder = LoadStart();
    const QString name =
        lastVideo_.isEmpty() ? QString("animation.gif") : QFileInfo(lastVideo_).completeBaseName() + ".gif";
    return folder.isEmpty() ? name : QDir(folder).filePath(name);
}

QString fConvert::AskOpenPath() {
    return QFileDialog::getOpenFileName(this, "Load AVI file", LoadStart(), QtNameFilters(VideoFilter()).join(";;"));
}

QString fConvert::AskSavePath() {
    QFileDialog dialog(this, "Save GIF animation");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter("GIF files (*.gif *.GIF)");
    dialog.setDefaultSuffix("gif");
    const QFileInfo start(SaveStart());
    // A remembered folder may have been removed since; the dialog then starts in a folder of its
    // own choice, with the name still filled in.
    if (start.absoluteDir().exists()) dialog.setDirectory(start.absolutePath());
    dialog.selectFile(start.fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

void fConvert::ShowMessage(const QString& Text) { QMessageBox::warning(this, "Zopra", Text); }

std::optional<QColor> fConvert::AskColor(const QColor& Initial) {
    const QColor c = QColorDialog::getColor(Initial, this, "Background colour");
    if (!c.isValid()) return std::nullopt;
    return c;
}

bool fConvert::AskReplace(const QString& Path) {
    // No is the default button, so that pressing Enter by habit does not replace a file.
    return QMessageBox::question(this, "Zopra", QFileInfo(Path).fileName() + " already exists.\nReplace it?",
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

eBatchAnswer fConvert::AskBatch(const QString& Question) {
    QMessageBox box(QMessageBox::Question, "Zopra", Question, QMessageBox::NoButton, this);
    QPushButton* start = box.addButton("&Start", QMessageBox::AcceptRole);
    QPushButton* other = box.addButton("Other &Folder...", QMessageBox::ActionRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(start);
    box.exec();
    if (box.clickedButton() == start) return eBatchAnswer::Start;
    if (box.clickedButton() == other) return eBatchAnswer::OtherFolder;
    return eBatchAnswer::Cancel;
}

QString fConvert::AskFolder(const QString& Start) {
    return QFileDialog::getExistingDirectory(this, "Output folder of the batch", Start);
}

// ---- Window ----

void fConvert::paintEvent(QPaintEvent*) {
    // An etched line across the top of the client area.
    QPainter p(this);
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(0, 0, width() - 1, 0);
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(0, 1, width() - 1, 1);
}

bool fConvert::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == iPalette_ && Event->type() == QEvent::Paint) {
        PaintPalette();
        // True ends the event here, so the widget's own paint handling does not follow.
        return true;
    }
    return QDialog::eventFilter(Watched, Event);
}

// 16 x 16 cells, one per palette entry, filling the box; cells beyond the
// palette's entries show a checker. The cells' edges lie on the screen's
// own pixels, so that none is blended or left out at any ratio.
void fConvert::PaintPalette() {
    QPainter p(iPalette_);
    p.fillRect(iPalette_->rect(), Qt::white);
    const int entries = gif_ ? gif_->GlobalPaletteEntries() : 0;
    const QBrush checker(Qt::black, Qt::Dense4Pattern);
    p.setBrushOrigin(0, 0);
    const double ratio = iPalette_->devicePixelRatioF();
    // Rounds a cell's edge in device pixels and turns it back into Qt's units. With a box of 96 at
    // a ratio of 1.25, edge 1 is 7.5, rounded to 8 and given as 6.4; edge 2 is 15, given as 12. A
    // cell ends at the very edge where the next begins, so widths may differ by a pixel but leave
    // no gap.
    const auto edge = [ratio](int Cell, int Length) {
        return std::round(double(Cell) * Length * ratio / 16) / ratio;
    };
    for (int n = 0; n < 256; ++n) {
        const int cx = n % 16, cy = n / 16;
        const double x = edge(cx, iPalette_->width()), y = edge(cy, iPalette_->height());
        const QRectF cell(x, y, edge(cx + 1, iPalette_->width()) - x, edge(cy + 1, iPalette_->height()) - y);
        if (n < entries) {
            p.fillRect(cell, ucCanvas::ToQColor(gif_->GlobalPaletteRGBEntry(uint8_t(n))));
        } else {
            p.fillRect(cell, Qt::white);
            p.fillRect(cell, checker);
        }
    }
}

// The read and the save are ended before the close is accepted, because their finished signals
// call into this window. Closing may therefore take as long as a save under way needs to complete.
void fConvert::closeEvent(QCloseEvent* Event) {
    StopJob();
    FinishSave();
    tmrDelay_->stop();
    Event->accept();
}

// Reached from the Cancel button and from Escape. While a read runs they stop it and the window
// stays open, so a second press is needed to close. During an adaptive save busy_ is set but job_
// is empty, so CancelJob does nothing and the save goes on.
void fConvert::reject() {
    if (busy_) {
        CancelJob();
        return;
    }
    close();
}

// ---- Preview and info ----

void fConvert::StartPreview() {
    tmrDelay_->stop();
    iPalette_->update();
    if (!gif_) return;
    // Start sets the last frame to the document's count. When the range box has that same maximum,
    // the test below puts the chosen end back; with another maximum the box still belongs to the
    // video before, and UpdateInfo has yet to set it.
    const bool animate = preview_.Start(*gif_, ucCanvas_->DIB(), ucCanvas_->BackColorRGB());
    // A range chosen earlier keeps limiting the preview.
    if (udLastFrame_->maximum() == gif_->FramesCount()) preview_.LastFrame(int16_t(udLastFrame_->value()));
    // Start may have given the bitmap a new size, so the canvas is told before it repaints.
    ucCanvas_->Resize();
    if (animate) {
        // One millisecond brings up frame 1 almost at once; from then on each tick sets the time
        // for the frame it has shown.
        tmrDelay_->setInterval(1);
        tmrDelay_->start();
    }
    ucCanvas_->Repaint();
}

void fConvert::tmrDelay_Timer() {
    if (!gif_) {
        tmrDelay_->stop();
        return;
    }
    const int16_t shown = preview_.Tick(*gif_, ucCanvas_->DIB());
    // Set after the tick, because the wait belongs to the frame now on the canvas. With the delay
    // box untouched that is the frame's own delay, otherwise the box's value for every frame.
    tmrDelay_->setInterval(cConvertPreview::TimerInterval(OwnTiming() ? gif_->FrameDelay(shown) : udDelay_->value()));
    ucCanvas_->Repaint();
}

void fConvert::udLastFrame_Change(int Value) { preview_.LastFrame(int16_t(Value)); }

// videoDelay_ is the average UpdateInfo put in the box. A user who types another number and then
// this one again is back at the video's own timing, for the preview as well as for saving.
bool fConvert::OwnTiming() const { return HasFrames() && udDelay_->value() == videoDelay_; }

void fConvert::UpdateInfo() {
    // The bitmap is made by StartPreview, so without that call first the panel would be blanked
    // although a document is loaded.
    if (gif_ && ucCanvas_->DIB().hDib()) {
        const int entries = gif_->GlobalPaletteEntries();
        // The fewest bits that can number the entries, at least 1: 216 entries need 8 bits, as 7
        // bits reach just 128.
        int bits = 1;
        while ((1 << bits) < entries) ++bits;
        const int count = gif_->FramesCount();
        lblScreenV_->setText(QString("%1x%2").arg(gif_->ScreenWidth()).arg(gif_->ScreenHeight()));
        lblFramesV_->setText(QString::number(count));
        lblPaletteV_->setText(QString("%1 bpp").arg(bits));
        lblEntriesV_->setText(QString("%1 entries").arg(entries));
        // The maximum goes first because a spin box cuts a value to its range: going from 10
        // frames to 45, a value of 45 would otherwise end as 10.
        udFirstFrame_->setMaximum(count);
        udFirstFrame_->setValue(1);
        udLastFrame_->setMaximum(count);
        udLastFrame_->setValue(count);
        // The video's average delay; left there, each frame keeps its own.
        uint64_t hundredths = 0;
        for (int16_t n = 1; n <= count; ++n) hundredths += gif_->FrameDelay(n);
        // Hundredths times 10 are milliseconds: 3 frames of 4 hundredths each hand over 120 ms and
        // a count of 3. The result is cut to the box's own limits, so that setValue keeps it
        // exactly and OwnTiming finds the two equal.
        videoDelay_ = uint16_t(std::clamp<int>(VideoFrameDelay(double(hundredths) * 10.0, count), udDelay_->minimum(),
                                               udDelay_->maximum()));
        udDelay_->setValue(videoDelay_);
    } else {
        lblScreenV_->clear();
        lblFramesV_->clear();
        lblPaletteV_->clear();
        lblEntriesV_->clear();
    }
    UpdateEnabled();
}

// Works out the state of the controls from busy_, the document, transparent_ and picking_, and so
// has to be called after one of them changes. The Cancel button is left out on purpose: it has to
// work while a job runs.
void fConvert::UpdateEnabled() {
    const bool idle = !busy_;
    const bool frames = idle && HasFrames();
    cmdLoad_->setEnabled(idle);
    cmdBatch_->setEnabled(idle);
    chkBatchTransparent_->setEnabled(idle);
    cboPalette_->setEnabled(idle);
    cmdSave_->setEnabled(frames);
    udFirstFrame_->setEnabled(frames);
    udLastFrame_->setEnabled(frames);
    udDelay_->setEnabled(frames);
    chkTransparent_->setEnabled(frames);
    cmdPickColor_->setEnabled(frames && transparent_);
    cmdPickColor_->setChecked(picking_);
    ucCanvas_->setEnabled(idle);
}

// ---- Transparency ----

void fConvert::ApplyTransparency() {
    // Goes over the frames on the interface thread, also when transparency is switched off. The
    // preview then starts over, because its current picture was composed with the transparency the
    // frames had before.
    if (!HasFrames()) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    cBarProgress progress(*ucProgress_);
    SetFramesTransparency(*gif_, transparent_, pickedIndex_, progress);
    QApplication::restoreOverrideCursor();
    StartPreview();
}

void fConvert::chkTransparent_Click() {
    if (!HasFrames()) return;
    // pickedIndex_ is left as it is, so unticking the box and ticking it again brings back the
    // same colour; after a single load that is palette entry 0 until another is picked.
    transparent_ = chkTransparent_->isChecked();
    // A pick under way ends with the transparency it was meant for; otherwise the canvas would
    // stay in its picking mode and the next click would run the pass.
    if (!transparent_ && picking_) {
        picking_ = false;
        ucCanvas_->WorkMode(0);
    }
    UpdateEnabled();
    ApplyTransparency();
}

void fConvert::cmdPickColor_Click() {
    if (!HasFrames() || !transparent_) {
        // The button is checkable, so the click has already flipped it. Its state is therefore set
        // outright here and below, and a second click during a pick leaves it down.
        cmdPickColor_->setChecked(false);
        return;
    }
    picking_ = true;
    cmdPickColor_->setChecked(true);
    ucCanvas_->WorkMode(1);
    tmrDelay_->stop();
    // The preview is frozen on frame 1, so that the pixel the user sees is the one
    // Canvas_MouseMove looks up. CurrentFrame is set by hand because ShowFrame draws a frame
    // without changing the current number.
    preview_.CurrentFrame(1);
    preview_.ShowFrame(*gif_, ucCanvas_->DIB(), 1);
    ucCanvas_->Repaint();
}

void fConvert::Canvas_MouseDown(int Button, int Shift, int x, int y) {
    // A press is treated as a move, so that a click without any dragging picks the pixel under it.
    if (picking_ && ucCanvas_->DIB().hDib()) Canvas_MouseMove(Button, Shift, x, y);
}

void fConvert::Canvas_MouseMove(int Button, int, int x, int y) {
    if (!(Button & 1) || !HasFrames() || !picking_) return;
    // The current frame can be 0 or lie beyond the count, so it is brought into range before it is
    // used as a frame number.
    const int16_t k = std::clamp<int16_t>(preview_.CurrentFrame(), 1, gif_->FramesCount());
    const cDib& frame = gif_->FrameDIBXOR(k);
    // Dragging just updates the index, which is cheap; the pass over the frames waits for the
    // button to go up. Positions outside the frame leave the last index as it was.
    if (x >= 0 && x < frame.Width() && y >= 0 && y < frame.Height()) pickedIndex_ = PixelIndexAt(frame, x, y);
}

void fConvert::Canvas_MouseUp(int Button, int, int, int) {
    // Releasing the left button ends the pick even when no pixel was hit; the earlier index is
    // then applied again. The right button chooses the background instead.
    if (Button == 1 && picking_) {
        picking_ = false;
        cmdPickColor_->setChecked(false);
        ucCanvas_->WorkMode(0);
        ApplyTransparency();
    } else if (Button == 2 && !busy_) {
        const std::optional<QColor> c = AskColor(ucCanvas::ToQColor(ucCanvas_->BackColor()));
        if (!c) return;
        ucCanvas_->BackColor(RGBColor(uint8_t(c->red()), uint8_t(c->green()), uint8_t(c->blue())));
        // The frames are composed over the background colour, so the preview has to start over to
        // show the new one.
        if (HasFrames()) StartPreview();
    }
}

// ---- Load and save ----

void fConvert::cmdLoad_Click() {
    if (busy_) return;
    const QString path = AskOpenPath();
    if (path.isEmpty()) return;
    // Remembered as soon as a file is chosen, so the next dialog opens there even if this load
    // fails.
    Remembered().load = FolderOf(path);
    VideoJob job;
    job.Source = QFile::encodeName(path).toStdString();
    job.Palette = palette_;
    StartJob(std::move(job));
}

void fConvert::cmdSave_Click() {
    if (!HasFrames()) {
        ShowMessage("Nothing to save");
        return;
    }
    // A range the other way round is refused before a name is asked for.
    const int first = udFirstFrame_->value(), last = udLastFrame_->value();
    if (first > last) {
        ShowMessage(QString("Frame %1 comes after frame %2: choose a first frame no later than the last.")
                        .arg(first)
                        .arg(last));
        udFirstFrame_->setFocus();
        return;
    }
    QString path = AskSavePath();
    if (path.isEmpty()) return;
    Remembered().save = FolderOf(path);
    // A name without ".gif" gets it; the dialog only asked about replacing
    // the name as typed, so ask again for the name the file gets.
    if (!path.endsWith(".gif", Qt::CaseInsensitive)) {
        path += ".gif";
        if (QFileInfo::exists(path) && !AskReplace(path)) return;
    }
    // The video's own delay keeps each frame's; another goes to every frame.
    const uint16_t delay = OwnTiming() ? 0 : uint16_t(udDelay_->value());
    const std::filesystem::path file = QFile::encodeName(path).toStdString();
    // The palette the document was read with decides here, not the one chosen in the box, which
    // may differ after a choice that led to no reload.
    if (gifPalette_ == eVideoPalette::Adaptive) {
        // Maximum compression takes a while: it runs on a worker, on the
        // document as it stands (the controls that change it stay locked).
        busy_ = true;
        UpdateEnabled();
        savePath_ = path;
        // Made and connected once and then reused; connecting at every save would call
        // SaveFinished several times for one file.
        if (!saveWatcher_) {
            saveWatcher_ = new QFutureWatcher<std::string>(this);
            connect(saveWatcher_, &QFutureWatcher<std::string>::finished, this, &fConvert::SaveFinished);
        }
        QApplication::setOverrideCursor(Qt::BusyCursor);
        // The copy of gif_ gives the worker its own share of the document. Failures and exceptions
        // both come back as text, so SaveFinished has one test to make: an empty string means
        // saved. The casts to int16_t fit, as the range boxes go no higher than the document's
        // frame count.
        saveWatcher_->setFuture(QtConcurrent::run([gif = gif_, file, first, last, delay] {
            try {
                if (const cStatus saved =
                        SaveVideoGIF(*gif, file, int16_t(first), int16_t(last), delay, eVideoPalette::Adaptive);
                    !saved)
                    return saved.Text();
            } catch (const std::exception& e) {
                return std::string(e.what());
            }
            return std::string();
        }));
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Other palettes are saved right here, and the window does not respond until the file is done.
    const cStatus saved = gif_->Save(file, int16_t(first), int16_t(last), delay);
    QApplication::restoreOverrideCursor();
    if (!saved) {
        ShowMessage("Unexpected error saving GIF file.\n\n" + QFileInfo(path).fileName() + ": " +
                    QString::fromStdString(saved.Text()));
        return;
    }
    ShowSaved(path);
}

// Where a saved file went and how large it is.
void fConvert::ShowSaved(const QString& Path) {
    // Made after the save has ended, so that the size is that of the finished file.
    const QFileInfo saved(Path);
    lblFiles_->setText(QString("Saved File(s): %1 (%2 bytes) in %3")
                           .arg(saved.fileName(),
                                QLocale(QLocale::English, QLocale::UnitedStates).toString(saved.size()),
                                QDir::toNativeSeparators(saved.absolutePath())));
}

void fConvert::SaveFinished() {
    // Takes back the cursor set when the save began. Override cursors are stacked, so each one set
    // needs exactly one restore.
    QApplication::restoreOverrideCursor();
    const std::string why = saveWatcher_->future().result();
    // The controls are unlocked before a message is shown, since the box runs an event loop of its
    // own until it is answered.
    busy_ = false;
    UpdateEnabled();
    if (!why.empty())
        ShowMessage("Unexpected error saving GIF file.\n\n" + QFileInfo(savePath_).fileName() + ": " +
                    QString::fromStdString(why));
    else
        ShowSaved(savePath_);
    emit JobsFinished();
}

// A save under way is waited for (its file is written whole or not at
// all), without the message it may end with: the window is going.
void fConvert::FinishSave() {
    if (!saveWatcher_ || !saveWatcher_->isRunning()) return;
    // With the signal cut off SaveFinished does not run for this save, which is why the cursor and
    // busy_ are put back here.
    saveWatcher_->disconnect(this);
    saveWatcher_->waitForFinished();
    QApplication::restoreOverrideCursor();
    busy_ = false;
}

// Sets the palette for the reads to come. The loaded document stays as it is and PaletteChanged is
// not sent, unlike when the user chooses in the box.
void fConvert::Palette(eVideoPalette New_Palette) {
    palette_ = New_Palette;
    const int index = cboPalette_->findData(int(New_Palette));
    if (index >= 0) cboPalette_->setCurrentIndex(index);
}

void fConvert::cboPalette_Activated(int Index) {
    const eVideoPalette chosen = eVideoPalette(cboPalette_->itemData(Index).toInt());
    const bool changed = chosen != palette_;
    palette_ = chosen;
    // Sent before the checks below, so a choice made in an empty window is announced and kept for
    // the next load as well.
    if (changed) emit PaletteChanged(palette_);
    // The document follows: the loaded video is read again onto the
    // palette chosen.
    if (busy_ || !HasFrames() || chosen == gifPalette_ || lastVideo_.isEmpty()) return;
    VideoJob job;
    job.Source = QFile::encodeName(lastVideo_).toStdString();
    job.Palette = chosen;
    // Tells JobFinished that the same video is coming back: it then keeps the range and a typed
    // delay, or returns to the old palette if the read fails or is cancelled.
    reloading_ = true;
    StartJob(std::move(job));
}

// ---- Batch ----

void fConvert::cmdBatch_Click() {
    if (busy_) return;
    if (currentFolder_.isEmpty()) {
        ShowMessage("No folder is selected.");
        return;
    }
    const std::filesystem::path folder = currentFolder_.toStdString();
    std::vector<std::string> names = BatchVideoNames(folder);
    if (names.empty()) {
        QStringList kinds;
        for (const std::string& ext : VideoExtensions()) kinds << QString::fromStdString(ext);
        ShowMessage("There are no videos (" + kinds.join(", ") + ") in " + currentFolder_ + ".");
        return;
    }
    // One question names what the batch reads and where it writes, and
    // offers another output folder.
    const auto whole = [](const std::filesystem::path& Path) {
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(Path, ec);
        // An empty path is handed on as empty, so that ConfirmBatch can tell that no target folder
        // has been set, and a path that cannot be made absolute is shown as it is.
        return ec || Path.empty() ? Path : absolute;
    };
    // ConfirmBatch asks through the two callbacks and so has no need of this window's types.
    // Without a result the user has backed out, and the batch state has not been touched yet.
    const std::optional<std::filesystem::path> chosen = ConfirmBatch(
        names.size(), whole(folder), whole(QFile::encodeName(targetFolder_).toStdString()),
        [this](const std::string& Question) { return AskBatch(QString::fromStdString(Question)); },
        [this](const std::filesystem::path& Folder) {
            return std::filesystem::path(
                QFile::encodeName(AskFolder(QFile::decodeName(QByteArray::fromStdString(Folder.string())))).toStdString());
        });
    if (!chosen) return;
    // Kept even if the check below refuses the folder, so the next question starts from what the
    // user chose last.
    targetFolder_ = QFile::decodeName(QByteArray::fromStdString(chosen->string()));
    std::error_code ec;
    const std::filesystem::path target = *chosen;
    if (targetFolder_.isEmpty() || !std::filesystem::is_directory(target, ec)) {
        ShowMessage("The target folder \"" + targetFolder_ + "\" does not exist.");
        return;
    }
    batchFolder_ = folder;
    batchTarget_ = target;
    batchNames_ = std::move(names);
    batchIndex_ = 0;
    batchSaved_ = 0;
    batchFailures_.clear();
    // Read once, so that each GIF of the batch is treated alike.
    batchTransparent_ = chkBatchTransparent_->isChecked();
    batchTaken_.clear();
    batchRunning_ = true;
    // Comes after batchRunning_ is set, since the text names the file being converted just while a
    // batch runs.
    ShowBatchCount();
    StartNextBatchFile();
}

// batchIndex_ has to be within batchNames_: cmdBatch_Click refuses an empty list and JobFinished
// compares the index before it calls. Setting Output is what marks the job as part of a batch, as
// JobFinished tests whether that path is empty.
void fConvert::StartNextBatchFile() {
    const std::string& name = batchNames_[batchIndex_];
    VideoJob job;
    job.Source = batchFolder_ / name;
    job.Output = BatchOutputPath(batchTarget_, name, batchTaken_);
    job.OutputDelay = 0;  // each frame as the video times it
    job.OutputTransparent = batchTransparent_;
    job.Palette = palette_;
    StartJob(std::move(job));
}

// ---- The worker ----

void fConvert::StartJob(VideoJob Job) {
    busy_ = true;
    // A pick cannot go on during a read, as the document it looks at is about to be replaced.
    picking_ = false;
    ucCanvas_->WorkMode(0);
    UpdateEnabled();
    // Each job gets a state of its own, so a cancel meant for one job cannot stop the next. The
    // window and the worker both hold it, and it goes when the later of the two lets go.
    auto state = std::make_shared<JobState>();
    state->job = std::move(Job);
    job_ = state;
    if (!watcher_) {
        watcher_ = new QFutureWatcher<VideoJobResult>(this);
        connect(watcher_, &QFutureWatcher<VideoJobResult>::finished, this, &fConvert::JobFinished);
    }
    ucProgress_->setValue(0);
    tmrProgress_->start();
    // The state is passed twice over: its job says what to do, and the state itself is the
    // progress indicator that carries the stop token.
    watcher_->setFuture(QtConcurrent::run([state] { return RunVideoJob(state->job, *state); }));
}

void fConvert::ShowProgress() {
    // A tick may come when no job is left, as after StopJob, which does not stop this timer.
    if (!job_) return;
    ucProgress_->setMaximum(job_->max.load());
    // Clamped because value and maximum are read one after the other and the worker may change
    // them in between.
    ucProgress_->setValue(std::clamp(job_->value.load(), 0, ucProgress_->maximum()));
}

// This is a request and returns at once. The worker ends at its next check, and JobFinished still
// runs then to unlock the window.
void fConvert::CancelJob() {
    if (job_) job_->stop.Request();
}

// Stops a running read and waits for the worker, dropping its result.
void fConvert::StopJob() {
    // The stop is requested before the wait, which would otherwise last for the rest of the video.
    // Disconnecting keeps JobFinished from running for this job, so job_ and busy_ are reset here
    // and no further batch file starts.
    if (!watcher_ || !job_) return;
    CancelJob();
    batchRunning_ = false;
    watcher_->disconnect(this);
    watcher_->waitForFinished();
    job_.reset();
    busy_ = false;
}

// Handles a job that was finished, failed or cancelled: a failed reload is undone, the result is
// shown or reported, and then either the next batch file starts or the window is unlocked. A
// cancelled read leaves the document in the window as it was.
void fConvert::JobFinished() {
    tmrProgress_->stop();
    ucProgress_->setValue(0);
    // Moving empties job_, so Cancel and ShowProgress no longer reach this job, while the local
    // share keeps its data for the lines below.
    const std::shared_ptr<JobState> state = std::move(job_);
    if (!state) return;
    const VideoJobResult r = watcher_->future().result();
    const bool cancelled = state->stop.Requested();
    const QString name = FileName(state->job.Source);
    const bool batch = !state->job.Output.empty();
    // Read and cleared in one step, so that the flag counts for this job alone, however it ended.
    const bool reload = std::exchange(reloading_, false);
    if (reload && (cancelled || !r.Loaded)) {
        // The document stays as it was, and so does its palette.
        palette_ = gifPalette_;
        Palette(gifPalette_);
        // cboPalette_Activated has already announced the palette that failed, so whoever listens
        // is told of the return as well.
        emit PaletteChanged(palette_);
    }

    if (!cancelled && !r.Loaded) {
        if (batch) {
            // The window shows no leftovers of the video before.
            ClearDocument();
            batchFailures_ << QString("%1: could not be read: %2").arg(name, QString::fromStdString(r.LoadError));
        } else {
            // A single load that fails leaves the window as it was.
            ShowMessage("Unexpected error loading AVI file.\n\n" + name + ": " + QString::fromStdString(r.LoadError));
        }
    } else if (!cancelled && r.Gif) {
        // The same video on another palette keeps the range and a delay
        // the user typed.
        const int first = udFirstFrame_->value(), last = udLastFrame_->value(), delay = udDelay_->value();
        // Worked out before the new document arrives, because OwnTiming compares with the old
        // videoDelay_, which UpdateInfo replaces further down.
        const bool typedDelay = reload && !OwnTiming();
        const int16_t count = gif_ ? gif_->FramesCount() : 0;
        gif_ = r.Gif;
        gifPalette_ = state->job.Palette;
        lastVideo_ = QFile::decodeName(QByteArray::fromStdString(state->job.Source.string()));
        transparent_ = batch && batchTransparent_;
        // A batch takes over the index the worker reports; a single load starts again at palette
        // entry 0 with transparency off.
        pickedIndex_ = transparent_ ? r.PickedIndex : 0;
        chkTransparent_->setChecked(transparent_);
        StartPreview();
        if (batch) {
            // A batch shows each video's first frame, standing still.
            tmrDelay_->stop();
            if (HasFrames()) {
                preview_.CurrentFrame(1);
                preview_.ShowFrame(*gif_, ucCanvas_->DIB(), 1);
                ucCanvas_->Repaint();
            }
        }
        // Sets the range to the whole video and the delay to its average, which the next lines
        // undo for a reload.
        UpdateInfo();
        // With another number of frames the old range could point at other pictures or past the
        // end, so it is put back just when the counts agree.
        if (reload && gif_->FramesCount() == count) {
            udFirstFrame_->setValue(first);
            udLastFrame_->setValue(last);
            if (typedDelay) udDelay_->setValue(delay);
        }
        if (batch && !r.Saved)
            batchFailures_ << QString("%1: %2 could not be written: %3")
                                  .arg(name, FileName(state->job.Output), QString::fromStdString(r.SaveError));
    }

    if (batchRunning_) {
        // A file written before the worker saw the cancel still counts.
        if (r.Saved) ++batchSaved_;
        // A file that failed moves the index on too, so one unreadable video does not stop the
        // batch.
        if (!cancelled) ++batchIndex_;
        ShowBatchCount();
        if (!cancelled && batchIndex_ < batchNames_.size()) {
            // Leaves busy_ set, so that the controls stay locked between two files and
            // JobsFinished is sent once, at the end of the batch.
            StartNextBatchFile();
            return;
        }
        batchRunning_ = false;
        busy_ = false;
        UpdateEnabled();
        // With batchRunning_ now false the text changes from the file being converted to the
        // folder written to.
        ShowBatchCount();
        if (!batchFailures_.isEmpty()) ShowMessage(BatchSummaryText());
        emit JobsFinished();
        return;
    }
    busy_ = false;
    UpdateEnabled();
    emit JobsFinished();
}

// While running this reads like "Saved File(s): 3 of 10, converting d.avi", and at the end like
// "Saved File(s): 9 of 10 into /out".
void fConvert::ShowBatchCount() {
    QString text = QString("Saved File(s): %1 of %2").arg(batchSaved_).arg(batchNames_.size());
    if (batchRunning_ && batchIndex_ < batchNames_.size())
        text += QString(", converting %1").arg(QString::fromStdString(batchNames_[batchIndex_]));
    else
        text += " into " + QDir::toNativeSeparators(QString::fromStdString(batchTarget_.string()));
    lblFiles_->setText(text);
}

QString fConvert::BatchSummaryText() const {
    cBatchTally tally;
    tally.Videos = batchNames_.size();
    tally.Converted = batchSaved_;
    for (const QString& line : batchFailures_) tally.Failures.push_back(line.toStdString());
    // The rest were stopped, or never begun.
    tally.Cancelled = tally.Videos - std::min(tally.Videos, tally.Converted + tally.Failures.size());
    return QString::fromStdString(BatchSummary(tally));
}

// Empties the window after a batch file that could not be read. The timer stops first, as its tick
// needs a document. UpdateInfo comes last: finding neither document nor bitmap, it blanks the
// labels and has the controls that need frames disabled.
void fConvert::ClearDocument() {
    tmrDelay_->stop();
    gif_.reset();
    preview_.Release();
    ucCanvas_->DIB().Destroy();
    ucCanvas_->Resize();
    ucCanvas_->Repaint();
    transparent_ = false;
    pickedIndex_ = 0;
    chkTransparent_->setChecked(false);
    iPalette_->update();
    UpdateInfo();
}

}  // namespace zopra
