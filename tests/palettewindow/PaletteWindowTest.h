/*
 * Qt Test finds these private slots through the meta-object and runs them in the order declared,
 * so a new slot becomes a test without being registered anywhere else.
 */
#pragma once

#include <QObject>

namespace zopra::test {

// There are no init or cleanup slots and no data members, so each test must set up what it needs
// itself.
class PaletteWindowTest : public QObject {
    Q_OBJECT
private slots:
    void LoadsPngAndJpeg();
    void EveryPaletteOptionDithers();
    void NumberBoxesSetTheirPalettes();
    void NumberBoxesStepUpAndTakeTyping();
    void WeightBoxesTakeDigitsUpTo1000();
    void EnterAppliesTheTypedValueOnly();
    void DiffusionAndNoiseSettings();
    void PicksEntriesInsideTheDitheredImageOnly();
    void SavesTheDitheredPicture();
    void SaveFailureIsReported();
    void UnreadableFileAndClipboard();
    void ZoomAndLockingWhileDithering();
    void FitToWindowShrinksTheWholePicture();
    void LayoutFitsSmallScreensAndGrows();
    void PaletteGridIsSharpAtTheScreensRatio();
    void KeyboardLettersAndScreenReaderNames();
    void RealFileDialogs();
    void DialogsStartWhereTheUserWasLast();
    void FileSizeIsClearedWhenThePaletteChanges();
    void FileDialogHelpers();
};

}  // namespace zopra::test
