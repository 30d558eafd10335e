#include "fMain.h"

#include <QAccessible>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QCompleter>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileSystemModel>
#include <QMimeData>
#include <QSet>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QThread>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QHBoxLayout>
#include <QGridLayout>
#include <functional>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ReportText.h"
#include "cFolderScan.h"
#include "cRunState.h"
#include "fConvert.h"
#include "fPalette.h"
#include "cFolderTree.h"
#include "cElidedLabel.h"
#include "cOptionsPanel.h"
#include "cReportList.h"
#include "cRunObserver.h"
#include "mCommandLine.h"
#include "mLossyRebuild.h"
#include "mMisc.h"
#include "mPreviewLoad.h"
#include "mStatusText.h"
#include "ucGIFViewer.h"
#include "ucProgress.h"

#ifndef ZOPRA_VERSION
#define ZOPRA_VERSION "0.1"
#endif

namespace zopra {

namespace {

constexpr const char* kTitle = "Zopra";
constexpr int kStatusHeight = 20;

// The object name, and the accessible name: the caption (or the label
// beside the control) without its mnemonic mark. A control given none
// keeps what screen readers find themselves (a label's text, say), never
// its object name.
template <class W>
W* Named(W* Widget, const QString& Name, const QString& Caption = {}) {
    Widget->setObjectName(Name);
    if (Caption.isEmpty()) return Widget;
    QString text = Caption;
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    Widget->setAccessibleName(text);
    return Widget;
}

void Preserve(QObject* o) { o->setProperty("Tag", QStringLiteral("Preserve")); }

QFont Bold(QFont f) {
    f.setBold(true);
    return f;
}

QAction* AddEntry(QMenu* Menu, const QString& Name, int Index, const QString& Caption) {
    QAction* a = Caption == QStringLiteral("-") ? Menu->addSeparator() : Menu->addAction(Caption);
    a->setObjectName(Name + QStringLiteral("_") + QString::number(Index));
    return a;
}

int32_t ToTwips(int v) { return int32_t(v) * cSettings::kTwipsPerPixel; }
int FromTwips(double v) { return int(std::lround(v / cSettings::kTwipsPerPixel)); }

}  // namespace

fMain::fMain(std::filesystem::path SettingsFile, QWidget* Parent)
    : QMainWindow(Parent), settingsFile_(std::move(SettingsFile)),
      opener_([](const QUrl& Url) { return QDesktopServices::openUrl(Url); }) {
    setObjectName(QStringLiteral("fMain"));
    setWindowTitle(QString::fromLatin1(kTitle));
    setWindowIcon(AppIcon());
    BuildControls();
    BuildMenus();
    setAcceptDrops(true);
    // The first start opens at three quarters of the screen, room for the
    // names and the columns beside them; later starts as the user left it.
    QSize first(556, 469);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        first = first.expandedTo(screen->availableGeometry().size() * 3 / 4);
    resize(first.expandedTo(minimumSizeHint()));
    LoadSettings();
}

fMain::~fMain() {
    // A run still under way (the program is ending) is stopped; a file is
    // never left half-written. The scans and previews under way post to
    // this window: they end before it does.
    if (observer_) observer_->Cancel();
    if (worker_.joinable()) worker_.join();
    if (previewStop_) previewStop_->Request();
    pool_.waitForDone();
}

void fMain::BuildMenus() {
    QMenuBar* bar = menuBar();
    QMenu* mnuFile = Named(bar->addMenu(QStringLiteral("&File")), QStringLiteral("mnuFile"), QStringLiteral("File"));
    // A folder is chosen in the tree, typed or pasted into the path box
    // ("Manual Path" goes there), picked in the desktop's folder dialog,
    // taken from the recent ones, or dropped onto the window.
    QAction* manual = AddEntry(mnuFile, QStringLiteral("mnuFile"), 0, QStringLiteral("Manual &Path"));
    manual->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(manual, &QAction::triggered, this, [this] {
        txtPath_->setFocus();
        txtPath_->selectAll();
    });
    QAction* open = new QAction(QStringLiteral("&Open Folder…"), mnuFile);
    open->setObjectName(QStringLiteral("mnuFileOpen"));
    open->setShortcut(QKeySequence::Open);
    connect(open, &QAction::triggered, this, [this] {
        const QString f = PickFolder(this, QStringLiteral("Open Folder"), tree_->CurrentFolder());
        if (!f.isEmpty()) OpenFolder(f);
    });
    mnuFile->insertAction(manual, open);
    mnuRecent_ = Named(new QMenu(QStringLiteral("Recent &Folders"), mnuFile), QStringLiteral("mnuFileRecent"),
                       QStringLiteral("Recent Folders"));
    mnuFile->insertMenu(manual, mnuRecent_);
    connect(mnuRecent_, &QMenu::aboutToShow, this, &fMain::FillRecentMenu);
    QAction* target = new QAction(QStringLiteral("Open &Target Folder"), mnuFile);
    target->setObjectName(QStringLiteral("mnuFileTarget"));
    target->setToolTip(QStringLiteral("Show the folder the optimized files go to in the file manager"));
    connect(target, &QAction::triggered, this, &fMain::OpenTargetFolder);
    mnuFile->insertAction(manual, target);
    AddEntry(mnuFile, QStringLiteral("mnuFile"), 1, QStringLiteral("-"));
    QAction* exitAction = AddEntry(mnuFile, QStringLiteral("mnuFile"), 2, QStringLiteral("&Exit"));
    connect(exitAction, &QAction::triggered, this, &QWidget::close);

    QMenu* mnuTools = Named(bar->addMenu(QStringLiteral("&Tools")), QStringLiteral("mnuTools"), QStringLiteral("Tools"));
    connect(AddEntry(mnuTools, QStringLiteral("mnuTools"), 0, QStringLiteral("&Convert AVI --> GIF")),
            &QAction::triggered, this, &fMain::ShowConverter);
    AddEntry(mnuTools, QStringLiteral("mnuTools"), 1, QStringLiteral("Convert GIF --> AVI"))->setVisible(false);
    connect(AddEntry(mnuTools, QStringLiteral("mnuTools"), 2, QStringLiteral("Custom GIF Palette...")),
            &QAction::triggered, this, [this] {
                // The palette window is modal; it does not open over a
                // converter that is open.
                if (convert_ && convert_->isVisible()) return;
                fPalette::ShowModal(this);
            });

    QMenu* mnuView = Named(bar->addMenu(QStringLiteral("&View")), QStringLiteral("mnuView"), QStringLiteral("View"));
    mnuAlwaysOnTop_ = AddEntry(mnuView, QStringLiteral("mnuView"), 0, QStringLiteral("Always on &top"));
    mnuAlwaysOnTop_->setCheckable(true);
    connect(mnuAlwaysOnTop_, &QAction::toggled, this, [this](bool on) { SetWindowOnTop(this, on); });

    QMenu* mnuHelp = Named(bar->addMenu(QStringLiteral("&Help")), QStringLiteral("mnuHelp"), QStringLiteral("Help"));
    QAction* contents = AddEntry(mnuHelp, QStringLiteral("mnuHelp"), 0, QStringLiteral("&Contents"));
    contents->setShortcut(QKeySequence::HelpContents);
    connect(contents, &QAction::triggered, this, &fMain::ShowHelp);
    AddEntry(mnuHelp, QStringLiteral("mnuHelp"), 1, QStringLiteral("-"));
    connect(AddEntry(mnuHelp, QStringLiteral("mnuHelp"), 2, QStringLiteral("&About")), &QAction::triggered, this,
            &fMain::ShowAbout);

    // The viewer's pop-up menu. Entries keep the object names of their
    // places in the menu ("mnuGIFViewerContext_3"), separators included.
    mnuGIFViewerContext_ = Named(new QMenu(this), QStringLiteral("mnuGIFViewerContext"));
    int place = 0;
    auto viewerEntry = [&](const QString& Caption) {
        return AddEntry(mnuGIFViewerContext_, QStringLiteral("mnuGIFViewerContext"), place++, Caption);
    };
    mnuAutoPlay_ = viewerEntry(QStringLiteral("&Autoplay"));
    mnuAutoPlay_->setCheckable(true);
    connect(mnuAutoPlay_, &QAction::triggered, this, [this](bool on) { ucGIFViewer_->AutoPlay(on); });
    connect(viewerEntry(QStringLiteral("&Background color...")), &QAction::triggered, this, [this] {
        const int32_t c = ChooseColorDialog(this, ucGIFViewer_->BackColor(), false);
        if (c != -1) ucGIFViewer_->BackColor(c);
    });
    viewerEntry(QStringLiteral("-"));
    mnuPlay_ = viewerEntry(QStringLiteral("&Play"));
    connect(mnuPlay_, &QAction::triggered, this, [this] {
        if (ucGIFViewer_->GIFIsPlaying()) {
            mnuPlay_->setText(QStringLiteral("&Play"));
            ucGIFViewer_->Pause();
        } else {
            mnuPlay_->setText(QStringLiteral("&Pause"));
            ucGIFViewer_->Play();
        }
    });
    mnuNextFrame_ = viewerEntry(QStringLiteral("&Next frame"));
    connect(mnuNextFrame_, &QAction::triggered, this, [this] { ucGIFViewer_->NextFrame(); });
    viewerEntry(QStringLiteral("-"));
    mnuCopyImage_ = viewerEntry(QStringLiteral("&Copy image"));
    connect(mnuCopyImage_, &QAction::triggered, this, [this] {
        const QImage image = ucGIFViewer_->GIFCurrentFrameImage();
        if (!image.isNull()) QGuiApplication::clipboard()->setImage(image);
    });
    viewerEntry(QStringLiteral("-"));
    viewerEntry(QStringLiteral("Cancel"));

    // The report list's pop-up menu.
    mnuLVReportContext_ = Named(new QMenu(this), QStringLiteral("mnuLVReportContext"));
    place = 0;
    auto reportEntry = [&](const QString& Caption) {
        return AddEntry(mnuLVReportContext_, QStringLiteral("mnuLVReportContext"), place++, Caption);
    };
    connect(reportEntry(QStringLiteral("&Select all")), &QAction::triggered, lvReport_, &cReportList::SelectAll);
    connect(reportEntry(QStringLiteral("&Unselect all")), &QAction::triggered, lvReport_, &cReportList::UnselectAll);
    connect(reportEntry(QStringLiteral("&Invert selection")), &QAction::triggered, lvReport_,
            &cReportList::InvertSelection);
    reportEntry(QStringLiteral("-"));
    // No letter of its own: the one key press that would take back every
    // tick the user set is not to be made by accident ("o" opens the file).
    connect(reportEntry(QStringLiteral("Select optimized")), &QAction::triggered, lvReport_,
            &cReportList::SelectOptimized);
    connect(reportEntry(QStringLiteral("S&elect from current")), &QAction::triggered, this,
            [this] { lvReport_->SelectFromCurrent(true); });
    connect(reportEntry(QStringLiteral("U&nselect from current")), &QAction::triggered, this,
            [this] { lvReport_->SelectFromCurrent(false); });
    reportEntry(QStringLiteral("-"));
    connect(reportEntry(QStringLiteral("&Refresh list")), &QAction::triggered, this, &fMain::PathChange);
    reportEntry(QStringLiteral("-"));
    QAction* openSelected = reportEntry(QStringLiteral("&Open..."));
    connect(openSelected, &QAction::triggered, this, &fMain::OpenSelected);
    mnuLVReportContext_->setDefaultAction(openSelected);
    reportEntry(QStringLiteral("-"));
    reportEntry(QStringLiteral("Cancel"));

    // The optimization options: the methods, one checked at a time, then
    // the switches.
    mnuOptimizationOptions_ = Named(new QMenu(this), QStringLiteral("mnuOptimizationOptions"));
    place = 0;
    auto optionEntry = [&](const QString& Caption, bool Checkable) {
        QAction* a = AddEntry(mnuOptimizationOptions_, QStringLiteral("mnuOptimizationOptions"), place++, Caption);
        a->setCheckable(Checkable);
        return a;
    };
    mnuMethodMbr_ = optionEntry(QStringLiteral("Use &Minimum Bounding Rectangle"), true);
    mnuMethodDiff_ = optionEntry(QStringLiteral("Use &Frame Differencing"), true);
    mnuMethodBest_ = optionEntry(QStringLiteral("Use &best"), true);
    // Maximum compression came after the menu's numbered places: its name
    // says what it is.
    mnuMethodMax_ = new QAction(QStringLiteral("Use ma&ximum compression"), mnuOptimizationOptions_);
    mnuMethodMax_->setObjectName(QStringLiteral("mnuOptimizationOptions_max"));
    mnuMethodMax_->setCheckable(true);
    mnuOptimizationOptions_->addAction(mnuMethodMax_);
    auto* methods = new QActionGroup(this);
    methods->setExclusive(true);
    for (QAction* a : {mnuMethodMbr_, mnuMethodDiff_, mnuMethodBest_, mnuMethodMax_}) methods->addAction(a);
    optionEntry(QStringLiteral("-"), false);
    mnuSecondPalette_ = optionEntry(QStringLiteral("Apply second &palette optimization"), true);
    optionEntry(QStringLiteral("-"), false);
    mnuDisableInterlacing_ = optionEntry(QStringLiteral("Disable &interlacing"), true);
    mnuRemoveComments_ = optionEntry(QStringLiteral("Remove &comments"), true);
    mnuVerify_ = optionEntry(QStringLiteral("&Verify results"), true);
    // The lossy mode came after the menu's numbered places: its name says
    // what it is.
    mnuOptLossy_ = new QAction(QStringLiteral("Allow &small colour changes\u2026"), mnuOptimizationOptions_);
    mnuOptLossy_->setObjectName(QStringLiteral("mnuOptimizationOptions_lossy"));
    mnuOptLossy_->setCheckable(true);
    mnuOptimizationOptions_->addAction(mnuOptLossy_);
    // Off: a GIF that is a symbolic link is left alone, as it may lead
    // anywhere on the disk. It came after the menu's numbered places.
    mnuFollowLinks_ = new QAction(QStringLiteral("Follow symbolic lin&ks"), mnuOptimizationOptions_);
    mnuFollowLinks_->setObjectName(QStringLiteral("mnuOptimizationOptions_followLinks"));
    mnuFollowLinks_->setCheckable(true);
    mnuOptimizationOptions_->addAction(mnuFollowLinks_);
    // Off: nothing is written beside the GIFs. On: each file keeps its
    // outcome in its extended attribute, and a later run passes over the
    // files unchanged since, without decoding them.
    mnuRememberResults_ = new QAction(QStringLiteral("&Remember optimized files"), mnuOptimizationOptions_);
    mnuRememberResults_->setObjectName(QStringLiteral("mnuOptimizationOptions_rememberResults"));
    mnuRememberResults_->setCheckable(true);
    mnuOptimizationOptions_->addAction(mnuRememberResults_);
    connect(mnuOptLossy_, &QAction::triggered, this, [this](bool on) {
        if (on) AskLossyBound();
        UpdateOptionsNote();
    });
    connect(mnuVerify_, &QAction::toggled, this, [this] { UpdateOptionsNote(); });
    optionEntry(QStringLiteral("-"), false);
    optionEntry(QStringLiteral("Cancel"), false);
    mnuMethodMbr_->setChecked(true);
    mnuVerify_->setChecked(true);
}

eMethod fMain::CheckedMethod() const {
    if (mnuMethodMax_->isChecked()) return UseMaximum;
    if (mnuMethodBest_->isChecked()) return UseBest;
    if (mnuMethodDiff_->isChecked()) return FrameDifferencing;
    return MinimumBoundingRectangle;
}

void fMain::CheckMethod(eMethod Method) {
    switch (Method) {
        case MinimumBoundingRectangle: mnuMethodMbr_->setChecked(true); break;
        case FrameDifferencing: mnuMethodDiff_->setChecked(true); break;
        case UseBest: mnuMethodBest_->setChecked(true); break;
        case UseMaximum: mnuMethodMax_->setChecked(true); break;
    }
}

void fMain::AskLossyBound() {
    // A text box, not a spin box: a number out of range is refused with a
    // message, never changed into another one.
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("dlgLossyBound"));
    dialog.setWindowTitle(QString::fromLatin1(kTitle));
    auto* layout = new QVBoxLayout(&dialog);
    auto* text = Named(new QLabel(&dialog), QStringLiteral("lblLossyBound"));
    text->setWordWrap(true);
    text->setText(QStringLiteral(
        "Largest change of any pixel of any picture, as RGB distance (Euclidean, 0-255 per channel; "
        "checked on every pixel), from 1 to %1.\n\n"
        "A typical value is 12: the changes are hard to see, and video-like files often get much smaller. "
        "Smaller values change less and save less; values above about 40 make changes that show.")
                      .arg(int(kMaxLossyBound)));
    layout->addWidget(text);
    auto* box = Named(new QLineEdit(&dialog), QStringLiteral("txtLossyBound"), QStringLiteral("Largest change"));
    text->setBuddy(box);
    // A bound that keeps video-like files close to their look.
    constexpr int kSuggested = 12;
    box->setText(QString::number(lossyBound_ > 0 ? lossyBound_ : kSuggested));
    box->selectAll();
    layout->addWidget(box);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, [&dialog, box] {
        if (ParseLossyBound(box->text())) {
            dialog.accept();
            return;
        }
        QMessageBox::warning(&dialog, QString::fromLatin1(kTitle), LossyBoundRefusal());
        box->setFocus();
        box->selectAll();
    });
    dialog.resize(std::max(dialog.sizeHint().width(), fontMetrics().averageCharWidth() * 60), dialog.sizeHint().height());
    const bool given = dialog.exec() == QDialog::Accepted;
    if (given) lossyBound_ = int16_t(*ParseLossyBound(box->text()));
    mnuOptLossy_->setChecked(given && lossyBound_ > 0);
    UpdateOptionsNote();
}

