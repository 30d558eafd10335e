// The main window: the folder tree above the animated viewer on the left,
// the report list above the options panel on the right, split by two bars
// the user drags (each pane keeps a smallest size), with the menus, the
// status bar and the start and close sequences. What can be decided
// without a window lives in cSettings, cFolderScan, cReportList and the
// viewer's core.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <QMainWindow>
#include <QFileSystemWatcher>
#include <QHash>
#include <QSet>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include "cBatchRun.h"
#include "cSettings.h"
#include "fConvert.h"

class QAction;
class QActionGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMimeData;
class QMenu;
class QPushButton;
class QRadioButton;
class QSplitter;
class QToolButton;
class QTreeWidgetItem;
class QUrl;

namespace zopra {

class cFolderScan;
struct cPreviewResult;
class cFolderTree;
class cRunObserver;
class cOptionsPanel;
class cReportList;
class ucGIFViewer;
class ucProgress;

class fMain : public QMainWindow {
    Q_OBJECT
public:
    // SettingsFile: where the settings are read at start and written at
    // close.
    explicit fMain(std::filesystem::path SettingsFile, QWidget* Parent = nullptr);
    ~fMain() override;

    // The start sequence after construction: shows the window, applies
    // "Always on top", places the bars and selects the stored folder in the
    // tree (which lists it); or, given a Folder (from the command line),
    // opens that one as a drop does, with only Files ticked when any.
    void Start(const QString& Folder = {}, const QSet<QString>& Files = {});

    // Rescans the current folder into the report list.
    void PathChange();
    // Selects Folder in the tree (which lists it); a path typed with "~" or
    // as a file URL is taken too. False (with the status bar saying why)
    // for a path that is no folder, and during a run.
    bool OpenFolder(const QString& Folder);
    // What a drop of Data opens: a folder dropped, or the folder of the GIF
    // files dropped (their names into Files); empty for nothing to open.
    static QString DroppedFolder(const QMimeData* Data, QSet<QString>* Files = nullptr);
    // Opens Folder as a drop does: with only Files ticked (when any). False
    // when it cannot be opened (see OpenFolder).
    bool DropFolder(const QString& Folder, const QSet<QString>& Files);

    // Enables (lock false) or disables every control not tagged "Preserve".
    void LockControls(bool Lock);
    // A batch run is under way while the Optimize button is hidden.
    bool BatchActive() const;
    // Swaps the Optimize and Cancel buttons for a run (or back).
    void ShowRunning(bool Running);
    bool CancelRequested() const noexcept { return cancelRequested_; }
    // Asks a run under way to start no new file and to stop the files under
    // way; the Cancel button says "Stopping…" until the run has ended.
    void CancelRequested(bool New_CancelRequested);

    // Files a run processes at once; 0 (the default) for as many as the
    // machine has cores.
    int32_t Jobs() const noexcept { return jobs_; }
    void Jobs(int32_t New_Jobs) noexcept { jobs_ = New_Jobs; }
    // Replaces the optimization pipeline of the next runs (empty: the
    // standard one).
    void Pipeline(cBatchRun::PipelineFn New_Pipeline) { pipeline_ = std::move(New_Pipeline); }

    // "Optimize!": checks the folders, then optimizes the ticked files on
    // other threads while the window goes on answering; the rows, bars and
    // total follow as files finish. A row's tick is read when its turn
    // comes. Returns at once.
    void RunBatch();

    // The optimization options as the options menu shows them.
    OptimizeOptions Options() const;
    // The folders and options a batch run uses (without the source folder).
    cBatchOptions BatchOptions() const;

    cSettings& Settings() noexcept { return settings_; }
    const std::filesystem::path& SettingsFile() const noexcept { return settingsFile_; }
    // Stores the window's state into the settings and writes the file;
    // false when the file could not be written (the program goes on). A
    // settings file that was not read at start (see SettingsWarning) is
    // never written, nor one that cannot be read now.
    bool SaveSettings();
    // Ends the program as a signal asks (the session closing, kill, Ctrl+C):
    // a run under way is cancelled and its writes end whole, the settings
    // are saved, and the program quits, without asking anything.
    void EndForSignal();
    // The one-line warning shown (on standard error, and in a message that
    // does not block the window) when the settings file is something that
    // cannot be read as one: a folder, a FIFO, a device, a file larger than
    // cIniFile::kMaxFileSize. The defaults are then used. Empty when the
    // file was read or was not there.
    const QString& SettingsWarning() const noexcept { return settingsWarning_; }

