// The main window: the folder tree above the animated viewer on the left,
// the report list above the options panel on the right, split by two bars
// the user drags, with the menus, the status bar and the start and close
// sequences. What can be decided without a window lives in cSettings,
// cFolderScan, cReportList, cMainLayout and the viewer's core.
#pragma once

#include <filesystem>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include "cBatchRun.h"
#include "cSettings.h"
#include "fConvert.h"

class QAction;
class QActionGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QTreeWidgetItem;

namespace zopra {

class cFolderTree;
class cRunObserver;
class cOptionsPanel;
class cReportList;
class ucGIFViewer;
class ucProgress;
class ucSplitter;

class fMain : public QMainWindow {
    Q_OBJECT
public:
    // SettingsFile: where the settings are read at start and written at
    // close.
    explicit fMain(std::filesystem::path SettingsFile, QWidget* Parent = nullptr);
    ~fMain() override;

    // The start sequence after construction: shows the window, applies
    // "Always on top", readies the splitters and selects the stored folder
    // in the tree (which lists it).
    void Start();

    // Rescans the current folder into the report list.
    void PathChange();
    // Lays the window out for its size and the splitters' positions.
    void Layout();

    // Enables (lock false) or disables every control not tagged "Preserve".
    void LockControls(bool Lock);
    // A batch run is under way while the Optimize button is hidden.
    bool BatchActive() const;
    // Swaps the Optimize and Cancel buttons for a run (or back).
    void ShowRunning(bool Running);
    bool CancelRequested() const noexcept { return cancelRequested_; }
    // Asks a run under way to start no new file.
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
    // total follow as files finish. Returns at once.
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
    // Loads the list's row into the viewer, with the status text.
    void PreviewRow(int Row);
    // Opens the selected row's file with the desktop's application.
    void OpenSelected();

signals:
    // "Optimize!" was pressed (the batch run starts).
    void OptimizeClicked();
    // A batch run has ended and the controls are unlocked.
    void BatchFinished();

protected:
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void BuildMenus();
    void BuildControls();
    void BuildOptionsPanel();
    void LoadSettings();
    void ApplySettings();
    void ShowReportMenu(const QPoint& At);
    void ShowViewerMenu(const QPoint& GlobalAt);
    void PickBackupFolder();
    void PickTargetFolder();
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

    std::filesystem::path settingsFile_;
    cSettings settings_;
    QString settingsWarning_;
    bool cancelRequested_ = false;
    bool iconAdded_ = false;
    bool suppressPreview_ = false;
    QPointer<fConvert> convert_;

    QWidget* centre_ = nullptr;
    ucSplitter* ucSplitterH_ = nullptr;
    ucSplitter* ucSplitterV_ = nullptr;
    QWidget* picBFF_ = nullptr;
    cFolderTree* tree_ = nullptr;
    ucGIFViewer* ucGIFViewer_ = nullptr;
    cReportList* lvReport_ = nullptr;
    cOptionsPanel* picOptions_ = nullptr;
    QLabel* sbPanel_[3] = {};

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
    QAction* mnuOpt_[11] = {};
    // "Use &maximum compression", shown after "Use &best".
    QAction* mnuOptMax_ = nullptr;
    // "Allow small colour changes…", after "Verify results": the lossy
    // mode, whose bound the dialog asks for when it is ticked.
    QAction* mnuOptLossy_ = nullptr;
    int16_t lossyBound_ = 0;

    // The batch run under way.
    std::unique_ptr<cBatchRun> run_;
    std::unique_ptr<cRunObserver> observer_;
    std::thread worker_;
    std::vector<QTreeWidgetItem*> runItems_;
    std::set<size_t> underWay_;
    int32_t filesDone_ = 0;
    int32_t jobs_ = 0;
    cBatchRun::PipelineFn pipeline_;
    QTimer progressTimer_;
    QAction* mnuViewer_[9] = {};
    QAction* mnuReport_[13] = {};
};

}  // namespace zopra
