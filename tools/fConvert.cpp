#include "fConvert.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QtConcurrent/QtConcurrent>
#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "cVideoReader.h"
#include "mDither8bpp.h"
#include "mGIFExt.h"
#include "ucCanvas.h"

namespace zopra {

namespace {

// Thrown by the worker's progress once the user has cancelled: the reader
// and the transparency pass give up at their next frame.
class cJobCancelled : public std::runtime_error {
public:
    cJobCancelled() : std::runtime_error("cancelled") {}
};

// The progress bar as an indicator for work on the interface thread.
class cBarProgress : public iProgress {
public:
    explicit cBarProgress(QProgressBar& Bar) : bar_(Bar) {}
    int32_t Max() const override { return bar_.maximum(); }
    void Max(int32_t New_Max) override { bar_.setMaximum(New_Max <= 0 ? 1 : New_Max); }
    int32_t Value() const override { return bar_.value(); }
    void Value(int32_t New_Value) override { bar_.setValue(std::clamp(New_Value, 0, bar_.maximum())); }

private:
    QProgressBar& bar_;
};

// A cursor that shows an eyedropper, its tip the hot spot.
QCursor PickColorCursor() {
    QPixmap pix(32, 32);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(2, 29, 17, 14);
    p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(2, 29, 17, 14);
    p.setBrush(Qt::black);
    p.setPen(QPen(Qt::white, 1));
    p.drawEllipse(QPointF(21.5, 10.5), 6, 6);
    p.end();
    return QCursor(pix, 1, 30);
}

QString FileName(const std::filesystem::path& Path) { return QString::fromStdString(Path.filename().string()); }

}  // namespace

// What the worker and the window share: the progress the worker reports and
// the flag that stops it.
struct fConvert::JobState : public iProgress {
    int32_t Max() const override { return max.load(); }
    void Max(int32_t New_Max) override { max.store(New_Max <= 0 ? 1 : New_Max); }
    int32_t Value() const override { return value.load(); }
    void Value(int32_t New_Value) override {
        value.store(New_Value);
        if (New_Value > 0 && cancelled.load()) throw cJobCancelled();
    }
    std::atomic<int32_t> max{1};
    std::atomic<int32_t> value{0};
    std::atomic<bool> cancelled{false};
    VideoJob job;
};

fConvert::fConvert(QWidget* Parent) : QDialog(Parent) {
    setObjectName("fConvert");
    setWindowTitle("AVI to GIF Conversion");
    // A fixed dialog frame without minimise and maximise buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    SilenceVideoLibraryMessages();
    BuildControls();
    setFixedSize(510, 425);
    UpdateInfo();
    UpdateEnabled();
}

fConvert::~fConvert() {
    StopJob();
    FinishSave();
}

void fConvert::BuildControls() {
    ucCanvas_ = new ucCanvas(this);
    ucCanvas_->setObjectName("ucCanvas");
    ucCanvas_->setGeometry(8, 8, 377, 337);
    ucCanvas_->UserIcon(PickColorCursor());
    connect(ucCanvas_, &ucCanvas::MouseDown, this, &fConvert::Canvas_MouseDown);
    connect(ucCanvas_, &ucCanvas::MouseMove, this, &fConvert::Canvas_MouseMove);
    connect(ucCanvas_, &ucCanvas::MouseUp, this, &fConvert::Canvas_MouseUp);

    ucProgress_ = new QProgressBar(this);
    ucProgress_->setObjectName("ucProgress");
    ucProgress_->setGeometry(8, 352, 377, 15);
    ucProgress_->setTextVisible(false);
    ucProgress_->setRange(0, 1);
    ucProgress_->setValue(0);

    lblFiles_ = new QLabel("Saved File(s): ", this);
    lblFiles_->setObjectName("lblFiles");
    lblFiles_->setGeometry(8, 370, 178, 17);

    cboPalette_ = new QComboBox(this);
    cboPalette_->setObjectName("cboPalette");
    cboPalette_->setGeometry(190, 367, 195, 22);
    cboPalette_->addItem("Halftone (216)", int(eVideoPalette::Halftone));
    cboPalette_->addItem("Adaptive (best quality)", int(eVideoPalette::Adaptive));
    cboPalette_->setToolTip("The palette videos are read onto: the 216-colour halftone cube, or one made for "
                            "each video (a steady dither, smaller files of a better picture, slower to make)");
    connect(cboPalette_, &QComboBox::activated, this, [this](int Index) {
        palette_ = eVideoPalette(cboPalette_->itemData(Index).toInt());
        emit PaletteChanged(palette_);
    });

    const auto button = [this](const char* name, const char* text, int x, int y, int w) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setGeometry(x, y, w, 25);
        b->setAutoDefault(false);
        return b;
    };
    cmdLoad_ = button("cmdLoad", "&Load", 8, 392, 78);
    cmdSave_ = button("cmdSave", "&Save", 96, 392, 78);
    cmdBatch_ = button("cmdBatch", "&Batch Process", 280, 392, 102);
    cmdCancel_ = button("cmdCancel", "&Cancel", 424, 392, 78);
    connect(cmdLoad_, &QPushButton::clicked, this, &fConvert::cmdLoad_Click);
    connect(cmdSave_, &QPushButton::clicked, this, &fConvert::cmdSave_Click);
    connect(cmdBatch_, &QPushButton::clicked, this, &fConvert::cmdBatch_Click);
    connect(cmdCancel_, &QPushButton::clicked, this, &fConvert::reject);

