/*
 * Makes and checks the RSA signature block at the end of a file, and reads and writes the PEM and
 * DER keys this takes. Checking works backwards from the end: the fixed-size trailer gives the
 * block length, the block gives the key digest, name and signature, and only then is the content
 * hashed. Signing builds header and trailer first and hashes content, header and trailer in that
 * same order, so the two directions must change together. Both identify a key by the digest of the
 * one encoding derOf makes. Exceptions from decoding a key, signing or verifying are caught here
 * and become a status or an empty or false result.
 */
#include "platform/codesign/CodeSignature.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/integer.h>
#include <cryptopp/osrng.h>
#include <cryptopp/pkcspad.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

namespace pwg::codesign {

namespace {

using Signer = CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA256>::Signer;
using Verifier = CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA256>::Verifier;

// Bounds the memory digestRange needs, whatever the file's size: 600 KiB are hashed as 256, 256
// and 88 KiB.
constexpr size_t ChunkSize = 256 * 1024;
// Larger keys are refused rather than generated for minutes.
constexpr int MaxKeyBits = 16384;

// Lowest byte first on any machine: 300 (0x12C) becomes 2C 01 00 00. getU32 is the inverse.
void putU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// Reads four bytes without a bounds check, so the caller must have them. Each byte is widened to
// unsigned before its shift, as a top byte of 0x80 or more would otherwise be shifted into the
// sign bit of an int.
uint32_t getU32(const uint8_t* data) {
    return static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
           static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
}

// Reads exactly size bytes at offset; false on a short read or an error.
bool readAt(int descriptor, uint64_t offset, uint8_t* data, size_t size) {
    // pread may deliver less than asked for, so the loop runs until nothing is left. It takes the
    // offset as an argument and leaves the descriptor's own position alone. A size of 0 succeeds
    // without a read.
    while (size > 0) {
        const ssize_t got = ::pread(descriptor, data, size, static_cast<off_t>(offset));
        // A signal that arrives before any byte was read is no failure; the same read is tried
        // again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // 0 is the end of the file: the range is not all there, for example because the file was
        // shortened after its size was taken.
        if (got <= 0) {
            return false;
        }
        data += got;
        size -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

// Feeds size bytes from offset into the signature's hash, a chunk at a time.
bool digestRange(int descriptor, uint64_t offset, uint64_t size,
                 CryptoPP::HashTransformation& hash) {
    std::vector<uint8_t> buffer(ChunkSize);
    while (size > 0) {
        // The minimum is taken in 64 bits, so a range longer than size_t can hold is not cut
        // before the comparison.
        const size_t part = static_cast<size_t>(std::min<uint64_t>(size, ChunkSize));
        if (!readAt(descriptor, offset, buffer.data(), part)) {
            // The hash already holds the earlier chunks at this point, so the caller must drop it.
            return false;
        }
        hash.Update(buffer.data(), part);
        offset += part;
        size -= part;
    }
    return true;
}

// --- PEM ---------------------------------------------------------------------------------
// Key files are read as the common tools write and read them: text before, between and after
// the blocks is skipped, a BEGIN or END line starts its line and may end in blanks, lines may
// end in LF, CRLF or CR and have any length, and blanks inside the base64 are ignored.

struct PemBlock {
    std::string label;
    // Proc-Type says so; such a block needs a passphrase, which is never asked for.
    bool encrypted = false;
    // Headers other than an encryption's; no key block written without a passphrase has them.
    bool headers = false;
    // The decoded bytes: binary data, in a string because the Crypto++ string source and sink work
    // on one.
    std::string der;
};

constexpr std::string_view BeginPrefix = "-----BEGIN ";
constexpr std::string_view EndPrefix = "-----END ";
constexpr std::string_view Dashes = "-----";

// The lines of a text; each call gives the next one without its line break.
class Lines {
public:
    // Keeps a view and no copy: the text must outlive this object and the lines taken from it.
    explicit Lines(std::string_view text) : m_text(text) {}
    bool next(std::string_view* line) {
        // A line break at the very end gives no extra empty line: "a\n" is the single line "a".
        if (m_at >= m_text.size()) {
            return false;
        }
        const size_t end = m_text.find_first_of("\r\n", m_at);
        if (end == std::string_view::npos) {
            *line = m_text.substr(m_at);
            m_at = m_text.size();
            return true;
        }
        *line = m_text.substr(m_at, end - m_at);
        // CR and LF together are one break: in "a\r\nb" the break at 1 moves the start to 3. In
        // "a\n\nb" each LF counts, which gives an empty line in between.
        m_at = end +
               (m_text[end] == '\r' && end + 1 < m_text.size() && m_text[end + 1] == '\n' ? 2 : 1);
        return true;
    }

private:
    std::string_view m_text;
    size_t m_at = 0;
};

std::string_view trimmedRight(std::string_view line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
        line.remove_suffix(1);
    }
    return line;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    // substr shortens the length to what is there, so a text shorter than the prefix compares
    // unequal and is not read past its end.
    return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    // The size test has to come first: the subtraction would wrap around for a text shorter than
    // the suffix.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool isBase64Letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

// Decodes strict base64: whole groups of four, padding only at the very end. The decoder
// itself skips what it does not know, which would let a damaged key through.
bool decodeBase64(const std::string& text, std::string* out) {
    // An empty text passes the checks below and decodes to no bytes.
    const size_t size = text.size();
    if (size % 4 != 0) {
        return false;
    }
    size_t padding = 0;
    // At most two "=" count as padding. "QUI=" has one, and its other three characters are
    // checked; in "Q===" the count stops at two and the remaining "=" fails the letter check.
    while (padding < 2 && padding < size && text[size - 1 - padding] == '=') {
        ++padding;
    }
    for (size_t i = 0; i < size - padding; ++i) {
        if (!isBase64Letter(text[i])) {
            return false;
        }
    }
    out->clear();
    // The true pushes the whole text through while the source is being constructed. The source
    // owns the decoder and the decoder owns the sink, so nothing has to be deleted here.
    CryptoPP::StringSource(text, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(*out)));
    return true;
}

// The blocks of the text up to the first one that does not hold together (no END line, an END
// line of another label, a blank or foreign line inside, bad base64), as a reader stops there.
std::vector<PemBlock> pemBlocks(std::string_view text) {
    std::vector<PemBlock> blocks;
    Lines lines(text);
    std::string_view line;
    while (lines.next(&line)) {
        line = trimmedRight(line);
        // The size test guards the unsigned subtraction for the label below. The shortest line
        // that passes has 11 + 5 characters and an empty label.
        if (!startsWith(line, BeginPrefix) || !endsWith(line, Dashes) ||
            line.size() < BeginPrefix.size() + Dashes.size()) {
            continue;
        }
        PemBlock block;
        block.label = std::string(
            line.substr(BeginPrefix.size(), line.size() - BeginPrefix.size() - Dashes.size()));
        const std::string endLine = std::string(EndPrefix) + block.label + std::string(Dashes);

        bool more = lines.next(&line);
        // One blank line right after BEGIN is skipped. A second one reaches the base64 loop, which
        // gives the block up.
        if (more && trimmedRight(line).empty()) {
            more = lines.next(&line);
        }
        // A colon is not a base64 character, so a line with one can only be a header.
        if (more && line.find(':') != std::string_view::npos) {
            // Headers, up to a blank line.
            while (more && !trimmedRight(line).empty()) {
                // Other header lines of an encrypted key, such as DEK-Info, set the headers flag,
                // so such a block usually has both flags. loadPrivateKey therefore asks for
                // encryption first.
                if (startsWith(line, "Proc-Type:") &&
                    line.find("ENCRYPTED") != std::string_view::npos) {
                    block.encrypted = true;
                } else {
                    block.headers = true;
                }
                more = lines.next(&line);
            }
            // Steps from the blank line that ended the headers to the first line of base64. If the
            // text ran out instead, more stays false and the block counts as not closed.
            more = more && lines.next(&line);
        }
        std::string base64;
        bool closed = false;
        // Ends at the matching END line, at an empty line or with the text; only the first sets
        // closed. An END line with another label is collected like base64, and its dashes then
        // fail the decoding.
        for (; more; more = lines.next(&line)) {
            line = trimmedRight(line);
            if (line == endLine) {
                closed = true;
                break;
            }
            if (line.empty()) {
                break;
            }
            for (const char c : line) {
                if (c != ' ' && c != '\t') {
                    base64 += c;
                }
            }
        }
        if (!closed || !decodeBase64(base64, &block.der)) {
            break;
        }
        blocks.push_back(std::move(block));
    }
    return blocks;
}

bool isPublicKeyLabel(const std::string& label) {
    return label == "PUBLIC KEY" || label == "RSA PUBLIC KEY";
}

// The suffix also matches "EC PRIVATE KEY", which decodePrivateKey refuses. Such a block still
// decides in loadPrivateKey, so a text that begins with one fails even if an RSA key follows.
bool isPrivateKeyLabel(const std::string& label) {
    return label == "PRIVATE KEY" || endsWith(label, " PRIVATE KEY");
}

// There are two notations: a Proc-Type header inside a block with a traditional label, or the PKCS
// #8 label, which needs no header.
bool isEncrypted(const PemBlock& block) {
    return block.encrypted || block.label == "ENCRYPTED PRIVATE KEY";
}

// --- keys --------------------------------------------------------------------------------
// A DER object is read from the start of its bytes; bytes after it are ignored.

bool decodePublicKey(const std::string& der, bool bareRsa, CryptoPP::RSA::PublicKey* key) {
    try {
        CryptoPP::StringSource source(der, true);
        // The bare form is only the modulus and the exponent; the other wraps them in a
        // SubjectPublicKeyInfo that names the algorithm. Reading one as the other fails, so the
        // caller has to choose by the label.
        if (bareRsa) {
            key->BERDecodePublicKey(source, false, 0);
        } else {
            key->BERDecode(source);
        }
        return true;
    } catch (const std::exception&) {
        // The decoder throws on malformed bytes. The key may be partly filled by then and must not
        // be used.
        return false;
    }
}

bool decodePrivateKey(const PemBlock& block, CryptoPP::RSA::PrivateKey* key) {
    if (block.headers || isEncrypted(block)) {
        return false;
    }
    try {
        CryptoPP::StringSource source(block.der, true);
        // "PRIVATE KEY" is PKCS #8, which wraps the key together with its algorithm; "RSA PRIVATE
        // KEY" is the bare PKCS #1 form.
        if (block.label == "PRIVATE KEY") {
            key->BERDecode(source);
        } else if (block.label == "RSA PRIVATE KEY") {
            key->BERDecodePrivateKey(source, false, 0);
        } else {
            return false;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The first private-key block that needs no passphrase decides; *encrypted tells whether an
// encrypted one was passed over.
bool loadPrivateKey(const std::vector<PemBlock>& blocks, CryptoPP::RSA::PrivateKey* key,
                    bool* encrypted) {
    *encrypted = false;
    for (const PemBlock& block : blocks) {
        if (!isPrivateKeyLabel(block.label)) {
            continue;
        }
        if (isEncrypted(block)) {
            *encrypted = true;
            continue;
        }
        // Final even when decoding fails: no later block is tried. If an encrypted key came first
        // and this plain one loads, *encrypted is true as well, so callers must look at the
        // returned value before it.
        return decodePrivateKey(block, key);
    }
    return false;
}

// A public key from a PEM public key, else the public half of a PEM private key, else DER
// SubjectPublicKeyInfo.
bool loadPublicKey(const std::vector<uint8_t>& text, CryptoPP::RSA::PublicKey* key) {
    if (text.empty()) {
        return false;
    }
    const std::string bytes(text.begin(), text.end());
    const std::vector<PemBlock> blocks = pemBlocks(bytes);
    const auto publicBlock = std::find_if(
        blocks.begin(), blocks.end(), [](const PemBlock& b) { return isPublicKeyLabel(b.label); });
    // A public block with headers, or one that does not decode, is not the end: the private key
    // and then the raw bytes are still tried.
    if (publicBlock != blocks.end() && !publicBlock->headers && !isEncrypted(*publicBlock) &&
        decodePublicKey(publicBlock->der, publicBlock->label == "RSA PUBLIC KEY", key)) {
        return true;
    }
    CryptoPP::RSA::PrivateKey privateKey;
    bool encrypted = false;
    if (loadPrivateKey(blocks, &privateKey, &encrypted)) {
        // Only the modulus and the public exponent are carried over; the secret numbers stay in
        // the local key.
        key->Initialize(privateKey.GetModulus(), privateKey.GetPublicExponent());
        return true;
    }
    // The way for DER input, in which pemBlocks normally finds no BEGIN line.
    return decodePublicKey(bytes, false, key);
}

// BitCount goes by the highest set bit, so a 256-byte modulus whose top bit is clear counts 2047
// and is refused.
bool usableRsa(const CryptoPP::RSAFunction& key) {
    return key.GetModulus().BitCount() >= static_cast<unsigned>(MinKeyBits);
}

// Encodes the key anew instead of keeping the bytes it came in, so one key has one digest whether
// it was read as PKCS #1, PKCS #8 or SubjectPublicKeyInfo. The comparison in verifyDescriptor
// rests on this. A private key may be passed too; only its public half is written.
std::vector<uint8_t> derOf(const CryptoPP::RSAFunction& key) {
    std::vector<uint8_t> out;
    try {
        CryptoPP::RSA::PublicKey publicKey;
        publicKey.Initialize(key.GetModulus(), key.GetPublicExponent());
        CryptoPP::VectorSink sink(out);
        publicKey.DEREncode(sink);
    } catch (const std::exception&) {
        // The exception may come after part of the encoding was written, and a cut-off key must
        // not be returned.
        out.clear();
    }
    return out;
}

std::vector<uint8_t> sha256(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out(CryptoPP::SHA256::DIGESTSIZE);
    CryptoPP::SHA256().CalculateDigest(out.data(), data.data(), data.size());
    return out;
}

// PEM of DER with 64-character lines.
std::string pemOf(const char* label, const std::string& der) {
    std::string out = std::string(BeginPrefix) + label + std::string(Dashes) + "\n";
    // The encoder appends after the BEGIN line and ends its last line with a break, so the END
    // line starts its own. 100 bytes become 136 characters, in lines of 64, 64 and 8.
    CryptoPP::StringSource(der, true,
                           new CryptoPP::Base64Encoder(new CryptoPP::StringSink(out), true, 64));
    return out + std::string(EndPrefix) + label + std::string(Dashes) + "\n";
}

// --- the block ---------------------------------------------------------------------------

std::vector<uint8_t> header(const std::vector<uint8_t>& keyDigest, const std::string& name,
                            uint32_t signatureSize) {
    // Copies MagicSize bytes and not the whole array, whose terminating NUL does not belong in the
    // file.
    std::vector<uint8_t> out(HeaderMagic, HeaderMagic + MagicSize);
    out.insert(out.end(), keyDigest.begin(), keyDigest.end());
    putU32(out, static_cast<uint32_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    putU32(out, signatureSize);
    return out;
}

// The length comes before the magic and both have a fixed size, so a reader finds them from the
// end of the file without knowing anything else.
std::vector<uint8_t> trailer(uint32_t blockSize) {
    std::vector<uint8_t> out;
    putU32(out, blockSize);
    out.insert(out.end(), TrailerMagic, TrailerMagic + MagicSize);
    return out;
}

bool fileSize(int descriptor, uint64_t* size) {
    struct stat info {};
    // Only a regular file has a size from which the trailer can be located; pipes, devices and
    // folders are refused.
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    *size = static_cast<uint64_t>(info.st_size);
    return true;
}

} // namespace

std::vector<uint8_t> publicKeyDer(const std::vector<uint8_t>& keyText) {
    CryptoPP::RSA::PublicKey key;
    return loadPublicKey(keyText, &key) ? derOf(key) : std::vector<uint8_t>();
}

Verification verifyDescriptor(int descriptor, const std::vector<uint8_t>& trustedKey) {
    Verification result;
    uint64_t size = 0;
    // The status is still the default, Unreadable, for this return.
    if (descriptor < 0 || !fileSize(descriptor, &size)) {
        return result;
    }
    // From here to the end of the parsing, a return that sets no other status means NoSignature.
    result.status = Status::NoSignature;
    if (size < TrailerSize) {
        return result;
    }
    uint8_t tail[TrailerSize];
    if (!readAt(descriptor, size - TrailerSize, tail, TrailerSize)) {
        result.status = Status::Unreadable;
        return result;
    }
    if (std::memcmp(tail + 4, TrailerMagic, MagicSize) != 0) {
        return result;
    }
    const uint64_t blockSize = getU32(tail);
    // The header without its name: 8 + 32 + 4 + 4 = 48 bytes. With at least one byte each for name
    // and signature, a block has 50 to 2096 bytes. Checking this before the allocation keeps a
    // random length from asking for gigabytes.
    const uint64_t fixedHeader = MagicSize + KeyDigestSize + 4 + 4;
    if (blockSize < fixedHeader + 2 || blockSize > fixedHeader + MaxNameSize + MaxSignatureSize ||
        blockSize > size - TrailerSize) {
        return result;
    }
    // Cannot wrap, because the block was just limited to what lies before the trailer. In a file
    // of 10000 bytes with a block of 310, the block starts at 10000 - 12 - 310 = 9678, which is
    // also the content's size.
    const uint64_t blockStart = size - TrailerSize - blockSize;
    std::vector<uint8_t> block(static_cast<size_t>(blockSize));
    if (!readAt(descriptor, blockStart, block.data(), block.size())) {
        result.status = Status::Unreadable;
        return result;
    }
    if (std::memcmp(block.data(), HeaderMagic, MagicSize) != 0) {
        return result;
    }
    const uint8_t* cursor = block.data() + MagicSize;
    std::vector<uint8_t> keyDigest(cursor, cursor + KeyDigestSize);
    cursor += KeyDigestSize;
    const uint64_t nameSize = getU32(cursor);
    cursor += 4;
    // Must hold before the name is copied. fixedHeader already counts the four bytes of the
    // signature length, so reading them after the name stays inside the block too. The sums are
    // 64-bit and cannot wrap.
    if (nameSize == 0 || nameSize > MaxNameSize || fixedHeader + nameSize > blockSize) {
        return result;
    }
    std::string name(reinterpret_cast<const char*>(cursor), static_cast<size_t>(nameSize));
    cursor += nameSize;
    const uint64_t signatureSize = getU32(cursor);
    cursor += 4;
    // The parts must fill the block exactly: spare bytes behind the signature would be covered by
    // no hash.
    if (signatureSize == 0 || signatureSize > MaxSignatureSize ||
        fixedHeader + nameSize + signatureSize != blockSize) {
        return result;
    }
    const size_t headerSize = static_cast<size_t>(fixedHeader + nameSize);
    // Set before any key is looked at, so a caller can also name the claimed signer of a file that
    // then fails. Only the status Good proves these values.
    result.signerName = name;
    result.keyDigest = keyDigest;
    result.contentSize = blockStart;

    CryptoPP::RSA::PublicKey key;
    if (!loadPublicKey(trustedKey, &key) || !usableRsa(key)) {
        result.status = Status::NoTrustedKey;
        return result;
    }
    // Decided before the content is read, so a large file from another signer costs no hashing.
    // The block holds only a digest and no key; the signature is always checked with the key the
    // caller gave.
    if (sha256(derOf(key)) != keyDigest) {
        result.status = Status::UntrustedSigner;
        return result;
    }
    const uint8_t* signature = block.data() + headerSize;
    const auto signatureLength = static_cast<size_t>(signatureSize);
    try {
        const Verifier verifier(key);
        std::unique_ptr<CryptoPP::PK_MessageAccumulator> accumulator(
            verifier.NewVerificationAccumulator());
        if (!digestRange(descriptor, 0, blockStart, *accumulator)) {
            result.status = Status::Unreadable;
            return result;
        }
        // Content, header, trailer: the order in which signatureBlockFor hashed them, with the
        // signature between header and trailer left out.
        accumulator->Update(block.data(), headerSize);
        accumulator->Update(tail, TrailerSize);
        // A signature is exactly as long as the modulus and below it: the scheme reduces it
        // modulo n otherwise, and s + n would verify as well as s.
        if (signatureLength != key.GetModulus().ByteCount() ||
            CryptoPP::Integer(signature, signatureLength) >= key.GetModulus()) {
            result.status = Status::BadSignature;
            return result;
        }
        // Stores the signature in the accumulator, where VerifyAndRestart expects it, so this call
        // has to come first.
        verifier.InputSignature(*accumulator, signature, signatureLength);
        result.status =
            verifier.VerifyAndRestart(*accumulator) ? Status::Good : Status::BadSignature;
    } catch (const std::exception&) {
        // A key that cannot verify anything (an even modulus, say).
        result.status = Status::BadSignature;
    }
    return result;
}

std::vector<uint8_t> signatureBlockFor(int descriptor, const std::string& privateKeyPem,
                                       const std::string& signerName, std::string* error) {
    std::string ignored;
    // Without an error string the reasons go to a local one, so the lines below can assign without
    // a test.
    std::string& why = error ? *error : ignored;
    if (signerName.empty() || signerName.size() > MaxNameSize) {
        why = "the signer name must have 1 to 1024 bytes";
        return {};
    }
    CryptoPP::RSA::PrivateKey key;
    bool encrypted = false;
    const bool loaded = loadPrivateKey(pemBlocks(privateKeyPem), &key, &encrypted);
    if (!loaded && encrypted) {
        why = "the private key is encrypted; give it without a passphrase";
        return {};
    }
    if (!loaded || !usableRsa(key)) {
        why = "the key is not an RSA private key of at least 2048 bits";
        return {};
    }
    uint64_t size = 0;
    // The size is taken once and exactly that many bytes are hashed. The block must be appended
    // right there: bytes added in the meantime would be outside the signature, and a file that
    // shrank makes digestRange fail.
    if (!fileSize(descriptor, &size)) {
        why = "the file cannot be read";
        return {};
    }
    std::vector<uint8_t> signature;
    std::vector<uint8_t> head;
    std::vector<uint8_t> tail;
    try {
        CryptoPP::AutoSeededRandomPool random;
        // Parts that do not belong together would only fail at the end, or sign wrongly.
        if (!key.Validate(random, 1)) {
            why = "the key is not an RSA private key of at least 2048 bits";
            return {};
        }
        const Signer signer(key);
        // Needed before the signature exists, because header and trailer both carry it and are
        // themselves signed. For RSA the modulus fixes it: 256 bytes for 2048 bits.
        const auto signatureSize = static_cast<uint32_t>(signer.MaxSignatureLength());
        head = header(sha256(derOf(key)), signerName, signatureSize);
        // Counts header and signature but not the trailer: a six-byte name and a 2048-bit key give
        // 48 + 6 + 256 = 310.
        tail = trailer(static_cast<uint32_t>(head.size() + signatureSize));
        std::unique_ptr<CryptoPP::PK_MessageAccumulator> accumulator(
            signer.NewSignatureAccumulator(random));
        if (!digestRange(descriptor, 0, size, *accumulator)) {
            why = "the file cannot be read";
            return {};
        }
        accumulator->Update(head.data(), head.size());
        accumulator->Update(tail.data(), tail.size());
        signature.resize(signatureSize);
        // The accumulator is not used again, hence no restart. Any other length would contradict
        // the one already signed in the header.
        if (signer.SignAndRestart(random, *accumulator, signature.data(), false) != signatureSize) {
            why = "signing failed";
            return {};
        }
    } catch (const std::exception&) {
        why = "signing failed";
        return {};
    }
    std::vector<uint8_t> out = head;
    out.insert(out.end(), signature.begin(), signature.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

bool generateKeyPair(int bits, std::string* privatePem, std::string* publicPem) {
    if (bits < MinKeyBits || bits > MaxKeyBits || !privatePem || !publicPem) {
        return false;
    }
    try {
        CryptoPP::AutoSeededRandomPool random;
        CryptoPP::RSA::PrivateKey key;
        key.Initialize(random, static_cast<unsigned>(bits), 65537);
        // A key that came out shorter than asked for is refused; at 2047 bits, usableRsa would
        // turn it down later.
        if (key.GetModulus().BitCount() != static_cast<unsigned>(bits)) {
            return false;
        }
        std::string privateDer;
        CryptoPP::StringSink privateSink(privateDer);
        key.DEREncode(privateSink);
        const std::vector<uint8_t> publicDer = derOf(key);
        // Both encodings are made before either output is assigned, so a failure up to here leaves
        // the caller's strings as they were.
        if (publicDer.empty()) {
            return false;
        }
        *privatePem = pemOf("PRIVATE KEY", privateDer);
        *publicPem = pemOf("PUBLIC KEY", std::string(publicDer.begin(), publicDer.end()));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace pwg::codesign
