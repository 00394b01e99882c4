/*
 * Encrypts and decrypts values for one user on one machine behind two Win32-shaped calls. Both
 * calls first take an injected test failure, then check arguments and options, then have userKey
 * find or create the secret file and derive the AES key from it anew. A protected value is laid
 * out as header, description, nonce, cipher text and tag; the header, description and entropy are
 * bound to the tag as associated data. The folder, secret and option helpers set the last error
 * themselves, so the calls just pass their failure on. Only the test counters are shared between
 * calls in memory.
 */
#include "platform/dataprotection/DataProtection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <cryptopp/aes.h>
#include <cryptopp/gcm.h>
#include <cryptopp/hkdf.h>
#include <cryptopp/osrng.h>
#include <cryptopp/secblock.h>
#include <cryptopp/sha.h>

namespace {

constexpr char kMagic[4] = {'P', 'W', 'G', 'D'};
constexpr BYTE kFormatVersion = 1;
// 4 + 1 + 3 + 4 bytes; the description follows directly. CryptUnprotectData reads the length at
// offset 8, so both calls must change together with this layout.
constexpr size_t kHeaderFixed = 12; // magic, version, 3 reserved, description length
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr size_t kSecretSize = 32;
constexpr char kKeyFileName[] = "user.key";
constexpr char kDefaultFolder[] = "pwg-dataprotection";

// Shared by all threads: how many calls are still to fail, and the error they report.
std::atomic<unsigned> s_failCount{0};
std::atomic<DWORD> s_failError{ERROR_INVALID_DATA};

// Takes one failure from the counter. The compare-and-swap keeps two threads from both taking the
// last one and wrapping the count below zero; after a lost race it reloads count and the loop
// tests again.
bool injectedFailure() {
    unsigned count = s_failCount.load();
    while (count > 0) {
        if (s_failCount.compare_exchange_weak(count, count - 1)) {
            SetLastError(s_failError.load());
            return true;
        }
    }
    return false;
}

// Answers false so that a check can end in "return fail(...)", both in the helpers and, converted
// to FALSE, in the exported calls.
bool fail(DWORD error) {
    SetLastError(error);
    return false;
}

// Unset and empty variables look alike to the callers, which then go on to their next fallback.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// The override is used as it stands, without a subfolder. With only HOME=/home/u set the answer is
// /home/u/.local/share/pwg-dataprotection. With nothing set it is empty, which prepareFolder
// reports as ERROR_PATH_NOT_FOUND.
std::string keyFolder() {
    std::string folder = environment("PWG_DATAPROTECTION_DIR");
    if (!folder.empty()) {
        return folder;
    }
    std::string base = environment("XDG_DATA_HOME");
    if (base.empty()) {
        const std::string home = environment("HOME");
        if (home.empty()) {
            return std::string();
        }
        base = home + "/.local/share";
    }
    return base + "/" + kDefaultFolder;
}

// The result salts the key derivation, so a change in this text makes earlier values
// undecryptable. A chosen file replaces the system files instead of preceding them; if it yields
// no line, the host name is next.
std::string machineIdentifier() {
    std::vector<std::string> candidates;
    const std::string chosen = environment("PWG_MACHINE_ID_FILE");
    if (!chosen.empty()) {
        candidates.push_back(chosen);
    } else {
        candidates = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
    }
    for (const std::string& path : candidates) {
        std::ifstream file(path);
        std::string line;
        if (file && std::getline(file, line)) {
            // Trailing blanks and a carriage return go, so that the file's line ending does not
            // alter the key.
            while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) {
                line.pop_back();
            }
            if (!line.empty()) {
                return line;
            }
        }
    }
    // The zeroed array with one byte held back keeps the name terminated even if gethostname cuts
    // it.
    char host[256] = {};
    if (gethostname(host, sizeof(host) - 1) == 0) {
        return std::string("host:") + host;
    }
    return std::string();
}