    const auto label = [this](const char* name, const QString& text, int x, int y, int w = 56) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        l->setGeometry(x, y, w, 17);
        return l;
    };
    QLabel* info = label("lblInfo", "Info:", 401, 10);
    QFont bold = info->font();
    bold.setBold(true);
    info->setFont(bold);
    // The values start past the widest caption in the font in use.
    const QFontMetrics metrics(font());
    const int captions = std::max({metrics.horizontalAdvance("Size:"), metrics.horizontalAdvance("Frames:"),
                                   metrics.horizontalAdvance("Palette:")});
    const int valueX = std::max(445, 401 + captions + 6);
    label("lblScreen", "Size:", 401, 30, valueX - 401);
    lblScreenV_ = label("lblScreenV", "", valueX, 30, 508 - valueX);
    label("lblFrames", "Frames:", 401, 48, valueX - 401);
    lblFramesV_ = label("lblFramesV", "", valueX, 48, 508 - valueX);
    label("lblPalette", "Palette:", 401, 67, valueX - 401);
    lblPaletteV_ = label("lblPaletteV", "", valueX, 67, 508 - valueX);

    iPalette_ = new QWidget(this);
    iPalette_->setObjectName("iPalette");
    iPalette_->setGeometry(400, 89, 100, 100);
    iPalette_->installEventFilter(this);

    lblEntriesV_ = label("lblEntriesV", "", 400, 191, 100);
    lblEntriesV_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette shadow = lblEntriesV_->palette();
    shadow.setColor(QPalette::WindowText, shadow.color(QPalette::Dark));
    lblEntriesV_->setPalette(shadow);

    chkTransparent_ = new QCheckBox("&Transparent", this);
    chkTransparent_->setObjectName("chkTransparent");
    chkTransparent_->setGeometry(392, 208, 112, 20);
    chkTransparent_->setToolTip("Note: Enable/disable transparency before GIF optimization.");
    connect(chkTransparent_, &QCheckBox::clicked, this, &fConvert::chkTransparent_Click);

    cmdPickColor_ = button("cmdPickColor", "Pick &color", 408, 232, 84);
    // Held down while the user picks a colour on the canvas.
    cmdPickColor_->setCheckable(true);
    connect(cmdPickColor_, &QPushButton::clicked, this, &fConvert::cmdPickColor_Click);

    const auto upDown = [this](const char* name, int x, int y, int w, int min, int max) {
        auto* s = new QSpinBox(this);
        s->setObjectName(name);
        s->setGeometry(x, y, w, 23);
        s->setRange(min, max);
        s->setValue(min);
        s->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        return s;
    };
    label("Label2", "Frames:", 400, 270);
    udFirstFrame_ = upDown("udFirstFrame", 400, 288, 46, 1, 1);
    label("Label1", "to", 450, 291, 12);
    udLastFrame_ = upDown("udLastFrame", 462, 288, 46, 1, 1);
    connect(udLastFrame_, &QSpinBox::valueChanged, this, &fConvert::udLastFrame_Change);
    label("Label3", "Delay:", 408, 331, 44);
    // Delays of 2 and more play as written in browsers (0 and 1 become 10),
    // so a video's own frame rate (25 fps: 4) can be kept.
    udDelay_ = upDown("udDelay", 452, 328, 56, 2, 6000);

    tmrDelay_ = new QTimer(this);
    tmrDelay_->setObjectName("tmrDelay");
    connect(tmrDelay_, &QTimer::timeout, this, &fConvert::tmrDelay_Timer);
    tmrProgress_ = new QTimer(this);
    tmrProgress_->setInterval(40);
    connect(tmrProgress_, &QTimer::timeout, this, &fConvert::ShowProgress);
}

