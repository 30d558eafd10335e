#include "mDialogFile.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

namespace zopra {

QStringList QtNameFilters(const QString& Filter) {
    const QStringList parts = Filter.split('|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        // The description's own "(*.x)" is replaced by the full pattern list.
        QString description = parts[i];
        description.remove(QRegularExpression(R"(\s*\([^()]*\)\s*$)"));
        description = description.trimmed();
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
            for (const QString& variant : {p.trimmed().toLower(), p.trimmed().toUpper()})
                if (!variant.isEmpty() && !patterns.contains(variant)) patterns << variant;
        }
        filters << description + " (" + patterns.join(' ') + ")";
    }
    return filters;
}

int FilterIndexFromFileName(const QString& FileName, const QString& Filter) {
    QString extension = FileName.right(4);
    if (extension.startsWith('.')) extension.remove(0, 1);
    const QString pattern = "*." + extension;
    const QStringList parts = Filter.split('|');
    // Pattern lists sit at the odd positions; the k-th part follows k
    // separators, so a match at part k is filter k / 2 + 1.
    for (qsizetype k = 1; k < parts.size(); ++k)
        if (parts[k] == pattern) return int(k / 2 + 1);
    return int(parts.size() / 2 + 1);
}

void AddGifExtension(QString& Path) {
    if (!Path.endsWith(".gif", Qt::CaseSensitive)) Path += ".gif";
}

QString ShowFileDialog(QWidget* OwnerWindow, const QString& FileName, const QString& Filter, int& FilterIndex,
                       const QString& Title, bool OpenMode) {
    if (!FileName.isEmpty() && FilterIndex == 0) FilterIndex = FilterIndexFromFileName(FileName, Filter);
    const QStringList filters = QtNameFilters(Filter);
    QFileDialog dialog(OwnerWindow, Title);
    dialog.setAcceptMode(OpenMode ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(OpenMode ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    if (FilterIndex >= 1 && FilterIndex <= filters.size()) dialog.selectNameFilter(filters[FilterIndex - 1]);
    if (!OpenMode) {
        // A name typed without an extension gets the first pattern's one
        // before the dialog checks whether it would replace a file.
        const QStringList parts = Filter.split('|');
        if (parts.size() > 1) {
            const QString first = parts[1].split(';').value(0);
            if (first.startsWith("*.")) dialog.setDefaultSuffix(first.mid(2));
        }
    }
    // FileName may name a folder to start in, or a file (with or without
    // its folder) to suggest.
    const QFileInfo start(FileName);
    if (!FileName.isEmpty() && start.isDir()) {
        dialog.setDirectory(start.absoluteFilePath());
    } else if (!FileName.isEmpty()) {
        if (FileName.contains('/') && start.absoluteDir().exists()) dialog.setDirectory(start.absolutePath());
        dialog.selectFile(start.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    FilterIndex = int(filters.indexOf(dialog.selectedNameFilter())) + 1;
    return dialog.selectedFiles().constFirst();
}

}  // namespace zopra
