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