// ---- What the window asks ----

QString fConvert::AskOpenPath() {
    const QString dir = !lastVideo_.isEmpty() ? QFileInfo(lastVideo_).absolutePath() : currentFolder_;
    return QFileDialog::getOpenFileName(this, "Load AVI file", dir,
                                        "AVI files (*.avi *.AVI);;MP4 files (*.mp4 *.MP4);;"
                                        "Matroska files (*.mkv *.MKV);;WebM files (*.webm *.WEBM);;"
                                        "QuickTime files (*.mov *.MOV);;All files (*)");
}

QString fConvert::AskSavePath() {
    QFileDialog dialog(this, "Save GIF animation");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter("GIF files (*.gif *.GIF)");
    dialog.setDefaultSuffix("gif");
    if (!lastVideo_.isEmpty()) {
        const QFileInfo video(lastVideo_);
        dialog.setDirectory(video.absolutePath());
        dialog.selectFile(video.completeBaseName() + ".gif");
    }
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
    return QMessageBox::question(this, "Zopra", QFileInfo(Path).fileName() + " already exists.\nReplace it?",
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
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
        return true;
    }
    return QDialog::eventFilter(Watched, Event);
}

// 16 x 16 cells of 6 x 6 pixels on white, one per palette entry; cells
// beyond the palette's entries show a checker.
void fConvert::PaintPalette() {
    QPainter p(iPalette_);
    p.fillRect(iPalette_->rect(), Qt::white);
    const int entries = gif_ ? gif_->GlobalPaletteEntries() : 0;
    const QBrush checker(Qt::black, Qt::Dense4Pattern);
    p.setBrushOrigin(0, 0);
    for (int n = 0; n < 256; ++n) {
        const QRect cell(6 * (n % 16), 6 * (n / 16), 6, 6);
        if (n < entries) {
            p.fillRect(cell, ucCanvas::ToQColor(gif_->GlobalPaletteRGBEntry(uint8_t(n))));
        } else {
            p.fillRect(cell, Qt::white);
            p.fillRect(cell, checker);
        }
    }
}

void fConvert::closeEvent(QCloseEvent* Event) {
    StopJob();
    FinishSave();
    tmrDelay_->stop();
    Event->accept();
}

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
    const bool animate = preview_.Start(*gif_, ucCanvas_->DIB(), ucCanvas_->BackColorRGB());
    // A range chosen earlier keeps limiting the preview.
    if (udLastFrame_->maximum() == gif_->FramesCount()) preview_.LastFrame(int16_t(udLastFrame_->value()));
    ucCanvas_->Resize();
    if (animate) {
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
    preview_.Tick(*gif_, ucCanvas_->DIB());
    tmrDelay_->setInterval(cConvertPreview::TimerInterval(udDelay_->value()));
    ucCanvas_->Repaint();
}

