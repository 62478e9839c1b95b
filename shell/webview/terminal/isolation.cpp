#include "shell/webview/terminal/isolation.hpp"

#include <utility>

#include "shell/address.hpp"
#include "shell/ascii.hpp"

namespace tolquen::webview {
namespace {

// The header's one token without its parameters; nothing for a list of values or an empty one.
std::optional<std::string_view> token_of(std::string_view value) {
  if (value.find(',') != std::string_view::npos) {
    return std::nullopt;
  }
  value = value.substr(0, value.find(';'));
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!value.empty() && blank(value.front())) {
    value.remove_prefix(1);
  }
  while (!value.empty() && blank(value.back())) {
    value.remove_suffix(1);
  }
  if (value.empty()) {
    return std::nullopt;
  }
  return value;
}

// scheme://host[:port], lowercased; the whole text when it does not parse.
std::string origin_of(std::string_view address) {
  const auto parsed = parse_address(address);
  if (!parsed) {
    return std::string(address);
  }
  return ascii::lowered(parsed->scheme) + "://" + ascii::lowered(parsed->host);
}

// A load asked again that lands in a process without shared memory once more is not asked again.
constexpr int most_attempts = 2;

}  // namespace

bool isolates(std::optional<std::string_view> opener_policy,
              std::optional<std::string_view> embedder_policy) {
  if (!opener_policy || !embedder_policy) {
    return false;
  }
  const auto opener = token_of(*opener_policy);
  const auto embedder = token_of(*embedder_policy);
  return opener == "same-origin" && (embedder == "require-corp" || embedder == "credentialless");
}

void SharedMemoryGrant::navigation_decided(std::string_view address, bool repeatable) {
  started_since_navigation_ = false;
  started_shared_ = false;
  navigation_ = std::string(address);
  repeatable_ = repeatable;
}

bool SharedMemoryGrant::process_starting(bool may_share) {
  started_since_navigation_ = true;
  started_shared_ = may_share && std::exchange(armed_, false);
  return started_shared_;
}

IsolatedResponse SharedMemoryGrant::response(std::string_view address, bool isolating) {
  // A load that started no process stays in the one the view had.
  const bool shared = started_since_navigation_ ? started_shared_ : terminal_shared_;
  armed_ = false;
  last_origin_ = origin_of(address);
  last_isolating_ = isolating;
  if (!isolating || shared) {
    attempts_ = isolating ? 0 : attempts_;
    return IsolatedResponse::go_on;
  }
  if (refused_.contains(last_origin_) || attempts_ >= most_attempts || !repeatable_) {
    return IsolatedResponse::go_on;
  }
  ++attempts_;
  replacing_ = true;
  shared_origin_ = last_origin_;
  // Asked again as the page asked for it, fragment and all, unless it was redirected.
  const bool redirected = navigation_.substr(0, navigation_.find('#')) != address;
  again_ = redirected ? std::string(address) : navigation_;
  log_.debug("Loading " + again_ + " again in a web process with shared memory");
  return IsolatedResponse::load_again;
}

void SharedMemoryGrant::committed() {
  if (started_since_navigation_) {
    terminal_shared_ = started_shared_;
  }
}

std::string SharedMemoryGrant::replaced_load_ended() {
  replacing_ = false;
  armed_ = true;
  return std::exchange(again_, {});
}

void SharedMemoryGrant::load_failed() {
  armed_ = false;
}

bool SharedMemoryGrant::process_ended() {
  const bool shared = std::exchange(terminal_shared_, false);
  started_since_navigation_ = false;
  started_shared_ = false;
  if (shared && !last_isolating_) {
    refuse(last_origin_);
  }
  return shared;
}

void SharedMemoryGrant::guard_ended() {
  refuse(shared_origin_);
}

void SharedMemoryGrant::refuse(const std::string& origin) {
  if (!origin.empty() && refused_.insert(origin).second) {
    log_.error("Shared memory is off from now on for " + origin +
               ": its page is no longer cross-origin isolated");
  }
}

}  // namespace tolquen::webview
