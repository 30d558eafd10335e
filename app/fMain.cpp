#include "fMain.h"

#include <QAccessible>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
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
#include <QShortcut>
#include <QStatusBar>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ReportText.h"
#include "cFolderScan.h"
#include "fConvert.h"
#include "fPalette.h"
#include "cFolderTree.h"
#include "cMainLayout.h"
#include "cOptionsPanel.h"
#include "cReportList.h"
#include "cRunObserver.h"
#include "mLossyRebuild.h"
#include "mMisc.h"
#include "mStatusText.h"
#include "ucGIFViewer.h"
#include "ucProgress.h"
#include "ucSplitter.h"

#ifndef ZOPRA_VERSION
#define ZOPRA_VERSION "0.1"
#endif

namespace zopra {

namespace {

constexpr const char* kTitle = "Zopra";
constexpr int kStatusHeight = 20;

// The object name, and the accessible name: the caption without its
// mnemonic mark, or the object name for a control without a caption.
template <class W>
W* Named(W* Widget, const QString& Name, const QString& Caption = {}) {
    Widget->setObjectName(Name);
    QString text = Caption.isEmpty() ? Name : Caption;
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
    : QMainWindow(Parent), settingsFile_(std::move(SettingsFile)) {
    setObjectName(QStringLiteral("fMain"));
    setWindowTitle(QString::fromLatin1(kTitle));
    setWindowIcon(AppIcon());
    resize(556, 469);
    BuildControls();
    BuildMenus();
    LoadSettings();
}

fMain::~fMain() {
    // A run still under way (the program is ending) starts no new file; the
    // files under way are finished, so that none is left half-written.
    if (observer_) observer_->Cancel();
    if (worker_.joinable()) worker_.join();
}

void fMain::BuildMenus() {
    QMenuBar* bar = menuBar();
    QMenu* mnuFile = Named(bar->addMenu(QStringLiteral("&File")), QStringLiteral("mnuFile"), QStringLiteral("File"));
    QAction* manual = AddEntry(mnuFile, QStringLiteral("mnuFile"), 0, QStringLiteral("Manual Path"));
    // The folder tree is how a folder is chosen; this entry has no effect.
    manual->setEnabled(false);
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
    connect(contents, &QAction::triggered, this, [this] {
        if (!ShowHelpContents(this))
            QMessageBox::warning(this, QString::fromLatin1(kTitle), QStringLiteral("The help page cannot be opened."));
    });
    AddEntry(mnuHelp, QStringLiteral("mnuHelp"), 1, QStringLiteral("-"));
    connect(AddEntry(mnuHelp, QStringLiteral("mnuHelp"), 2, QStringLiteral("&About")), &QAction::triggered, this,
            &fMain::ShowAbout);

    // The viewer's pop-up menu.
    mnuGIFViewerContext_ = Named(new QMenu(this), QStringLiteral("mnuGIFViewerContext"));
    const QString viewerCaptions[] = {QStringLiteral("&Autoplay"), QStringLiteral("&Background color..."),
                                      QStringLiteral("-"),         QStringLiteral("&Play"),
                                      QStringLiteral("&Next frame"), QStringLiteral("-"),
                                      QStringLiteral("&Copy image"), QStringLiteral("-"),
                                      QStringLiteral("Cancel")};
    for (int i = 0; i < 9; ++i)
        mnuViewer_[i] = AddEntry(mnuGIFViewerContext_, QStringLiteral("mnuGIFViewerContext"), i, viewerCaptions[i]);
    mnuViewer_[0]->setCheckable(true);
    connect(mnuViewer_[0], &QAction::triggered, this, [this](bool on) { ucGIFViewer_->AutoPlay(on); });
    connect(mnuViewer_[1], &QAction::triggered, this, [this] {
        const int32_t c = ChooseColorDialog(this, ucGIFViewer_->BackColor(), false);
        if (c != -1) ucGIFViewer_->BackColor(c);
    });
    connect(mnuViewer_[3], &QAction::triggered, this, [this] {
        if (ucGIFViewer_->GIFIsPlaying()) {
            mnuViewer_[3]->setText(QStringLiteral("&Play"));
            ucGIFViewer_->Pause();
        } else {
            mnuViewer_[3]->setText(QStringLiteral("&Pause"));
            ucGIFViewer_->Play();
        }
    });
    connect(mnuViewer_[4], &QAction::triggered, this, [this] { ucGIFViewer_->NextFrame(); });
    connect(mnuViewer_[6], &QAction::triggered, this, [this] {
        const QImage image = ucGIFViewer_->GIFCurrentFrameImage();
        if (!image.isNull()) QGuiApplication::clipboard()->setImage(image);
    });

    // The report list's pop-up menu.
    mnuLVReportContext_ = Named(new QMenu(this), QStringLiteral("mnuLVReportContext"));
    const QString reportCaptions[] = {
        QStringLiteral("&Select all"),          QStringLiteral("&Unselect all"),
        QStringLiteral("&Invert selection"),    QStringLiteral("-"),
        QStringLiteral("Select &optimized"),    QStringLiteral("S&elect from current"),
        QStringLiteral("U&nselect from current"), QStringLiteral("-"),
        QStringLiteral("&Refresh list"),        QStringLiteral("-"),
        QStringLiteral("Open..."),              QStringLiteral("-"),
        QStringLiteral("Cancel")};
    for (int i = 0; i < 13; ++i)
        mnuReport_[i] = AddEntry(mnuLVReportContext_, QStringLiteral("mnuLVReportContext"), i, reportCaptions[i]);
    connect(mnuReport_[0], &QAction::triggered, lvReport_, &cReportList::SelectAll);
    connect(mnuReport_[1], &QAction::triggered, lvReport_, &cReportList::UnselectAll);
    connect(mnuReport_[2], &QAction::triggered, lvReport_, &cReportList::InvertSelection);
    connect(mnuReport_[4], &QAction::triggered, lvReport_, &cReportList::SelectOptimized);
    connect(mnuReport_[5], &QAction::triggered, this, [this] { lvReport_->SelectFromCurrent(true); });
    connect(mnuReport_[6], &QAction::triggered, this, [this] { lvReport_->SelectFromCurrent(false); });
    connect(mnuReport_[8], &QAction::triggered, this, &fMain::PathChange);
    connect(mnuReport_[10], &QAction::triggered, this, &fMain::OpenSelected);
    mnuLVReportContext_->setDefaultAction(mnuReport_[10]);

    // The optimization options.
    mnuOptimizationOptions_ = Named(new QMenu(this), QStringLiteral("mnuOptimizationOptions"));
    const QString optionCaptions[] = {QStringLiteral("Use &Minimum Bounding Rectangle"),
                                      QStringLiteral("Use &Frame Differencing"),
                                      QStringLiteral("Use &best"),
                                      QStringLiteral("-"),
                                      QStringLiteral("Apply second &palette optimization"),
                                      QStringLiteral("-"),
                                      QStringLiteral("Disable &interlacing"),
                                      QStringLiteral("Remove &comments"),
                                      QStringLiteral("&Verify results"),
                                      QStringLiteral("-"),
                                      QStringLiteral("Cancel")};
    auto* methods = new QActionGroup(this);
    methods->setExclusive(true);
    for (int i = 0; i < 11; ++i) {
        mnuOpt_[i] = AddEntry(mnuOptimizationOptions_, QStringLiteral("mnuOptimizationOptions"), i, optionCaptions[i]);
        if (i <= 2) methods->addAction(mnuOpt_[i]);
        if (i <= 2 || i == 4 || i == 6 || i == 7 || i == 8) mnuOpt_[i]->setCheckable(true);
    }
    mnuOptMax_ = new QAction(QStringLiteral("Use &maximum compression"), mnuOptimizationOptions_);
    mnuOptMax_->setObjectName(QStringLiteral("mnuOptimizationOptions_max"));
    mnuOptMax_->setCheckable(true);
    mnuOptimizationOptions_->insertAction(mnuOpt_[3], mnuOptMax_);
    methods->addAction(mnuOptMax_);
    mnuOptLossy_ = new QAction(QStringLiteral("Allow small colour &changes\u2026"), mnuOptimizationOptions_);
    mnuOptLossy_->setObjectName(QStringLiteral("mnuOptimizationOptions_lossy"));
    mnuOptLossy_->setCheckable(true);
    mnuOptimizationOptions_->insertAction(mnuOpt_[9], mnuOptLossy_);
    connect(mnuOptLossy_, &QAction::triggered, this, [this](bool on) {
        if (on) AskLossyBound();
    });
    mnuOpt_[0]->setChecked(true);
    mnuOpt_[8]->setChecked(true);
}

void fMain::AskLossyBound() {
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("dlgLossyBound"));
    dialog.setWindowTitle(QString::fromLatin1(kTitle));
    dialog.setInputMode(QInputDialog::IntInput);
    dialog.setLabelText(QStringLiteral("Largest change of any pixel of any picture, as RGB distance\n"
                                       "(Euclidean, 0-255 per channel; checked on every pixel):"));
    dialog.setIntRange(1, int(kMaxLossyBound));
    // A bound that keeps video-like files close to their look.
    constexpr int kSuggested = 12;
    dialog.setIntValue(lossyBound_ > 0 ? lossyBound_ : kSuggested);
    const bool given = dialog.exec() == QDialog::Accepted;
    if (given) lossyBound_ = int16_t(dialog.intValue());
    mnuOptLossy_->setChecked(given && lossyBound_ > 0);
}

void fMain::BuildControls() {
    centre_ = Named(new QWidget(this), QStringLiteral("centre"));
    setCentralWidget(centre_);
    centre_->installEventFilter(this);

    ucSplitterH_ = Named(new ucSplitter(centre_), QStringLiteral("ucSplitterH"));
    ucSplitterH_->Orientation(0);
    ucSplitterH_->setGeometry(194, 0, 6, 449);
    ucSplitterV_ = Named(new ucSplitter(centre_), QStringLiteral("ucSplitterV"));
    ucSplitterV_->Orientation(1);
    ucSplitterV_->setGeometry(0, 275, 194, 6);
    connect(ucSplitterH_, &ucSplitter::Release, this, &fMain::Layout);
    connect(ucSplitterV_, &ucSplitter::Release, this, &fMain::Layout);

    picBFF_ = Named(new QWidget(centre_), QStringLiteral("picBFF"));
    picBFF_->setGeometry(0, 0, 171, 214);
    tree_ = Named(new cFolderTree(picBFF_), QStringLiteral("tvFolders"));
    picBFF_->installEventFilter(this);
    connect(tree_, &cFolderTree::PathChange, this, &fMain::PathChange);

    ucGIFViewer_ = Named(new ucGIFViewer(centre_), QStringLiteral("ucGIFViewer"));
    ucGIFViewer_->setGeometry(0, 281, 176, 151);
    ucGIFViewer_->BorderStyle(1);
    connect(ucGIFViewer_, &ucGIFViewer::MouseDown, this, [this](Qt::MouseButton b, Qt::KeyboardModifiers, QPointF at) {
        if (b == Qt::RightButton) ShowViewerMenu(ucGIFViewer_->mapToGlobal(at.toPoint()));
    });

    lvReport_ = Named(new cReportList(centre_), QStringLiteral("lvReport"));
    lvReport_->setGeometry(199, 0, 361, 148);
    lvReport_->Icons(ErrorIcon(), PictureFileIcon());
    Preserve(lvReport_);
    lvReport_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lvReport_, &QWidget::customContextMenuRequested, this, &fMain::ShowReportMenu);
    connect(lvReport_->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (!BatchActive()) lvReport_->ColumnClick(column);
    });
    connect(lvReport_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (suppressPreview_ || BatchActive() || !item) return;
        PreviewRow(lvReport_->indexOfTopLevelItem(item));
    });
    connect(lvReport_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        if (BatchActive() || !item) return;
        // A click on the row already previewed loads it again only when
        // the viewer lost it.
        if (!ucGIFViewer_->GIFLoaded()) PreviewRow(lvReport_->indexOfTopLevelItem(item));
    });

    BuildOptionsPanel();

    QStatusBar* sb = Named(new QStatusBar(this), QStringLiteral("sbInfo"));
    Preserve(sb);
    sb->setSizeGripEnabled(true);
    sb->setFixedHeight(kStatusHeight);
    for (int i = 0; i < 3; ++i) {
        sbPanel_[i] = Named(new QLabel(sb), QStringLiteral("sbInfoPanel%1").arg(i + 1));
        sbPanel_[i]->setFrameShape(QFrame::StyledPanel);
        sbPanel_[i]->setFrameShadow(QFrame::Sunken);
        if (i < 2) {
            sbPanel_[i]->setFixedWidth(125);
            sb->addWidget(sbPanel_[i]);
        } else {
            sb->addWidget(sbPanel_[i], 1);
        }
    }
    setStatusBar(sb);
}

