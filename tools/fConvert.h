// fConvert: the "AVI to GIF Conversion" window. Loads a video (AVI, MP4,
// MKV, WebM, MOV: whatever FFmpeg reads) into a GIF document on the
// 216-colour halftone palette, plays it on a canvas, lets the user make one
// colour transparent by picking it on the canvas, and saves a frame range.
// The delay box starts at the video's average delay: left there, every
// frame keeps the delay of the video's own timing (each frame starting at
// the hundredth nearest its time in the video), and the preview plays them
// so; another value is written for every frame. "&Batch Process" converts
// every video of the main window's current folder into the target folder
// (after one question that names both and offers another output folder),
// each with its own timing and, when "chkBatchTransparent" is ticked (not
// by default), its last frame's top-left pixel's colour transparent in
// every frame.
//
// "cboPalette" chooses the palette: "Halftone (216)", the converter's own
// cube, or "Adaptive (best quality)", a palette made for each video with a
// steady dither and maximum compression (see mVideoConvert.h). Choosing
// another one while a video is loaded reads the video again onto it, on
// the worker, with progress and Cancel (which keeps the document and the
// palette it had). An adaptive document is encoded on a worker thread, the
// controls locked until it is written.
//
// Videos are read on a worker thread: the window keeps answering, shows the
// progress and keeps its controls locked until the read ends; "&Cancel"
// (or Escape) then stops the read instead of closing the window. Closing
// the window stops a read and waits for the worker before it goes.
//
// The main window shows it without blocking, as its child, and keeps its
// current folder and target folder up to date through the two properties.
// The window deletes itself when closed.
#pragma once

#include <QDialog>
#include <QFutureWatcher>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cConvertPreview.h"
#include "cGIF.h"
#include "mVideoBatch.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace zopra {

class ucCanvas;
class ucUpDownBox;

class fConvert : public QDialog {
    Q_OBJECT

public:
    explicit fConvert(QWidget* Parent = nullptr);
    ~fConvert() override;

    // The folder a batch converts (the main window's current folder) and
    // the folder it writes the GIFs into.
    const QString& CurrentFolder() const noexcept { return currentFolder_; }
    void CurrentFolder(const QString& New_CurrentFolder) { currentFolder_ = New_CurrentFolder; }
    const QString& TargetFolder() const noexcept { return targetFolder_; }
    void TargetFolder(const QString& New_TargetFolder) { targetFolder_ = New_TargetFolder; }

    // The palette the next load or batch reads videos onto; setting it
    // moves the box.
    eVideoPalette Palette() const noexcept { return palette_; }
    void Palette(eVideoPalette New_Palette);

    // The document shown (null before a successful load).
    const cGIF* Document() const noexcept { return gif_.get(); }
    // The filter of the Load dialog ("description|patterns|..."): every
    // kind of video at once, then one kind after another, then all files.
    static QString VideoFilter();

    // The file dialogs start in the folder used last in this session (by
    // any converter window): for loading the folder loaded from (else the
    // last video's, else the current folder), for saving the folder saved
    // to (else the video's), with the video's name as a GIF. Tests start
    // afresh with ForgetFolders.
    QString LoadStart() const;
    QString SaveStart() const;
    static void ForgetFolders();

    // True while a video is read or a batch runs.
    bool Busy() const noexcept { return busy_; }

signals:
    // A load, a save on the worker or a whole batch has ended (done,
    // failed or cancelled) and the controls are unlocked again.
    void JobsFinished();
    // The user chose another palette in the box.
    void PaletteChanged(eVideoPalette Palette);

protected:
    // What the window asks the user; tests answer in their place.
    virtual QString AskOpenPath();
    virtual QString AskSavePath();
    virtual void ShowMessage(const QString& Text);
    virtual std::optional<QColor> AskColor(const QColor& Initial);
    virtual bool AskReplace(const QString& Path);
    // Before a batch: start, choose another output folder, or cancel.
    virtual eBatchAnswer AskBatch(const QString& Question);
    virtual QString AskFolder(const QString& Start);