void fConvert::udLastFrame_Change(int Value) { preview_.LastFrame(int16_t(Value)); }

void fConvert::UpdateInfo() {
    if (gif_ && ucCanvas_->DIB().hDib()) {
        const int entries = gif_->GlobalPaletteEntries();
        int bits = 1;
        while ((1 << bits) < entries) ++bits;
        const int count = gif_->FramesCount();
        lblScreenV_->setText(QString("%1x%2").arg(uint16_t(gif_->ScreenWidth())).arg(uint16_t(gif_->ScreenHeight())));
        lblFramesV_->setText(QString::number(count));
        lblPaletteV_->setText(QString("%1 bpp").arg(bits));
        lblEntriesV_->setText(QString("%1 entries").arg(entries));
        udFirstFrame_->setMaximum(count);
        udFirstFrame_->setValue(1);
        udLastFrame_->setMaximum(count);
        udLastFrame_->setValue(count);
        udDelay_->setValue(gif_->FrameDelay(1));
    } else {
        lblScreenV_->clear();
        lblFramesV_->clear();
        lblPaletteV_->clear();
        lblEntriesV_->clear();
    }
    UpdateEnabled();
}

void fConvert::UpdateEnabled() {
    const bool idle = !busy_;
    const bool frames = idle && HasFrames();
    cmdLoad_->setEnabled(idle);
    cmdBatch_->setEnabled(idle);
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
    if (!HasFrames()) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    cBarProgress progress(*ucProgress_);
    SetFramesTransparency(*gif_, transparent_, pickedIndex_, progress);
    QApplication::restoreOverrideCursor();
    StartPreview();
}

void fConvert::chkTransparent_Click() {
    if (!HasFrames()) return;
    transparent_ = chkTransparent_->isChecked();
    if (!transparent_ && picking_) {
        picking_ = false;
        ucCanvas_->WorkMode(0);
    }
    UpdateEnabled();
    ApplyTransparency();
}

void fConvert::cmdPickColor_Click() {
    if (!HasFrames() || !transparent_) {
        cmdPickColor_->setChecked(false);
        return;
    }
    picking_ = true;
    cmdPickColor_->setChecked(true);
    ucCanvas_->WorkMode(1);
    tmrDelay_->stop();
    preview_.CurrentFrame(1);
    preview_.ShowFrame(*gif_, ucCanvas_->DIB(), 1);
    ucCanvas_->Repaint();
}

void fConvert::Canvas_MouseDown(int Button, int Shift, int x, int y) {
    if (picking_ && ucCanvas_->DIB().hDib()) Canvas_MouseMove(Button, Shift, x, y);
}

void fConvert::Canvas_MouseMove(int Button, int, int x, int y) {
    if (!(Button & 1) || !HasFrames() || !picking_) return;
    const int16_t k = std::clamp<int16_t>(preview_.CurrentFrame(), 1, gif_->FramesCount());
    const cDib& frame = gif_->FrameDIBXOR(k);
    if (x >= 0 && x < frame.Width() && y >= 0 && y < frame.Height()) pickedIndex_ = PixelIndexAt(frame, x, y);
}

void fConvert::Canvas_MouseUp(int Button, int, int, int) {
    if (Button == 1 && picking_) {
        picking_ = false;
        cmdPickColor_->setChecked(false);
        ucCanvas_->WorkMode(0);
        ApplyTransparency();
    } else if (Button == 2 && !busy_) {
        const std::optional<QColor> c = AskColor(ucCanvas::ToQColor(ucCanvas_->BackColor()));
        if (!c) return;
        ucCanvas_->BackColor(RGBColor(uint8_t(c->red()), uint8_t(c->green()), uint8_t(c->blue())));
        if (HasFrames()) StartPreview();
    }
}

