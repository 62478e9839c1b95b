/*
 * Binds the start-up checks to Win32: one table of functions for finding the web view runtime, one
 * for installing it, plus the process's environment and DPI settings. An installation goes through
 * download, verification and start: download_installer writes the file, verify_installer reopens
 * it and returns it with an open handle, and start_and_wait lets that handle go once the process
 * exists. Failures travel as Result values with the system's text, while an absent registry value
 * or file is an ordinary answer. WinHTTP is used synchronously, so a download blocks the thread
 * that asked for it.
 */
#include "shell/win32/platform.hpp"

// clang-format off
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>
#include <softpub.h>
#include <wintrust.h>
// clang-format on

#include <memory>
#include <utility>
#include <vector>

#include "shell/address.hpp"
#include "shell/startup/dpi.hpp"
#include "shell/startup/proxy.hpp"
#include "shell/win32/handle.hpp"
#include "shell/win32/text.hpp"

namespace tolquen::startup {

using win32::narrow;
using win32::system_message;
using win32::widen;

namespace {

using Key = win32::RegistryKey;

// Sessions, connections and requests are all HINTERNET handles closed by the same call, so one
// owner type serves the three; a null handle is not passed to the closer.
struct InternetCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetCloser>;

// Three outcomes: the text, nullopt when the key or the value does not exist, and an error for
// everything else, such as refused access or a value that is not text. REG_EXPAND_SZ comes back as
// stored, its %variables% not expanded. KEY_WOW64_32KEY selects the 32-bit registry view whatever
// the bitness of this process.
Result<std::optional<std::string>> read_registry_text(RegistryRoot root, std::string_view path,
                                                      std::string_view name) {
  HKEY opened = nullptr;
  const LSTATUS open_status =
      RegOpenKeyExW(root == RegistryRoot::local_machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                    widen(path).c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &opened);
  if (open_status == ERROR_FILE_NOT_FOUND) {
    return std::nullopt;
  }
  if (open_status != ERROR_SUCCESS) {
    return fail(system_message(static_cast<DWORD>(open_status)));
  }
  const Key key(opened);
  const std::wstring value_name = widen(name);
  DWORD type = 0;
  DWORD size = 0;
  // Asks for type and size alone; the size counts bytes, including a terminator if one was stored.
  LSTATUS status = RegQueryValueExW(key.get(), value_name.c_str(), nullptr, &type, nullptr, &size);
  if (status == ERROR_FILE_NOT_FOUND) {
    return std::nullopt;
  }
  if (status != ERROR_SUCCESS) {
    return fail(system_message(static_cast<DWORD>(status)));
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) {
    return fail("unexpected key value type");
  }
  // The registry does not guarantee a terminator or an even byte count, so there is room for one
  // character more. "1.2" stored with its terminator is 8 bytes: the buffer gets 5 characters, the
  // second query reports 8 bytes again, the text is cut to 4 characters, and the loop below strips
  // the terminator, leaving 3.
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  status = RegQueryValueExW(key.get(), value_name.c_str(), nullptr, &type,
                            reinterpret_cast<BYTE*>(text.data()), &size);
  if (status != ERROR_SUCCESS) {
    return fail(system_message(static_cast<DWORD>(status)));
  }
  text.resize(size / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') {
    text.pop_back();
  }
  return narrow(text);
}

// True for a folder as well as a file. Only a missing file or a missing folder on the way counts
// as absence; other failures, such as refused access, are errors, because they do not tell whether
// the file is there.
Result<bool> file_exists(std::string_view path) {
  if (GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
    return true;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    return false;
  }
  return fail(std::string(path) + ": " + system_message(error));
}

Result<std::string> module_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // When the buffer is too small, the call cuts the path and returns the full buffer size, so
    // only a length below the size proves the path complete. Otherwise the buffer doubles, from
    // 260 to 520 to 1040 characters, and the call is repeated.
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      return fail(system_message(GetLastError()));
    }
    if (length < path.size()) {
      path.resize(length);
      return narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

Result<std::string> executable_folder() {
  auto path = module_path();
  if (!path) {
    return path;
  }
  const auto separator = path->find_last_of("\\/");
  // The separator itself is dropped, and a path without one yields the current folder.
  return separator == std::string::npos ? std::string(".") : path->substr(0, separator);
}

Result<std::string> temp_folder() {
  // The longest answer is MAX_PATH + 1 characters without its terminator, hence the extra element.
  // A return value above that is not a length written but the size the call would have needed.
  wchar_t buffer[MAX_PATH + 2] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH + 1) {
    return fail(system_message(GetLastError()));
  }
  return narrow(std::wstring_view(buffer, length));
}

// WinHTTP's error texts live in its own library, not in the system's table, so that module is
// handed to system_message. A result starting with "winapi error #" is taken to mean that no text
// was found, and the switch then supplies one for the common codes.
std::string winhttp_message(DWORD code) {
  static HMODULE winhttp = GetModuleHandleW(L"winhttp.dll");
  std::string text = system_message(code, winhttp);
  if (text.rfind("winapi error #", 0) != 0) {
    return text;
  }
  // Some systems ship WinHTTP without its message table; the common failures still read plainly.
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
      return "The operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "The server name or address could not be resolved";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "A connection with the server could not be established";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "The connection with the server was terminated abnormally";
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "A security error occurred";
    default:
      return text;
  }
}

