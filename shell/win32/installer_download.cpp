/*
 * Fetches the installer over WinHTTP into a file in the temporary folder. download_installer opens
 * the file, then fetch makes one request per hop: the address is checked, a session is opened
 * through the proxy chosen for that address, and the response decides between another address and
 * reading the body. Only the last response's body reaches the file. The calls are synchronous, and
 * failures become text from the thread's last error, so that error must be read before another
 * system call can replace it.
 */
#include "shell/win32/installer_download.hpp"

// clang-format off
#include <windows.h>
#include <winhttp.h>
// clang-format on

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/startup/download.hpp"
#include "shell/startup/proxy.hpp"
#include "shell/startup/runtime.hpp"
#include "shell/win32/handle.hpp"
#include "shell/win32/text.hpp"

namespace tolquen::startup {
namespace {

using win32::narrow;
using win32::system_message;
using win32::widen;

// WinHTTP handles are closed with WinHttpCloseHandle, not CloseHandle, so they need an owner apart
// from win32::Handle. The unique_ptr skips the call for null, which is how WinHTTP reports a
// failed open.
struct InternetCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetCloser>;

Result<std::string> temp_folder() {
  wchar_t buffer[MAX_PATH + 2] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  // With MAX_PATH at 260, the call may use 261 characters of a 262-character array. Zero means
  // failure, and a result above 261 is the size it would have needed, so neither can serve as the
  // text's length.
  if (length == 0 || length > MAX_PATH + 1) {
    return fail(system_message(GetLastError()));
  }
  return narrow(std::wstring_view(buffer, length));
}

// WinHTTP's own codes are described in winhttp.dll, not in the system's message table, so the
// module is passed along. The handle is looked up once and not counted, so there is nothing to
// free.
std::string winhttp_message(DWORD code) {
  static HMODULE winhttp = GetModuleHandleW(L"winhttp.dll");
  std::string text = system_message(code, winhttp);
  // rfind with position 0 matches only at the start, so this asks whether the text begins with the
  // numbered fallback. If it does not, a real description was found and is returned.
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

// Takes ownership: the text is copied to UTF-8 and freed on return, so the caller must not use the
// pointer again. Null, meaning the setting is absent, gives an empty string.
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
  // RtlGetVersion reads the size field to know which structure it was given, so it must be set
  // before the call.
  version.dwOSVersionInfoSize = sizeof version;
  // The call returns an NTSTATUS, where zero is success. If the function is missing or fails, the
  // system counts as older than 8.1.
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
  UserProxySettings settings;
  settings.auto_detect = config.fAutoDetect != FALSE;
  // Each of the three texts is a separate allocation owned by the caller, so each goes through
  // taken_text, even if a later step does not use it.
  settings.auto_config_url = taken_text(config.lpszAutoConfigUrl);
  settings.proxy = taken_text(config.lpszProxy);
  settings.bypass = taken_text(config.lpszProxyBypass);
  return settings;
}

// The proxy and bypass texts count only for named access; for other access types WinHTTP expects
// null there. An empty bypass list is also passed as null, not as an empty string. The final 0
// leaves the session synchronous, which the blocking reads in copy_body and the send and receive
// steps in fetch rely on.
Internet open_session(DWORD access, const std::wstring& proxy = {}, const std::wstring& bypass = {}) {
  const bool named = access == WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  return Internet(WinHttpOpen(L"Tolquen", access, named ? proxy.c_str() : WINHTTP_NO_PROXY_NAME,
                              named && !bypass.empty() ? bypass.c_str() : WINHTTP_NO_PROXY_BYPASS, 0));
}

// Runs the auto-configuration script for `url`: a session through the proxy it names, or a direct
// one; nothing when the script cannot be found or run.
Internet open_auto_config_session(const ProxyWay& way, const std::wstring& url) {
  // The script lookup needs a session of its own, opened without a proxy because the proxy is what
  // is being looked up. It closes on return; the caller gets a separate session.
  const Internet resolver = open_session(WINHTTP_ACCESS_TYPE_NO_PROXY);
  if (!resolver) {
    return nullptr;
  }
  // options keeps only a pointer into this string, so it must live until WinHttpGetProxyForUrl has
  // returned.
  const std::wstring script = widen(way.auto_config_url);
  WINHTTP_AUTOPROXY_OPTIONS options{};
  // Both sources can be set at once. With auto_detect true and a script address present, dwFlags
  // carries both bits, and WinHTTP turns to the address if detection finds nothing.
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
  // Both texts are owned before the result is examined, so they are freed on either return below.
  const GlobalText proxy(found.lpszProxy);
  const GlobalText bypass(found.lpszProxyBypass);
  // A script may also answer that the address needs no proxy. That is a valid result, so it yields
  // a direct session rather than null, which would make open_session_for try the next way.
  if (found.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && proxy) {
    return open_session(WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.get(), bypass ? bypass.get() : L"");
  }
  return open_session(WINHTTP_ACCESS_TYPE_NO_PROXY);
}

// A session for one request to `url`, through the user's proxy. The proxy is chosen per request
// (a script may name another proxy after a redirect) and given to the session, which every
// WinHTTP honours.
Internet open_session_for(const std::wstring& url) {
  const auto settings = user_proxy_settings();
  // The ways are tried in the order given and the first that yields a session wins. A way fails
  // here if, for example, the system does not know its access type or its script cannot be run. A
  // named proxy is not contacted yet, so an unreachable one shows up only when fetch sends the
  // request.
  for (const ProxyWay& way : proxy_ways(windows_81_or_later(), settings)) {
    Internet session;
    switch (way.kind) {
      case ProxyWay::Kind::automatic:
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

// Asks twice: first without a buffer to learn the size, then for the text. Sizes are in bytes, and
// the first includes the terminator while the second does not. A value of 20 characters reports 42
// bytes, giving room for 21, then 40 bytes, so the resize to 20 drops the terminator.
std::optional<std::wstring> header(HINTERNET request, DWORD query) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  // A header that is not in the response fails with another error, so it ends here as nullopt.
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

Result<> copy_body(HINTERNET request, HANDLE file) {
  std::vector<char> buffer(std::size_t{64} * 1024);
  for (;;) {
    DWORD received = 0;
    if (WinHttpReadData(request, buffer.data(), static_cast<DWORD>(buffer.size()), &received) == FALSE) {
      return fail(winhttp_message(GetLastError()));
    }
    // A successful read of zero bytes marks the end of the body.
    if (received == 0) {
      return {};
    }
    DWORD written = 0;
    // A write that stores fewer bytes than were received counts as a failure, since going on would
    // leave a gap in the installer.
    if (WriteFile(file, buffer.data(), received, &written, nullptr) == FALSE || written != received) {
      return fail(system_message(GetLastError()));
    }
  }
}

// One GET with redirects followed by hand, so that every hop is checked for HTTPS and counted.
Result<> fetch(const std::string& url, HANDLE file) {
  // Messages name the address first asked for, even when a later hop failed.
  const auto failure = [&](const std::string& reason) { return fail("Get \"" + url + "\": " + reason); };
  std::string address = url;
  for (int requests = 1;; ++requests) {
    // This runs at the top of the loop, so a redirect's target passes the same check as the first
    // address before anything is sent to it.
    const auto hop = https_request(address);
    if (!hop) {
      return failure(hop.error().message);
    }
    // Session, connection and request are declared in this order so that they close in reverse at
    // the end of each hop, the request before the connection it came from.
    const Internet session = open_session_for(widen(address));
    if (!session) {
      return failure(winhttp_message(GetLastError()));
    }
    // Zero means no limit: a slow line must not end the installation.
    WinHttpSetTimeouts(session.get(), 0, 0, 0, 0);
    const Internet connection(
        WinHttpConnect(session.get(), widen(hop->host).c_str(), static_cast<INTERNET_PORT>(hop->port), 0));
    if (!connection) {
      return failure(winhttp_message(GetLastError()));
    }
    const Internet request(WinHttpOpenRequest(connection.get(), L"GET", widen(hop->target).c_str(), nullptr,
                                              WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                              WINHTTP_FLAG_SECURE));
    if (!request) {
      return failure(winhttp_message(GetLastError()));
    }
    // Must be set before sending. Otherwise WinHTTP would follow redirects itself, and neither the
    // check at the top of the loop nor the count would see them.
    DWORD features = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
    if (WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                           0) == FALSE ||
        WinHttpReceiveResponse(request.get(), nullptr) == FALSE) {
      return failure(winhttp_message(GetLastError()));
    }
    // WINHTTP_QUERY_FLAG_NUMBER delivers the status as a DWORD instead of text. If the query fails
    // it stays 0, and after_response judges that value.
    DWORD status = 0;
    DWORD size = sizeof status;
    WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    const auto location = header(request.get(), WINHTTP_QUERY_LOCATION);
    const auto next =
        after_response(address, static_cast<int>(status),
                       location ? std::optional<std::string>(narrow(*location)) : std::nullopt, requests);
    if (!next) {
      return failure(next.error().message);
    }
    const std::optional<std::string>& redirected = *next;
    // Two layers: the outer result was an error or not, and the inner optional holds the next
    // address. An empty one means this response is the file itself.
    if (!redirected) {
      return copy_body(request.get(), file);
    }
    address = *redirected;
  }
}

}  // namespace

Result<std::string> download_installer(const std::string& url) {
  auto folder = temp_folder();
  if (!folder) {
    return folder;
  }
  const std::string path = join_path(*folder, installer_file_name);
  // Share mode 0 keeps others from opening the file during the download. The handle closes when
  // this function returns, which must happen before verify_installer can open the same path.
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

}  // namespace tolquen::startup
