// The open and save file dialogs of the tool windows, and the rule that
// gives a saved GIF its extension.
//
// Filters are written as "description|patterns|description|patterns...",
// patterns separated by ";" (for example "GIF file (*.gif)|*.gif").
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace zopra {

// Shows an open (OpenMode true) or save dialog and returns the chosen path,
// or an empty string when the user cancels. FileName is where the dialog
// starts: a folder, a file name to suggest, or a folder and a name.
// FilterIndex (1-based) picks the filter shown first; 0 lets a non-empty
// FileName choose it by its extension, and on return it holds the filter the
// user had chosen. The save
// dialog asks before replacing a file and adds the first pattern's extension
// to a name without one.
QString ShowFileDialog(QWidget* OwnerWindow, const QString& FileName, const QString& Filter, int& FilterIndex,
                       const QString& Title, bool OpenMode);

// Appends ".gif" unless the path ends in exactly ".gif" (case-sensitive):
// x.gif stays, x.GIF becomes x.GIF.gif and x becomes x.gif.
void AddGifExtension(QString& Path);

// The 1-based index of the filter whose pattern list is exactly "*." and the
// last three letters of FileName's extension (case-sensitive); when none
// matches, an index beyond the last filter.
int FilterIndexFromFileName(const QString& FileName, const QString& Filter);

// The filter in Qt's form: one "description (pattern pattern ...)" entry per
// pair, each pattern given in lower and upper case so that a file is found
// whatever the case of its extension.
QStringList QtNameFilters(const QString& Filter);

}  // namespace zopra