void fMain::UpdateOptionsNote() {
    const QString note = OptionsNoteText(mnuVerify_->isChecked(), mnuOptLossy_->isChecked() ? lossyBound_ : 0);
    lblOptionsNote_->setText(note);
    lblOptionsNote_->setVisible(!note.isEmpty());
}

void fMain::BuildControls() {
    centre_ = Named(new QWidget(this), QStringLiteral("centre"));
    setCentralWidget(centre_);
    auto* centreLayout = new QHBoxLayout(centre_);
    centreLayout->setContentsMargins(2, 2, 2, 0);

    // The vertical bar between the left panes and the right ones, and the
    // horizontal bar between the folder tree and the viewer. Every pane
    // keeps a smallest size, so that no bar can hide one.
    ucSplitterH_ = Named(new QSplitter(Qt::Horizontal, centre_), QStringLiteral("ucSplitterH"));
    ucSplitterH_->setChildrenCollapsible(false);
    centreLayout->addWidget(ucSplitterH_);
    ucSplitterV_ = Named(new QSplitter(Qt::Vertical, ucSplitterH_), QStringLiteral("ucSplitterV"));
    ucSplitterV_->setChildrenCollapsible(false);
    ucSplitterV_->setMinimumWidth(kMinLeftPane);
    ucSplitterH_->addWidget(ucSplitterV_);

    picBFF_ = Named(new QWidget(ucSplitterV_), QStringLiteral("picBFF"));
    picBFF_->setMinimumHeight(kMinTreePane);
    auto* treeLayout = new QVBoxLayout(picBFF_);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    treeLayout->setSpacing(2);
    // The folder's path, which may be typed or pasted (with completion).
    txtPath_ = Named(new QLineEdit(picBFF_), QStringLiteral("txtPath"), QStringLiteral("Folder path"));
    txtPath_->setToolTip(QStringLiteral("Type or paste a folder's path and press Enter"));
    txtPath_->setClearButtonEnabled(true);
    // The clear button the box shows while it holds text.
    for (QToolButton* b : txtPath_->findChildren<QToolButton*>()) {
        b->setAccessibleName(QStringLiteral("Clear path"));
        b->setToolTip(QStringLiteral("Clear path"));
    }
    auto* completer = new QCompleter(txtPath_);
    auto* folders = new QFileSystemModel(completer);
    folders->setFilter(QDir::Dirs | QDir::NoDotAndDotDot);
    folders->setRootPath(QString());
    completer->setModel(folders);
    completer->setCaseSensitivity(Qt::CaseSensitive);
    txtPath_->setCompleter(completer);
    connect(txtPath_, &QLineEdit::returnPressed, this, [this] { OpenFolder(txtPath_->text()); });
    treeLayout->addWidget(txtPath_);
    tree_ = Named(new cFolderTree(picBFF_), QStringLiteral("tvFolders"), QStringLiteral("Folders"));
    treeLayout->addWidget(tree_);
    connect(tree_, &cFolderTree::PathChange, this, &fMain::PathChange);
    ucSplitterV_->addWidget(picBFF_);

    ucGIFViewer_ = Named(new ucGIFViewer(ucSplitterV_), QStringLiteral("ucGIFViewer"), QStringLiteral("Preview"));
    ucGIFViewer_->setMinimumHeight(kMinViewerPane);
    ucGIFViewer_->BorderStyle(1);
    connect(ucGIFViewer_, &ucGIFViewer::MouseDown, this, [this](Qt::MouseButton b, Qt::KeyboardModifiers, QPointF at) {
        if (b == Qt::RightButton) ShowViewerMenu(ucGIFViewer_->mapToGlobal(at.toPoint()));
    });
    ucSplitterV_->addWidget(ucGIFViewer_);
    ucSplitterV_->setStretchFactor(0, 1);
    ucSplitterV_->setStretchFactor(1, 1);

    auto* right = Named(new QWidget(ucSplitterH_), QStringLiteral("picRight"));
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(4);
    ucSplitterH_->addWidget(right);
    ucSplitterH_->setStretchFactor(0, 0);
    ucSplitterH_->setStretchFactor(1, 1);
    // The bar may be dragged during a run.
    Preserve(ucSplitterH_->handle(1));

    lvReport_ = Named(new cReportList(right), QStringLiteral("lvReport"), QStringLiteral("Files"));
    lvReport_->setMinimumHeight(kMinListPane);
    lvReport_->Icons(ErrorIcon(), PictureFileIcon());
    Preserve(lvReport_);
    rightLayout->addWidget(lvReport_, 1);
    lvReport_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lvReport_, &QWidget::customContextMenuRequested, this, &fMain::ShowReportMenu);
    connect(lvReport_, &cReportList::MenuKey, this, &fMain::ShowReportMenu);
    connect(lvReport_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (suppressPreview_ || BatchActive() || !item) return;
        PreviewRow(lvReport_->indexOfTopLevelItem(item));
    });
    connect(lvReport_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (column == cReportList::ColFile) OnTickChanged(item);
    });
    connect(lvReport_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        if (BatchActive() || !item) return;
        // A click on the row already previewed loads it again only when
        // the viewer lost it.
        if (!ucGIFViewer_->GIFLoaded() && !previewPending_) PreviewRow(lvReport_->indexOfTopLevelItem(item));
    });

    BuildOptionsPanel();

    QStatusBar* sb = Named(new QStatusBar(this), QStringLiteral("sbInfo"));
    Preserve(sb);
    sb->setSizeGripEnabled(true);
    sb->setFixedHeight(std::max(kStatusHeight, fontMetrics().height() + 6));
    for (int i = 0; i < 3; ++i) {
        // Texts too long for a panel are cut, never widening the window.
        sbPanel_[i] = Named(new cElidedLabel(sb), QStringLiteral("sbInfoPanel%1").arg(i + 1));
        sbPanel_[i]->setFrameShape(QFrame::StyledPanel);
        sbPanel_[i]->setFrameShadow(QFrame::Sunken);
        if (i < 2) {
            sbPanel_[i]->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
            sbPanel_[i]->setFixedWidth(125);
            sb->addWidget(sbPanel_[i]);
        } else {
            sb->addWidget(sbPanel_[i], 1);
        }
    }
    // After a run: a button that shows where the results went.
    cmdOpenTarget_ = Named(new QToolButton(sb), QStringLiteral("cmdOpenTarget"));
    cmdOpenTarget_->setAutoRaise(true);
    cmdOpenTarget_->setText(QStringLiteral("Open target folder"));
    cmdOpenTarget_->setAccessibleName(cmdOpenTarget_->text());
    // An icon alone, leaving the status text its room.
    cmdOpenTarget_->setIcon(QIcon::fromTheme(QStringLiteral("folder-open"),
                                             style()->standardIcon(QStyle::SP_DirOpenIcon)));
    cmdOpenTarget_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    cmdOpenTarget_->setToolTip(QStringLiteral("Show the folder the optimized files went to in the file manager"));
    Preserve(cmdOpenTarget_);
    sb->addPermanentWidget(cmdOpenTarget_);
    cmdOpenTarget_->hide();
    connect(cmdOpenTarget_, &QToolButton::clicked, this, &fMain::OpenTargetFolder);
    // After a run with failures: a button that lists them.
    cmdFailures_ = Named(new QToolButton(sb), QStringLiteral("cmdFailures"));
    cmdFailures_->setAutoRaise(true);
    cmdFailures_->setAccessibleName(QStringLiteral("Failures"));
    cmdFailures_->setToolTip(QStringLiteral("List the files that failed, with the reasons"));
    Preserve(cmdFailures_);
    sb->addPermanentWidget(cmdFailures_);
    cmdFailures_->hide();
    connect(cmdFailures_, &QToolButton::clicked, this, &fMain::ShowFailures);
    setStatusBar(sb);
}

