// Stands in for the platform library's message digest helper (see the header).
#include "util/Md5Digest.h"

#include <openssl/evp.h>

#include <cstring>

int build_MD5_msg(const char* text, char* out, int size) {
    if (out == nullptr || size <= 0) return 0;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    const char* in = text ? text : "";
    // A failed digest counts as zero bytes, so out becomes an empty text and 0 is returned.
    if (EVP_Digest(in, std::strlen(in), digest, &len, EVP_md5(), nullptr) != 1) len = 0;
    static const char hex[] = "0123456789abcdef";
    int n = 0;
    // Digits go in pairs with a byte kept for the zero: at size 33 the last pair passes as 30 + 2
    // < 33.
    for (unsigned int i = 0; i < len && n + 2 < size; ++i) {
        out[n++] = hex[digest[i] >> 4];
        out[n++] = hex[digest[i] & 0xF];
    }
    out[n] = '\0';
    return n;
}
