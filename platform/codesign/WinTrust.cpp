/*
 * Answers the Windows trust calls from this platform's own file signatures. WinVerifyTrust opens
 * the file or borrows its descriptor, lets verifyDescriptor judge it and turns the status into a
 * Windows result code. With the verify action it also leaves a TrustState behind a handle, from
 * which the WTHelper functions lead to signer and certificate, and CertGetNameStringW to the name.
 * Their pointers go into that state, so they may be used only until WinVerifyTrust is called again
 * with the close action. The map of live contexts is shared by these calls and touched only under
 * its mutex.
 */
#include "platform/codesign/WinTrust.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/HandleTable.h"
#include "platform/base/WideText.h"
#include "platform/codesign/CodeSignature.h"

extern "C" const GUID WINTRUST_ACTION_GENERIC_VERIFY_V2 = {
    0x00AAC56B, 0xCD44, 0x11D0, {0x8C, 0xC2, 0x00, 0xC0, 0x4F, 0xC2, 0x95, 0xEE}};

namespace {

// What one check found, kept behind its state handle until it is closed.
class TrustState : public pwg::platform::KernelObject {
public:
    // After a good check these point at one another, from data over signer and cert to context and
    // on to the bytes of signerKey, so the object must not be copied or moved once filled.
    CRYPT_PROVIDER_DATA data{};
    CRYPT_PROVIDER_SGNR signer{};
    CRYPT_PROVIDER_CERT cert{};
    CERT_CONTEXT context{};
    std::vector<BYTE> signerKey;
    std::u16string signerName;
};

// The certificates handed out, so that a stale or forged pointer is refused.
std::mutex& contextsMutex() {
    // Built at the first call, so it exists even if that call comes while other static objects are
    // being set up.
    static std::mutex mutex;
    return mutex;
}
std::map<PCCERT_CONTEXT, std::u16string>& liveContexts() {
    static std::map<PCCERT_CONTEXT, std::u16string> contexts;
    return contexts;
}

LONG resultOf(pwg::codesign::Status status) {
    using pwg::codesign::Status;
    switch (status) {
    case Status::Good:
        return 0;
    case Status::Unreadable:
        return TRUST_E_SUBJECT_FORM_UNKNOWN;
    case Status::NoSignature:
        return TRUST_E_NOSIGNATURE;
    case Status::NoTrustedKey:
    case Status::UntrustedSigner:
        // A missing trusted key and a foreign signer give the same code, so a caller cannot tell
        // them apart by the result.
        return CERT_E_UNTRUSTEDROOT;
    case Status::BadSignature:
        return TRUST_E_BAD_DIGEST;
    }
    return TRUST_E_SYSTEM_ERROR;
}

std::vector<uint8_t> trustedKeyOf(const WINTRUST_DATA* data) {
    const auto* policy = static_cast<const PWG_CODESIGN_POLICY*>(data->pPolicyCallbackData);
    // cbStruct is tested before the fields behind it are read. The empty key returned for an
    // unusable policy makes verifyDescriptor report NoTrustedKey for a file whose block is well
    // formed.
    if (!policy || policy->cbStruct < sizeof(PWG_CODESIGN_POLICY) || !policy->pbTrustedKey ||
        policy->cbTrustedKey == 0) {
        return {};
    }
    return std::vector<uint8_t>(policy->pbTrustedKey, policy->pbTrustedKey + policy->cbTrustedKey);
}

LONG closeState(WINTRUST_DATA* data) {
    auto state = pwg::platform::handleAs<TrustState>(data->hWVTStateData);
    if (state) {
        {
            std::lock_guard<std::mutex> lock(contextsMutex());
            // Removed before the handle is released, so no lookup finds a context whose state is
            // going away.
            liveContexts().erase(&state->context);
        }
        pwg::platform::releaseHandle(data->hWVTStateData);
    }
    // Cleared, and 0 returned, even when no state was found.
    data->hWVTStateData = nullptr;
    return 0;
}

} // namespace