QString fMain::TargetFolder() const {
    return QString::fromStdString(optTarget_[1]->isChecked() ? settings_.GetTargetFolder() : settings_.GetBrowseFolder());
}

void fMain::Warn(const QString& Text) {
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kTitle), Text, QMessageBox::Ok, this);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
}

bool fMain::OpenTargetFolder() {
    const QString folder = QDir::toNativeSeparators(TargetFolder());
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        Warn(QStringLiteral("The folder does not exist:\n") + folder);
        return false;
    }
    if (opener_(QUrl::fromLocalFile(folder))) return true;
    Warn(QStringLiteral("No file manager could be started to show the folder. It is:\n") + folder);
    return false;
}

void fMain::ShowHelp() {
    const QString page = HelpFile();
    if (page.isEmpty()) {
        Warn(QStringLiteral("The help page is missing: it belongs beside the program (help/index.html) or in "
                            "share/zopra/help where the program is installed."));
        return;
    }
    if (!opener_(QUrl::fromLocalFile(page)))
        Warn(QStringLiteral("No browser could be started to show the help page. It is:\n") +
             QDir::toNativeSeparators(page));
}

void fMain::ShowFailuresButton() {
    if (failures_.empty()) {
        cmdFailures_->hide();
        return;
    }
    cmdFailures_->setText(QStringLiteral("Failures…"));
    cmdFailures_->show();
}