void fMain::BuildOptionsPanel() {
    picOptions_ = Named(new cOptionsPanel(centre_), QStringLiteral("picOptions"));
    picOptions_->setGeometry(200, 160, 352, 236);
    Preserve(picOptions_);
    connect(picOptions_, &cOptionsPanel::DropDown, this, [this] {
        if (BatchActive()) return;
        mnuOptimizationOptions_->popup(picOptions_->mapToGlobal(QPoint(5, 30)));
    });
    QWidget* p = picOptions_;
    const QFont bold = Bold(font());
    auto label = [&](const QString& name, const QString& caption, int x, int y, bool isBold) {
        auto* l = Named(new QLabel(caption, p), name, caption);
        if (isBold) l->setFont(bold);
        l->adjustSize();
        l->move(x, y);
        return l;
    };
    auto button = [&](const QString& name, const QString& caption, const QRect& r, const QString& tip) {
        auto* b = Named(new QPushButton(caption, p), name, caption);
        b->setFont(bold);
        b->setGeometry(r);
        b->setToolTip(tip);
        return b;
    };
    label(QStringLiteral("lblOptimizationOptions"), QStringLiteral("Optimization options"), 32, 13, true);
    QLabel* lblFileMask = label(QStringLiteral("lblFileMask"), QStringLiteral("File mask"), 196, 13, true);
    lblFileMask->move(std::min(196, 250 - lblFileMask->width()), 13);
    txtFileMask_ = Named(new QLineEdit(p), QStringLiteral("txtFileMask"));
    txtFileMask_->setGeometry(254, 10, 70, 20);
    cmdFileMask_ = button(QStringLiteral("cmdFileMask"), QStringLiteral("!"), QRect(326, 10, 19, 20),
                          QStringLiteral("Apply file mask"));
    connect(txtFileMask_, &QLineEdit::textChanged, this,
            [this](const QString& t) { settings_.SetFileMask(t.trimmed().toStdString()); });
    connect(txtFileMask_, &QLineEdit::returnPressed, cmdFileMask_, &QPushButton::click);
    connect(cmdFileMask_, &QPushButton::clicked, this, &fMain::PathChange);

    optTarget_[0] = Named(new QRadioButton(QStringLiteral("&Modify original files"), p), QStringLiteral("optTarget0"),
                          QStringLiteral("&Modify original files"));
    optTarget_[0]->adjustSize();
    optTarget_[0]->move(7, 45);
    chkBackup_ = Named(new QCheckBox(QStringLiteral("Create &backup:"), p), QStringLiteral("chkBackup"),
                       QStringLiteral("Create &backup:"));
    chkBackup_->adjustSize();
    chkBackup_->move(25, 66);
    txtBackupFolder_ = Named(new QLineEdit(p), QStringLiteral("txtBackupFolder"));
    txtBackupFolder_->setReadOnly(true);
    txtBackupFolder_->setGeometry(25, 86, 299, 20);
    cmdBFFBackup_ = button(QStringLiteral("cmdBFFBackup"), QStringLiteral("..."), QRect(326, 86, 19, 20),
                           QStringLiteral("Browse..."));
    connect(cmdBFFBackup_, &QPushButton::clicked, this, &fMain::PickBackupFolder);
    optTarget_[1] = Named(new QRadioButton(QStringLiteral("&Save optimized files to:"), p), QStringLiteral("optTarget1"),
                          QStringLiteral("&Save optimized files to:"));
    optTarget_[1]->adjustSize();
    optTarget_[1]->move(7, 112);
    txtTargetFolder_ = Named(new QLineEdit(p), QStringLiteral("txtTargetFolder"));
    txtTargetFolder_->setReadOnly(true);
    txtTargetFolder_->setGeometry(25, 135, 299, 20);
    cmdBFFTarget_ = button(QStringLiteral("cmdBFFTarget"), QStringLiteral("..."), QRect(326, 135, 19, 20),
                           QStringLiteral("Browse..."));
    connect(cmdBFFTarget_, &QPushButton::clicked, this, &fMain::PickTargetFolder);
    optTarget_[0]->setChecked(true);

    // The labels take the desktop's font, which may be wider than the one
    // the places were drawn for: what follows a label moves right of it.
    QLabel* lblProgress = label(QStringLiteral("lblProgress"), QStringLiteral("Progress:"), 10, 173, true);
    const int captionsX = std::max(75, lblProgress->geometry().right() + 6);
    QLabel* lblCurrent = label(QStringLiteral("lblCurrent"), QStringLiteral("Current"), captionsX, 173, false);
    QLabel* lblTotal = label(QStringLiteral("lblTotal"), QStringLiteral("Total"), captionsX, 191, false);
    QLabel* lblSaved = label(QStringLiteral("lblSaved"), QStringLiteral("Saved:"), captionsX, 209, false);
    const int barsX = std::max({119, lblCurrent->geometry().right() + 5, lblTotal->geometry().right() + 5,
                                lblSaved->geometry().right() + 5});
    for (QLabel* l : {lblProgress, lblCurrent, lblTotal, lblSaved}) Preserve(l);
    ucProgressCurrent_ = Named(new ucProgress(p), QStringLiteral("ucProgressCurrent"));
    ucProgressCurrent_->setGeometry(barsX, 175, 120, 12);
    ucProgressCurrent_->BorderStyle(1);
    Preserve(ucProgressCurrent_);
    ucProgress_ = Named(new ucProgress(p), QStringLiteral("ucProgress"));
    ucProgress_->setGeometry(barsX, 193, 120, 12);
    ucProgress_->BorderStyle(1);
    Preserve(ucProgress_);
    lblSavedV_ = Named(new QLabel(p), QStringLiteral("lblSavedV"));
    lblSavedV_->setGeometry(barsX, 209, 140, lblSaved->height());
    Preserve(lblSavedV_);

    cmdOptimize_ = button(QStringLiteral("cmdOptimize"), QStringLiteral("&Optimize!"), QRect(266, 173, 79, 32),
                          QStringLiteral("Start optimization"));
    Preserve(cmdOptimize_);
    cmdCancel_ = button(QStringLiteral("cmdCancel"), QStringLiteral("&Cancel"), QRect(266, 173, 79, 32),
                        QStringLiteral("Stop optimization"));
    Preserve(cmdCancel_);
    cmdCancel_->hide();
    connect(cmdOptimize_, &QPushButton::clicked, this, &fMain::OptimizeClicked);
    connect(cmdOptimize_, &QPushButton::clicked, this, &fMain::RunBatch);
    connect(cmdCancel_, &QPushButton::clicked, this, [this] { CancelRequested(true); });
    progressTimer_.setInterval(50);
    connect(&progressTimer_, &QTimer::timeout, this, &fMain::ShowCurrentProgress);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        if (cmdCancel_->isVisible()) cmdCancel_->click();
    });
}

