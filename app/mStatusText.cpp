#include "mStatusText.h"

namespace zopra {

namespace {

QString Grouped(int64_t n, const QLocale& loc) {
    QLocale l = loc;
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

QString PreviewErrorText(const QString& Name) { return Name + QStringLiteral(": Unexpected error"); }

}  // namespace zopra

namespace zopra {

QString FailureTip(const cFileResult& Result) {
    std::string text;
    switch (Result.Failure) {
        case eFailure::None: return {};
        // Kinds whose words are particular to the file (which folder, what
        // the reader found) carry them in the report's reason.
        case eFailure::FolderUnusable:
        case eFailure::OntoItself:
        case eFailure::SameDestination:
        case eFailure::NotGIF:
            text = Result.Reason.empty() ? FailureText(Result.Failure) : Result.Reason;
            break;
        default: text = FailureText(Result.Failure); break;
    }
    if (!Result.Detail.empty()) text += " (" + Result.Detail + ")";
    return QString::fromStdString(text);
}

}  // namespace zopra