void fMain::ShowFailures() {
    if (failures_.empty()) return;
    auto* dialog = Named(new QDialog(this), QStringLiteral("dlgFailures"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The desktop adds the program's name to the title.
    dialog->setWindowTitle(QStringLiteral("Files that failed"));
    auto* layout = new QVBoxLayout(dialog);
    auto* list = Named(new QTreeWidget(dialog), QStringLiteral("lvFailures"));
    list->setColumnCount(2);
    list->setHeaderLabels({QStringLiteral("File"), QStringLiteral("Reason")});
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setWordWrap(false);
    for (const cFailure& f : failures_) {
        auto* item = new QTreeWidgetItem(list, QStringList{f.Name, f.Reason});
        item->setIcon(0, ErrorIcon());
        item->setToolTip(1, f.Reason);
    }
    // The names take what they need (up to 240 pixels); the reasons the
    // rest, and the dialog opens wide enough for the longest reason (within
    // the screen).
    list->header()->setStretchLastSection(true);
    list->resizeColumnToContents(0);
    list->setColumnWidth(0, std::min(list->columnWidth(0), 240));
    int reasons = list->header()->sectionSizeHint(1);
    for (const cFailure& f : failures_) reasons = std::max(reasons, list->fontMetrics().horizontalAdvance(f.Reason) + 16);
    const int around = 2 * list->frameWidth() + list->verticalScrollBar()->sizeHint().width() +
                       layout->contentsMargins().left() + layout->contentsMargins().right();
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    QPushButton* copy = buttons->addButton(QStringLiteral("C&opy"), QDialogButtonBox::ActionRole);
    connect(copy, &QPushButton::clicked, dialog, [this] {
        QString text;
        for (const cFailure& f : failures_) text += f.Name + QLatin1Char('\t') + f.Reason + QLatin1Char('\n');
        QGuiApplication::clipboard()->setText(text);
    });
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    int width = list->columnWidth(0) + reasons + around;
    if (const QScreen* screen = this->screen()) width = std::min(width, screen->availableGeometry().width() * 9 / 10);
    dialog->resize(std::max(520, width), 260);
    dialog->open();
}

void fMain::BuildOptionsPanel() {
    QWidget* right = lvReport_->parentWidget();
    picOptions_ = Named(new cOptionsPanel(right), QStringLiteral("picOptions"));
    Preserve(picOptions_);
    right->layout()->addWidget(picOptions_);
    connect(picOptions_, &cOptionsPanel::DropDown, this, [this] {
        if (BatchActive()) return;
        mnuOptimizationOptions_->popup(picOptions_->mapToGlobal(QPoint(5, 30)));
    });
    QWidget* p = picOptions_;
    const QFont bold = Bold(font());
    auto label = [&](const QString& name, const QString& caption, bool isBold) {
        auto* l = Named(new QLabel(caption, p), name, caption);
        if (isBold) l->setFont(bold);
        return l;
    };
    // The small buttons beside the text boxes: as high as the boxes, a
    // little wider than their captions.
    auto smallButton = [&](const QString& name, const QString& caption, const QString& tip) {
        auto* b = Named(new QPushButton(caption, p), name, caption);
        b->setFont(bold);
        b->setToolTip(tip);
        b->setAutoDefault(false);
        b->setFixedWidth(std::max(22, QFontMetrics(bold).horizontalAdvance(caption) + 10));
        return b;
    };
    auto indented = [](QWidget* w) {
        auto* row = new QHBoxLayout;
        row->addSpacing(18);
        row->addWidget(w, 1);
        return row;
    };

    auto* panel = new QVBoxLayout(p);
    // The drop-down button the panel draws lies at 5,10 - 25,30: the first
    // row leaves it room and centres on it.
    panel->setContentsMargins(6, 8, 6, 6);
    panel->setSpacing(3);

    auto* top = new QHBoxLayout;
    top->setSpacing(4);
    top->addSpacing(24);
    top->addWidget(label(QStringLiteral("lblOptimizationOptions"), QStringLiteral("Optimization options"), true));
    top->addStretch(1);
    top->addWidget(label(QStringLiteral("lblFileMask"), QStringLiteral("File mask"), true));
    txtFileMask_ = Named(new QLineEdit(p), QStringLiteral("txtFileMask"), QStringLiteral("File mask"));
    p->findChild<QLabel*>(QStringLiteral("lblFileMask"))->setBuddy(txtFileMask_);
    txtFileMask_->setFixedWidth(std::max(70, fontMetrics().averageCharWidth() * 10));
    top->addWidget(txtFileMask_);
    cmdFileMask_ = smallButton(QStringLiteral("cmdFileMask"), QStringLiteral("!"), QStringLiteral("Apply file mask"));
    cmdFileMask_->setAccessibleName(QStringLiteral("Apply file mask"));
    top->addWidget(cmdFileMask_);
    panel->addLayout(top);
    // What makes results differ from their originals, in sight whenever it
    // is on.
    lblOptionsNote_ = Named(new QLabel(p), QStringLiteral("lblOptionsNote"));
    lblOptionsNote_->setWordWrap(true);
    {
        QPalette warn = lblOptionsNote_->palette();
        warn.setColor(QPalette::WindowText, QColor(160, 60, 0));
        lblOptionsNote_->setPalette(warn);
        lblOptionsNote_->setFont(bold);
    }
    lblOptionsNote_->hide();
    panel->addWidget(lblOptionsNote_);
    connect(txtFileMask_, &QLineEdit::textChanged, this,
            [this](const QString& t) { settings_.SetFileMask(t.trimmed().toStdString()); });
    connect(txtFileMask_, &QLineEdit::returnPressed, cmdFileMask_, &QPushButton::click);
    connect(cmdFileMask_, &QPushButton::clicked, this, &fMain::PathChange);
    panel->addSpacing(6);

    optTarget_[0] = Named(new QRadioButton(QStringLiteral("&Modify original files"), p), QStringLiteral("optTarget0"),
                          QStringLiteral("&Modify original files"));
    panel->addWidget(optTarget_[0]);
    chkBackup_ = Named(new QCheckBox(QStringLiteral("Create &backup:"), p), QStringLiteral("chkBackup"),
                       QStringLiteral("Create &backup:"));
    panel->addLayout(indented(chkBackup_));
    // The folder boxes may be typed or pasted into as well as filled by
    // "..."; a folder that does not exist is shown as such, and the run's
    // own checks refuse it.
    txtBackupFolder_ = Named(new QLineEdit(p), QStringLiteral("txtBackupFolder"), QStringLiteral("Backup folder"));
    connect(txtBackupFolder_, &QLineEdit::textChanged, this, [this](const QString& t) {
        settings_.SetBackupFolder(t.trimmed().toStdString());
        ShowFolderState(txtBackupFolder_);
    });
    cmdBFFBackup_ = smallButton(QStringLiteral("cmdBFFBackup"), QStringLiteral("..."), QStringLiteral("Browse..."));
    cmdBFFBackup_->setAccessibleName(QStringLiteral("Browse for the backup folder"));
    connect(cmdBFFBackup_, &QPushButton::clicked, this, &fMain::PickBackupFolder);
    auto* backupRow = indented(txtBackupFolder_);
    backupRow->addWidget(cmdBFFBackup_);
    panel->addLayout(backupRow);
    optTarget_[1] = Named(new QRadioButton(QStringLiteral("&Save optimized files to:"), p), QStringLiteral("optTarget1"),
                          QStringLiteral("&Save optimized files to:"));
    panel->addWidget(optTarget_[1]);
    txtTargetFolder_ = Named(new QLineEdit(p), QStringLiteral("txtTargetFolder"), QStringLiteral("Target folder"));
    connect(txtTargetFolder_, &QLineEdit::textChanged, this, [this](const QString& t) {
        settings_.SetTargetFolder(t.trimmed().toStdString());
        ShowFolderState(txtTargetFolder_);
        if (convert_) convert_->TargetFolder(t.trimmed());
    });
    cmdBFFTarget_ = smallButton(QStringLiteral("cmdBFFTarget"), QStringLiteral("..."), QStringLiteral("Browse..."));
    cmdBFFTarget_->setAccessibleName(QStringLiteral("Browse for the target folder"));
    connect(cmdBFFTarget_, &QPushButton::clicked, this, &fMain::PickTargetFolder);
    auto* targetRow = indented(txtTargetFolder_);
    targetRow->addWidget(cmdBFFTarget_);
    panel->addLayout(targetRow);
    optTarget_[0]->setChecked(true);
    panel->addSpacing(8);

    // Progress: the captions, the bars and the saved total on the left,
    // the Optimize (or Cancel) button on the right.
    auto* progress = new QGridLayout;
    progress->setHorizontalSpacing(6);
    progress->setVerticalSpacing(3);
    QLabel* lblProgress = label(QStringLiteral("lblProgress"), QStringLiteral("Progress:"), true);
    QLabel* lblCurrent = label(QStringLiteral("lblCurrent"), QStringLiteral("Current"), false);
    QLabel* lblTotal = label(QStringLiteral("lblTotal"), QStringLiteral("Total"), false);
    QLabel* lblSaved = label(QStringLiteral("lblSaved"), QStringLiteral("Saved:"), false);
    for (QLabel* l : {lblProgress, lblCurrent, lblTotal, lblSaved}) Preserve(l);
    ucProgressCurrent_ = Named(new ucProgress(p), QStringLiteral("ucProgressCurrent"), QStringLiteral("Current"));
    ucProgress_ = Named(new ucProgress(p), QStringLiteral("ucProgress"), QStringLiteral("Total"));
    for (ucProgress* bar : {ucProgressCurrent_, ucProgress_}) {
        bar->BorderStyle(1);
        bar->setFixedHeight(std::max(12, fontMetrics().height() - 2));
        bar->setMinimumWidth(80);
        Preserve(bar);
    }
    lblSavedV_ = Named(new QLabel(p), QStringLiteral("lblSavedV"));
    Preserve(lblSavedV_);
    progress->addWidget(lblProgress, 0, 0);
    progress->addWidget(lblCurrent, 0, 1);
    progress->addWidget(ucProgressCurrent_, 0, 2);
    progress->addWidget(lblTotal, 1, 1);
    progress->addWidget(ucProgress_, 1, 2);
    progress->addWidget(lblSaved, 2, 1);
    progress->addWidget(lblSavedV_, 2, 2);
    progress->setColumnStretch(2, 1);

    cmdOptimize_ = Named(new QPushButton(QStringLiteral("&Optimize!"), p), QStringLiteral("cmdOptimize"),
                         QStringLiteral("&Optimize!"));
    cmdOptimize_->setToolTip(QStringLiteral("Start optimization"));
    Preserve(cmdOptimize_);
    cmdCancel_ = Named(new QPushButton(QStringLiteral("&Cancel"), p), QStringLiteral("cmdCancel"),
                       QStringLiteral("&Cancel"));
    cmdCancel_->setToolTip(QStringLiteral("Stop optimization"));
    Preserve(cmdCancel_);
    for (QPushButton* b : {cmdOptimize_, cmdCancel_}) {
        b->setFont(bold);
        b->setAutoDefault(false);
        b->setMinimumSize(std::max(79, QFontMetrics(bold).horizontalAdvance(QStringLiteral("Stopping…")) + 16),
                          std::max(32, QFontMetrics(bold).height() + 14));
        progress->addWidget(b, 0, 3, 2, 1, Qt::AlignTop);
    }
    progress->setColumnMinimumWidth(3, cmdOptimize_->minimumWidth());
    panel->addLayout(progress);
    cmdCancel_->hide();
    connect(cmdOptimize_, &QPushButton::clicked, this, &fMain::OptimizeClicked);
    connect(cmdOptimize_, &QPushButton::clicked, this, &fMain::RunBatch);
    connect(cmdCancel_, &QPushButton::clicked, this, [this] { CancelRequested(true); });
    folderTimer_.setSingleShot(true);
    folderTimer_.setInterval(300);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { folderTimer_.start(); });
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] { folderTimer_.start(); });
    connect(&folderTimer_, &QTimer::timeout, this, &fMain::OnFolderChanged);
    progressTimer_.setInterval(50);
    connect(&progressTimer_, &QTimer::timeout, this, &fMain::ShowCurrentProgress);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        if (cmdCancel_->isVisible()) cmdCancel_->click();
    });
}

