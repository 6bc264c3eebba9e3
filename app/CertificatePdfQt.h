#pragma once
// The certificate of a run (session/Certificate.h) drawn by QPainter on a
// QPdfWriter: the desktop program's PDF of the same layout tarvolin-cli draws.

#include "session/Certificate.h"

#include <QByteArray>

/// The layout as a PDF document, one page per page of the layout.
QByteArray certificatePdf(const session::CertificateLayout& layout);
