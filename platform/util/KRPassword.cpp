// Stand-in for the platform's password class: AES-256-GCM over OpenSSL EVP,
// a fresh random nonce per encryption, base64 text behind a one-letter form
// tag. The key comes only from the file named by [Security] sPasswordKeyFile.
#include "util/KRPassword.h"

#include "event/EvLog.h"
#include "util/SettingsCatalog.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// Turns passwords into printable stored texts and back with AES-256-GCM, under a key read from a
// file. The public methods check their input, load the key afresh for each operation that needs
// one, pass the text through seal() or open(), and hand the result to copyOut(), which alone
// writes to the caller's buffer. getEncPwd() chains both directions on the text putEncPwd() held
// earlier. A failing step leaves its reason in m_lastError before fail() records the code and
// returns 0. Inside, keys and decrypted texts live in SecureBytes, which cleanses them on every
// return path.
constexpr size_t kKeyLen = 32;
constexpr size_t kNonceLen = 12;
constexpr size_t kTagLen = 16;
constexpr const char* kEmptyForm = "3";
// The tag is the first character of the stored text and also goes into the authentication, so
// changing either letter makes the texts already stored under it unreadable.
constexpr char kStrongTag = 'S';
constexpr char kLegacyTag = '5';

// Wipes its bytes when it goes out of scope: holds keys and clear texts.
class SecureBytes {
public:
    SecureBytes() = default;
    explicit SecureBytes(size_t n) : m_bytes(n) {}
    ~SecureBytes() { wipe(); }
    // A copy would be a second buffer of secret bytes, so the helpers pass these objects by
    // reference.
    SecureBytes(const SecureBytes&) = delete;
    SecureBytes& operator=(const SecureBytes&) = delete;
    // OPENSSL_cleanse is used because a plain memset just before the memory is released may be
    // optimised away. It covers size() bytes, not the whole capacity, so resize() must cleanse
    // whatever it cuts off.
    void wipe() {
        if (!m_bytes.empty()) OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
        m_bytes.clear();
    }
    void resize(size_t n) {
        // Reallocation would leave a copy behind: wipe before growing.
        if (n > m_bytes.capacity()) {
            std::vector<unsigned char> bigger(n);
            if (!m_bytes.empty()) std::memcpy(bigger.data(), m_bytes.data(), std::min(n, m_bytes.size()));
            // The old block is cleansed after its bytes are copied and before the swap hands it to
            // bigger, whose destructor frees it.
            wipe();
            m_bytes.swap(bigger);
        } else {
            // Bytes beyond the new size would be out of reach of a later wipe(). Shrinking from 9
            // to 8 bytes cleanses the ninth here first.
            if (n < m_bytes.size()) OPENSSL_cleanse(m_bytes.data() + n, m_bytes.size() - n);
            m_bytes.resize(n);
        }
    }
    unsigned char* data() { return m_bytes.data(); }
    const unsigned char* data() const { return m_bytes.data(); }
    size_t size() const { return m_bytes.size(); }

private:
    std::vector<unsigned char> m_bytes;
};

