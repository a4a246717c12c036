#pragma once
// The web remote's address as a QR code a tablet's camera reads (libqrencode).
#include <QImage>
#include <QString>

// Black modules on white with a quiet zone of four modules, each module `moduleSize` pixels;
// a null image when the text does not fit in a QR code.
QImage QrCodeImage(const QString& text, int moduleSize);