cScreenFit fMain::ScreenFit() const {
    cScreenFit fit;
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen == QGuiApplication::primaryScreen()) fit.Screens.insert(fit.Screens.begin(), screen->availableGeometry());
        else fit.Screens.push_back(screen->availableGeometry());
    fit.MinWindow = minimumSizeHint().expandedTo(minimumSize());
    // Around the panes: the menu and status bars, the margins and the bar.
    const QMargins m = centralWidget()->layout()->contentsMargins();
    fit.Frame = QSize(m.left() + m.right() + ucSplitterH_->handleWidth(),
                      menuBar()->sizeHint().height() + statusBar()->sizeHint().height() + m.top() + m.bottom());
    fit.MinLeft = ucSplitterV_->minimumSizeHint().width();
    fit.MinRight = lvReport_->parentWidget()->minimumSizeHint().width();
    fit.MinTop = picBFF_->minimumSizeHint().height();
    fit.MinBottom = ucGIFViewer_->minimumHeight() + ucSplitterV_->handleWidth();
    fit.MinColumn = kMinColumn;
    fit.ListFrame = 2 * lvReport_->frameWidth() + lvReport_->verticalScrollBar()->sizeHint().width();
    return fit;
}

void fMain::LoadSettings() {
    cSettingsDefaults d;
    d.Width = ToTwips(width());
    d.Height = ToTwips(height());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        d.ScreenWidth = ToTwips(screen->availableGeometry().width());
        d.ScreenHeight = ToTwips(screen->availableGeometry().height());
    }
    d.DocumentsFolder = cSettings::DocumentsFolder();
    d.BrowseFolder = cSettings::FirstBrowseFolder();
    cIniFile ini;
    if (const cStatus read = ini.Load(settingsFile_); !read) {
        settingsWarning_ = QStringLiteral("Settings not read from \"%1\" (%2): the defaults are used and the file is left as it is.")
                               .arg(QFile::decodeName(QByteArray::fromStdString(settingsFile_.string())),
                                    QString::fromStdString(read.Text()));
        std::fprintf(stderr, "zopra: %s\n", settingsWarning_.toLocal8Bit().constData());
        std::fflush(stderr);
    }
    settings_.Load(ini, d);
    // What the file says is made to fit the screens as they are now; what
    // could not be shown is never written back.
    settings_.Fit(ScreenFit(), d);
    ApplySettings();
}

void fMain::ApplySettings() {
    const cSettings& s = settings_;
    resize(FromTwips(s.Width), FromTwips(s.Height));
    QPoint at(FromTwips(s.Left), FromTwips(s.Top));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) at += screen->availableGeometry().topLeft();
    move(at);
    if (s.WindowState == 1)
        setWindowState(Qt::WindowMinimized);
    else if (s.WindowState == 2)
        setWindowState(Qt::WindowMaximized);
    mnuAlwaysOnTop_->blockSignals(true);
    mnuAlwaysOnTop_->setChecked(s.WindowOnTop);
    mnuAlwaysOnTop_->blockSignals(false);
    // The bars are placed once the window has its size (Start).
    splitterH_ = int(std::lround(s.SplitterH));
    splitterV_ = int(std::lround(s.SplitterV));
    PlaceSplitters();
    ucGIFViewer_->AutoPlay(s.AutoPlay);
    mnuAutoPlay_->setChecked(ucGIFViewer_->AutoPlay());
    ucGIFViewer_->BackColor(s.BackgroundColor);
    // The name column takes the width the others leave.
    for (int i = 1; i < 4; ++i) lvReport_->setColumnWidth(i, int(std::lround(s.Headers[size_t(i)])));
    lvReport_->Sort(s.SortColumn, s.SortAscending);
    optTarget_[s.Target == 1 ? 1 : 0]->setChecked(true);
    chkBackup_->setChecked(s.Backup != 0);
    CheckMethod(MethodFromValue(s.OptimizationMethod));
    mnuSecondPalette_->setChecked(s.SecondPaletteOptimization);
    mnuDisableInterlacing_->setChecked(s.DisableInterlacing);
    mnuRemoveComments_->setChecked(false);
    mnuVerify_->setChecked(s.VerifyResults);
    mnuFollowLinks_->setChecked(s.FollowLinks);
    mnuRememberResults_->setChecked(s.RememberResults);
    lossyBound_ = s.LossyBound;
    mnuOptLossy_->setChecked(s.LossyBound > 0);
    UpdateOptionsNote();
    txtBackupFolder_->setText(QString::fromStdString(s.GetBackupFolder()));
    txtTargetFolder_->setText(QString::fromStdString(s.GetTargetFolder()));
    txtFileMask_->setText(QString::fromStdString(s.GetFileMask()));
}

void fMain::PlaceSplitters() {
    const int across = ucSplitterH_->width() - ucSplitterH_->handleWidth();
    const int down = ucSplitterV_->height() - ucSplitterV_->handleWidth();
    if (across > 0) ucSplitterH_->setSizes({splitterH_, std::max(across - splitterH_, 1)});
    if (down > 0) ucSplitterV_->setSizes({splitterV_, std::max(down - splitterV_, 1)});
}

bool fMain::SaveSettings() {
    cSettings& s = settings_;
    const Qt::WindowStates st = windowState();
    s.WindowState = st & Qt::WindowMinimized ? 1 : st & Qt::WindowMaximized ? 2 : 0;
    if (s.WindowState == 0) {
        s.Width = ToTwips(width());
        s.Height = ToTwips(height());
        const QPoint at = pos() - (QGuiApplication::primaryScreen()
                                       ? QGuiApplication::primaryScreen()->availableGeometry().topLeft()
                                       : QPoint());
        s.Left = ToTwips(at.x());
        s.Top = ToTwips(at.y());
    }
    s.WindowOnTop = mnuAlwaysOnTop_->isChecked();
    if (ucSplitterH_->sizes().size() == 2 && ucSplitterH_->width() > 0) s.SplitterH = ucSplitterH_->sizes()[0];
    if (ucSplitterV_->sizes().size() == 2 && ucSplitterV_->height() > 0) s.SplitterV = ucSplitterV_->sizes()[0];
    s.AutoPlay = ucGIFViewer_->AutoPlay();
    s.BackgroundColor = ucGIFViewer_->BackColor();
    for (int i = 0; i < 4; ++i) s.Headers[size_t(i)] = lvReport_->columnWidth(i);
    s.SortColumn = lvReport_->Sorted() ? int16_t(lvReport_->SortKey()) : int16_t(-1);
    s.SortAscending = lvReport_->SortAscending();
    s.Target = optTarget_[0]->isChecked() ? 0 : 1;
    s.Backup = chkBackup_->isChecked() ? 1 : 0;
    s.OptimizationMethod = CheckedMethod();
    s.SecondPaletteOptimization = mnuSecondPalette_->isChecked();
    s.DisableInterlacing = mnuDisableInterlacing_->isChecked();
    s.VerifyResults = mnuVerify_->isChecked();
    s.FollowLinks = mnuFollowLinks_->isChecked();
    s.RememberResults = mnuRememberResults_->isChecked();
    s.LossyBound = mnuOptLossy_->isChecked() ? lossyBound_ : int16_t(0);
    // Read again, so that what the user or another copy of the program
    // wrote meanwhile is kept where this one changed nothing.
    cIniFile ini;
    if (!settingsWarning_.isEmpty() || !ini.Load(settingsFile_)) return false;
    s.Save(ini);
    return bool(ini.Save(settingsFile_));
}