// Texts the system allocated for us with GlobalAlloc.
struct GlobalFreer {
  void operator()(wchar_t* text) const { GlobalFree(text); }
};
using GlobalText = std::unique_ptr<wchar_t, GlobalFreer>;

// Takes ownership of `text` and frees it on return, so the pointer must not be used afterwards;
// null gives an empty string.
std::string taken_text(wchar_t* text) {
  const GlobalText owned(text);
  return owned ? narrow(owned.get()) : std::string();
}

// The version the system itself reports, whatever the executable's manifest declares.
bool windows_81_or_later() {
  using GetVersion = LONG(WINAPI*)(RTL_OSVERSIONINFOW*);
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const auto get_version =
      ntdll != nullptr
          ? reinterpret_cast<GetVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
          : nullptr;
  RTL_OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  // Zero is success here. A system whose version cannot be read is treated as older than 8.1.
  if (get_version == nullptr || get_version(&version) != 0) {
    return false;
  }
  return system_resolves_proxy(static_cast<int>(version.dwMajorVersion),
                               static_cast<int>(version.dwMinorVersion));
}

UserProxySettings user_proxy_settings() {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (WinHttpGetIEProxyConfigForCurrentUser(&config) == FALSE) {
    return {};  // nothing readable: as if nothing were set
  }
  // The three strings now belong to the caller and must each be freed, which taken_text does while
  // copying them.
  UserProxySettings settings;
  settings.auto_detect = config.fAutoDetect != FALSE;
  settings.auto_config_url = taken_text(config.lpszAutoConfigUrl);
  settings.proxy = taken_text(config.lpszProxy);
  settings.bypass = taken_text(config.lpszProxyBypass);
  return settings;
}

// Null on failure. `proxy` and `bypass` count only for a named proxy; the other access types
// require WinHTTP's own "no name" constants. An empty bypass list is replaced by its constant too,
// since WinHTTP would take an empty string as a list. The last argument, 0, makes the session
// synchronous.
Internet open_session(DWORD access, const std::wstring& proxy = {}, const std::wstring& bypass = {}) {
  const bool named = access == WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  return Internet(WinHttpOpen(L"Tolquen", access, named ? proxy.c_str() : WINHTTP_NO_PROXY_NAME,
                              named && !bypass.empty() ? bypass.c_str() : WINHTTP_NO_PROXY_BYPASS, 0));
}

// Runs the auto-configuration script for `url`: a session through the proxy it names, or a direct
// one; nothing when the script cannot be found or run.
Internet open_auto_config_session(const ProxyWay& way, const std::wstring& url) {
  // The resolver session goes direct: it only looks for and runs the script, and the proxy for the
  // request is not known until the script has answered.
  const Internet resolver = open_session(WINHTTP_ACCESS_TYPE_NO_PROXY);
  if (!resolver) {
    return nullptr;
  }
  const std::wstring script = widen(way.auto_config_url);
  WINHTTP_AUTOPROXY_OPTIONS options{};
  // Both sources may be set at once; WinHTTP then tries detection first and falls back to the
  // configured script address. `script` must stay alive until the call below, as the options
  // merely point into it.
  if (way.auto_detect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (!script.empty()) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = script.c_str();
  }
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO found{};
  if (WinHttpGetProxyForUrl(resolver.get(), url.c_str(), &options, &found) == FALSE) {
    return nullptr;
  }
  // Both texts are owned before the access type is looked at, so they are freed on either return.
  const GlobalText proxy(found.lpszProxy);
  const GlobalText bypass(found.lpszProxyBypass);
  if (found.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && proxy) {
    return open_session(WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.get(), bypass ? bypass.get() : L"");
  }
  // The script ran and named no proxy, which is an answer in itself: the result is a direct
  // session, not null, so the caller does not move on to its next way.
  return open_session(WINHTTP_ACCESS_TYPE_NO_PROXY);
}

