// OpenSSL's libcrypto: PKCS#7 parsing, the signer's signature, the hashes.
#include "tools/velpack/pe/signed_data.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

namespace velpack {
namespace {

// Adapts a C free function to a unique_ptr deleter, so each parsed OpenSSL object is released on
// every early return from ReadSignedDigest.
template <typename T, void (*Free)(T*)> struct Freer {
    void operator()(T* p) const { Free(p); }
};
using Pkcs7Ptr = std::unique_ptr<PKCS7, Freer<PKCS7, PKCS7_free>>;
using SigPtr = std::unique_ptr<X509_SIG, Freer<X509_SIG, X509_SIG_free>>;
using BioPtr = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
// The parsed sequence owns its elements, so the elements and the stack are freed together.
void FreeTypes(ASN1_SEQUENCE_ANY* s) {
    sk_ASN1_TYPE_pop_free(s, ASN1_TYPE_free);
}
using TypesPtr = std::unique_ptr<ASN1_SEQUENCE_ANY, Freer<ASN1_SEQUENCE_ANY, FreeTypes>>;
void FreeSigners(STACK_OF(X509) * s) {
    sk_X509_free(s); // the certificates belong to the message
}
using SignersPtr = std::unique_ptr<STACK_OF(X509), Freer<STACK_OF(X509), FreeSigners>>;

// Gives the numeric dotted form, never a short name, because the last argument is 1; this is the
// form HashName, SubjectLine and kOidSpcIndirectData compare against. A failed or truncated
// conversion gives "?", which matches none of them.
std::string Dotted(const ASN1_OBJECT* object) {
    char text[128];
    const int length = OBJ_obj2txt(text, sizeof text, object, 1);
    return length > 0 && static_cast<size_t>(length) < sizeof text ? std::string(text, length) : std::string("?");
}

// Every failure in ReadSignedDigest returns through here, so on failure only *why changes and out
// is left as it was.
bool Refuse(std::string* why, const char* text) {
    ERR_clear_error(); // the library's queue is not ours to leave filled
    *why = text;
    return false;
}

// The subject of the signer's certificate, attribute by attribute.
std::string Subject(X509* certificate) {
    const X509_NAME* name = X509_get_subject_name(certificate);
    std::vector<std::pair<std::string, std::string>> attributes;
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        unsigned char* utf8 = nullptr;
        // ASN1_STRING_to_UTF8 allocates the converted text. A negative length means the conversion
        // failed, and "?" is recorded so the attribute still keeps its place in the order.
        const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
        std::string value = length >= 0 ? std::string(reinterpret_cast<char*>(utf8), length) : std::string("?");
        // Freed on both paths; utf8 starts null in case the conversion allocates nothing.
        OPENSSL_free(utf8);
        attributes.emplace_back(Dotted(X509_NAME_ENTRY_get_object(entry)), value);
    }
    return SubjectLine(attributes);
}

} // namespace

