// The program's pictures, asked for by the file-like names the windows use ("Btn_Play.bmp",
// "FileList_icon_key.bmp"). They are drawn as SVG (or PNG) under resources/pictures with the
// same base name, so they stay crisp at every screen scale.
#pragma once

#include <QIcon>
#include <QImage>
#include <QSize>
#include <QString>

namespace korvant {

// True when the resources hold a picture for that name.
bool HasPicture(const QString& name);
// The picture at `size` device-independent pixels for `scale` device pixels each; a null image
// when there is none.
QImage LoadPicture(const QString& name, QSize size, qreal scale = 1.0);
// The picture as an icon for buttons and menus (drawn at each asked size); a null icon when
// there is none.
QIcon LoadPictureIcon(const QString& name);

} // namespace korvant