// Makes the folder (and its parents) and narrows it to its owner.
bool prepareFolder(const std::string& folder) {
    if (folder.empty()) {
        return fail(ERROR_PATH_NOT_FOUND);
    }
    // Starting at 1 skips the root slash: for /a/b/c the loop makes /a and /a/b, and the call
    // after it makes /a/b/c. Parents that exist keep their mode.
    for (size_t at = folder.find('/', 1); at != std::string::npos; at = folder.find('/', at + 1)) {
        const std::string parent = folder.substr(0, at);
        if (mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) {
            return fail(PwgErrorFromErrno(errno));
        }
    }
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail(PwgErrorFromErrno(errno));
    }
    // EEXIST only says that the name is taken, perhaps by a file or another user's folder, so what
    // stands there is checked before use.
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0) {
        return fail(PwgErrorFromErrno(errno));
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
        return fail(ERROR_ACCESS_DENIED);
    }
    // An existing folder may be wider than 0700, and the umask may have narrowed a new one; both
    // end at exactly 0700.
    if ((info.st_mode & 0777) != 0700 && chmod(folder.c_str(), 0700) != 0) {
        return fail(PwgErrorFromErrno(errno));
    }
    return true;
}

// Goes on after a short write or a signal. On failure the reason stays in errno for the caller; no
// last error is set here.
bool writeAll(int fd, const BYTE* data, size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Writes a new secret under a temporary name and links it into place: link never
// replaces an existing file, so of two first runs at once one secret wins whole, and
// both then read that one.
bool createSecret(const std::string& path) {
    // mkstemp writes the final name into this string. It lies beside the target because link
    // cannot cross file systems.
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        return fail(PwgErrorFromErrno(errno));
    }
    CryptoPP::SecByteBlock secret(kSecretSize);
    CryptoPP::AutoSeededRandomPool random;
    random.GenerateBlock(secret, secret.size());
    // The data is synced before the link below, so the final name is not given to a secret that is
    // still unwritten.
    const bool written =
        fchmod(fd, 0600) == 0 && writeAll(fd, secret, secret.size()) && fsync(fd) == 0;
    // Saved at once, as close and unlink may change errno.
    const int error = errno;
    close(fd);
    if (!written) {
        unlink(temporary.c_str());
        return fail(PwgErrorFromErrno(error));
    }
    // EEXIST is success here because userKey reads the file back instead of using the secret made
    // above.
    const bool linked = link(temporary.c_str(), path.c_str()) == 0 || errno == EEXIST;
    const int linkError = errno;
    unlink(temporary.c_str());
    return linked ? true : fail(PwgErrorFromErrno(linkError));
}

// Sets missing only when no file exists. userKey creates a secret in that case alone; replacing
// one that is present but refused would make the values protected under it unreadable.
bool readSecret(const std::string& path, CryptoPP::SecByteBlock& secret, bool* missing) {
    *missing = false;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *missing = errno == ENOENT;
        return fail(PwgErrorFromErrno(errno));
    }
    // Checked on the open descriptor, so the answers hold for the very file that is read. Modes
    // 0600 and 0400 pass; 0640 leaves 040 under the mask and is refused.
    struct stat info {};
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
              (info.st_mode & 077) == 0 && info.st_size == static_cast<off_t>(kSecretSize);
    if (!ok) {
        close(fd);
        return fail(ERROR_ACCESS_DENIED);
    }
    secret.resize(kSecretSize);
    size_t done = 0;
    while (ok && done < kSecretSize) {
        const ssize_t got = read(fd, secret.data() + done, kSecretSize - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A read of 0 means the file ended early, which ends the loop as a failure.
        ok = got > 0;
        done += got > 0 ? static_cast<size_t>(got) : 0;
    }
    close(fd);
    return ok ? true : fail(ERROR_READ_FAULT);
}

// The AES key of this user on this machine.
bool userKey(CryptoPP::SecByteBlock& key) {
    const std::string folder = keyFolder();
    if (!prepareFolder(folder)) {
        return false;
    }
    const std::string path = folder + "/" + kKeyFileName;
    CryptoPP::SecByteBlock secret;
    bool missing = false;
    // On a first run this read reports the file missing, createSecret makes it, and the second
    // read loads whichever secret now stands at the path.
    if (!readSecret(path, secret, &missing)) {
        if (!missing || !createSecret(path) || !readSecret(path, secret, &missing)) {
            return false;
        }
    }
    // Salt and info both shape the key: rewording the info text would lock out existing values
    // just as a new secret would.
    const std::string salt = machineIdentifier();
    const std::string info = "PWG data protection user " + std::to_string(geteuid());
    key.resize(CryptoPP::AES::MAX_KEYLENGTH);
    CryptoPP::HKDF<CryptoPP::SHA256> hkdf;
    hkdf.DeriveKey(key, key.size(), secret, secret.size(),
                   reinterpret_cast<const BYTE*>(salt.data()), salt.size(),
                   reinterpret_cast<const BYTE*>(info.data()), info.size());
    return true;
}

