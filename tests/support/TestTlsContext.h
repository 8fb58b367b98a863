// A TLS server context for tests: a fresh P-256 key and a self-signed
// certificate for "localhost" and 127.0.0.1, made in memory. No client
// trusts it, so a client that checks certificates must refuse it.
#pragma once
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

// Builds a server-side SSL_CTX once, in the constructor, and lends it out through get() until the
// destructor frees it. Key and certificate are made first, then the certificate is filled in and
// signed, and last both go into the context. A failure to make, sign or install them leaves the
// context null and throws nothing, so a test has to check get() before it uses the result.
class TestTlsContext {
public:
    TestTlsContext() {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        if (key && cert) {
            // The version field counts from zero: 2 means X.509 v3, the version that may carry
            // extensions such as the one added below.
            X509_set_version(cert, 2);
            ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
            X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
            X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
            X509_NAME* name = X509_get_subject_name(cert);
            X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"),
                                       -1, -1, 0);
            // Issuer equal to subject, signed with its own key: that makes it self-signed.
            X509_set_issuer_name(cert, name);
            X509_set_pubkey(cert, key);
            X509V3_CTX v3;
            X509V3_set_ctx_nodb(&v3);
            X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
            if (X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name,
                                                          "DNS:localhost,IP:127.0.0.1")) {
                // X509_add_ext stores a copy, so this one is still ours to free.
                X509_add_ext(cert, san, -1);
                X509_EXTENSION_free(san);
            }
            // Signing comes last because the signature covers every field set above.
            if (X509_sign(cert, key, EVP_sha256()) > 0) {
                m_ctx = SSL_CTX_new(TLS_server_method());
                if (m_ctx && (SSL_CTX_use_certificate(m_ctx, cert) != 1 || SSL_CTX_use_PrivateKey(m_ctx, key) != 1)) {
                    SSL_CTX_free(m_ctx);
                    m_ctx = nullptr;
                }
            }
        }
        // The context holds its own references to both, so these are dropped on success too; both
        // calls accept null.
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    ~TestTlsContext() { SSL_CTX_free(m_ctx); }
    // A copy would free the same context twice.
    TestTlsContext(const TestTlsContext&) = delete;
    TestTlsContext& operator=(const TestTlsContext&) = delete;

    SSL_CTX* get() const { return m_ctx; }

private:
    SSL_CTX* m_ctx = nullptr;
};