// A session for one request to `url`, through the user's proxy. The proxy is chosen per request
// (a script may name another proxy after a redirect) and given to the session, which every
// WinHTTP honours.
Internet open_session_for(const std::wstring& url) {
  // Settings are read afresh for each request. The ways are tried in order and the first that
  // yields a session wins; opening a session does not show that its proxy can be reached, so a
  // dead proxy surfaces later, when the request is sent.
  const auto settings = user_proxy_settings();
  for (const ProxyWay& way : proxy_ways(windows_81_or_later(), settings)) {
    Internet session;
    switch (way.kind) {
      case ProxyWay::Kind::automatic:
        // WinHTTP knows this access type from Windows 8.1 on; the system then finds the proxy
        // itself.
        session = open_session(WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY);
        break;
      case ProxyWay::Kind::auto_config:
        session = open_auto_config_session(way, url);
        break;
      case ProxyWay::Kind::named:
        session = open_session(WINHTTP_ACCESS_TYPE_NAMED_PROXY, widen(way.proxy), widen(way.bypass));
        break;
      case ProxyWay::Kind::direct:
        // WinHTTP's own setting: direct unless an administrator configured one.
        session = open_session(WINHTTP_ACCESS_TYPE_DEFAULT_PROXY);
        break;
    }
    if (session) {
      return session;
    }
  }
  return nullptr;
}

// Parts of an absolute URL as WinHTTP needs them.
struct Address {
  bool https = false;
  std::wstring host{};
  INTERNET_PORT port = 0;
  std::wstring path{};  // path and query
};

// Splits an absolute URL, or returns nullopt when WinHTTP cannot parse it. The port is the
// scheme's default when the URL names none.
std::optional<Address> crack(const std::wstring& url) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // A length of -1 with a null pointer asks for a pointer into `url` instead of a copy. Those
  // parts are not terminated, so they are copied below by pointer and length.
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts) == FALSE) {
    return std::nullopt;
  }
  Address address;
  address.https = parts.nScheme == INTERNET_SCHEME_HTTPS;
  address.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  address.port = parts.nPort;
  address.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  // The extra part is what follows the path: "/a/b" and "?x=1" become "/a/b?x=1", the form the
  // request needs.
  address.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (address.path.empty()) {
    address.path = L"/";
  }
  return address;
}

// The five kinds need no telling apart, because fetch repeats a GET without a body in each case.
bool is_redirect(DWORD status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<std::wstring> header(HINTERNET request, DWORD query) {
  DWORD size = 0;
  // This first call is expected to fail and report the size needed, in bytes with the terminator.
  // The second reports the size without it: for "/next" first 12 bytes, so 6 characters of room,
  // then 10 bytes, so the value is cut to 5.
  WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) {
    return std::nullopt;
  }
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                          WINHTTP_NO_HEADER_INDEX) == FALSE) {
    return std::nullopt;
  }
  value.resize(size / sizeof(wchar_t));
  return value;
}

// Appends the response to `file` in pieces of up to 64 KiB. A successful read of zero bytes marks
// the end of the body; a write shorter than the piece counts as a failure.
Result<> copy_body(HINTERNET request, HANDLE file) {
  std::vector<char> buffer(std::size_t{64} * 1024);
  for (;;) {
    DWORD received = 0;
    if (WinHttpReadData(request, buffer.data(), static_cast<DWORD>(buffer.size()), &received) == FALSE) {
      return fail(winhttp_message(GetLastError()));
    }
    if (received == 0) {
      return {};
    }
    DWORD written = 0;
    if (WriteFile(file, buffer.data(), received, &written, nullptr) == FALSE || written != received) {
      return fail(system_message(GetLastError()));
    }
  }
}