// Takes either letter case and gives -1 for anything else, which loadKey() uses to refuse the
// whole key.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the 32-byte key: the file holds either the raw bytes or 64 hex digits
// (white space around them allowed).
bool loadKey(SecureBytes& key, std::string& error) {
    std::string path;
    if (!platform::Settings::getString(platform::settings::kPasswordKeyFile, path) || path.empty()) {
        error = "Password key file is not configured ([Security] sPasswordKeyFile)";
        return false;
    }
    // Opened without waiting (a FIFO planted there must not block), then
    // taken only as a regular file that no other user can read or write.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "Cannot open password key file [" + path + "]: " + std::strerror(errno);
        return false;
    }
    // The checks ask the open descriptor, not the path, so they describe the very file that is
    // read below even if the name is pointed elsewhere meanwhile.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        error = "Password key file [" + path + "] is not a regular file";
        return false;
    }
    // 066 covers the read and write bits of group and others. Mode 0640 leaves 040 and is refused,
    // while 0600 and 0400 leave 0 and pass.
    if ((st.st_mode & 066) != 0) {
        close(fd);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        error = "Password key file [" + path + "] can be read or written by other users (mode " + mode +
                "); it must be readable by its owner only";
        return false;
    }
    // The file's bytes are key material too, so they are read into a buffer that wipes itself. Its
    // size also bounds how much of a large file is read.
    SecureBytes raw(4096 + 1);
    size_t n = 0;
    // read() may return fewer bytes than asked for, so it is repeated until the end of the file or
    // a full buffer; an interrupted call is simply retried.
    while (n < raw.size()) {
        ssize_t got = read(fd, raw.data() + n, raw.size() - n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        n += static_cast<size_t>(got);
    }
    close(fd);
    key.resize(kKeyLen);
    // Exactly 32 bytes are taken as they stand, with no trimming, since a raw key may begin or end
    // with a byte that looks like white space. A raw key followed by a newline is 33 bytes and
    // fits neither form, so it is refused.
    if (n == kKeyLen) {
        std::memcpy(key.data(), raw.data(), kKeyLen);
        return true;
    }
    size_t b = 0, e = n;
    while (b < e && std::isspace(raw.data()[b])) ++b;
    while (e > b && std::isspace(raw.data()[e - 1])) --e;
    // 64 digits and a newline are 65 bytes, trimmed to 64 above. Each pair of digits gives one
    // byte: "2f" becomes 2 * 16 + 15 = 47.
    if (e - b == 2 * kKeyLen) {
        bool ok = true;
        for (size_t i = 0; i < kKeyLen && ok; ++i) {
            int hi = hexValue(static_cast<char>(raw.data()[b + 2 * i]));
            int lo = hexValue(static_cast<char>(raw.data()[b + 2 * i + 1]));
            if (hi < 0 || lo < 0) ok = false;
            else key.data()[i] = static_cast<unsigned char>(hi * 16 + lo);
        }
        if (ok) return true;
    }
    // A bad digit may turn up after part of the key has been decoded, so the partial key is
    // cleared before failing.
    key.wipe();
    error = "Password key file [" + path + "] must hold 32 bytes or 64 hexadecimal digits";
    return false;
}

std::string base64Encode(const unsigned char* data, size_t len) {
    // Every started group of 3 bytes takes 4 characters, and EVP_EncodeBlock also writes a
    // terminating zero, hence the extra 1. For 38 bytes that is 4 * 13 + 1 = 53, cut to 52
    // afterwards.
    std::string out(4 * ((len + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), data, static_cast<int>(len));
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

// Accepts only whole groups of 4 characters, with no white space or line breaks. On false, out may
// already have been resized, so its content must not be used.
bool base64Decode(const std::string& text, std::vector<unsigned char>& out) {
    if (text.empty() || text.size() % 4 != 0) return false;
    for (char c : text)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '='))
            return false;
    out.assign(text.size() / 4 * 3, 0);
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    if (n < 0) return false;
    // EVP_DecodeBlock counts padding as decoded bytes. 52 characters ending in one '=' give 39,
    // and taking off 1 leaves the real 38; without this the authentication tag would be looked for
    // in the wrong place.
    size_t pad = 0;
    if (text[text.size() - 1] == '=') ++pad;
    if (text[text.size() - 2] == '=') ++pad;
    out.resize(static_cast<size_t>(n) - pad);
    return true;
}

using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The form tag is authenticated data, so a strong text relabelled as the
// legacy form (or the reverse) fails to decrypt.
bool seal(char tag, const SecureBytes& key, const char* clear, size_t clearLen, std::string& out,
          std::string& error) {
    // GCM loses its protection if a nonce repeats under the same key, so each call draws a new one
    // and fails if it cannot. Encrypting the same password twice therefore gives different texts.
    unsigned char nonce[kNonceLen];
    if (RAND_bytes(nonce, sizeof nonce) != 1) {
        error = "Cannot obtain random bytes for the nonce";
        return false;
    }
    CtxPtr ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // The layout is nonce, ciphertext, tag, and open() relies on it. GCM ciphertext is as long as
    // the clear text, so 8 characters make 12 + 8 + 16 = 36 bytes, 48 in base64 and 49 with the
    // form tag; the caller needs room for 50.
    std::vector<unsigned char> blob(kNonceLen + clearLen + kTagLen);
    std::memcpy(blob.data(), nonce, kNonceLen);
    int len = 0;
    const unsigned char aad = static_cast<unsigned char>(tag);
    // The order matters: the cipher is chosen first, then the nonce length, then key and nonce,
    // then the authenticated form tag (a null output marks it as such), then the text. The GCM tag
    // exists only after the final call. The chain stops at the first step that fails.
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1 &&
              EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) == 1 &&
              EVP_EncryptUpdate(ctx.get(), nullptr, &len, &aad, 1) == 1 &&
              EVP_EncryptUpdate(ctx.get(), blob.data() + kNonceLen, &len,
                                reinterpret_cast<const unsigned char*>(clear),
                                static_cast<int>(clearLen)) == 1 &&
              EVP_EncryptFinal_ex(ctx.get(), blob.data() + kNonceLen + len, &len) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLen,
                                  blob.data() + kNonceLen + clearLen) == 1;
    if (!ok) {
        error = "Password encryption failed";
        return false;
    }
    out = std::string(1, tag) + base64Encode(blob.data(), blob.size());
    return true;
}