void fMain::LoadSettings() {
    cSettingsDefaults d;
    d.Width = ToTwips(width());
    d.Height = ToTwips(height());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        d.ScreenWidth = ToTwips(screen->availableGeometry().width());
        d.ScreenHeight = ToTwips(screen->availableGeometry().height());
    }
    d.SplitterH = ucSplitterH_->x();
    d.SplitterV = ucSplitterV_->y();
    d.DocumentsFolder = cSettings::DocumentsFolder();
    cIniFile ini;
    std::string why;
    if (!ini.Load(settingsFile_, &why)) {
        settingsWarning_ = QStringLiteral("Settings not read from \"%1\" (%2): the defaults are used and the file is left as it is.")
                               .arg(QFile::decodeName(QByteArray::fromStdString(settingsFile_.string())),
                                    QString::fromStdString(why));
        std::fprintf(stderr, "zopra: %s\n", settingsWarning_.toLocal8Bit().constData());
        std::fflush(stderr);
    }
    settings_.Load(ini, d);
    ApplySettings();
}

void fMain::ApplySettings() {
    const cSettings& s = settings_;
    resize(std::max(FromTwips(s.Width), 200), std::max(FromTwips(s.Height), 150));
    QPoint at(FromTwips(s.Left), FromTwips(s.Top));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Keep the title bar reachable when the stored place is off screen.
        const QRect avail = screen->availableGeometry();
        at.setX(std::clamp(at.x(), avail.left() - width() + 50, avail.right() - 50));
        at.setY(std::clamp(at.y(), avail.top(), avail.bottom() - 50));
        at += avail.topLeft();
    }
    move(at);
    if (s.WindowState == 1)
        setWindowState(Qt::WindowMinimized);
    else if (s.WindowState == 2)
        setWindowState(Qt::WindowMaximized);
    mnuAlwaysOnTop_->blockSignals(true);
    mnuAlwaysOnTop_->setChecked(s.WindowOnTop);
    mnuAlwaysOnTop_->blockSignals(false);
    ucSplitterH_->move(int(std::lround(s.SplitterH)), ucSplitterH_->y());
    ucSplitterV_->move(ucSplitterV_->x(), int(std::lround(s.SplitterV)));
    ucGIFViewer_->AutoPlay(s.AutoPlay);
    mnuViewer_[0]->setChecked(ucGIFViewer_->AutoPlay());
    ucGIFViewer_->BackColor(s.BackgroundColor);
    for (int i = 0; i < 4; ++i) lvReport_->setColumnWidth(i, int(std::lround(s.Headers[size_t(i)])));
    optTarget_[s.Target == 1 ? 1 : 0]->setChecked(true);
    chkBackup_->setChecked(s.Backup != 0);
    if (s.OptimizationMethod == UseMaximum) mnuOptMax_->setChecked(true);
    else mnuOpt_[std::clamp<int>(s.OptimizationMethod, 0, 2)]->setChecked(true);
    mnuOpt_[4]->setChecked(s.SecondPaletteOptimization);
    mnuOpt_[6]->setChecked(s.DisableInterlacing);
    mnuOpt_[7]->setChecked(false);
    mnuOpt_[8]->setChecked(s.VerifyResults);
    lossyBound_ = s.LossyBound;
    mnuOptLossy_->setChecked(s.LossyBound > 0);
    txtBackupFolder_->setText(QString::fromStdString(s.GetBackupFolder()));
    txtTargetFolder_->setText(QString::fromStdString(s.GetTargetFolder()));
    txtFileMask_->setText(QString::fromStdString(s.GetFileMask()));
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
    s.SplitterH = ucSplitterH_->x();
    s.SplitterV = ucSplitterV_->y();
    s.AutoPlay = ucGIFViewer_->AutoPlay();
    s.BackgroundColor = ucGIFViewer_->BackColor();
    for (int i = 0; i < 4; ++i) s.Headers[size_t(i)] = lvReport_->columnWidth(i);
    s.Target = optTarget_[0]->isChecked() ? 0 : 1;
    s.Backup = chkBackup_->isChecked() ? 1 : 0;
    s.OptimizationMethod = mnuOptMax_->isChecked() ? UseMaximum : mnuOpt_[2]->isChecked() ? 2 : mnuOpt_[1]->isChecked() ? 1 : 0;
    s.SecondPaletteOptimization = mnuOpt_[4]->isChecked();
    s.DisableInterlacing = mnuOpt_[6]->isChecked();
    s.VerifyResults = mnuOpt_[8]->isChecked();
    s.LossyBound = mnuOptLossy_->isChecked() ? lossyBound_ : int16_t(0);
    // Read again, so that what the user or another copy of the program
    // wrote meanwhile is kept where this one changed nothing.
    cIniFile ini;
    if (!settingsWarning_.isEmpty() || !ini.Load(settingsFile_)) return false;
    s.Save(ini);
    return ini.Save(settingsFile_);
}