bool ReadSignedDigest(const uint8_t* der, size_t size, SignedDigest* out, std::string* why) {
    const unsigned char* at = der;
    // d2i_PKCS7 parses one structure from the front of the block; any bytes after it are not
    // examined.
    Pkcs7Ptr p7(d2i_PKCS7(nullptr, &at, static_cast<long>(size)));
    // A parse failure, a type other than signed data, and missing content are all reported the
    // same way.
    if (!p7 || !PKCS7_type_is_signed(p7.get()) || p7->d.sign == nullptr || p7->d.sign->contents == nullptr) {
        return Refuse(why, "the signature block is not PKCS#7 signed data");
    }
    // The encapsulated content must be typed as SpcIndirectDataContent and hold a SEQUENCE, which
    // the library keeps still encoded.
    PKCS7* inner = p7->d.sign->contents;
    if (Dotted(inner->type) != kOidSpcIndirectData || inner->d.other == nullptr ||
        inner->d.other->type != V_ASN1_SEQUENCE) {
        return Refuse(why, "the signed content is not an Authenticode image digest");
    }
    // SpcIndirectDataContent: the image's kind, then a DigestInfo.
    const ASN1_STRING* content = inner->d.other->value.sequence;
    // content->data is the full DER of that sequence, tag and length included, so it can be parsed
    // again as a list of elements.
    const unsigned char* seq = content->data;
    TypesPtr parts(d2i_ASN1_SEQUENCE_ANY(nullptr, &seq, content->length));
    // Requires exactly two elements, the second a SEQUENCE; the first element is not inspected.
    if (!parts || sk_ASN1_TYPE_num(parts.get()) != 2 || sk_ASN1_TYPE_value(parts.get(), 1)->type != V_ASN1_SEQUENCE) {
        return Refuse(why, "the signed content is not an Authenticode image digest");
    }
    const ASN1_STRING* info = sk_ASN1_TYPE_value(parts.get(), 1)->value.sequence;
    const unsigned char* infoAt = info->data;
    // A DigestInfo has the same shape as X509_SIG (an algorithm, then an octet string), so that
    // parser yields the image digest's algorithm and bytes.
    SigPtr digestInfo(d2i_X509_SIG(nullptr, &infoAt, info->length));
    if (!digestInfo) {
        return Refuse(why, "the signed content is not an Authenticode image digest");
    }
    const X509_ALGOR* algorithm = nullptr;
    const ASN1_OCTET_STRING* digest = nullptr;
    // These get0 accessors borrow pointers into digestInfo, which stays alive until the function
    // returns.
    X509_SIG_get0(digestInfo.get(), &algorithm, &digest);
    const ASN1_OBJECT* algorithmObject = nullptr;
    X509_ALGOR_get0(&algorithmObject, nullptr, nullptr, algorithm);

    // Only the hashes Authenticode uses; the library's own check would
    // otherwise stop on others half-way.
    const STACK_OF(X509_ALGOR)* hashes = p7->d.sign->md_algs;
    // Every listed digest algorithm must be one that HashName knows; an empty list passes this
    // loop.
    for (int i = 0; i < sk_X509_ALGOR_num(hashes); ++i) {
        if (HashName(Dotted(sk_X509_ALGOR_value(hashes, i)->algorithm)) == nullptr) {
            return Refuse(why, "the signature uses a digest algorithm velpack does not know");
        }
    }
    // Counts SignerInfos. The certificate is checked next: with no extra certificates passed,
    // PKCS7_get0_signers looks each signer up among the certificates the message carries.
    if (sk_PKCS7_SIGNER_INFO_num(PKCS7_get_signer_info(p7.get())) != 1) {
        return Refuse(why, "the signature has not exactly one signer");
    }
    SignersPtr signers(PKCS7_get0_signers(p7.get(), nullptr, 0));
    if (!signers || sk_X509_num(signers.get()) != 1) {
        return Refuse(why, "the signer's certificate is not in the signature");
    }
    // The signed attributes hold the digest of the content's value, without
    // its own tag and length; the signer's signature covers those attributes.
    const unsigned char* value = content->data;
    long valueLength = 0;
    int tag = 0;
    int tagClass = 0;
    // ASN1_get_object steps past the content's tag and length, and the 0x80 bit in its result
    // marks a parse error. Afterwards value points at the inner bytes, which are what the
    // messageDigest attribute was computed over.
    if (ASN1_get_object(&value, &valueLength, &tag, &tagClass, content->length) & 0x80) {
        return Refuse(why, "the signed content is not an Authenticode image digest");
    }
    // The memory BIO reads the inner bytes in place. PKCS7_verify hashes them and checks them
    // against the signed attributes and the signature; PKCS7_NOVERIFY skips the certificate chain
    // and PKCS7_BINARY keeps the bytes unaltered.
    BioPtr data(BIO_new_mem_buf(value, static_cast<int>(valueLength)));
    if (!data || PKCS7_verify(p7.get(), nullptr, nullptr, data.get(), nullptr, PKCS7_NOVERIFY | PKCS7_BINARY) != 1) {
        return Refuse(why, "the signer's signature does not cover the digest it carries");
    }
    // out is written only here, after every check has passed.
    out->digestAlgorithm = Dotted(algorithmObject);
    out->digest.assign(digest->data, digest->data + digest->length);
    out->signer = Subject(sk_X509_value(signers.get(), 0));
    // The error queue is cleared on success too, as Refuse does on failure, so no library errors
    // outlive this call.
    ERR_clear_error();
    return true;
}

// Owns the OpenSSL digest context, which stays null until Start creates it; the destructor frees
// it.
struct ImageHash::State {
    EVP_MD_CTX* context = nullptr;
    ~State() { EVP_MD_CTX_free(context); }
};

ImageHash::ImageHash() : state_(new State) {}
ImageHash::~ImageHash() = default;

// Fails when the identifier is unknown, when the library has no such digest, or when the context
// cannot be made or initialised.
bool ImageHash::Start(const std::string& algorithm) {
    const char* name = HashName(algorithm);
    const EVP_MD* md = name != nullptr ? EVP_get_digestbyname(name) : nullptr;
    state_->context = md != nullptr ? EVP_MD_CTX_new() : nullptr;
    return state_->context != nullptr && EVP_DigestInit_ex(state_->context, md, nullptr) == 1;
}

// Update and Finish rely on Start having returned true.
void ImageHash::Update(const uint8_t* bytes, size_t size) {
    EVP_DigestUpdate(state_->context, bytes, size);
}

std::vector<uint8_t> ImageHash::Finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // length receives the real digest size, for example 32 for SHA256, and that size bounds the
    // returned vector.
    EVP_DigestFinal_ex(state_->context, digest, &length);
    return std::vector<uint8_t>(digest, digest + length);
}

} // namespace velpack
