// fPalette: the custom GIF palette window. The user loads an image (any
// format Qt reads) or pastes one, chooses a palette (black and white, 16 or
// 256 greys, a halftone cube, the web-safe set or an octree palette with
// adjustable channel weights), dithers the image to it with optional error
// diffusion and noise, looks at the result at any zoom, picks a palette
// entry from the picture and saves a one-frame GIF, optionally with that
// entry transparent. Dithering runs on a worker thread; the controls that
// could change its input stay locked until it ends.
#pragma once

#include <QDialog>
#include <QFutureWatcher>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "cDither8bpp.h"

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace zopra {

class cDIB32;
class cPal32;
class ucCanvas32;
class ucUpDownBox;

class fPalette : public QDialog {
    Q_OBJECT
public:
    // Chooses a file: title, filter ("description|patterns|..."), the
    // 1-based filter index, open (true) or save, and where the dialog starts:
    // a folder, or a folder and a suggested name. Empty when cancelled.
    using FileChooser = std::function<QString(QWidget* Owner, const QString& Title, const QString& Filter,
                                              int FilterIndex, bool OpenMode, const QString& Start)>;
    // Tells the user something: an icon and a text.
    using Messenger = std::function<void(QWidget* Owner, int Icon, const QString& Text)>;

    explicit fPalette(QWidget* parent = nullptr);
    ~fPalette() override;

    // Opens the window modally over Parent and returns when it is closed.
    static void ShowModal(QWidget* Parent);

    // The file dialogs and message boxes; tests replace them.
    void SetFileChooser(FileChooser Chooser) { chooser_ = std::move(Chooser); }
    void SetMessenger(Messenger Tell) { tell_ = std::move(Tell); }

    // Loads an image file into the preview, as "Load Image" does after its
    // dialog. An unreadable file is reported and changes nothing.
    bool LoadFile(const QString& Path);
    // Saves the dithered image, as "Save" does after its dialog.
    bool SaveGIF(const QString& Path);

    // The file dialogs start in the folder used last in this session (by
    // any palette window): for loading the folder loaded from, for saving
    // the folder saved to, or else the image's own folder. Tests start
    // afresh with this.
    static void ForgetFolders();

    // The filter of the "Load file" dialog: "All Images", then one entry per
    // kind of image file Qt reads here, then all files.
    static QString LoadFilter();

    // What the preview shows: 0 no image, 32 a loaded image, 1, 4 or 8 a
    // dithered one.
    uint8_t ColorDepth() const noexcept { return colorDepth_; }
    // The palette option chosen last (0 to 5).
    int16_t PaletteType() const noexcept { return paletteType_; }
    // Whether a dithering is running.
    bool Busy() const noexcept { return busy_; }
    const cPal32& Palette() const noexcept { return *oPal_; }
    const cDither8bpp& Dither() const noexcept { return oDither_; }

signals:
    // A dithering ended (its results are in place).
    void DitherFinished();

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct DitherResult;

    void BuildControls();
    void ConnectControls();
    // Shows the new picture's figures; Original is its untouched copy (made
    // here when not given).
    void AfterImageLoaded(std::shared_ptr<cDIB32> Original = nullptr);
    void DrawPalette();
    void ResetPalette();
    void SetBusy(bool Busy);
    void CountUniqueColors();

    void cmdLoadClick();
    void cmdPasteFromClipboardClick();
    void optPaletteClick(int Index);
    void sbHalftoneLevelsChange();
    void txtRGBWeightChange(int Index);
    void cmdDitherClick();
    void DitherDone();
    void ucPreviewMouse(int Button, int x, int y);
    void cmdSaveGIFClick();

    // Controls, named as their object names.
    ucCanvas32* ucPreview = nullptr;
    QLabel *lblImagePreview = nullptr, *lblDimensionsT = nullptr, *lblDimensions = nullptr;
    QLabel *lblbppT = nullptr, *lblbpp = nullptr, *lblBitmapSizeT = nullptr, *lblBitmapSize = nullptr;
    QCheckBox* chkCountUniqueColors = nullptr;
    QLabel* lblUniqueColors = nullptr;
    QLabel* lblZoomT = nullptr;
    ucUpDownBox* sbZoom = nullptr;  // its text box is lblZoom
    QCheckBox* chkFitToWindow = nullptr;
    QCheckBox* chkPickColor = nullptr;
    QPushButton *cmdLoad = nullptr, *cmdPasteFromClipboard = nullptr;
    QLabel *lblCurrentPalette = nullptr, *iPalette = nullptr;
    QFrame* shpSelect = nullptr;
    QGroupBox* fraDither = nullptr;
    QCheckBox *chkDiffuseError = nullptr, *chkNoise = nullptr;
    ucUpDownBox* sbNoise = nullptr;  // its text box is txtNoise
    std::array<QRadioButton*, 6> optPalette{};
    ucUpDownBox* sbHalftoneLevels = nullptr;  // colours of the cube; its text box is txtHalftoneLevels
    QLabel* lblOptimalEntries = nullptr;
    ucUpDownBox* sbOptimalEntries = nullptr;  // its text box is txtOptimalEntries
    QLabel* lblRGBWeights = nullptr;
    std::array<QLineEdit*, 3> txtRGBWeight{};
    QPushButton* cmdUseDefaultWeights = nullptr;
    QLabel* lblDefaultWeights = nullptr;
    QPushButton* cmdResetWeights = nullptr;
    QLabel* lblResetWeights = nullptr;
    QWidget* fraActions = nullptr;  // Dither, Save and what they use, enabled with fraDither
    QPushButton *cmdDither = nullptr, *cmdSaveGIF = nullptr;
    QCheckBox* chkUseTransparent = nullptr;
    QLabel *lblFileSizeT = nullptr, *lblFileSize = nullptr;

    // The palette is replaced, never changed in place, so a dithering in
    // progress keeps reading the one it started with; likewise the original.
    std::shared_ptr<cPal32> oPal_;
    std::shared_ptr<const cDIB32> oOriginal_;
    cDither8bpp oDither_;
    uint8_t colorDepth_ = 0;
    int16_t paletteType_ = 0;
    uint32_t noiseSeed_ = 0;
    bool busy_ = false;
    bool pickWasEnabled_ = false;
    QFutureWatcher<std::shared_ptr<DitherResult>> ditherWatcher_;
    QString imagePath_;  // the file the image came from; empty for a pasted one
    FileChooser chooser_;
    Messenger tell_;
};

}  // namespace zopra
