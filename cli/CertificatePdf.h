#pragma once
// The certificate of a run (session/Certificate.h) as a PDF document. Whether
// this build can make one is decided when it is configured: without cairo
// (on Windows, or where cairo is not installed) it cannot.

#include "session/Certificate.h"

#include <string>

namespace cli
{

/// False when this build cannot make certificates.
bool certificatesAvailable();

/// The layout drawn as a PDF document, one page of the document per page of
/// the layout; empty, with the reason in error, when it could not be made.
std::string certificatePdf(const session::CertificateLayout& layout, std::string& error);

} // namespace cli
