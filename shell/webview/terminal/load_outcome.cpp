#include "shell/webview/terminal/load_outcome.hpp"

#include <cstdio>

namespace tolquen::webview {
namespace {

// COREWEBVIEW2_WEB_ERROR_STATUS.
namespace web_error {
constexpr int unknown = 0;
constexpr int certificate_common_name_is_incorrect = 1;
constexpr int certificate_expired = 2;
constexpr int client_certificate_contains_errors = 3;
constexpr int certificate_revoked = 4;
constexpr int certificate_is_invalid = 5;
constexpr int server_unreachable = 6;
constexpr int timeout = 7;
constexpr int error_http_invalid_server_response = 8;
constexpr int connection_aborted = 9;
constexpr int connection_reset = 10;
constexpr int disconnected = 11;
constexpr int cannot_connect = 12;
constexpr int host_name_not_resolved = 13;
constexpr int operation_canceled = 14;
constexpr int redirect_failed = 15;
constexpr int unexpected_error = 16;
constexpr int valid_authentication_credentials_required = 17;
constexpr int valid_proxy_authentication_required = 18;
}  // namespace web_error

// GIOErrorEnum, the codes a failed connection arrives with.
namespace gio {
constexpr int closed = 18;
constexpr int cancelled = 19;
constexpr int timed_out = 24;
constexpr int host_not_found = 28;
constexpr int partial_input = 34;
constexpr int invalid_data = 35;
constexpr int host_unreachable = 37;
constexpr int network_unreachable = 38;
constexpr int connection_refused = 39;
constexpr int proxy_failed = 40;
constexpr int proxy_auth_failed = 41;
constexpr int proxy_need_auth = 42;
constexpr int proxy_not_allowed = 43;
constexpr int connection_closed = 44;  // also G_IO_ERROR_BROKEN_PIPE
constexpr int not_connected = 45;
}  // namespace gio

// GTlsError.
namespace tls {
constexpr int bad_certificate = 2;
constexpr int certificate_required = 5;
constexpr int eof = 6;
constexpr int bad_certificate_password = 8;
}  // namespace tls

// SoupSessionError.
namespace soup {
constexpr int parsing = 0;
constexpr int encoding = 1;
constexpr int too_many_redirects = 2;
constexpr int too_many_restarts = 3;
constexpr int redirect_no_location = 4;
constexpr int redirect_bad_uri = 5;
}  // namespace soup

// WebKitNetworkError, WebKitPolicyError, WebKitPluginError.
namespace webkit {
constexpr int network_transport = 300;
constexpr int network_unknown_protocol = 301;
constexpr int network_cancelled = 302;
constexpr int network_file_does_not_exist = 303;
constexpr int network_failed = 399;
constexpr int policy_frame_load_interrupted = 102;
constexpr int plugin_will_handle_load = 204;
}  // namespace webkit

// GTlsCertificateFlags, in bit order.
constexpr std::string_view certificate_flag_names[] = {
    "unknown authority", "wrong host name", "not yet valid",       "expired",
    "revoked",           "insecure",        "unspecified problem",
};

FrameLoad from_gio(int code) {
  switch (code) {
    case gio::connection_refused:
    case gio::host_unreachable:
    case gio::proxy_failed:
      return FrameLoad::cannot_connect;
    case gio::host_not_found:
      return FrameLoad::host_not_resolved;
    case gio::timed_out:
      return FrameLoad::timed_out;
    case gio::connection_closed:
    case gio::closed:
    case gio::not_connected:
      return FrameLoad::connection_reset;
    // No route at all: this machine is off the network.
    case gio::network_unreachable:
      return FrameLoad::disconnected;
    case gio::partial_input:
    case gio::invalid_data:
      return FrameLoad::bad_response;
    case gio::proxy_auth_failed:
    case gio::proxy_need_auth:
    case gio::proxy_not_allowed:
      return FrameLoad::refused;
    case gio::cancelled:
      return FrameLoad::cancelled;
    default:
      return FrameLoad::unknown;
  }
}

FrameLoad from_tls(int code) {
  switch (code) {
    case tls::bad_certificate:
    case tls::certificate_required:
    case tls::bad_certificate_password:
      return FrameLoad::certificate;
    // The peer closed the connection in the middle of the handshake.
    case tls::eof:
      return FrameLoad::connection_reset;
    // No secure connection could be agreed on (no TLS, a failed handshake, a refused fallback): the
    // server's setup, which a retry does not change.
    default:
      return FrameLoad::refused;
  }
}

FrameLoad from_soup(int code) {
  switch (code) {
    case soup::parsing:
    case soup::encoding:
      return FrameLoad::bad_response;
    case soup::too_many_redirects:
    case soup::too_many_restarts:
    case soup::redirect_no_location:
    case soup::redirect_bad_uri:
      return FrameLoad::refused;
    default:
      return FrameLoad::unknown;
  }
}

FrameLoad from_webkit_network(int code) {
  switch (code) {
    case webkit::network_transport:
      return FrameLoad::connection_reset;
    case webkit::network_cancelled:
      return FrameLoad::cancelled;
    case webkit::network_unknown_protocol:
    case webkit::network_file_does_not_exist:
      return FrameLoad::refused;
    case webkit::network_failed:
    default:
      return FrameLoad::unknown;
  }
}

}  // namespace

bool is_retried(FrameLoad load) {
  return load != FrameLoad::loaded && load != FrameLoad::cancelled && load != FrameLoad::certificate;
}

bool retried_slowly(FrameLoad load) {
  return load == FrameLoad::unknown;
}

std::string_view frame_load_name(FrameLoad load) {
  switch (load) {
    case FrameLoad::loaded:
      return "loaded";
    case FrameLoad::cancelled:
      return "cancelled";
    case FrameLoad::cannot_connect:
      return "cannot connect";
    case FrameLoad::host_not_resolved:
      return "host not resolved";
    case FrameLoad::timed_out:
      return "timed out";
    case FrameLoad::not_answering:
      return "not answering";
    case FrameLoad::connection_reset:
      return "connection reset";
    case FrameLoad::disconnected:
      return "disconnected";
    case FrameLoad::bad_response:
      return "no valid response";
    case FrameLoad::certificate:
      return "certificate error";
    case FrameLoad::refused:
      return "refused";
    case FrameLoad::unknown:
      return "unknown failure";
  }
  return "unknown failure";
}

FrameLoad frame_load_from_webview2(bool is_success, int web_error_status) {
  if (is_success) {
    return FrameLoad::loaded;
  }
  switch (web_error_status) {
    case web_error::certificate_common_name_is_incorrect:
    case web_error::certificate_expired:
    case web_error::client_certificate_contains_errors:
    case web_error::certificate_revoked:
    case web_error::certificate_is_invalid:
      return FrameLoad::certificate;
    case web_error::server_unreachable:
    case web_error::cannot_connect:
      return FrameLoad::cannot_connect;
    case web_error::timeout:
      return FrameLoad::timed_out;
    case web_error::error_http_invalid_server_response:
      return FrameLoad::bad_response;
    case web_error::connection_aborted:
    case web_error::connection_reset:
      return FrameLoad::connection_reset;
    case web_error::disconnected:
      return FrameLoad::disconnected;
    case web_error::host_name_not_resolved:
      return FrameLoad::host_not_resolved;
    case web_error::operation_canceled:
      return FrameLoad::cancelled;
    case web_error::redirect_failed:
    case web_error::valid_authentication_credentials_required:
    case web_error::valid_proxy_authentication_required:
      return FrameLoad::refused;
    case web_error::unknown:
    case web_error::unexpected_error:
    default:
      return FrameLoad::unknown;
  }
}

FrameLoad frame_load_from_webkit_error(std::string_view domain, int code) {
  // WebKit's own checks of a load refuse it with no domain and no code: the redirect limit ("Load
  // cannot follow more than 20 redirections"), a redirect or access the engine does not allow.
  if (domain.empty()) {
    return FrameLoad::refused;
  }
  if (domain == error_domain::gio) {
    return from_gio(code);
  }
  // Every resolver failure (no such name, the name server unreachable or failing) is the network's
  // and passes once the network is back.
  if (domain == error_domain::resolver) {
    return FrameLoad::host_not_resolved;
  }
  if (domain == error_domain::tls) {
    return from_tls(code);
  }
  if (domain == error_domain::soup_session) {
    return from_soup(code);
  }
  if (domain == error_domain::webkit_network) {
    return from_webkit_network(code);
  }
  if (domain == error_domain::webkit_policy) {
    // A navigation that turned into a download, or was replaced, leaves the frame as it was; the other
    // policy errors are the web view's refusal of this address or content, the same every time.
    return code == webkit::policy_frame_load_interrupted ? FrameLoad::cancelled : FrameLoad::refused;
  }
  if (domain == error_domain::webkit_plugin && code == webkit::plugin_will_handle_load) {
    // A media document: the web view starts the real load itself.
    return FrameLoad::cancelled;
  }
  return FrameLoad::unknown;
}

std::string certificate_problems(unsigned flags) {
  std::string text;
  const auto add = [&text](std::string_view problem) {
    if (!text.empty()) {
      text += ", ";
    }
    text += problem;
  };
  unsigned bit = 1;
  for (const std::string_view name : certificate_flag_names) {
    if ((flags & bit) != 0) {
      add(name);
    }
    bit <<= 1U;
  }
  const unsigned others = flags & ~(bit - 1);
  if (others != 0) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", others);
    add(std::string("other problems ") + hex);
  }
  return text;
}

std::string web_error_status_text(int web_error_status) {
  return "web error status " + std::to_string(web_error_status);
}

}  // namespace tolquen::webview
