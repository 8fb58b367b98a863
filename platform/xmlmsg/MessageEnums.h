// Stand-in for the platform's XML message library: enumerations its
// namespaces define that the library stores as plain integers.
#pragma once

namespace GuiServer {
// Status of a client or authority certificate; every other value is active.
enum CertificateStatus { CERT_STATUS_REVOKED = 1, CERT_STATUS_UNINSTALLED = 10 };
}  // namespace GuiServer