// One GET with redirects followed by hand, so that every hop is checked for HTTPS and counted.
Result<> fetch(const std::string& url, HANDLE file) {
  // Names the address first asked for, even when a later hop failed; the reason carries the hop's
  // own address where it matters.
  const auto failure = [&](const std::string& reason) { return fail("Get \"" + url + "\": " + reason); };
  std::wstring target = widen(url);
  for (int request_count = 1;; ++request_count) {
    // Each pass handles one hop. The scheme is checked before a session is opened, so a redirect
    // to plain HTTP is refused without contacting that host.
    const auto address = crack(target);
    if (!address) {
      return failure("invalid address " + narrow(target));
    }
    if (!address->https) {
      return failure("refusing a non-HTTPS address " + narrow(target));
    }
    const Internet session = open_session_for(target);
    if (!session) {
      return failure(winhttp_message(GetLastError()));
    }
    // Zero means no limit: a slow line must not end the installation.
    WinHttpSetTimeouts(session.get(), 0, 0, 0, 0);
    // The handles are declared parent first, so each pass closes them in reverse: request,
    // connection, session.
    Internet connection(WinHttpConnect(session.get(), address->host.c_str(), address->port, 0));
    if (!connection) {
      return failure(winhttp_message(GetLastError()));
    }
    Internet request(WinHttpOpenRequest(connection.get(), L"GET", address->path.c_str(), nullptr,
                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                        WINHTTP_FLAG_SECURE));
    if (!request) {
      return failure(winhttp_message(GetLastError()));
    }
    // Without this, WinHTTP would follow redirects itself and the hops would bypass the HTTPS
    // check, the count and the choice of proxy above. It must be set before the request is sent.
    DWORD features = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
    if (WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                           0) == FALSE ||
        WinHttpReceiveResponse(request.get(), nullptr) == FALSE) {
      return failure(winhttp_message(GetLastError()));
    }
    DWORD status = 0;
    DWORD size = sizeof status;
    // The number flag has the status converted from header text to a DWORD. If the query fails,
    // `status` stays 0, which is no redirect.
    WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    if (is_redirect(status)) {
      // A redirect without a Location header has nowhere to go and falls through to the body like
      // any other response.
      if (const auto location = header(request.get(), WINHTTP_QUERY_LOCATION)) {
        // The limit counts requests, the first included: with ten allowed, a redirect in the tenth
        // response ends the download, so at most nine are followed.
        if (request_count >= startup::installer_max_requests) {
          return failure("stopped after " + std::to_string(startup::installer_max_requests) + " redirects");
        }
        // Location may be relative, so it is resolved against the address of this hop, not the one
        // the download started from.
        auto next = resolve_address(narrow(target), narrow(*location));
        if (!next) {
          return failure("redirected to an invalid address: " + next.error().message);
        }
        target = widen(*next);
        continue;
      }
    }
    // The status is not examined: a body that is not the signed installer fails verification.
    return copy_body(request.get(), file);
  }
}

// Returns FALSE, with `*answer` 0, when the box could not be shown. It has no owner window.
BOOL message_box(std::string_view text, std::string_view title, UINT flags, int* answer) {
  *answer = MessageBoxW(nullptr, widen(text).c_str(), widen(title).c_str(), flags);
  return *answer != 0;
}

// The simple name (CN) and the organisation (O) of the certificate's subject.
std::string subject_attribute(PCCERT_CONTEXT certificate, const char* oid) {
  wchar_t name[512] = {};
  const DWORD length = CertGetNameStringW(certificate, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(oid), name,
                                          static_cast<DWORD>(std::size(name)));
  // The returned length counts the terminator, and 1 means the attribute is missing: "Abc" gives
  // 4, of which 3 characters are kept.
  return length > 1 ? narrow(std::wstring_view(name, length - 1)) : std::string();
}

}  // namespace

// Changes this process's environment, which child processes inherit, so it has to run before the
// web view or the installer starts.
void neutralise_webview_environment() {
  for (const auto& setting : webview2_environment) {
    SetEnvironmentVariableW(widen(setting.name).c_str(), widen(setting.value).c_str());
  }
}

Result<> request_dpi_awareness() {
  if (SetProcessDPIAware() != FALSE) {
    return {};
  }
  // Read at once, before another system call can replace the error code.
  const DWORD error = GetLastError();
  return std::unexpected(dpi_failure(0, 0, system_message(error)));
}

LookupPlatform windows_lookup_platform() {
  return LookupPlatform{read_registry_text, file_exists, executable_folder};
}

Result<std::string> download_installer(const std::string& url) {
  auto folder = temp_folder();
  if (!folder) {
    return folder;
  }
  const std::string path = join_path(*folder, installer_file_name);
  // Share mode 0 keeps other openers out while the file is written. The handle closes when this
  // function returns, which lets verify_installer open the file again.
  const win32::Handle file =
      win32::own_file(CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    return fail("open " + path + ": " + system_message(GetLastError()));
  }
  if (auto fetched = fetch(url, file.get()); !fetched) {
    return std::unexpected(fetched.error());
  }
  return path;
}

