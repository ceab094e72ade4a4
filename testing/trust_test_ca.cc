// Adds a test CA's certificate (DER) to the machine's Root store in the
// registry of this Wine prefix, where WinInet looks for trusted roots, or
// takes it out again. Only the test fixtures run it.
//   trust_test_ca.exe add|remove <certificate.der>
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "framework/unique_resource.h"

namespace {

struct CertStoreTraits {
  static HCERTSTORE Invalid() { return nullptr; }
  static bool Valid(HCERTSTORE h) { return h != nullptr; }
  static void Close(HCERTSTORE h) { ::CertCloseStore(h, 0); }
};
using UniqueCertStore = fw::UniqueResource<HCERTSTORE, CertStoreTraits>;

int Fail(const char* what) {
  std::fprintf(stderr, "trust_test_ca: %s failed, error %lu\n", what, ::GetLastError());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool add = argc == 3 && std::strcmp(argv[1], "add") == 0;
  if (argc != 3 || (!add && std::strcmp(argv[1], "remove") != 0)) {
    std::fprintf(stderr, "usage: trust_test_ca add|remove <certificate.der>\n");
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  const std::string der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (der.empty()) {
    std::fprintf(stderr, "trust_test_ca: cannot read %s\n", argv[2]);
    return 1;
  }
  // NOTE: the plain "Root" system store does not keep what is added here.
  UniqueCertStore store(
      ::CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_A, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, "Root"));
  if (!store) return Fail("CertOpenStore");
  const auto* bytes = reinterpret_cast<const BYTE*>(der.data());
  const DWORD size = static_cast<DWORD>(der.size());
  if (add) {
    if (!::CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, bytes, size, CERT_STORE_ADD_REPLACE_EXISTING,
                                            nullptr)) {
      return Fail("CertAddEncodedCertificateToStore");
    }
    return 0;
  }
  PCCERT_CONTEXT wanted = ::CertCreateCertificateContext(X509_ASN_ENCODING, bytes, size);
  if (!wanted) return Fail("CertCreateCertificateContext");
  PCCERT_CONTEXT found =
      ::CertFindCertificateInStore(store.get(), X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, nullptr);
  ::CertFreeCertificateContext(wanted);
  // Deleting frees the context, whether or not it succeeds.
  if (found && !::CertDeleteCertificateFromStore(found)) return Fail("CertDeleteCertificateFromStore");
  return 0;
}
