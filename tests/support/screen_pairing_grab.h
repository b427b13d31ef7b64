#pragma once

#include "tests/support/screen_view_grab.h"

#include <QImage>
#include <QString>

#include <chrono>
#include <functional>

class QWidget;

namespace palimo::test {

/// Paints `widget` (and its children) over `background` into an image.
QImage grabWidget(QWidget *widget, const QColor &background);

/// Decodes the QR codes of a picture with zbar's zbarimg, as a phone's
/// camera would; empty when none was found (or zbarimg is missing).
QStringList decodeQrCodes(const QImage &image);

/// Grabs pictures with `grab` until one shows exactly one readable QR code
/// other than `stale`; its text, or an empty text when none came in `timeout`.
QString waitForOneQrCode(const std::function<QImage()> &grab,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30), const QString &stale = {});

} // namespace palimo::test