// Low byte first on any machine: 0x0104 becomes 04 01 00 00.
void putUInt32(std::vector<BYTE>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<BYTE>(value >> (8 * i)));
    }
}

// Each byte is widened before its shift; as an int, a top byte of 0x80 or more would be shifted
// into the sign bit.
uint32_t getUInt32(const BYTE* in) {
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

// The header, then the entropy with its length: what the tag covers besides the text.
std::vector<BYTE> associatedData(const BYTE* header, size_t headerSize, const DATA_BLOB* entropy) {
    std::vector<BYTE> data(header, header + headerSize);
    const DWORD entropySize = entropy != nullptr ? entropy->cbData : 0;
    // Null and empty entropy both add four zero bytes, so a value protected with one opens with
    // the other.
    putUInt32(data, entropySize);
    if (entropySize > 0) {
        data.insert(data.end(), entropy->pbData, entropy->pbData + entropySize);
    }
    return data;
}

// Null passes because entropy is optional; the calls refuse a null dataIn themselves.
bool validBlob(const DATA_BLOB* blob) {
    return blob == nullptr || blob->cbData == 0 || blob->pbData != nullptr;
}

// Other flags, CRYPTPROTECT_UI_FORBIDDEN among them, are accepted and have no effect.
bool checkOptions(CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags) {
    if ((flags & CRYPTPROTECT_LOCAL_MACHINE) != 0 ||
        (prompt != nullptr && prompt->dwPromptFlags != 0)) {
        return fail(ERROR_NOT_SUPPORTED);
    }
    return true;
}

// Uses malloc because LocalFree releases with free. Empty data still gets one byte, so null can
// only mean that memory ran out.
BYTE* allocateCopy(const BYTE* data, size_t size) {
    BYTE* copy = static_cast<BYTE*>(std::malloc(size > 0 ? size : 1));
    if (copy != nullptr && size > 0) {
        std::memcpy(copy, data, size);
    }
    return copy;
}

} // namespace

