// The status bar's texts after a folder scan and a preview, and the
// tooltip of a report row whose file failed in a batch run.
#pragma once

#include <cstdint>
#include <optional>

#include <QLocale>
#include <QString>

#include "cBatchRun.h"

namespace zopra {

// "1,234 file/s found" and "5,678 bytes", with Locale's digit grouping.
QString FilesFoundText(int64_t Count, const QLocale& Locale = QLocale());
QString BytesText(int64_t Bytes, const QLocale& Locale = QLocale());
// After a preview: "anim.gif: 120x80 [12 frame/s]", or the name and why it
// cannot be shown ("anim.gif: damaged file: ...").
QString PreviewText(const QString& Name, int Width, int Height, int Frames);
QString PreviewErrorText(const QString& Name, const QString& Why);
// While a file is under way: "anim.gif: verifying (40 of 500)", or without
// the counts when the step counts none.
QString RunStepText(const QString& Name, const QString& Step, int32_t Done, int32_t Count,
                    const QLocale& Locale = QLocale());
// At the end of a run: "3 optimized, 1 skipped, 1 failed, 12,345 bytes saved
// (4.2%)", the share being of the bytes of the files optimized or skipped;
// "Cancelled: " before it when the run was cancelled. Lossy counts the
// optimized files whose colours changed ("3 optimized (2 lossy), ..."); -1
// for a run that allowed no colour change.
QString RunSummaryText(int32_t Optimized, int32_t Lossy, int32_t Skipped, int32_t Failed, int64_t Saved,
                       uint64_t OriginalBytes, bool Cancelled, const QLocale& Locale = QLocale());

// The options panel's note of the options that let a result differ from
// its original: "Lossy: colours may change by up to 12", "Results are not
// verified", both joined by "; ", or empty when neither is on.
QString OptionsNoteText(bool Verify, int32_t LossyBound);
// Asked before a run replaces originals, without a backup, with results
// whose colours may change.
QString LossyReplaceQuestion(int32_t LossyBound);
// A lossy bound as the user typed it: a whole number of 1 to
// kMaxLossyBound, blanks around it allowed; nothing for anything else
// (which is refused, never changed into another number).
std::optional<int32_t> ParseLossyBound(const QString& Text);
QString LossyBoundRefusal();
// The report's words for a lossy result: the status column's, and its
// tooltip's.
QString LossyStatusText();
QString LossyTip(int32_t LossyBound);
// Why a file failed, chosen by the kind of failure, with the particulars
// (the system's or the reader's words) in brackets; empty for a file that
// did not fail.
QString FailureTip(const cFileResult& Result);

}  // namespace zopra