// Expects a text that storedType() has accepted, since it reads the first character and skips it.
// On success clear holds just the password, with no terminating zero.
bool open(const std::string& stored, const SecureBytes& key, SecureBytes& clear, std::string& error) {
    std::vector<unsigned char> blob;
    if (!base64Decode(stored.substr(1), blob) || blob.size() < kNonceLen + kTagLen) {
        error = "Stored password is malformed";
        return false;
    }
    size_t cipherLen = blob.size() - kNonceLen - kTagLen;
    // The spare byte gives the buffer storage even when the ciphertext is empty, and lets
    // getEncPwd() append a zero later without reallocating.
    clear.resize(cipherLen + 1);
    CtxPtr ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int len = 0, fin = 0;
    const unsigned char aad = static_cast<unsigned char>(stored[0]);
    // The expected tag must be set before EVP_DecryptFinal_ex, the step that compares it. Until
    // that succeeds the decrypted bytes are unverified, which is why a failure wipes them.
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1 &&
              EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), blob.data()) == 1 &&
              EVP_DecryptUpdate(ctx.get(), nullptr, &len, &aad, 1) == 1 &&
              EVP_DecryptUpdate(ctx.get(), clear.data(), &len, blob.data() + kNonceLen,
                                static_cast<int>(cipherLen)) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLen,
                                  blob.data() + kNonceLen + cipherLen) == 1 &&
              EVP_DecryptFinal_ex(ctx.get(), clear.data() + len, &fin) == 1;
    if (!ok) {
        clear.wipe();
        error = "Stored password cannot be decrypted (wrong key or altered text)";
        return false;
    }
    clear.resize(static_cast<size_t>(len + fin));
    return true;
}

// Copies text with its terminating zero into out when it fits the capacity.
bool copyOut(const char* text, size_t len, char* out, unsigned long* size, std::string& error) {
    if (!out || !size) {
        error = "No result buffer given";
        return false;
    }
    // On entry *size is the capacity including the zero; on success it becomes the length without
    // it. A caller reusing the variable must set it back to the capacity. On failure neither out
    // nor *size is changed.
    if (len + 1 > *size) {
        error = "Result buffer is too small";
        return false;
    }
    std::memcpy(out, text, len);
    out[len] = '\0';
    *size = len;
    return true;
}

}  // namespace

KRPassword::KRPassword() = default;

// Returns 0 so that callers can fail in one statement. m_lastError must be set beforehand, because
// a key failure logs it here.
int KRPassword::fail(unsigned long code) {
    m_lastCode = code;
    // A key file that is missing, planted or readable by others is a setup
    // fault the operator must see: the callers report only that a password
    // could not be encrypted or decrypted. The reason names the file, never
    // a password.
    if (code == E_KEY) platform::EvLog::write(platform::EvLog::kAlways, "KRPassword", "ERROR: " + m_lastError);
    return 0;
}

KRPassword::~KRPassword() {
    // The held text is a stored form, not clear text, but wipe it all the same.
    if (!m_held.empty()) OPENSSL_cleanse(&m_held[0], m_held.size());
}

// Looks only at the shape: a tag needs at least one character after it, so "S" alone gives 0. A
// damaged text can still pass here and is refused later by open().
int KRPassword::storedType(const char* stored) {
    if (!stored) return 0;
    if (std::strcmp(stored, kEmptyForm) == 0) return 3;
    if (stored[0] == kStrongTag && stored[1]) return ENC_STRONG;
    if (stored[0] == kLegacyTag && stored[1]) return ENC_LEGACY5;
    return 0;
}

int KRPassword::encrypt(const char* clear, char* out, unsigned long* size) {
    return encryptAs(ENC_STRONG, clear, out, size);
}