// ---- Load and save ----

void fConvert::cmdLoad_Click() {
    if (busy_) return;
    const QString path = AskOpenPath();
    if (path.isEmpty()) return;
    VideoJob job;
    job.Source = path.toStdString();
    job.Palette = palette_;
    StartJob(std::move(job));
}

void fConvert::cmdSave_Click() {
    if (!HasFrames()) {
        ShowMessage("Nothing to save");
        return;
    }
    QString path = AskSavePath();
    if (path.isEmpty()) return;
    // A name without ".gif" gets it; the dialog only asked about replacing
    // the name as typed, so ask again for the name the file gets.
    if (!path.endsWith(".gif", Qt::CaseInsensitive)) {
        path += ".gif";
        if (QFileInfo::exists(path) && !AskReplace(path)) return;
    }
    const int first = udFirstFrame_->value(), last = udLastFrame_->value();
    if (first > last) {
        ShowMessage(QString("Frame %1 comes after frame %2: choose a first frame no later than the last.")
                        .arg(first)
                        .arg(last));
        return;
    }
    const int16_t delay = int16_t(udDelay_->value());
    if (gifPalette_ == eVideoPalette::Adaptive) {
        // Maximum compression takes a while: it runs on a worker, on the
        // document as it stands (the controls that change it stay locked).
        busy_ = true;
        UpdateEnabled();
        savePath_ = path;
        if (!saveWatcher_) {
            saveWatcher_ = new QFutureWatcher<std::string>(this);
            connect(saveWatcher_, &QFutureWatcher<std::string>::finished, this, &fConvert::SaveFinished);
        }
        QApplication::setOverrideCursor(Qt::BusyCursor);
        saveWatcher_->setFuture(QtConcurrent::run([gif = gif_, file = path.toStdString(), first, last, delay] {
            std::string why;
            try {
                if (!SaveVideoGIF(*gif, file, int16_t(first), int16_t(last), delay, eVideoPalette::Adaptive, &why))
                    return why.empty() ? std::string("the file could not be written") : why;
            } catch (const std::exception& e) {
                return std::string(e.what());
            }
            return std::string();
        }));
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::string why;
    const bool ok = gif_->Save(path.toStdString(), int16_t(first), int16_t(last), delay, &why);
    QApplication::restoreOverrideCursor();
    if (!ok)
        ShowMessage("Unexpected error saving GIF file.\n\n" + QFileInfo(path).fileName() + ": " +
                    QString::fromStdString(why));
}

void fConvert::SaveFinished() {
    QApplication::restoreOverrideCursor();
    const std::string why = saveWatcher_->future().result();
    busy_ = false;
    UpdateEnabled();
    if (!why.empty())
        ShowMessage("Unexpected error saving GIF file.\n\n" + QFileInfo(savePath_).fileName() + ": " +
                    QString::fromStdString(why));
    emit JobsFinished();
}

// A save under way is waited for (its file is written whole or not at
// all), without the message it may end with: the window is going.
void fConvert::FinishSave() {
    if (!saveWatcher_ || !saveWatcher_->isRunning()) return;
    saveWatcher_->disconnect(this);
    saveWatcher_->waitForFinished();
    QApplication::restoreOverrideCursor();
    busy_ = false;
}

void fConvert::Palette(eVideoPalette New_Palette) {
    palette_ = New_Palette;
    const int index = cboPalette_->findData(int(New_Palette));
    if (index >= 0) cboPalette_->setCurrentIndex(index);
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
        ShowMessage("There are no videos (.avi, .mp4, .mkv, .webm, .mov) in " + currentFolder_ + ".");
        return;
    }
    std::error_code ec;
    const std::filesystem::path target = targetFolder_.toStdString();
    if (targetFolder_.isEmpty() || !std::filesystem::is_directory(target, ec)) {
        ShowMessage("The target folder \"" + targetFolder_ + "\" does not exist.");
        return;
    }
    batchFolder_ = folder;
    batchTarget_ = target;
    batchNames_ = std::move(names);
    batchIndex_ = 0;
    batchTaken_.clear();
    batchRunning_ = true;
    lblFiles_->setText(QString("Saved File(s): 0 of %1").arg(batchNames_.size()));
    StartNextBatchFile();
}