void fMain::Start(const QString& Folder, const QSet<QString>& Files) {
    show();
    QApplication::processEvents();
    SetWindowOnTop(this, mnuAlwaysOnTop_->isChecked());
    PlaceSplitters();
    // The desktop may give a maximized window its size a moment later: the
    // bars are placed again in it, not stretched with the panes.
    placeBars_ = true;
    QTimer::singleShot(1500, this, [this] { placeBars_ = false; });
    if (Folder.isEmpty() || !DropFolder(Folder, Files))
        tree_->SelectFolder(QString::fromStdString(settings_.GetBrowseFolder()));
    if (!settingsWarning_.isEmpty()) {
        // Told without stopping the start: the window works with the defaults.
        auto* box = new QMessageBox(QMessageBox::Warning, QString::fromLatin1(kTitle), settingsWarning_,
                                    QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("msgSettingsWarning"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
    }
}

void fMain::FileTypeIcon(const QString& Path) {
    if (iconAdded_) return;
    iconAdded_ = true;
    QIcon icon = QFileIconProvider().icon(QFileInfo(Path));
    if (icon.isNull() || icon.availableSizes().isEmpty()) icon = QIcon::fromTheme(QStringLiteral("image-gif"));
    if (icon.isNull()) icon = QIcon::fromTheme(QStringLiteral("image-x-generic"));
    if (icon.isNull()) icon = PictureFileIcon();
    lvReport_->Icons(ErrorIcon(), icon);
}

void fMain::ShowConverter() {
    // One converter window, owned by this one and shown without blocking;
    // it closes itself and is deleted when closed.
    if (!convert_) {
        convert_ = new fConvert(this);
        convert_->Palette(settings_.ConverterPalette == 1 ? eVideoPalette::Adaptive : eVideoPalette::Halftone);
        connect(convert_, &fConvert::PaletteChanged, this,
                [this](eVideoPalette p) { settings_.ConverterPalette = p == eVideoPalette::Adaptive ? 1 : 0; });
    }
    convert_->CurrentFolder(tree_->CurrentFolder());
    convert_->TargetFolder(QString::fromStdString(settings_.GetTargetFolder()));
    convert_->show();
    convert_->raise();
    convert_->activateWindow();
}

void fMain::PathChange() {
    const QString folder = tree_->CurrentFolder();
    if (convert_) convert_->CurrentFolder(folder);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return;
    settings_.SetBrowseFolder(folder.toStdString());
    if (!txtPath_->hasFocus() || txtPath_->text() != folder) txtPath_->setText(folder);
    StopPreview();
    ucGIFViewer_->Destroy();
    StartScan(folder, false);
}

bool fMain::OpenFolder(const QString& Folder) {
    if (BatchActive()) return false;
    QString path = Folder.trimmed();
    if (path == QStringLiteral("~") || path.startsWith(QStringLiteral("~/"))) path.replace(0, 1, QDir::homePath());
    // A pasted file URL is taken as its path.
    if (path.startsWith(QStringLiteral("file:"))) path = QUrl(path).toLocalFile();
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isDir()) {
        sbPanel_[2]->setText(QStringLiteral("No such folder: ") + Folder.trimmed());
        return false;
    }
    const QString clean = QDir::cleanPath(info.absoluteFilePath());
    const bool selected = tree_->CurrentFolder() == clean;
    if (!tree_->SelectFolder(clean)) {
        sbPanel_[2]->setText(QStringLiteral("The folder cannot be shown: ") + clean);
        return false;
    }
    // The folder selected already: listed again.
    if (selected) PathChange();
    return true;
}

void fMain::FillRecentMenu() {
    mnuRecent_->clear();
    int n = 0;
    for (const std::string& f : settings_.RecentFolders()) {
        const QString folder = QString::fromStdString(f);
        QAction* a = mnuRecent_->addAction(QStringLiteral("&%1 %2").arg(++n).arg(folder));
        a->setObjectName(QStringLiteral("mnuFileRecent_%1").arg(n));
        a->setData(folder);
        connect(a, &QAction::triggered, this, [this, folder] { OpenFolder(folder); });
    }
    if (n == 0) mnuRecent_->addAction(QStringLiteral("(none)"))->setEnabled(false);
    mnuRecent_->addSeparator();
    QAction* clear = mnuRecent_->addAction(QStringLiteral("&Clear List"));
    clear->setObjectName(QStringLiteral("mnuFileRecentClear"));
    clear->setEnabled(n > 0);
    connect(clear, &QAction::triggered, this, [this] { settings_.AddRecentFolder({}); });
}

void fMain::dragEnterEvent(QDragEnterEvent* Event) {
    if (!BatchActive() && !DroppedFolder(Event->mimeData()).isEmpty()) Event->acceptProposedAction();
}

void fMain::dropEvent(QDropEvent* Event) {
    if (BatchActive()) return;
    QSet<QString> files;
    const QString folder = DroppedFolder(Event->mimeData(), &files);
    if (folder.isEmpty()) return;
    Event->acceptProposedAction();
    DropFolder(folder, files);
}

QString fMain::DroppedFolder(const QMimeData* Data, QSet<QString>* Files) {
    if (!Data || !Data->hasUrls()) return {};
    // A folder opens; GIF files open their folder (the first one's), with
    // only them ticked: as the command line's paths do.
    QStringList paths;
    for (const QUrl& url : Data->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile());
    sOpenRequest open = OpenRequest(paths);
    if (Files) *Files = std::move(open.Files);
    return open.Folder;
}

bool fMain::DropFolder(const QString& Folder, const QSet<QString>& Files) {
    dropped_ = Files;
    droppedFolder_ = Folder;
    if (OpenFolder(Folder)) return true;
    dropped_.clear();
    return false;
}

void fMain::StartScan(const QString& Folder, bool Merge) {
    // The folder is read on another thread; a slow or huge one leaves the
    // window answering. Only the last scan asked for is shown.
    const uint64_t scan = ++scanGeneration_;
    scanPending_ = true;
    const std::string mask = settings_.GetFileMask();
    pool_.start([this, scan, Folder, mask, Merge] {
        auto found = std::make_shared<cFolderScan>();
        found->Scan(Folder.toStdString(), mask);
        // The files' modification times, so that a file changed in place
        // (same name, perhaps the same size) is seen by the next scan.
        auto times = std::make_shared<std::vector<int64_t>>();
        times->reserve(found->Files().size());
        const std::filesystem::path folder = Folder.toStdString();
        for (const cFoundFile& f : found->Files())
            times->push_back(cReportList::FileTime(folder / (f.Path.empty() ? f.Name : f.Path)));
        QMetaObject::invokeMethod(
            this, [this, scan, Folder, found, times, Merge] { OnFolderScanned(scan, Folder, *found, *times, Merge); },
            Qt::QueuedConnection);
    });
}

void fMain::OnFolderChanged() {
    // Files that come and go in the folder shown (another program saving
    // GIFs there) join or leave the list; during a run, once it has ended.
    const QString folder = QString::fromStdString(settings_.GetBrowseFolder());
    if (folder.isEmpty() || scanPending_) return;
    if (BatchActive()) {
        folderChanged_ = true;
        return;
    }
    StartScan(folder, true);
}

void fMain::OnFolderScanned(uint64_t Scan, const QString& Folder, const cFolderScan& Found,
                            const std::vector<int64_t>& Times, bool Merge) {
    if (Scan != scanGeneration_) return;
    scanPending_ = false;
    // A run works on the rows as they are: the new list waits for its end.
    if (BatchActive()) {
        if (Merge) folderChanged_ = true;
        else rescanAfterRun_ = true;
        return;
    }
    if (Merge) {
        lvReport_->Merge(Found.Files(), Times);
        WatchFiles(Folder);
        sbPanel_[0]->setText(FilesFoundText(Found.FilesFound()));
        sbPanel_[1]->setText(BytesText(Found.BytesFound()));
        emit FolderListed();
        return;
    }
    if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
    watcher_.addPath(Folder);
    settings_.AddRecentFolder(Folder.toStdString());
    if (!Found.Files().empty())
        FileTypeIcon(QDir(Folder).filePath(QString::fromStdString(Found.Files().front().Name)));
    suppressPreview_ = true;
    lvReport_->Fill(Found.Files(), Times);
    WatchFiles(Folder);
    // The first row is selected, but the focus stays where the user is.
    if (lvReport_->Rows() > 0) lvReport_->setCurrentItem(lvReport_->topLevelItem(0));
    suppressPreview_ = false;
    // Files dropped onto the window: only they are ticked.
    if (!dropped_.isEmpty() && Folder == droppedFolder_)
        for (int i = 0; i < lvReport_->Rows(); ++i)
            lvReport_->Ticked(i, dropped_.contains(lvReport_->Text(i, cReportList::ColFile)));
    dropped_.clear();
    sbPanel_[0]->setText(FilesFoundText(Found.FilesFound()));
    sbPanel_[1]->setText(BytesText(Found.BytesFound()));
    sbPanel_[2]->clear();
    lblSavedV_->setText(QStringLiteral("0 bytes"));
    // The selected first row is shown, as a row the user selects is.
    if (lvReport_->Rows() > 0) PreviewRow(0);
    emit FolderListed();
}

void fMain::WatchFiles(const QString& Folder) {
    // The folder's watch tells of files that come and go (and are renamed
    // over); a file written in place is seen only by a watch of its own,
    // kept for the first rows of the list so as not to use up the
    // system's watches.
    constexpr int kWatchedFiles = 2000;
    if (!watcher_.files().isEmpty()) watcher_.removePaths(watcher_.files());
    QStringList files;
    const QDir dir(Folder);
    for (int i = 0; i < std::min(lvReport_->Rows(), kWatchedFiles); ++i)
        files << dir.filePath(lvReport_->Text(i, cReportList::ColFile));
    if (!files.isEmpty()) watcher_.addPaths(files);
}

void fMain::StopPreview() {
    if (previewStop_) previewStop_->Request();
    previewStop_.reset();
    ++previewGeneration_;
    previewPending_ = false;
}

void fMain::PreviewRow(int Row) {
    if (Row < 0 || Row >= lvReport_->Rows()) return;
    const QString name = lvReport_->Text(Row, cReportList::ColFile);
    // By the name's own bytes: a name that is no valid UTF-8 shows with
    // replacement marks but is still found.
    const std::filesystem::path path = std::filesystem::path(settings_.GetBrowseFolder()) / lvReport_->FileName(Row);
    // The file is decoded on another thread: its first picture shows as
    // soon as its frame is decoded, the animation once all are. A preview
    // still under way is stopped.
    StopPreview();
    auto stop = std::make_shared<cStopToken>();
    previewStop_ = stop;
    const uint64_t preview = previewGeneration_;
    previewPending_ = true;
    ucGIFViewer_->Destroy();
    sbPanel_[2]->setText(name + QStringLiteral(": loading…"));
    const uint32_t back = ucGIFViewer_->BackRGB();
    pool_.start([this, preview, stop, path, name, back] {
        cPreviewResult result = LoadPreview(path, back, *stop, [&](const QImage& First) {
            QMetaObject::invokeMethod(
                this,
                [this, preview, First] {
                    if (preview == previewGeneration_) ucGIFViewer_->ShowStill(First);
                },
                Qt::QueuedConnection);
        });
        QMetaObject::invokeMethod(
            this, [this, preview, name, result] { OnPreviewLoaded(preview, name, result); }, Qt::QueuedConnection);
    });
}

void fMain::OnPreviewLoaded(uint64_t Preview, const QString& Name, const cPreviewResult& Result) {
    if (Preview != previewGeneration_ || Result.Stopped) return;
    previewPending_ = false;
    previewStop_.reset();
    const QString why = QString::fromStdString(Result.Why);
    const bool shown = Result.Document && ucGIFViewer_->LoadDocument(std::move(*Result.Document));
    if (shown) {
        QString text = PreviewText(Name, ucGIFViewer_->GIFWidth(), ucGIFViewer_->GIFHeight(),
                                   ucGIFViewer_->GIFFrames());
        if (!why.isEmpty()) text += QStringLiteral("; ") + why;
        sbPanel_[2]->setText(text);
    } else {
        ucGIFViewer_->Destroy();
        for (int i = 0; i < lvReport_->Rows(); ++i)
            if (lvReport_->Text(i, cReportList::ColFile) == Name) lvReport_->RowIcon(i, cReportList::IconError);
        sbPanel_[2]->setText(PreviewErrorText(Name, why));
    }
    emit PreviewLoaded(shown);
}

void fMain::OpenSelected() {
    const int row = lvReport_->CurrentRow();
    if (row < 0) return;
    const QString name = lvReport_->Text(row, cReportList::ColFile);
    const QString path = QDir(QString::fromStdString(settings_.GetBrowseFolder())).filePath(name);
    if (!QFileInfo(path).isFile() || !opener_(QUrl::fromLocalFile(path)))
        QMessageBox::warning(this, QString::fromLatin1(kTitle), QStringLiteral("Unexpected error opening ") + name);
}

void fMain::ShowReportMenu(const QPoint& At) {
    if (BatchActive() || lvReport_->Rows() == 0) return;
    mnuLVReportContext_->popup(lvReport_->viewport()->mapToGlobal(At));
}

void fMain::PrepareViewerMenu() {
    const bool loaded = ucGIFViewer_->GIFLoaded();
    const bool animated = loaded && ucGIFViewer_->GIFFrames() >= 2;
    const bool playing = ucGIFViewer_->GIFIsPlaying();
    mnuAutoPlay_->setChecked(ucGIFViewer_->AutoPlay());
    mnuPlay_->setText(playing ? QStringLiteral("&Pause") : QStringLiteral("&Play"));
    mnuPlay_->setEnabled(animated);
    mnuNextFrame_->setEnabled(animated && !playing);
    mnuCopyImage_->setEnabled(loaded && !playing);
}

void fMain::ShowViewerMenu(const QPoint& GlobalAt) {
    if (BatchActive()) return;
    PrepareViewerMenu();
    mnuGIFViewerContext_->popup(GlobalAt);
}

void fMain::PickBackupFolder() {
    const QString f = PickFolder(this, QStringLiteral("Select Backup folder..."),
                                 QString::fromStdString(settings_.GetBackupFolder()));
    if (f.isEmpty()) return;
    settings_.SetBackupFolder(QDir::toNativeSeparators(f).toStdString());
    txtBackupFolder_->setText(QString::fromStdString(settings_.GetBackupFolder()));
}

void fMain::ShowFolderState(QLineEdit* Box) {
    const QString folder = Box->text().trimmed();
    const bool missing = !folder.isEmpty() && !QFileInfo(folder).isDir();
    Box->setProperty("missing", missing);
    QPalette look = Box->parentWidget()->palette();
    if (missing) look.setColor(QPalette::Text, QColor(190, 0, 0));
    Box->setPalette(look);
    const QString state = folder.isEmpty() ? QStringLiteral("No folder given")
                          : missing        ? QStringLiteral("No such folder")
                                           : QString();
    Box->setToolTip(state.isEmpty() ? folder : state + QStringLiteral(": ") + folder);
    Box->setAccessibleDescription(state);
}

void fMain::PickTargetFolder() {
    const QString f = PickFolder(this, QStringLiteral("Select Target folder..."),
                                 QString::fromStdString(settings_.GetTargetFolder()));
    if (f.isEmpty()) return;
    settings_.SetTargetFolder(QDir::toNativeSeparators(f).toStdString());
    txtTargetFolder_->setText(QString::fromStdString(settings_.GetTargetFolder()));
    if (convert_) convert_->TargetFolder(QString::fromStdString(settings_.GetTargetFolder()));
}

void fMain::ShowAbout() {
    QMessageBox::about(this, QStringLiteral("About Zopra"),
                       QStringLiteral("<b>Zopra %1</b><p>Makes GIF files smaller without changing how they "
                                      "look.</p><p>Free software under the MIT licence.</p>")
                           .arg(QStringLiteral(ZOPRA_VERSION)));
}

bool fMain::BatchActive() const { return cmdOptimize_->isHidden(); }

void fMain::ShowRunning(bool Running) {
    cmdOptimize_->setHidden(Running);
    cmdCancel_->setVisible(Running);
}

void fMain::LockControls(bool Lock) {
    const auto preserved = [](const QObject* o) {
        return o->property("Tag").toString() == QStringLiteral("Preserve");
    };
    // A control is locked unless it is preserved or holds a preserved one
    // (the panes that hold the list and the options panel).
    std::function<bool(const QWidget*)> holdsPreserved = [&](const QWidget* w) {
        for (const QObject* c : w->children()) {
            const auto* child = qobject_cast<const QWidget*>(c);
            if (child && (preserved(child) || holdsPreserved(child))) return true;
        }
        return false;
    };
    for (QWidget* w : centre_->findChildren<QWidget*>()) {
        if (preserved(w) || holdsPreserved(w)) continue;
        w->setEnabled(!Lock);
    }
    // The menus that cannot change the list or the files of the run stay
    // usable: Help, and the palette window (the converter writes into the
    // target folder, so it waits).
    for (QAction* a : menuBar()->actions()) {
        const QString menu = a->menu() ? a->menu()->objectName() : QString();
        if (menu == QLatin1String("mnuHelp") || menu == QLatin1String("mnuTools")) continue;
        a->setEnabled(!Lock);
    }
    if (auto* convert = findChild<QAction*>(QStringLiteral("mnuTools_0"))) convert->setEnabled(!Lock);
    picOptions_->Inactive(Lock);
    lvReport_->SortLocked(Lock);
    // The list's own parts (header, scroll bars) stay usable.
    for (QWidget* w : lvReport_->findChildren<QWidget*>()) w->setEnabled(true);
}

OptimizeOptions fMain::Options() const {
    OptimizeOptions o;
    o.Method = CheckedMethod();
    o.SecondPaletteOptimization = mnuSecondPalette_->isChecked();
    o.DisableInterlacing = mnuDisableInterlacing_->isChecked();
    o.RemoveComments = mnuRemoveComments_->isChecked();
    return o;
}

cBatchOptions fMain::BatchOptions() const {
    cBatchOptions b;
    b.Optimize = Options();
    b.Verify = mnuVerify_->isChecked();
    b.FollowLinks = mnuFollowLinks_->isChecked();
    if (mnuRememberResults_->isChecked()) b.State = std::make_shared<cRunState>("xattr");
    b.LossyBound = mnuOptLossy_->isChecked() ? uint32_t(lossyBound_) : 0;
    if (optTarget_[1]->isChecked()) {
        b.TargetFolder = settings_.GetTargetFolder();
    } else if (chkBackup_->isChecked()) {
        b.BackupFolder = settings_.GetBackupFolder();
    }
    return b;
}

void fMain::CancelRequested(bool New_CancelRequested) {
    cancelRequested_ = New_CancelRequested;
    if (!New_CancelRequested || !BatchActive()) return;
    if (observer_) observer_->Cancel();
    // Said at once: the files under way stop within a moment.
    cmdCancel_->setEnabled(false);
    cmdCancel_->setText(QStringLiteral("Stopping…"));
    sbPanel_[2]->setText(QStringLiteral("Stopping…"));
}

void fMain::RunBatch() {
    // Not while the list is being read again: it would change under the run.
    if (BatchActive() || worker_.joinable() || scanPending_ || lvReport_->Rows() == 0) return;
    cBatchOptions options = BatchOptions();
    options.Jobs = jobs_ > 0 ? jobs_ : std::max(1, QThread::idealThreadCount());
    auto run = std::make_unique<cBatchRun>(options);
    if (pipeline_) run->Pipeline(pipeline_);
    const std::string folder = settings_.GetBrowseFolder();
    // An empty folder box would mean no backup, or the originals replaced.
    std::string invalid;
    if (optTarget_[1]->isChecked() && options.TargetFolder.empty())
        invalid = "Target folder does not exist. Please, select a valid folder.";
    else if (optTarget_[0]->isChecked() && chkBackup_->isChecked() && options.BackupFolder.empty())
        invalid = "Backup folder does not exist. Please, select a valid folder.";
    if (invalid.empty()) invalid = run->Validate(folder);
    // Replacing the originals writes beside them: a folder that cannot be
    // written would fail every file.
    if (const cStatus writable = invalid.empty() && options.TargetFolder.empty() && !options.DryRun
                                     ? FolderWritable(folder)
                                     : cStatus();
        !writable)
        invalid = "The folder of the files cannot be written (" + writable.Text() +
                  "), so they cannot be replaced. Please, save the optimized files to another folder.";
    if (!invalid.empty()) {
        QMessageBox::warning(this, QString::fromLatin1(kTitle), QString::fromStdString(invalid));
        return;
    }
    // Originals replaced by results whose colours may change, with no copy
    // kept: asked once for the run.
    if (options.LossyBound > 0 && options.TargetFolder.empty() && options.BackupFolder.empty() && !options.DryRun &&
        QMessageBox::question(this, QString::fromLatin1(kTitle), LossyReplaceQuestion(int32_t(options.LossyBound)),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    runLossyBound_ = int32_t(options.LossyBound);
    // Every row goes into the run in the list's order; a row's tick is read
    // when its turn comes, so that ticks may change while the run goes on.
    // The ticked rows lose the results of an earlier run at once.
    std::vector<cBatchFile> files;
    runItems_.clear();
    runIndex_.clear();
    for (int i = 0; i < lvReport_->Rows(); ++i) {
        QTreeWidgetItem* item = lvReport_->topLevelItem(i);
        const std::string name = lvReport_->FileName(i);
        files.push_back({std::filesystem::path(folder) / name, name});
        runIndex_.insert(item, runItems_.size());
        runItems_.push_back(item);
        if (lvReport_->Ticked(i)) ClearResult(i);
    }
    underWay_.clear();
    reached_.assign(runItems_.size(), false);
    filesDone_ = 0;
    summary_ = {};
    failures_.clear();
    ShowFailuresButton();
    cmdOpenTarget_->hide();
    ucProgressCurrent_->Max(1000);
    ucProgressCurrent_->Value(0);
    ShowTotalProgress();
    lblSavedV_->setText(QStringLiteral("0 bytes"));
    LockControls(true);
    ShowRunning(true);
    cancelRequested_ = false;
    quitAfterRun_ = false;
    sbPanel_[2]->clear();

    // The run's threads only post to this window; everything they report is
    // shown by the window's own thread.
    observer_ = std::make_unique<cRunObserver>(
        files.size(),
        [this](size_t index) { QMetaObject::invokeMethod(this, [this, index] { OnFileStarted(index); }, Qt::QueuedConnection); },
        [this](size_t index, const cFileResult& result, int64_t total) {
            QMetaObject::invokeMethod(this, [this, index, result, total] { OnFileFinished(index, result, total); },
                                      Qt::QueuedConnection);
        });
    for (size_t i = 0; i < runItems_.size(); ++i)
        observer_->Want(i, runItems_[i]->checkState(cReportList::ColFile) == Qt::Checked);
    run_ = std::move(run);
    progressTimer_.start();
    worker_ = std::thread([this, files = std::move(files)] {
        run_->Run(files, observer_.get());
        QMetaObject::invokeMethod(this, [this] { OnRunFinished(); }, Qt::QueuedConnection);
    });
}

void fMain::ClearResult(int Row) {
    const QString none = QString::fromStdString(NoResultText());
    lvReport_->Text(Row, cReportList::ColOptimized, none);
    lvReport_->Text(Row, cReportList::ColSaved, none);
    lvReport_->Text(Row, cReportList::ColStatus, QString());
    if (lvReport_->RowIcon(Row) == cReportList::IconError) lvReport_->RowIcon(Row, cReportList::IconFileType);
    if (QTreeWidgetItem* item = lvReport_->topLevelItem(Row))
        for (int c = 0; c < lvReport_->columnCount(); ++c) item->setToolTip(c, QString());
}

void fMain::OnTickChanged(QTreeWidgetItem* Item) {
    if (!observer_) return;
    const auto found = runIndex_.constFind(Item);
    if (found == runIndex_.constEnd()) return;
    const bool ticked = Item->checkState(cReportList::ColFile) == Qt::Checked;
    if (observer_->Wanted(*found) == ticked) return;
    observer_->Want(*found, ticked);
    // A row ticked before its turn has its old results cleared too.
    if (ticked && !reached_[*found]) ClearResult(lvReport_->indexOfTopLevelItem(Item));
    ShowTotalProgress();
}

void fMain::OnFileStarted(size_t Index) {
    if (Index >= runItems_.size()) return;
    underWay_.insert(Index);
    reached_[Index] = true;
    QTreeWidgetItem* item = runItems_[Index];
    // The list follows the run only while the row it showed last is in
    // view: a user who scrolled away (to change ticks, say) stays there.
    QTreeWidgetItem* shown = lvReport_->currentItem();
    const bool follow = !shown || lvReport_->viewport()->rect().intersects(lvReport_->visualItemRect(shown));
    suppressPreview_ = true;
    lvReport_->setCurrentItem(item);
    suppressPreview_ = false;
    if (follow) lvReport_->scrollToItem(item);
}

void fMain::OnFileFinished(size_t Index, const cFileResult& Result, int64_t SavedTotal) {
    if (Index >= runItems_.size()) return;
    underWay_.erase(Index);
    reached_[Index] = true;
    QTreeWidgetItem* item = runItems_[Index];
    const int row = lvReport_->indexOfTopLevelItem(item);
    lblSavedV_->setText(BytesText(SavedTotal));
    summary_.Saved = SavedTotal;
    // A row left out (unticked when its turn came) keeps what it shows.
    if (Result.Outcome == eFileOutcome::NotProcessed && Result.Reason != ErrorText(eError::Cancelled)) {
        ShowTotalProgress();
        return;
    }
    ++filesDone_;
    // The file is read as it is now, not as the scan found it: its size,
    // which the saving is reckoned from, goes into "Original" first.
    if (Result.OriginalSizeKnown)
        lvReport_->Text(row, cReportList::ColOriginal, QString::fromStdString(SizeText(Result.OriginalSize)));
    const QString why = FailureTip(Result);
    switch (Result.Outcome) {
        case eFileOutcome::Optimized:
            ++summary_.Optimized;
            summary_.OriginalBytes += Result.OriginalSize;
            break;
        case eFileOutcome::Skipped:
            ++summary_.Skipped;
            summary_.OriginalBytes += Result.OriginalSize;
            break;
        case eFileOutcome::Failed:
            ++summary_.Failed;
            failures_.push_back({item->text(cReportList::ColFile), why});
            break;
        case eFileOutcome::NotProcessed: ++summary_.Stopped; break;
    }
    QString status, tip = why;
    if (Result.Failure != eError::None) {
        // A failed file keeps its other columns; the mark and the status
        // column say why.
        lvReport_->RowIcon(row, cReportList::IconError);
        status = why;
    } else {
        lvReport_->Text(row, cReportList::ColOptimized, QString::fromStdString(Result.OptimizedText()));
        lvReport_->Text(row, cReportList::ColSaved, QString::fromStdString(Result.SavedText()));
        // A result within the lossy bound says so in its own column, so
        // that the saving stays readable.
        if (Result.Lossy && Result.Outcome == eFileOutcome::Optimized) {
            ++summary_.Lossy;
            status = LossyStatusText();
            tip = LossyTip(runLossyBound_);
        }
        if (!Result.Note.empty()) {
            const QString note = QString::fromStdString(Result.Note);
            status = status.isEmpty() ? note : status + QStringLiteral("; ") + note;
            tip = tip.isEmpty() ? note : tip + QLatin1Char('\n') + note;
        }
    }
    lvReport_->Text(row, cReportList::ColStatus, status);
    for (int c = 0; c < lvReport_->columnCount(); ++c) item->setToolTip(c, tip);
    // The file as the run left it: its own change is no change on disk
    // that the next look at the folder should report.
    {
        const std::filesystem::path file =
            std::filesystem::path(settings_.GetBrowseFolder()) / cReportList::FileName(*item);
        std::error_code ec;
        const auto size = std::filesystem::file_size(file, ec);
        if (!ec) lvReport_->Known(row, size, cReportList::FileTime(file));
    }
    ShowTotalProgress();
}

void fMain::ShowTotalProgress() {
    // Files done, under way and still to come (ticked, not yet reached),
    // each in thousandths so that the bar moves within long files.
    int64_t files = filesDone_ + int64_t(underWay_.size());
    for (size_t i = 0; i < runItems_.size(); ++i)
        if (!reached_[i] && runItems_[i]->checkState(cReportList::ColFile) == Qt::Checked) ++files;
    const int64_t scale = std::clamp<int64_t>(INT32_MAX / std::max<int64_t>(files, 1), 1, 1000);
    int64_t value = filesDone_ * scale;
    if (observer_)
        for (const size_t i : underWay_) value += int64_t(observer_->FileFraction(i) * double(scale));
    ucProgress_->Max(int32_t(std::max<int64_t>(files * scale, 1)));
    ucProgress_->Value(int32_t(value));
}

void fMain::ShowCurrentProgress() {
    if (!observer_) return;
    ShowTotalProgress();
    if (underWay_.empty()) return;
    const size_t first = *underWay_.begin();
    ucProgressCurrent_->Value(int32_t(observer_->FileFraction(first) * 1000.0));
    if (cancelRequested_) return;
    int32_t done = 0, count = 0;
    observer_->FileStepUnits(first, done, count);
    const QString more = underWay_.size() > 1 ? QStringLiteral(" (+%1)").arg(underWay_.size() - 1) : QString();
    sbPanel_[2]->setText(RunStepText(runItems_[first]->text(cReportList::ColFile) + more,
                                     QString::fromUtf8(observer_->FileStep(first)), done, count));
}

void fMain::OnRunFinished() {
    if (worker_.joinable()) worker_.join();
    progressTimer_.stop();
    const bool cancelled = cancelRequested_ || (observer_ && observer_->Cancelled());
    run_.reset();
    observer_.reset();
    runItems_.clear();
    runIndex_.clear();
    underWay_.clear();
    reached_.clear();
    LockControls(false);
    ShowRunning(false);
    cancelRequested_ = false;
    cmdCancel_->setEnabled(true);
    cmdCancel_->setText(QStringLiteral("&Cancel"));
    ucProgressCurrent_->Value(0);
    ucProgress_->Value(0);
    sbPanel_[2]->setText(RunSummaryText(summary_.Optimized, runLossyBound_ > 0 ? summary_.Lossy : -1,
                                        summary_.Skipped, summary_.Failed, summary_.Saved, summary_.OriginalBytes,
                                        cancelled));
    ShowFailuresButton();
    cmdOpenTarget_->setVisible(summary_.Optimized > 0);
    emit BatchFinished();
    if (quitAfterRun_) {
        QTimer::singleShot(0, this, &QWidget::close);
    } else if (rescanAfterRun_) {
        rescanAfterRun_ = false;
        folderChanged_ = false;
        PathChange();
    } else if (folderChanged_) {
        folderChanged_ = false;
        OnFolderChanged();
    }
}

void fMain::resizeEvent(QResizeEvent* Event) {
    QMainWindow::resizeEvent(Event);
    if (placeBars_) PlaceSplitters();
}

void fMain::EndForSignal() {
    if (BatchActive()) {
        // The run's end closes the window, which saves the settings.
        quitAfterRun_ = true;
        CancelRequested(true);
        return;
    }
    settings_.SetBrowseFolder(tree_->CurrentFolder().toStdString());
    SaveSettings();
    // Every event loop ends, also that of a dialog left open.
    QApplication::quit();
}

void fMain::closeEvent(QCloseEvent* Event) {
    if (BatchActive()) {
        Event->ignore();
        if (quitAfterRun_) return;
        const auto answer = QMessageBox::question(this, QString::fromLatin1(kTitle),
                                                  QStringLiteral("Stop the run and quit?"),
                                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        // The run may have ended while the question was open.
        if (answer != QMessageBox::Yes) return;
        if (!BatchActive()) {
            QTimer::singleShot(0, this, &QWidget::close);
            return;
        }
        quitAfterRun_ = true;
        CancelRequested(true);
        return;
    }
    settings_.SetBrowseFolder(tree_->CurrentFolder().toStdString());
    SaveSettings();
    Event->accept();
}

}  // namespace zopra
