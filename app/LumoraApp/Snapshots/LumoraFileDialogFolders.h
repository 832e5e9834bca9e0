// LumoraFileDialogFolders: the folder a kind of file (compositions, pictures, movies) was last
// opened from, kept in the standard user defaults, so that an open dialog starts where the user
// went last time for that kind rather than in the program's working folder.
#pragma once

#include <QString>
#include <QStringList>

namespace LumoraFileDialogFolders {

// The kinds the dialogs keep apart.
inline const QString kCompositions = QStringLiteral("compositions");
inline const QString kPictures = QStringLiteral("pictures");
inline const QString kMovies = QStringLiteral("movies");

// The kind of the files with these extensions: compositions for "qtz" alone, else pictures.
QString kindOfExtensions(const QStringList &extensions);
// The folder the kind was last opened from; empty when there is none or it is gone (the
// dialog then starts where it would anyway).
QString lastFolder(const QString &kind);
// Where an open dialog for the kind starts: the folder it was last opened from, else the
// user's Pictures (pictures) or Videos (movies) folder, else the home folder; never the
// program's working folder.
QString startFolder(const QString &kind);
// Keeps the folder of a file just chosen for the kind; an empty path changes nothing.
void rememberFile(const QString &kind, const QString &filePath);

}  // namespace LumoraFileDialogFolders