void fMain::Start() {
    show();
    QApplication::processEvents();
    SetWindowOnTop(this, mnuAlwaysOnTop_->isChecked());
    ucSplitterH_->Initialize(centre_);
    ucSplitterV_->Initialize(centre_);
    Layout();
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

void fMain::Layout() {
    cLayoutInput in;
    in.W = centre_->width();
    in.S = statusBar()->isVisible() ? statusBar()->height() : kStatusHeight;
    in.H = centre_->height() + in.S;
    in.SplitterH = ucSplitterH_->geometry();
    in.SplitterV = ucSplitterV_->geometry();
    in.Normal = !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized));
    const cLayout out = cMainLayout::Compute(in);
    ucSplitterH_->xMax(out.xMax);
    ucSplitterH_->xMin(out.xMin);
    ucSplitterV_->yMax(out.yMax);
    ucSplitterV_->yMin(out.yMin);
    if (out.SplitterH) ucSplitterH_->setGeometry(*out.SplitterH);
    if (out.SplitterV) ucSplitterV_->setGeometry(*out.SplitterV);
    if (out.Tree) picBFF_->setGeometry(*out.Tree);
    if (out.Viewer) ucGIFViewer_->setGeometry(*out.Viewer);
    if (out.Report) lvReport_->setGeometry(*out.Report);
    if (out.Options) picOptions_->setGeometry(*out.Options);
}

