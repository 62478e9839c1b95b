/*
 * Checks who signed the installer and then runs it. verify_installer opens the file, has Windows
 * verify the signature through that handle, and compares the signer's names with the expected one.
 * Its VerifiedFile carries the path and the open handle to start_and_wait, which takes it by value
 * and lets go once the process exists. Between the two calls the token must stay alive, as the
 * hold ends with it.
 */
#include "shell/win32/installer_trust.hpp"

// clang-format off
#include <windows.h>
#include <wincrypt.h>
#include <softpub.h>
#include <wintrust.h>
// clang-format on

#include <memory>
#include <utility>

#include "shell/win32/handle.hpp"
#include "shell/win32/text.hpp"

namespace tolquen::startup {
namespace {

using win32::narrow;
using win32::system_message;
using win32::widen;

// The length counts the terminator, so 1 means the attribute is absent and gives an empty string,
// while 22 means 21 characters of text. The const_cast is there because the API declares the
// identifier as a plain void pointer.
std::string subject_attribute(PCCERT_CONTEXT certificate, const char* oid) {
  wchar_t name[512] = {};
  const DWORD length = CertGetNameStringW(certificate, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(oid), name,
                                          static_cast<DWORD>(std::size(name)));
  return length > 1 ? narrow(std::wstring_view(name, length - 1)) : std::string();
}

}  // namespace

Result<VerifiedFile> verify_installer(const std::string& path, const std::string& signer) {
  const std::wstring wide_path = widen(path);
  // Readers only from here on: the bytes checked below are the bytes the installer runs from.
  auto held = std::shared_ptr<void>(CreateFileW(wide_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
                                    win32::HandleCloser{});
  // CreateFileW fails with INVALID_HANDLE_VALUE, not null, so testing the pointer for null would
  // miss it. HandleCloser ignores that value when held goes away.
  if (held.get() == INVALID_HANDLE_VALUE) {
    return fail("open " + path + ": " + system_message(GetLastError()));
  }

  WINTRUST_FILE_INFO file_info{};
  file_info.cbStruct = sizeof file_info;
  file_info.pcwszFilePath = wide_path.c_str();
  // With the handle given, the check reads the file already held open instead of opening the path
  // again.
  file_info.hFile = held.get();
  WINTRUST_DATA trust{};
  trust.cbStruct = sizeof trust;
  trust.dwUIChoice = WTD_UI_NONE;
  trust.fdwRevocationChecks = WTD_REVOKE_NONE;
  trust.dwUnionChoice = WTD_CHOICE_FILE;
  trust.pFile = &file_info;
  // This action keeps the provider's state in hWVTStateData after the call, so the signer can be
  // read from it. It stays allocated until the closing call below.
  trust.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);

  std::string signer_name;
  std::string signer_organisation;
  if (status == ERROR_SUCCESS) {
    // The provider, signer and certificate pointers belong to the verification state. Both names
    // are therefore copied into strings before it is closed. Index 0 is the first signer, then the
    // signing certificate itself.
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(trust.hWVTStateData);
    CRYPT_PROVIDER_SGNR* signature =
        provider != nullptr ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    CRYPT_PROVIDER_CERT* certificate =
        signature != nullptr ? WTHelperGetProvCertFromChain(signature, 0) : nullptr;
    if (certificate != nullptr && certificate->pCert != nullptr) {
      signer_name = subject_attribute(certificate->pCert, szOID_COMMON_NAME);
      signer_organisation = subject_attribute(certificate->pCert, szOID_ORGANIZATION_NAME);
    }
  }
  // Closing comes before the results are judged, so the state is released on failure as well as on
  // success.
  trust.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);

  if (status != ERROR_SUCCESS) {
    return fail("installer signature not valid: " + path + ": " + system_message(static_cast<DWORD>(status)));
  }
  // Common name and organisation must both equal the expected signer exactly. An attribute that
  // could not be read is empty and so does not match a signer that has a name.
  if (signer_name != signer || signer_organisation != signer) {
    return fail("installer not signed by " + signer + ": " + path + " is signed by \"" + signer_name + "\"");
  }
  return VerifiedFile{path, std::move(held)};
}

Result<std::optional<int>> start_and_wait(VerifiedFile file) {
  // The full path is passed as the application, so Windows does not search for the program. The
  // command line is a separate string because CreateProcessW may write into it.
  const std::wstring application = widen(file.path);
  // Only the program's own name on the command line: the installer gets no arguments.
  std::wstring command_line = L"\"" + application + L"\"";
  STARTUPINFOW startup_info{};
  startup_info.cb = sizeof startup_info;
  PROCESS_INFORMATION process_info{};
  if (CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                     &startup_info, &process_info) == FALSE) {
    return fail("start " + file.path + ": " + system_message(GetLastError()));
  }
  const win32::Handle process(process_info.hProcess);
  const win32::Handle thread(process_info.hThread);
  // The process has its image now; the file can be let go.
  file.hold.reset();

  // From here on the installer has started, so trouble gives nullopt, not an error: the caller can
  // tell "did not start" from "ran, result unknown".
  if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0) {
    return std::nullopt;
  }
  DWORD code = 0;
  if (GetExitCodeProcess(process.get(), &code) == FALSE) {
    return std::nullopt;
  }
  // Exit codes are unsigned, so a large one turns negative: 0x80070005 becomes -2147024891.
  return static_cast<int>(code);
}

}  // namespace tolquen::startup
