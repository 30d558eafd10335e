/*
 * Builds the texts the window shows about files, previews, runs and lossy results, and reads the
 * lossy bound the user types. The functions keep no state and work from their arguments alone.
 * Counts in the run and file texts pass through Grouped, so they follow the given locale. The
 * check of the bound and its refusal message use the same limit, so they cannot disagree.
 */
#include "mStatusText.h"

#include <QStringList>

#include "mLossyRebuild.h"

namespace zopra {

namespace {

QString Grouped(int64_t n, const QLocale& loc) {
    QLocale l = loc;
    // Some locales, the C locale among them, leave group separators out by default. Clearing the
    // option on a copy gives 1,234,567 there too and leaves the caller's locale alone.
    l.setNumberOptions(l.numberOptions() & ~QLocale::OmitGroupSeparator);
    return l.toString(qlonglong(n));
}

}  // namespace

QString FilesFoundText(int64_t Count, const QLocale& Locale) {
    return Grouped(Count, Locale) + QStringLiteral(" file/s found");
}

QString BytesText(int64_t Bytes, const QLocale& Locale) { return Grouped(Bytes, Locale) + QStringLiteral(" bytes"); }

QString PreviewText(const QString& Name, int Width, int Height, int Frames) {
    return QStringLiteral("%1: %2x%3 [%4 frame/s]").arg(Name).arg(Width).arg(Height).arg(Frames);
}

QString PreviewErrorText(const QString& Name, const QString& Why) {
    return Name + QStringLiteral(": ") + (Why.isEmpty() ? QStringLiteral("cannot be shown") : Why);
}

QString RunStepText(const QString& Name, const QString& Step, int32_t Done, int32_t Count, const QLocale& Locale) {
    QString text = Name;
    // Without a step the name stands alone, and Done and Count are not shown. A Count of 0 or less
    // leaves out just the "(3 of 10)" part.
    if (Step.isEmpty()) return text;
    text += QStringLiteral(": ") + Step;
    if (Count > 0) text += QStringLiteral(" (%1 of %2)").arg(Grouped(Done, Locale), Grouped(Count, Locale));
    return text;
}

QString RunSummaryText(int32_t Optimized, int32_t Lossy, int32_t Skipped, int32_t Failed, int64_t Saved,
                       uint64_t OriginalBytes, bool Cancelled, const QLocale& Locale) {
    // Saving 250 of 1000 bytes gives 25.0. The test for 0 avoids a division by zero when no bytes
    // were counted.
    const double share = OriginalBytes == 0 ? 0.0 : 100.0 * double(Saved) / double(OriginalBytes);
    // A negative Lossy means the count is left out altogether; 0 still shows as "(0 lossy)".
    const QString lossy = Lossy >= 0 ? QStringLiteral(" (%1 lossy)").arg(Grouped(Lossy, Locale)) : QString();
    QString text = QStringLiteral("%1 optimized%2, %3 skipped, %4 failed, %5 bytes saved (%6%)")
                       .arg(Grouped(Optimized, Locale), lossy, Grouped(Skipped, Locale), Grouped(Failed, Locale),
                            Grouped(Saved, Locale), Locale.toString(share, 'f', 1));
    return Cancelled ? QStringLiteral("Cancelled: ") + text : text;
}

// The result is empty when the run is verified and has no lossy bound, and join puts the semicolon
// in only when both notes apply.
QString OptionsNoteText(bool Verify, int32_t LossyBound) {
    QStringList parts;
    if (LossyBound > 0) parts << QStringLiteral("Lossy: colours may change by up to %1").arg(LossyBound);
    if (!Verify) parts << QStringLiteral("Results are not verified");
    return parts.join(QStringLiteral("; "));
}

QString LossyReplaceQuestion(int32_t LossyBound) {
    return QStringLiteral("Replace originals with results whose colours may change by up to %1?").arg(LossyBound);
}

std::optional<int32_t> ParseLossyBound(const QString& Text) {
    const QString t = Text.trimmed();
    // Six digits at most, 999999, always fit an int32_t, so toInt below cannot overflow. Spaces
    // around the number are trimmed before the count, but leading zeros use up places: "007" is
    // read as 7, "0000007" is refused.
    if (t.isEmpty() || t.size() > 6) return std::nullopt;
    for (const QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    // Only the digits 0 to 9 get this far, so signs, decimal points and inner spaces have already
    // been refused.
    const int32_t v = t.toInt();
    if (v < 1 || v > int32_t(kMaxLossyBound)) return std::nullopt;
    return v;
}

QString LossyBoundRefusal() {
    return QStringLiteral("The bound must be a whole number from 1 to %1.").arg(int32_t(kMaxLossyBound));
}

QString LossyStatusText() { return QStringLiteral("lossy"); }

// A bound of 0 or less stands for one that is not known here, and the text then names no number.
QString LossyTip(int32_t LossyBound) {
    return LossyBound > 0 ? QStringLiteral("Lossy: colours changed by up to %1 (RGB distance)").arg(LossyBound)
                          : QStringLiteral("Lossy: colours changed within the bound");
}

}  // namespace zopra

namespace zopra {

QString FailureTip(const cFileResult& Result) {
    std::string text;
    switch (Result.Failure) {
        case eError::None: return {};
        // Kinds whose words are particular to the file (which folder, what
        // the reader found) carry them in the report's reason.
        case eError::FolderUnusable:
        case eError::OntoItself:
        case eError::SameDestination:
        case eError::NotGIF:
            text = Result.Reason.empty() ? ErrorText(Result.Failure) : Result.Reason;
            break;
        default: text = ErrorText(Result.Failure); break;
    }
    // Detail follows in brackets whichever source the words came from. With eError::None the
    // function has already returned, so a Detail alone shows nothing.
    if (!Result.Detail.empty()) text += " (" + Result.Detail + ")";
    return QString::fromStdString(text);
}

}  // namespace zopra