bool fMain::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::Resize) {
        if (Watched == centre_) Layout();
        if (Watched == picBFF_) tree_->setGeometry(0, 0, picBFF_->width(), picBFF_->height());
    }
    return QMainWindow::eventFilter(Watched, Event);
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
    if (!convert_) convert_ = new fConvert(this);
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
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ucGIFViewer_->Destroy();
    cFolderScan scan;
    scan.Scan(folder.toStdString(), settings_.GetFileMask());
    if (!scan.Files().empty())
        FileTypeIcon(QDir(folder).filePath(QString::fromStdString(scan.Files().front().Name)));
    suppressPreview_ = true;
    lvReport_->Fill(scan.Files());
    if (lvReport_->Rows() > 0) {
        lvReport_->setCurrentItem(lvReport_->topLevelItem(0));
        if (isVisible()) lvReport_->setFocus();
    }
    suppressPreview_ = false;
    QApplication::restoreOverrideCursor();
    sbPanel_[0]->setText(FilesFoundText(scan.FilesFound()));
    sbPanel_[1]->setText(BytesText(scan.BytesFound()));
    sbPanel_[2]->clear();
    lblSavedV_->setText(QStringLiteral("0 bytes"));
}

void fMain::PreviewRow(int Row) {
    if (Row < 0 || Row >= lvReport_->Rows()) return;
    const QString name = lvReport_->Text(Row, cReportList::ColFile);
    const QString path = QDir(QString::fromStdString(settings_.GetBrowseFolder())).filePath(name);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (ucGIFViewer_->LoadFromFile(path.toStdString())) {
        sbPanel_[2]->setText(PreviewText(name, uint16_t(ucGIFViewer_->GIFWidth()),
                                                      uint16_t(ucGIFViewer_->GIFHeight()),
                                                      ucGIFViewer_->GIFFrames()));
    } else {
        ucGIFViewer_->Destroy();
        lvReport_->RowIcon(Row, cReportList::IconError);
        sbPanel_[2]->setText(PreviewErrorText(name));
    }
    QApplication::restoreOverrideCursor();
}