extern "C" LONG WinVerifyTrust(HWND, GUID* pgActionID, LPVOID pWVTData) {
    auto* data = static_cast<WINTRUST_DATA*>(pWVTData);
    if (!pgActionID || !data || data->cbStruct < sizeof(WINTRUST_DATA)) {
        return TRUST_E_SUBJECT_NOT_TRUSTED;
    }
    if (*pgActionID != WINTRUST_ACTION_GENERIC_VERIFY_V2) {
        return TRUST_E_ACTION_UNKNOWN;
    }
    // Comes before the checks on the file, so closing needs no valid pFile.
    if (data->dwStateAction == WTD_STATEACTION_CLOSE) {
        return closeState(data);
    }
    if (data->dwUnionChoice != WTD_CHOICE_FILE || !data->pFile ||
        data->pFile->cbStruct < sizeof(WINTRUST_FILE_INFO) ||
        (data->dwStateAction != WTD_STATEACTION_VERIFY &&
         data->dwStateAction != WTD_STATEACTION_IGNORE)) {
        return TRUST_E_SUBJECT_NOT_TRUSTED;
    }

    // Stays -1 without a handle or path, and open gives -1 on failure. verifyDescriptor then
    // reports Unreadable, which becomes TRUST_E_SUBJECT_FORM_UNKNOWN.
    int descriptor = -1;
    bool ownDescriptor = false;
    if (data->pFile->hFile) {
        // The handle is the descriptor plus one, so that descriptor 0 is not a null handle: handle
        // 4 means descriptor 3.
        descriptor = static_cast<int>(reinterpret_cast<intptr_t>(data->pFile->hFile) - 1);
    } else if (data->pFile->pcwszFilePath) {
        const std::string path = pwg::toUtf8(data->pFile->pcwszFilePath);
        descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ownDescriptor = descriptor >= 0;
    }
    const pwg::codesign::Verification verification =
        pwg::codesign::verifyDescriptor(descriptor, trustedKeyOf(data));
    // A descriptor that came in through hFile stays the caller's and is left open.
    if (ownDescriptor) {
        ::close(descriptor);
    }
    const LONG result = resultOf(verification.status);

    // The ignore action keeps no state, so nothing has to be closed after it.
    if (data->dwStateAction == WTD_STATEACTION_VERIFY) {
        auto state = std::make_shared<TrustState>();
        state->data.cbStruct = sizeof(CRYPT_PROVIDER_DATA);
        state->data.pWintrustData = data;
        state->data.dwFinalError = static_cast<DWORD>(result);
        // A failed check gets a state too, with the error but no signers, and the signer lookup
        // then returns null.
        if (result == 0) {
            state->signerName = pwg::fromUtf8(verification.signerName);
            state->signerKey = pwg::codesign::publicKeyDer(trustedKeyOf(data));
            state->context.dwCertEncodingType = 1;
            // The bare public key stands where a certificate would. The pointer goes into
            // signerKey, which must not change from here on.
            state->context.pbCertEncoded = state->signerKey.data();
            state->context.cbCertEncoded = static_cast<DWORD>(state->signerKey.size());
            state->cert.cbStruct = sizeof(CRYPT_PROVIDER_CERT);
            state->cert.pCert = &state->context;
            state->cert.fSelfSigned = TRUE;
            state->signer.cbStruct = sizeof(CRYPT_PROVIDER_SGNR);
            state->signer.csCertChain = 1;
            state->signer.pasCertChain = &state->cert;
            state->data.csSigners = 1;
            state->data.pasSigners = &state->signer;
            std::lock_guard<std::mutex> lock(contextsMutex());
            liveContexts()[&state->context] = state->signerName;
        }
        data->hWVTStateData = pwg::platform::registerHandle(state);
    }
    return result;
}

extern "C" CRYPT_PROVIDER_DATA* WTHelperProvDataFromStateData(HANDLE hStateData) {
    auto state = pwg::platform::handleAs<TrustState>(hStateData);
    return state ? &state->data : nullptr;
}

extern "C" CRYPT_PROVIDER_SGNR* WTHelperGetProvSignerFromChain(CRYPT_PROVIDER_DATA* pProvData,
                                                               DWORD idxSigner, BOOL fCounterSigner,
                                                               DWORD) {
    // No counter-signers are kept, so asking for one gives null, as does an index past the
    // signers.
    if (!pProvData || fCounterSigner || idxSigner >= pProvData->csSigners) {
        return nullptr;
    }
    return &pProvData->pasSigners[idxSigner];
}

extern "C" CRYPT_PROVIDER_CERT* WTHelperGetProvCertFromChain(CRYPT_PROVIDER_SGNR* pSgnr,
                                                             DWORD idxCert) {
    if (!pSgnr || idxCert >= pSgnr->csCertChain) {
        return nullptr;
    }
    return &pSgnr->pasCertChain[idxCert];
}

extern "C" DWORD CertGetNameStringW(PCCERT_CONTEXT pCertContext, DWORD dwType, DWORD, void*,
                                    LPWSTR psz, DWORD cchNameString) {
    std::u16string name;
    if (dwType == CERT_NAME_SIMPLE_DISPLAY_TYPE) {
        std::lock_guard<std::mutex> lock(contextsMutex());
        // The address is only a search key and is never followed, so a pointer that is not in the
        // map gives an empty name.
        auto found = liveContexts().find(pCertContext);
        if (found != liveContexts().end()) {
            name = found->second;
        }
    }
    // Counts the terminating NUL, so an unknown context or another name type needs 1.
    const auto needed = static_cast<DWORD>(name.size() + 1);
    if (!psz) {
        return needed;
    }
    // Without this, the subtraction below would wrap around and the name would be written into a
    // buffer with no room.
    if (cchNameString == 0) {
        return 0;
    }
    // Keeps a place for the NUL: a name of 9 units in a buffer of 5 is cut to 4, and 5 is
    // returned.
    const DWORD copied = std::min<DWORD>(static_cast<DWORD>(name.size()), cchNameString - 1);
    name.copy(psz, copied);
    psz[copied] = 0;
    return copied + 1;
}