// Builds the whole value in one buffer and sets dataOut last, so a failed call leaves it as it
// was.
extern "C" BOOL CryptProtectData(DATA_BLOB* dataIn, LPCWSTR description, DATA_BLOB* entropy, PVOID,
                                 CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags,
                                 DATA_BLOB* dataOut) {
    if (injectedFailure()) {
        return FALSE;
    }
    if (dataIn == nullptr || dataOut == nullptr || !validBlob(dataIn) || !validBlob(entropy)) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    if (!checkOptions(prompt, flags)) {
        return FALSE;
    }
    size_t descriptionUnits = 0;
    while (description != nullptr && description[descriptionUnits] != 0) {
        ++descriptionUnits;
    }
    // Summed in 64 bits because the result must fit the DWORD in dataOut. A description of 2 units
    // and 10 bytes of data give 12 + 4 + 12 + 10 + 16 = 54.
    const uint64_t total =
        kHeaderFixed + descriptionUnits * 2 + kNonceSize + uint64_t(dataIn->cbData) + kTagSize;
    if (total > 0xFFFFFFFFu) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    CryptoPP::SecByteBlock key;
    if (!userKey(key)) {
        return FALSE;
    }

    std::vector<BYTE> blob(kMagic, kMagic + 4);
    blob.push_back(kFormatVersion);
    blob.insert(blob.end(), 3, 0);
    putUInt32(blob, static_cast<uint32_t>(descriptionUnits * 2));
    for (size_t i = 0; i < descriptionUnits; ++i) {
        blob.push_back(static_cast<BYTE>(description[i] & 0xFF));
        blob.push_back(static_cast<BYTE>(description[i] >> 8));
    }
    // Taken before the resize, while blob holds just the header and description. Pointers into
    // blob are formed after it, since resizing may move the buffer.
    const std::vector<BYTE> aad = associatedData(blob.data(), blob.size(), entropy);
    const size_t nonceAt = blob.size();
    blob.resize(static_cast<size_t>(total));
    CryptoPP::AutoSeededRandomPool random;
    // The key is the same from call to call, and GCM breaks down when a key meets the same nonce
    // twice, so each call draws a new one.
    random.GenerateBlock(blob.data() + nonceAt, kNonceSize);

    CryptoPP::GCM<CryptoPP::AES>::Encryption cipher;
    cipher.SetKeyWithIV(key, key.size(), blob.data() + nonceAt, kNonceSize);
    BYTE* cipherText = blob.data() + nonceAt + kNonceSize;
    cipher.EncryptAndAuthenticate(cipherText, cipherText + dataIn->cbData, kTagSize,
                                  blob.data() + nonceAt, kNonceSize, aad.data(), aad.size(),
                                  dataIn->pbData, dataIn->cbData);

    BYTE* out = allocateCopy(blob.data(), blob.size());
    if (out == nullptr) {
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    dataOut->pbData = out;
    dataOut->cbData = static_cast<DWORD>(blob.size());
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Both output buffers are allocated before either result is stored, so a failure hands the caller
// nothing to free.
extern "C" BOOL CryptUnprotectData(DATA_BLOB* dataIn, LPWSTR* description, DATA_BLOB* entropy,
                                   PVOID, CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags,
                                   DATA_BLOB* dataOut) {
    if (injectedFailure()) {
        return FALSE;
    }
    if (dataIn == nullptr || dataOut == nullptr || !validBlob(dataIn) || !validBlob(entropy)) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    if (!checkOptions(prompt, flags)) {
        return FALSE;
    }
    const BYTE* in = dataIn->pbData;
    const size_t size = dataIn->cbData;
    // The minimum of 40 bytes is tested first: it covers the fixed reads below and an empty blob
    // whose pointer is null.
    if (size < kHeaderFixed + kNonceSize + kTagSize || std::memcmp(in, kMagic, 4) != 0 ||
        in[4] != kFormatVersion) {
        return fail(ERROR_INVALID_DATA);
    }
    const uint64_t descriptionBytes = getUInt32(in + 8);
    // The subtraction cannot wrap after the size check. A 54-byte value may claim at most 14
    // description bytes, and an odd count cannot be UTF-16 units.
    if ((descriptionBytes & 1) != 0 ||
        descriptionBytes > size - (kHeaderFixed + kNonceSize + kTagSize)) {
        return fail(ERROR_INVALID_DATA);
    }
    const size_t headerSize = kHeaderFixed + static_cast<size_t>(descriptionBytes);
    const BYTE* nonce = in + headerSize;
    const BYTE* cipherText = nonce + kNonceSize;
    const size_t textSize = size - headerSize - kNonceSize - kTagSize;

    CryptoPP::SecByteBlock key;
    if (!userKey(key)) {
        return FALSE;
    }
    // Uses the header bytes as received, so a changed reserved byte, length or description also
    // fails the tag.
    const std::vector<BYTE> aad = associatedData(in, headerSize, entropy);
    CryptoPP::SecByteBlock plain(textSize);
    CryptoPP::GCM<CryptoPP::AES>::Decryption cipher;
    cipher.SetKeyWithIV(key, key.size(), nonce, kNonceSize);
    if (!cipher.DecryptAndVerify(plain.data(), cipherText + textSize, kTagSize, nonce, kNonceSize,
                                 aad.data(), aad.size(), cipherText, textSize)) {
        return fail(ERROR_INVALID_DATA);
    }

    BYTE* out = allocateCopy(plain.data(), plain.size());
    if (out == nullptr) {
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    if (description != nullptr) {
        const size_t units = static_cast<size_t>(descriptionBytes / 2);
        // The stored description has no terminator, hence the extra unit.
        auto* text = static_cast<char16_t*>(std::malloc((units + 1) * sizeof(char16_t)));
        if (text == nullptr) {
            std::free(out);
            return fail(ERROR_NOT_ENOUGH_MEMORY);
        }
        for (size_t i = 0; i < units; ++i) {
            text[i] =
                static_cast<char16_t>(in[kHeaderFixed + 2 * i] | in[kHeaderFixed + 2 * i + 1] << 8);
        }
        text[units] = 0;
        *description = text;
    }
    dataOut->pbData = out;
    dataOut->cbData = static_cast<DWORD>(plain.size());
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

extern "C" HLOCAL LocalFree(HLOCAL memory) {
    std::free(memory);
    return nullptr;
}

// The error is stored before the count, so a thread that sees the new count also sees its error.
void PwgDataProtectionFailNextCalls(unsigned count, DWORD error) {
    s_failError.store(error);
    s_failCount.store(count);
}