    void closeEvent(QCloseEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void reject() override;

private:
    struct JobState;

    void BuildControls();
    void cmdLoad_Click();
    void cmdSave_Click();
    void cmdBatch_Click();
    void chkTransparent_Click();
    void cmdPickColor_Click();
    void Canvas_MouseDown(int Button, int Shift, int x, int y);
    void Canvas_MouseMove(int Button, int Shift, int x, int y);
    void Canvas_MouseUp(int Button, int Shift, int x, int y);
    void udLastFrame_Change(int Value);
    void tmrDelay_Timer();

    bool HasFrames() const noexcept { return gif_ && gif_->FramesCount() > 0; }
    void cboPalette_Activated(int Index);
    // True while the delay box holds the video's own delay: a save keeps
    // each frame's delay, and the preview plays them.
    bool OwnTiming() const;
    void StartPreview();
    void UpdateInfo();
    void UpdateEnabled();
    void ApplyTransparency();
    void PaintPalette();

    void StartJob(VideoJob Job);
    void JobFinished();
    void SaveFinished();
    void ShowSaved(const QString& Path);
    void FinishSave();
    void StartNextBatchFile();
    void CancelJob();
    void StopJob();
    void ShowProgress();
    void ShowBatchCount();
    QString BatchSummaryText() const;
    // Drops the document: an empty canvas and info panel.
    void ClearDocument();

    // Controls, named as their object names.
    ucCanvas* ucCanvas_ = nullptr;
    QProgressBar* ucProgress_ = nullptr;
    QLabel* lblFiles_ = nullptr;
    QComboBox* cboPalette_ = nullptr;
    QPushButton* cmdLoad_ = nullptr;
    QPushButton* cmdSave_ = nullptr;
    QPushButton* cmdBatch_ = nullptr;
    QPushButton* cmdCancel_ = nullptr;
    QLabel* lblScreenV_ = nullptr;
    QLabel* lblFramesV_ = nullptr;
    QLabel* lblPaletteV_ = nullptr;
    QWidget* iPalette_ = nullptr;
    QLabel* lblEntriesV_ = nullptr;
    QCheckBox* chkTransparent_ = nullptr;
    QCheckBox* chkBatchTransparent_ = nullptr;
    QPushButton* cmdPickColor_ = nullptr;
    ucUpDownBox* udFirstFrame_ = nullptr;
    ucUpDownBox* udLastFrame_ = nullptr;
    ucUpDownBox* udDelay_ = nullptr;
    QTimer* tmrDelay_ = nullptr;
    QTimer* tmrProgress_ = nullptr;

    std::shared_ptr<cGIF> gif_;
    eVideoPalette palette_ = eVideoPalette::Halftone;
    eVideoPalette gifPalette_ = eVideoPalette::Halftone;  // the one gif_ was read onto
    uint16_t videoDelay_ = 0;  // gif_'s average delay, which the delay box starts at
    cConvertPreview preview_;
    bool transparent_ = false;
    uint8_t pickedIndex_ = 0;
    bool picking_ = false;

    QString currentFolder_;
    QString targetFolder_;
    QString lastVideo_;  // the last video loaded, for the dialogs' folders
    bool reloading_ = false;  // the job reads lastVideo_ onto another palette

    // The read on the worker thread, and the batch it belongs to.
    bool busy_ = false;
    std::shared_ptr<JobState> job_;
    QFutureWatcher<VideoJobResult>* watcher_ = nullptr;
    // An adaptive save under way: its file and, when it ends, why it failed.
    QFutureWatcher<std::string>* saveWatcher_ = nullptr;
    QString savePath_;
    bool batchRunning_ = false;
    std::filesystem::path batchFolder_;
    std::filesystem::path batchTarget_;
    std::vector<std::string> batchNames_;
    size_t batchIndex_ = 0;  // the video in work
    size_t batchSaved_ = 0;  // GIFs written
    QStringList batchFailures_;  // one line for each video that failed
    bool batchTransparent_ = false;
    std::set<std::string> batchTaken_;
};

}  // namespace zopra