Result<VerifiedFile> verify_installer(const std::string& path, const std::string& signer) {
  const std::wstring wide_path = widen(path);
  // Readers only from here on: the bytes checked below are the bytes the installer runs from.
  auto held = std::shared_ptr<void>(CreateFileW(wide_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
                                    win32::HandleCloser{});
  if (held.get() == INVALID_HANDLE_VALUE) {
    return fail("open " + path + ": " + system_message(GetLastError()));
  }

  WINTRUST_FILE_INFO file_info{};
  file_info.cbStruct = sizeof file_info;
  file_info.pcwszFilePath = wide_path.c_str();
  // Given the handle, WinVerifyTrust reads through it instead of opening the path a second time,
  // so the check covers the very file being held.
  file_info.hFile = held.get();
  WINTRUST_DATA trust{};
  trust.cbStruct = sizeof trust;
  trust.dwUIChoice = WTD_UI_NONE;
  trust.fdwRevocationChecks = WTD_REVOKE_NONE;
  trust.dwUnionChoice = WTD_CHOICE_FILE;
  trust.pFile = &file_info;
  // Keeps the verification's state after the call, for the signer lookup below; it has to be
  // released by a second call with the close action.
  trust.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);

  std::string signer_name;
  std::string signer_organisation;
  if (status == ERROR_SUCCESS) {
    // These pointers belong to the verification state and are valid only until it is closed, so
    // the names are copied into strings first. Index 0 picks the first signer, and in its chain
    // the signer's own certificate rather than an issuer's.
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
  // Runs after a failed verification too, since the state is allocated either way. The result of
  // closing is not stored, so `status` still holds the verdict.
  trust.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);

  if (status != ERROR_SUCCESS) {
    return fail("installer signature not valid: " + path + ": " + system_message(static_cast<DWORD>(status)));
  }
  // A valid signature alone is not enough: common name and organisation must both equal `signer`
  // exactly, case included.
  if (signer_name != signer || signer_organisation != signer) {
    return fail("installer not signed by " + signer + ": " + path + " is signed by \"" + signer_name + "\"");
  }
  // The open handle moves into the token, so writers stay shut out until the token is dropped.
  return VerifiedFile{path, std::move(held)};
}

// An error means the installer did not start; nullopt means it started but its exit code could not
// be learnt.
Result<std::optional<int>> start_and_wait(VerifiedFile file) {
  const std::wstring application = widen(file.path);
  // Only the program's own name on the command line: the installer gets no arguments.
  std::wstring command_line = L"\"" + application + L"\"";
  STARTUPINFOW startup_info{};
  startup_info.cb = sizeof startup_info;
  PROCESS_INFORMATION process_info{};
  // CreateProcessW may write into the command line, hence the modifiable string. The program is
  // named separately by its path, so the command line does not decide which file runs. No handles
  // are inherited.
  if (CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                     &startup_info, &process_info) == FALSE) {
    return fail("start " + file.path + ": " + system_message(GetLastError()));
  }
  const win32::Handle process(process_info.hProcess);
  // Not used, but the caller owns the thread handle as well and has to close it.
  const win32::Handle thread(process_info.hThread);
  // The process has its image now; the file can be let go.
  file.hold.reset();

  if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0) {
    return std::nullopt;
  }
  DWORD code = 0;
  if (GetExitCodeProcess(process.get(), &code) == FALSE) {
    return std::nullopt;
  }
  // Codes above the int range turn negative: 0x80070005 comes back as -2147024891.
  return static_cast<int>(code);
}

// The functions capture copies of the URL and the signer, so the platform may outlive `source`;
// run.cpp passes a temporary.
InstallPlatform windows_install_platform(const InstallerSource& source) {
  InstallPlatform platform;
  platform.prompt = [](std::string_view text, std::string_view title) {
    int answer = 0;
    // Only a press on OK counts as consent; Cancel, closing the box and a box that could not be
    // shown all give false.
    return message_box(text, title, MB_OKCANCEL, &answer) != FALSE && answer == IDOK;
  };
  platform.show_error = [](std::string_view text, std::string_view title) {
    int answer = 0;
    message_box(text, title, MB_OK | MB_ICONERROR, &answer);
  };
  platform.download = [url = source.url] { return download_installer(url); };
  platform.verify = [signer = source.signer](const std::string& path) {
    return verify_installer(path, signer);
  };
  platform.start_and_wait = start_and_wait;
  // A file that is already gone is reported as an error like any other failed removal.
  platform.delete_file = [](const std::string& path) -> Result<> {
    if (DeleteFileW(widen(path).c_str()) == FALSE) {
      return fail("remove " + path + ": " + system_message(GetLastError()));
    }
    return {};
  };
  return platform;
}

}  // namespace tolquen::startup
