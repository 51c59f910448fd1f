#pragma once
// A fresh self-signed certificate for 127.0.0.1, for the tests' TLS
// servers: one that no trusted authority signed.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace testcerts {

template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using PKeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;

// A P-256 key and a certificate valid from an hour ago to an hour from now.
inline bool makeSelfSigned(PKeyPtr* key, X509Ptr* cert) {
    key->reset(EVP_EC_gen("P-256"));
    cert->reset(X509_new());
    if (!*key || !*cert) return false;
    X509* c = cert->get();
    ASN1_INTEGER_set(X509_get_serialNumber(c), 1);
    X509_gmtime_adj(X509_getm_notBefore(c), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c), 3600);
    X509_NAME* name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                               -1, 0);
    X509_set_issuer_name(c, name);
    X509_set_pubkey(c, key->get());
    return X509_sign(c, key->get(), EVP_sha256()) > 0;
}

}  // namespace testcerts
