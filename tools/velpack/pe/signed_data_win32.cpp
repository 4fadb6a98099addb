// The system's own cryptography: CryptMsg for the PKCS#7 message and its
// signer, wintrust's decoder for the Authenticode content, BCrypt hashes.
#include "tools/velpack/pe/signed_data.h"

#include "tools/velpack/io/wide_text.h"

#include <windows.h>

#include <bcrypt.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstring>

namespace velpack {
namespace {

// Both encodings go to every decode and store call: the message is PKCS#7, and the certificates
// inside it are X.509.
constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// This version has no library error queue to clear. Like the OpenSSL version, it leaves out
// untouched on failure.
bool Refuse(std::string* why, const char* text) {
    *why = text;
    return false;
}

// A parameter of the message as bytes; empty when it has none.
std::vector<uint8_t> Param(HCRYPTMSG message, DWORD type, DWORD index = 0) {
    // The first call has a null buffer and only learns the size; the second call fills the buffer
    // and may report a smaller size, hence the resize. A missing parameter and a failed call both
    // give an empty vector, which callers treat as absent.
    DWORD size = 0;
    if (!CryptMsgGetParam(message, type, index, nullptr, &size) || size == 0) {
        return {};
    }
    std::vector<uint8_t> bytes(size);
    if (!CryptMsgGetParam(message, type, index, bytes.data(), &size)) {
        return {};
    }
    bytes.resize(size);
    return bytes;
}

// A decoded structure, in LocalAlloc'd memory the holder frees.
struct Decoded {
    // Holds a CryptDecodeObjectEx result allocated through CRYPT_DECODE_ALLOC_FLAG. On failure
    // data is reset to null, so As returns null and callers must check for that.
    void* data = nullptr;
    DWORD size = 0;
    Decoded(LPCSTR type, const BYTE* bytes, DWORD length) {
        if (!CryptDecodeObjectEx(kEncoding, type, bytes, length, CRYPT_DECODE_ALLOC_FLAG, nullptr, &data, &size)) {
            data = nullptr;
        }
    }
    // Copying is deleted, so the buffer is freed exactly once.
    ~Decoded() { LocalFree(data); }
    Decoded(const Decoded&) = delete;
    Decoded& operator=(const Decoded&) = delete;
    // The caller must name the structure type that matches the decode type given to the
    // constructor.
    template <typename T> const T* As() const { return static_cast<const T*>(data); }
};

// Walks every RDN, and each attribute within it, in encoded order, so a multi-valued RDN
// contributes separate attributes to the line.
std::string Subject(const CERT_NAME_BLOB& name) {
    Decoded decoded(X509_NAME, name.pbData, name.cbData);
    std::vector<std::pair<std::string, std::string>> attributes;
    const CERT_NAME_INFO* info = decoded.As<CERT_NAME_INFO>();
    for (DWORD r = 0; info != nullptr && r < info->cRDN; ++r) {
        for (DWORD a = 0; a < info->rgRDN[r].cRDNAttr; ++a) {
            CERT_RDN_ATTR& attr = info->rgRDN[r].rgRDNAttr[a];
            // The first call, with no buffer, returns the length in wide characters including the
            // terminator. The second call fills value to that length, terminator included.
            const DWORD length = CertRDNValueToStrW(attr.dwValueType, &attr.Value, nullptr, 0);
            std::wstring value(length, L'\0');
            CertRDNValueToStrW(attr.dwValueType, &attr.Value, &value[0], length);
            attributes.emplace_back(attr.pszObjId, Narrow(value.c_str()));
        }
    }
    return SubjectLine(attributes);
}

// unique_ptr deleters, so the message handle, the message's certificate store and the certificate
// context are released on every return path.
struct MessageCloser {
    void operator()(void* m) const { CryptMsgClose(m); }
};
struct StoreCloser {
    void operator()(void* s) const { CertCloseStore(s, 0); }
};
struct CertFreer {
    void operator()(const CERT_CONTEXT* c) const { CertFreeCertificateContext(c); }
};

// Where a DER value's own bytes start behind its tag and length, 0 when the
// header does not fit.
size_t ValueOffset(const std::vector<uint8_t>& der) {
    if (der.size() < 2) {
        return 0;
    }
    // A first length byte below 0x80 is the length itself, so the value starts right after the two
    // header bytes.
    if (der[1] < 0x80) {
        return 2;
    }
    // Otherwise the low bits count the length bytes that follow; for example, 0x82 means two, so
    // the value starts at 4. A count of 0 or of more than 4 gives 0, the same as a header that
    // does not fit.
    const size_t count = der[1] & 0x7F;
    return count >= 1 && count <= 4 && 2 + count <= der.size() ? 2 + count : 0;
}

} // namespace

bool ReadSignedDigest(const uint8_t* der, size_t size, SignedDigest* out, std::string* why) {
    // Opened with no message type, so the type is taken from the data. The TRUE passed to
    // CryptMsgUpdate marks the whole block as given in one call.
    std::unique_ptr<void, MessageCloser> message(CryptMsgOpenToDecode(kEncoding, 0, 0, 0, nullptr, nullptr));
    DWORD type = 0;
    DWORD typeSize = sizeof type;
    // A size above MAXDWORD is rejected before the cast to DWORD.
    if (!message || size > MAXDWORD || !CryptMsgUpdate(message.get(), der, static_cast<DWORD>(size), TRUE) ||
        !CryptMsgGetParam(message.get(), CMSG_TYPE_PARAM, 0, &type, &typeSize) || type != CMSG_SIGNED) {
        return Refuse(why, "the signature block is not PKCS#7 signed data");
    }
    // The inner content type comes back as dotted identifier text and is compared with
    // kOidSpcIndirectData within the size returned.
    const std::vector<uint8_t> innerType = Param(message.get(), CMSG_INNER_CONTENT_TYPE_PARAM);
    // This parameter holds the content's full encoding, tag and length included; that is why it
    // decodes as a structure here and why ValueOffset is needed further down.
    const std::vector<uint8_t> content = Param(message.get(), CMSG_CONTENT_PARAM);
    if (innerType.empty() ||
        std::strncmp(reinterpret_cast<const char*>(innerType.data()), kOidSpcIndirectData, innerType.size()) != 0 ||
        content.empty()) {
        return Refuse(why, "the signed content is not an Authenticode image digest");
    }
    // wintrust's decoder yields the image digest algorithm and bytes. spc points into indirect,
    // which lives until the function returns.
    Decoded indirect(SPC_INDIRECT_DATA_CONTENT_STRUCT, content.data(), static_cast<DWORD>(content.size()));
    const SPC_INDIRECT_DATA_CONTENT* spc = indirect.As<SPC_INDIRECT_DATA_CONTENT>();
    if (spc == nullptr || spc->DigestAlgorithm.pszObjId == nullptr) {
        return Refuse(why, "the signed content is not an Authenticode image digest");
    }

    DWORD signers = 0;
    DWORD signersSize = sizeof signers;
    // Exactly one signer, the same rule as in the OpenSSL version.
    if (!CryptMsgGetParam(message.get(), CMSG_SIGNER_COUNT_PARAM, 0, &signers, &signersSize) || signers != 1) {
        return Refuse(why, "the signature has not exactly one signer");
    }
    // The signer's issuer and serial number come back laid out as a CERT_INFO. They locate the
    // signer's certificate in a store opened over the message's own certificates.
    const std::vector<uint8_t> signerId = Param(message.get(), CMSG_SIGNER_CERT_INFO_PARAM);
    std::unique_ptr<void, StoreCloser> store(CertOpenStore(CERT_STORE_PROV_MSG, kEncoding, 0, 0, message.get()));
    std::unique_ptr<const CERT_CONTEXT, CertFreer> certificate(
        signerId.empty() || !store
            ? nullptr
            : CertGetSubjectCertificateFromStore(store.get(), kEncoding,
                                                 reinterpret_cast<CERT_INFO*>(const_cast<uint8_t*>(signerId.data()))));
    if (!certificate) {
        return Refuse(why, "the signer's certificate is not in the signature");
    }

    // The signed attributes must carry the digest of the content's value
    // (without its own tag and length), and the signer's signature must
    // cover those attributes.
    const std::vector<uint8_t> signerInfo = Param(message.get(), CMSG_SIGNER_INFO_PARAM);
    // The authenticated attributes are read here before anything vouches for them; only the
    // signature check at the end ties them to the signer.
    const std::vector<uint8_t> attributes = Param(message.get(), CMSG_SIGNER_AUTH_ATTR_PARAM);
    const CMSG_SIGNER_INFO* info =
        signerInfo.empty() ? nullptr : reinterpret_cast<const CMSG_SIGNER_INFO*>(signerInfo.data());
    const CRYPT_ATTRIBUTES* attrs =
        attributes.empty() ? nullptr : reinterpret_cast<const CRYPT_ATTRIBUTES*>(attributes.data());
    std::vector<uint8_t> signedContentDigest;
    // Takes a messageDigest attribute with exactly one value and decodes it from its OCTET STRING.
    // If several such attributes appear, the last one wins.
    for (DWORD i = 0; attrs != nullptr && i < attrs->cAttr; ++i) {
        const CRYPT_ATTRIBUTE& a = attrs->rgAttr[i];
        if (std::strcmp(a.pszObjId, kOidMessageDigest) == 0 && a.cValue == 1) {
            Decoded octets(X509_OCTET_STRING, a.rgValue[0].pbData, a.rgValue[0].cbData);
            if (const CRYPT_DATA_BLOB* blob = octets.As<CRYPT_DATA_BLOB>()) {
                signedContentDigest.assign(blob->pbData, blob->pbData + blob->cbData);
            }
        }
    }
    // The signer's hash must be one that HashName knows, because it is used to recompute the
    // content digest.
    if (info == nullptr || HashName(info->HashAlgorithm.pszObjId) == nullptr) {
        return Refuse(why, "the signature uses a digest algorithm velpack does not know");
    }
    // ValueOffset returns 0 when the header does not fit. That case is refused together with a
    // missing digest attribute and a hash that cannot start.
    const size_t valueAt = ValueOffset(content);
    ImageHash contentHash;
    if (signedContentDigest.empty() || valueAt == 0 || !contentHash.Start(info->HashAlgorithm.pszObjId)) {
        return Refuse(why, "the signer's signature does not cover the digest it carries");
    }
    // Only the value bytes after the tag and length are hashed, matching what the messageDigest
    // attribute covers.
    contentHash.Update(content.data() + valueAt, content.size() - valueAt);
    // First the content must match the signed attributes; then CMSG_CTRL_VERIFY_SIGNATURE checks
    // the attributes' signature with the signer certificate's key. The certificate chain is not
    // checked.
    if (contentHash.Finish() != signedContentDigest ||
        !CryptMsgControl(message.get(), 0, CMSG_CTRL_VERIFY_SIGNATURE, certificate->pCertInfo)) {
        return Refuse(why, "the signer's signature does not cover the digest it carries");
    }
    // out is written only after every check has passed.
    out->digestAlgorithm = spc->DigestAlgorithm.pszObjId;
    out->digest.assign(spc->Digest.pbData, spc->Digest.pbData + spc->Digest.cbData);
    out->signer = Subject(certificate->pCertInfo->Subject);
    return true;
}

// Owns the BCrypt provider and hash object. Both stay null until Start opens them, and the
// destructor closes the hash before the provider.
struct ImageHash::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~State() {
        if (hash != nullptr) {
            BCryptDestroyHash(hash);
        }
        if (algorithm != nullptr) {
            BCryptCloseAlgorithmProvider(algorithm, 0);
        }
    }
};