    // Updates the viewer menu's entries for the viewer's state (captions
    // and enabled states), as before showing it.
    void PrepareViewerMenu();
    // The commands of the menus, for tests and the accessibility bridge.
    QMenu* ViewerMenu() const noexcept { return mnuGIFViewerContext_; }
    QMenu* ReportMenu() const noexcept { return mnuLVReportContext_; }
    QMenu* OptionsMenu() const noexcept { return mnuOptimizationOptions_; }
    // Loads the list's row into the viewer, with the status text; the file
    // is decoded on another thread (PreviewLoaded follows).
    void PreviewRow(int Row);
    // Whether a folder scan or a preview is under way.
    bool Busy() const noexcept { return scanPending_ || previewPending_; }
    // Opens the selected row's file with the desktop's application.
    void OpenSelected();

    // The files of the last run that failed, with the reason of each.
    struct cFailure {
        QString Name;
        QString Reason;
    };
    const std::vector<cFailure>& Failures() const noexcept { return failures_; }
    // Lists the last run's failures in a dialog.
    void ShowFailures();
    // Opens a file or folder in the desktop's application for it (its file
    // manager, browser, viewer); tests replace it. False when none could be
    // started.
    using UrlOpener = std::function<bool(const QUrl&)>;
    void Opener(UrlOpener New_Opener) { opener_ = std::move(New_Opener); }
    // Help > Contents: the help page in the browser, or a message saying
    // where the page is (or that it is missing).
    void ShowHelp();