void fConvert::StartNextBatchFile() {
    const std::string& name = batchNames_[batchIndex_];
    VideoJob job;
    job.Source = batchFolder_ / name;
    job.Output = BatchOutputPath(batchTarget_, name, batchTaken_);
    job.OutputDelay = 15;
    job.Palette = palette_;
    StartJob(std::move(job));
}

// ---- The worker ----

void fConvert::StartJob(VideoJob Job) {
    busy_ = true;
    picking_ = false;
    ucCanvas_->WorkMode(0);
    UpdateEnabled();
    auto state = std::make_shared<JobState>();
    state->job = std::move(Job);
    job_ = state;
    if (!watcher_) {
        watcher_ = new QFutureWatcher<VideoJobResult>(this);
        connect(watcher_, &QFutureWatcher<VideoJobResult>::finished, this, &fConvert::JobFinished);
    }
    ucProgress_->setValue(0);
    tmrProgress_->start();
    watcher_->setFuture(QtConcurrent::run([state] { return RunVideoJob(state->job, *state); }));
}

void fConvert::ShowProgress() {
    if (!job_) return;
    ucProgress_->setMaximum(job_->max.load());
    ucProgress_->setValue(std::clamp(job_->value.load(), 0, ucProgress_->maximum()));
}

void fConvert::CancelJob() {
    if (job_) job_->cancelled.store(true);
}

// Stops a running read and waits for the worker, dropping its result.
void fConvert::StopJob() {
    if (!watcher_ || !job_) return;
    CancelJob();
    batchRunning_ = false;
    watcher_->disconnect(this);
    watcher_->waitForFinished();
    job_.reset();
    busy_ = false;
}

void fConvert::JobFinished() {
    tmrProgress_->stop();
    ucProgress_->setValue(0);
    const std::shared_ptr<JobState> state = std::move(job_);
    if (!state) return;
    const VideoJobResult r = watcher_->future().result();
    const bool cancelled = state->cancelled.load();
    const QString name = FileName(state->job.Source);

    if (!cancelled && !r.Loaded) {
        ShowMessage("Unexpected error loading AVI file.\n\n" + name + ": " + QString::fromStdString(r.LoadError));
    } else if (!cancelled && r.Gif) {
        // The new document replaces the old one; a read that failed or was
        // cancelled leaves the window as it was.
        gif_ = r.Gif;
        gifPalette_ = state->job.Palette;
        lastVideo_ = QString::fromStdString(state->job.Source.string());
        const bool batch = !state->job.Output.empty();
        transparent_ = batch;
        pickedIndex_ = batch ? r.PickedIndex : 0;
        chkTransparent_->setChecked(batch);
        StartPreview();
        if (batch) tmrDelay_->stop();
        UpdateInfo();
        if (batch && !r.Saved)
            ShowMessage("Unexpected error saving GIF file.\n\n" + FileName(state->job.Output) + ": " +
                        QString::fromStdString(r.SaveError));
    }

    if (batchRunning_) {
        // A file written before the worker saw the cancel still counts.
        if (!cancelled || r.Saved) {
            ++batchIndex_;
            lblFiles_->setText(QString("Saved File(s): %1 of %2").arg(batchIndex_).arg(batchNames_.size()));
        }
        if (!cancelled && batchIndex_ < batchNames_.size()) {
            StartNextBatchFile();
            return;
        }
        batchRunning_ = false;
    }
    busy_ = false;
    UpdateEnabled();
    emit JobsFinished();
}

}  // namespace zopra