void fMain::OpenSelected() {
    const int row = lvReport_->CurrentRow();
    if (row < 0) return;
    const QString name = lvReport_->Text(row, cReportList::ColFile);
    const QString path = QDir(QString::fromStdString(settings_.GetBrowseFolder())).filePath(name);
    if (!QFileInfo(path).isFile() || !QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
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
    mnuViewer_[0]->setChecked(ucGIFViewer_->AutoPlay());
    mnuViewer_[3]->setText(playing ? QStringLiteral("&Pause") : QStringLiteral("&Play"));
    mnuViewer_[3]->setEnabled(animated);
    mnuViewer_[4]->setEnabled(animated && !playing);
    mnuViewer_[6]->setEnabled(loaded && !playing);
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
    for (QWidget* w : centre_->findChildren<QWidget*>()) {
        if (preserved(w)) continue;
        // A control inside a preserved panel follows its own tag; one inside
        // a locked container is locked with it.
        w->setEnabled(!Lock);
    }
    for (QAction* a : menuBar()->actions()) a->setEnabled(!Lock);
    picOptions_->Inactive(Lock);
    // The list's own parts (header, scroll bars) stay usable.
    for (QWidget* w : lvReport_->findChildren<QWidget*>()) w->setEnabled(true);
}

OptimizeOptions fMain::Options() const {
    OptimizeOptions o;
    o.Method = mnuOptMax_->isChecked() ? UseMaximum
               : mnuOpt_[2]->isChecked() ? UseBest
               : mnuOpt_[1]->isChecked() ? int16_t(1)
                                         : int16_t(0);
    o.SecondPaletteOptimization = mnuOpt_[4]->isChecked();
    o.DisableInterlacing = mnuOpt_[6]->isChecked();
    o.RemoveComments = mnuOpt_[7]->isChecked();
    return o;
}

cBatchOptions fMain::BatchOptions() const {
    cBatchOptions b;
    b.Optimize = Options();
    b.Verify = mnuOpt_[8]->isChecked();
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
    if (New_CancelRequested && observer_) observer_->Cancel();
}

void fMain::RunBatch() {
    if (BatchActive() || worker_.joinable() || lvReport_->Rows() == 0) return;
    cBatchOptions options = BatchOptions();
    options.Jobs = jobs_ > 0 ? jobs_ : std::max(1, QThread::idealThreadCount());
    auto run = std::make_unique<cBatchRun>(options);
    if (pipeline_) run->Pipeline(pipeline_);
    const std::string folder = settings_.GetBrowseFolder();
    if (const std::string invalid = run->Validate(folder); !invalid.empty()) {
        QMessageBox::warning(this, QString::fromLatin1(kTitle), QString::fromStdString(invalid));
        return;
    }
    std::vector<cBatchFile> files;
    runItems_.clear();
    for (int i = 0; i < lvReport_->Rows(); ++i) {
        if (!lvReport_->Ticked(i)) continue;
        const std::string name = lvReport_->Text(i, cReportList::ColFile).toStdString();
        files.push_back({std::filesystem::path(folder) / name, name});
        runItems_.push_back(lvReport_->topLevelItem(i));
    }
    underWay_.clear();
    filesDone_ = 0;
    ucProgress_->Max(int32_t(files.size()));
    ucProgress_->Value(0);
    ucProgressCurrent_->Max(1000);
    ucProgressCurrent_->Value(0);
    lblSavedV_->setText(QStringLiteral("0 bytes"));
    lvReport_->setFocus();
    LockControls(true);
    ShowRunning(true);
    cancelRequested_ = false;

    // The run's threads only post to this window; everything they report is
    // shown by the window's own thread.
    observer_ = std::make_unique<cRunObserver>(
        files.size(),
        [this](size_t index) { QMetaObject::invokeMethod(this, [this, index] { OnFileStarted(index); }, Qt::QueuedConnection); },
        [this](size_t index, const cFileResult& result, int64_t total) {
            QMetaObject::invokeMethod(this, [this, index, result, total] { OnFileFinished(index, result, total); },
                                      Qt::QueuedConnection);
        });
    run_ = std::move(run);
    progressTimer_.start();
    worker_ = std::thread([this, files = std::move(files)] {
        run_->Run(files, observer_.get());
        QMetaObject::invokeMethod(this, [this] { OnRunFinished(); }, Qt::QueuedConnection);
    });
}

void fMain::OnFileStarted(size_t Index) {
    if (Index >= runItems_.size()) return;
    underWay_.insert(Index);
    QTreeWidgetItem* item = runItems_[Index];
    lvReport_->setCurrentItem(item);
    lvReport_->scrollToItem(item);
}

void fMain::OnFileFinished(size_t Index, const cFileResult& Result, int64_t SavedTotal) {
    if (Index >= runItems_.size()) return;
    underWay_.erase(Index);
    ucProgress_->Value(++filesDone_);
    QTreeWidgetItem* item = runItems_[Index];
    const int row = lvReport_->indexOfTopLevelItem(item);
    // The file is read as it is now, not as the scan found it: its size,
    // which the saving is reckoned from, goes into "Original" first.
    if (Result.OriginalSizeKnown)
        lvReport_->Text(row, cReportList::ColOriginal, QString::fromStdString(SizeText(Result.OriginalSize)));
    const QString why = FailureTip(Result);
    if (Result.Failure != eFailure::None) {
        // A failed file keeps its other columns; the mark and the tooltip
        // say why.
        lvReport_->RowIcon(row, cReportList::IconError);
    } else {
        lvReport_->Text(row, cReportList::ColOptimized, QString::fromStdString(Result.OptimizedText()));
        // A result within the lossy bound says so beside its saving.
        lvReport_->Text(row, cReportList::ColSaved,
                        QString::fromStdString(Result.SavedText() +
                                               (Result.Lossy && Result.Outcome == eFileOutcome::Optimized ? " lossy" : "")));
    }
    for (int c = 0; c < lvReport_->columnCount(); ++c) item->setToolTip(c, why);
    lblSavedV_->setText(BytesText(SavedTotal));
}

void fMain::ShowCurrentProgress() {
    if (!observer_ || underWay_.empty()) return;
    ucProgressCurrent_->Value(int32_t(observer_->FileFraction(*underWay_.begin()) * 1000.0));
}

void fMain::OnRunFinished() {
    if (worker_.joinable()) worker_.join();
    progressTimer_.stop();
    run_.reset();
    observer_.reset();
    runItems_.clear();
    underWay_.clear();
    LockControls(false);
    ShowRunning(false);
    cancelRequested_ = false;
    ucProgressCurrent_->Value(0);
    ucProgress_->Value(0);
    emit BatchFinished();
}

void fMain::closeEvent(QCloseEvent* Event) {
    if (BatchActive()) {
        QMessageBox::warning(this, QString::fromLatin1(kTitle), QStringLiteral("Unable to quit application now!"));
        Event->ignore();
        return;
    }
    settings_.SetBrowseFolder(tree_->CurrentFolder().toStdString());
    SaveSettings();
    Event->accept();
}

}  // namespace zopra
