// A build without cairo: it cannot make certificates, and says so.

#include "CertificatePdf.h"

namespace cli
{

bool certificatesAvailable()
{
    return false;
}

std::string certificatePdf(const session::CertificateLayout&, std::string& error)
{
    error = "this build of tarvolin-cli cannot make certificates (it was built without cairo)";
    return {};
}

} // namespace cli