    // Where the optimized files go: the target folder, or (when originals
    // are replaced) the folder listed.
    QString TargetFolder() const;
    // Shows it in the desktop's file manager; false (with a message) when
    // it cannot be opened.
    bool OpenTargetFolder();

signals:
    // "Optimize!" was pressed (the batch run starts).
    void OptimizeClicked();
    // A batch run has ended and the controls are unlocked.
    void BatchFinished();
    // A folder scan has filled the list.
    void FolderListed();
    // A preview has ended: the file is shown, or the status bar says why not.
    void PreviewLoaded(bool Shown);

protected:
    void closeEvent(QCloseEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;

private:
    void BuildMenus();
    void BuildControls();
    void BuildOptionsPanel();
    void LoadSettings();
    void ApplySettings();
    cScreenFit ScreenFit() const;
    void PlaceSplitters();
    void ShowReportMenu(const QPoint& At);
    void ShowViewerMenu(const QPoint& GlobalAt);
    void PickBackupFolder();
    void PickTargetFolder();
    // Shows whether the folder typed into a folder box exists.
    void ShowFolderState(QLineEdit* Box);
    void ShowAbout();
    void ShowConverter();
    // Asks for the lossy mode's bound; the entry stays ticked only when
    // one is given.
    void AskLossyBound();
    void FileTypeIcon(const QString& Path);
    void OnFileStarted(size_t Index);
    void OnFileFinished(size_t Index, const cFileResult& Result, int64_t SavedTotal);
    void OnRunFinished();
    void ShowCurrentProgress();
    void ShowTotalProgress();
    void ShowFailuresButton();
    void ClearResult(int Row);
    void OnTickChanged(QTreeWidgetItem* Item);
    void FillRecentMenu();
    void StartScan(const QString& Folder, bool Merge);
    void OnFolderScanned(uint64_t Scan, const QString& Folder, const cFolderScan& Found,
                         const std::vector<int64_t>& Times, bool Merge);
    void OnFolderChanged();
    void WatchFiles(const QString& Folder);
    void StopPreview();
    void OnPreviewLoaded(uint64_t Preview, const QString& Name, const cPreviewResult& Result);

    std::filesystem::path settingsFile_;
    cSettings settings_;
    QString settingsWarning_;
    bool cancelRequested_ = false;
    bool iconAdded_ = false;
    bool suppressPreview_ = false;
    QPointer<fConvert> convert_;

    // The smallest sizes of the panes and columns, in pixels.
    static constexpr int kMinLeftPane = 120, kMinTreePane = 80, kMinViewerPane = 60, kMinListPane = 80;
    static constexpr int kMinColumn = 40;

    QWidget* centre_ = nullptr;
    QSplitter* ucSplitterH_ = nullptr;
    QSplitter* ucSplitterV_ = nullptr;
    // Where the bars go once the window has its size: the left panes'
    // width and the folder tree's height.
    int splitterH_ = 194, splitterV_ = 275;
    // While the window may still be given its size after the start.
    bool placeBars_ = false;
    QWidget* picBFF_ = nullptr;
    cFolderTree* tree_ = nullptr;
    ucGIFViewer* ucGIFViewer_ = nullptr;
    cReportList* lvReport_ = nullptr;
    cOptionsPanel* picOptions_ = nullptr;
    QLabel* sbPanel_[3] = {};

    QLineEdit* txtPath_ = nullptr;
    QMenu* mnuRecent_ = nullptr;
    // The GIF files dropped, ticked alone once their folder is listed.
    QSet<QString> dropped_;
    QString droppedFolder_;
    QLineEdit* txtFileMask_ = nullptr;
    QPushButton* cmdFileMask_ = nullptr;
    QRadioButton* optTarget_[2] = {};
    QCheckBox* chkBackup_ = nullptr;
    QLineEdit* txtBackupFolder_ = nullptr;
    QPushButton* cmdBFFBackup_ = nullptr;
    QLineEdit* txtTargetFolder_ = nullptr;
    QPushButton* cmdBFFTarget_ = nullptr;
    ucProgress* ucProgressCurrent_ = nullptr;
    ucProgress* ucProgress_ = nullptr;
    QLabel* lblSavedV_ = nullptr;
    QPushButton* cmdOptimize_ = nullptr;
    QPushButton* cmdCancel_ = nullptr;

    QAction* mnuAlwaysOnTop_ = nullptr;
    QMenu* mnuGIFViewerContext_ = nullptr;
    QMenu* mnuLVReportContext_ = nullptr;
    QMenu* mnuOptimizationOptions_ = nullptr;
    // The options menu: the methods (one checked at a time), then the
    // switches.
    QAction* mnuMethodMbr_ = nullptr;
    QAction* mnuMethodDiff_ = nullptr;
    QAction* mnuMethodBest_ = nullptr;
    QAction* mnuMethodMax_ = nullptr;
    QAction* mnuSecondPalette_ = nullptr;
    QAction* mnuDisableInterlacing_ = nullptr;
    QAction* mnuRemoveComments_ = nullptr;
    QAction* mnuVerify_ = nullptr;
    QAction* mnuFollowLinks_ = nullptr;
    QAction* mnuRememberResults_ = nullptr;
    // The method the options menu has checked, and checking one.
    eMethod CheckedMethod() const;
    void CheckMethod(eMethod Method);
    // "Allow small colour changes…", after "Verify results": the lossy
    // mode, whose bound the dialog asks for when it is ticked.
    QAction* mnuOptLossy_ = nullptr;
    int16_t lossyBound_ = 0;
    // Says in the options panel when results may differ from their
    // originals (lossy mode, no verification).
    QLabel* lblOptionsNote_ = nullptr;
    void UpdateOptionsNote();
    // The lossy bound of the run under way (0: none).
    int32_t runLossyBound_ = 0;

    // The batch run under way.
    std::unique_ptr<cBatchRun> run_;
    std::unique_ptr<cRunObserver> observer_;
    std::thread worker_;
    std::vector<QTreeWidgetItem*> runItems_;
    QHash<QTreeWidgetItem*, size_t> runIndex_;
    // Files whose turn has come (started, or left out).
    std::vector<bool> reached_;
    std::set<size_t> underWay_;
    int32_t filesDone_ = 0;
    bool quitAfterRun_ = false;
    struct cRunSummary {
        int32_t Optimized = 0, Lossy = 0, Skipped = 0, Failed = 0, Stopped = 0;
        int64_t Saved = 0;
        uint64_t OriginalBytes = 0;  // of the files optimized or skipped
    } summary_;
    std::vector<cFailure> failures_;
    QToolButton* cmdFailures_ = nullptr;
    QToolButton* cmdOpenTarget_ = nullptr;

    // The scans and previews made on other threads; each posts its result,
    // which is shown only when it is the last one asked for.
    QThreadPool pool_;
    uint64_t scanGeneration_ = 0, previewGeneration_ = 0;
    bool scanPending_ = false, previewPending_ = false;
    bool rescanAfterRun_ = false;
    // The folder shown is watched: files that come and go join or leave
    // the list (after a run that is under way).
    QFileSystemWatcher watcher_;
    QTimer folderTimer_;
    bool folderChanged_ = false;
    std::shared_ptr<cStopToken> previewStop_;
    int32_t jobs_ = 0;
    cBatchRun::PipelineFn pipeline_;
    UrlOpener opener_;
    // A warning whose text (a path, say) the user may select and copy.
    void Warn(const QString& Text);
    QTimer progressTimer_;
    // The viewer's pop-up menu.
    QAction* mnuAutoPlay_ = nullptr;
    QAction* mnuPlay_ = nullptr;
    QAction* mnuNextFrame_ = nullptr;
    QAction* mnuCopyImage_ = nullptr;
};

}  // namespace zopra