ImageHash::ImageHash() : state_(new State) {}
ImageHash::~ImageHash() = default;

bool ImageHash::Start(const std::string& algorithm) {
    const char* name = HashName(algorithm);
    if (name == nullptr) {
        return false;
    }
    // Widening each byte to a wide character gives the same name, because HashName returns plain
    // ASCII text.
    const std::wstring wide(name, name + std::strlen(name)); // BCrypt names them alike
    // A status of 0 is success. If the provider opens but the hash cannot be created, the
    // destructor still closes the provider.
    return BCryptOpenAlgorithmProvider(&state_->algorithm, wide.c_str(), nullptr, 0) == 0 &&
           BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0) == 0;
}

void ImageHash::Update(const uint8_t* bytes, size_t size) {
    // BCrypt takes at most a ULONG's worth at once.
    while (size > 0) {
        // Feeds at most 0x40000000 bytes per call, which fits a ULONG; a 3 GiB buffer, for
        // example, takes three calls.
        const ULONG piece = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
        BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes), piece, 0);
        bytes += piece;
        size -= piece;
    }
}

std::vector<uint8_t> ImageHash::Finish() {
    DWORD length = 0;
    ULONG got = 0;
    // The provider reports the digest length, for example 32 bytes for SHA256, and that length
    // sizes the result before the hash is finished into it.
    BCryptGetProperty(state_->algorithm, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length), sizeof length, &got, 0);
    std::vector<uint8_t> digest(length);
    BCryptFinishHash(state_->hash, digest.data(), length, 0);
    return digest;
}

} // namespace velpack
