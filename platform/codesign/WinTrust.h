#pragma once
// The code-signature trust check in the shapes of the original platform's calls: is a file
// signed, is its signature good, and by whom. The signature is the one of
// platform/codesign/CodeSignature.h, carried at the end of the file. Trust is a public key the
// caller pins (passed as the policy data), not a store of authorities: a file verifies only
// when it was signed with that key and not one byte has changed since.
//
// Use: WinVerifyTrust with WINTRUST_ACTION_GENERIC_VERIFY_V2, WTD_CHOICE_FILE and
// WTD_STATEACTION_VERIFY; on success read the signer through WTHelperProvDataFromStateData,
// WTHelperGetProvSignerFromChain, WTHelperGetProvCertFromChain and CertGetNameStringW; then
// call WinVerifyTrust again with WTD_STATEACTION_CLOSE to release the state.

#include "platform/base/WinTypes.h"
#include "platform/com/ComBase.h"

constexpr LONG TRUST_E_PROVIDER_UNKNOWN = static_cast<LONG>(0x800B0001u);
constexpr LONG TRUST_E_ACTION_UNKNOWN = static_cast<LONG>(0x800B0002u);
constexpr LONG TRUST_E_SUBJECT_FORM_UNKNOWN = static_cast<LONG>(0x800B0003u);
constexpr LONG TRUST_E_SUBJECT_NOT_TRUSTED = static_cast<LONG>(0x800B0004u);
constexpr LONG TRUST_E_NOSIGNATURE = static_cast<LONG>(0x800B0100u);
constexpr LONG CERT_E_UNTRUSTEDROOT = static_cast<LONG>(0x800B0109u);
constexpr LONG TRUST_E_SYSTEM_ERROR = static_cast<LONG>(0x80096001u);
constexpr LONG TRUST_E_NO_SIGNER_CERT = static_cast<LONG>(0x80096002u);
constexpr LONG TRUST_E_BAD_DIGEST = static_cast<LONG>(0x80096010u);

// {00AAC56B-CD44-11D0-8CC2-00C04FC295EE}
extern "C" const GUID WINTRUST_ACTION_GENERIC_VERIFY_V2;

constexpr DWORD WTD_UI_ALL = 1;
constexpr DWORD WTD_UI_NONE = 2;
constexpr DWORD WTD_REVOKE_NONE = 0;
constexpr DWORD WTD_CHOICE_FILE = 1;
constexpr DWORD WTD_STATEACTION_IGNORE = 0;
constexpr DWORD WTD_STATEACTION_VERIFY = 1;
constexpr DWORD WTD_STATEACTION_CLOSE = 2;

constexpr DWORD CERT_NAME_SIMPLE_DISPLAY_TYPE = 4;

// The file to check. hFile, when not null, is an open descriptor of the file for reading
// (PwgDescriptorHandle); it is read from its start without moving its offset, and the path is
// then only named in diagnostics. Otherwise the file at the path is opened and read.
struct WINTRUST_FILE_INFO {
    DWORD cbStruct;
    LPCWSTR pcwszFilePath;
    HANDLE hFile;
    const GUID* pgKnownSubject;
};

// The trusted key of a check: a PEM or DER public key (an RSA key of at least 2048 bits). No
// key, or an unusable one, trusts nothing.
struct PWG_CODESIGN_POLICY {
    DWORD cbStruct;
    const BYTE* pbTrustedKey;
    DWORD cbTrustedKey;
};

struct WINTRUST_DATA {
    DWORD cbStruct;
    // A PWG_CODESIGN_POLICY.
    LPVOID pPolicyCallbackData;
    LPVOID pSIPClientData;
    DWORD dwUIChoice;
    DWORD fdwRevocationChecks;
    DWORD dwUnionChoice;
    WINTRUST_FILE_INFO* pFile;
    DWORD dwStateAction;
    HANDLE hWVTStateData;
    LPCWSTR pwszURLReference;
    DWORD dwProvFlags;
    DWORD dwUIContext;
};

// The signer's certificate: here the signer's public key (DER SubjectPublicKeyInfo) with the
// name the signature carries.
struct CERT_CONTEXT {
    DWORD dwCertEncodingType;
    BYTE* pbCertEncoded;
    DWORD cbCertEncoded;
    LPVOID pCertInfo;
    HANDLE hCertStore;
};
using PCCERT_CONTEXT = const CERT_CONTEXT*;

struct CRYPT_PROVIDER_CERT {
    DWORD cbStruct;
    PCCERT_CONTEXT pCert;
    BOOL fCommercial;
    BOOL fTrustedRoot;
    BOOL fSelfSigned;
    DWORD dwError;
};

struct CRYPT_PROVIDER_SGNR {
    DWORD cbStruct;
    FILETIME sftVerifyAsOf;
    DWORD csCertChain;
    CRYPT_PROVIDER_CERT* pasCertChain;
    DWORD dwSignerType;
    DWORD dwError;
};

struct CRYPT_PROVIDER_DATA {
    DWORD cbStruct;
    WINTRUST_DATA* pWintrustData;
    DWORD csSigners;
    CRYPT_PROVIDER_SGNR* pasSigners;
    DWORD dwFinalError;
};

// A descriptor as the hFile of WINTRUST_FILE_INFO.
inline HANDLE PwgDescriptorHandle(int descriptor) {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(descriptor) + 1);
}

extern "C" {

// ERROR_SUCCESS (0) for a good signature by the trusted key. Otherwise: TRUST_E_NOSIGNATURE
// (no signature block, or a malformed one), CERT_E_UNTRUSTEDROOT (no usable trusted key, or
// signed with another key), TRUST_E_BAD_DIGEST (the bytes do not match the signature),
// TRUST_E_SUBJECT_FORM_UNKNOWN (the file cannot be read), TRUST_E_ACTION_UNKNOWN (another
// action), TRUST_E_SUBJECT_NOT_TRUSTED (a malformed request). With WTD_STATEACTION_VERIFY
// the state stays in hWVTStateData until WTD_STATEACTION_CLOSE, also after a failure.
LONG WinVerifyTrust(HWND hwnd, GUID* pgActionID, LPVOID pWVTData);

// The provider data of a kept state; null for an unknown handle.
CRYPT_PROVIDER_DATA* WTHelperProvDataFromStateData(HANDLE hStateData);
// The signer of a good signature; null when there is none at that index (counter-signers are
// never present).
CRYPT_PROVIDER_SGNR* WTHelperGetProvSignerFromChain(CRYPT_PROVIDER_DATA* pProvData, DWORD idxSigner,
                                                    BOOL fCounterSigner, DWORD idxCounterSigner);
CRYPT_PROVIDER_CERT* WTHelperGetProvCertFromChain(CRYPT_PROVIDER_SGNR* pSgnr, DWORD idxCert);

// The signer's name (CERT_NAME_SIMPLE_DISPLAY_TYPE) into the buffer; answers the units
// written with the terminating NUL, or the size needed with it when psz is null; 1 (an empty
// text) for an unknown certificate or type.
DWORD CertGetNameStringW(PCCERT_CONTEXT pCertContext, DWORD dwType, DWORD dwFlags, void* pvTypePara,
                         LPWSTR psz, DWORD cchNameString);

} // extern "C"