int KRPassword::encryptStrong(const char* clear, char* out, unsigned long* size) {
    return encryptAs(ENC_STRONG, clear, out, size);
}

int KRPassword::encryptAs(int type, const char* clear, char* out, unsigned long* size) {
    m_lastError.clear();
    m_lastCode = 0;
    if (!clear) {
        m_lastError = "No password given";
        return fail(E_INPUT);
    }
    if (type != ENC_STRONG && type != ENC_LEGACY5) {
        m_lastError = "Unknown password form " + std::to_string(type);
        return fail(E_INPUT);
    }
    size_t clearLen = std::strlen(clear);
    // An empty password is stored as the fixed form without loading a key, so this works even when
    // no key file is configured, and the stored text shows that the password is empty.
    if (clearLen == 0) return copyOut(kEmptyForm, 1, out, size, m_lastError) ? 1 : fail(E_BUFFER);
    SecureBytes key;
    if (!loadKey(key, m_lastError)) return fail(E_KEY);
    std::string stored;
    if (!seal(type == ENC_STRONG ? kStrongTag : kLegacyTag, key, clear, clearLen, stored, m_lastError))
        return fail(E_CRYPTO);
    return copyOut(stored.data(), stored.size(), out, size, m_lastError) ? 1 : fail(E_BUFFER);
}

int KRPassword::decrypt(const char* stored, char* out, unsigned long* size) {
    m_lastError.clear();
    m_lastCode = 0;
    int type = storedType(stored);
    if (type == 0) {
        m_lastError = "Not a stored password";
        return fail(E_INPUT);
    }
    // The counterpart of the empty case in encryptAs(): no key is needed, and the caller gets a
    // lone zero and length 0.
    if (type == 3) return copyOut("", 0, out, size, m_lastError) ? 1 : fail(E_BUFFER);
    SecureBytes key;
    if (!loadKey(key, m_lastError)) return fail(E_KEY);
    SecureBytes clear;
    if (!open(stored, key, clear, m_lastError)) return fail(E_CRYPTO);
    return copyOut(reinterpret_cast<const char*>(clear.data()), clear.size(), out, size, m_lastError)
               ? 1
               : fail(E_BUFFER);
}

// Checks the form but does not decrypt, so a wrong key or altered text shows up only in
// getEncPwd(). A refused text leaves the one held before in place.
int KRPassword::putEncPwd(const char* stored) {
    m_lastError.clear();
    m_lastCode = 0;
    if (storedType(stored) == 0) {
        m_lastError = "Not a stored password";
        return fail(E_INPUT);
    }
    if (!m_held.empty()) OPENSSL_cleanse(&m_held[0], m_held.size());
    m_held = stored;
    return 1;
}

// Decrypts the held text and seals it again, even when it already has the form asked for, so each
// call gives a new text. The held one stays as it was.
int KRPassword::getEncPwd(char* out, unsigned long* size, unsigned long selector) {
    m_lastError.clear();
    m_lastCode = 0;
    if (m_held.empty()) {
        m_lastError = "No stored password held";
        return fail(E_INPUT);
    }
    if (selector != ENC_STRONG && selector != ENC_LEGACY5) {
        m_lastError = "Unknown password form " + std::to_string(selector);
        return fail(E_INPUT);
    }
    if (storedType(m_held.c_str()) == 3) return copyOut(kEmptyForm, 1, out, size, m_lastError) ? 1 : fail(E_BUFFER);
    SecureBytes key;
    if (!loadKey(key, m_lastError)) return fail(E_KEY);
    SecureBytes clear;
    if (!open(m_held, key, clear, m_lastError)) return fail(E_CRYPTO);
    clear.resize(clear.size() + 1);
    clear.data()[clear.size() - 1] = 0;
    std::string stored;
    char tag = selector == ENC_STRONG ? kStrongTag : kLegacyTag;
    // The length passed leaves out the zero just appended; otherwise it would be encrypted as part
    // of the password.
    if (!seal(tag, key, reinterpret_cast<const char*>(clear.data()), clear.size() - 1, stored,
              m_lastError))
        return fail(E_CRYPTO);
    return copyOut(stored.data(), stored.size(), out, size, m_lastError) ? 1 : fail(E_BUFFER);
}

std::string KRPassword::base64(const unsigned char* data, size_t len) { return base64Encode(data, len); }
