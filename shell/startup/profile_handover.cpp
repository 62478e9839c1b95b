#include "shell/startup/profile_handover.hpp"

#include <cstdio>

namespace tolquen::startup::handover {
namespace {

constexpr std::size_t header_size = 5;
constexpr std::size_t status_size = 4;

void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((value >> shift) & 0xffU));
  }
}

std::uint32_t get_u32(std::string_view in) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value = (value << 8) | static_cast<unsigned char>(in[i]);
  }
  return value;
}

bool known(std::uint8_t kind) {
  return kind >= static_cast<std::uint8_t>(Kind::open_window) &&
         kind <= static_cast<std::uint8_t>(Kind::window_ended);
}

// 64-bit FNV-1a: stable across builds and machines, which a socket's name must be.
std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

std::string hex16(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

std::string encode(const Message& message) {
  std::string out;
  out.push_back(static_cast<char>(message.kind));
  if (message.kind == Kind::window_ended) {
    put_u32(out, status_size);
    put_u32(out, static_cast<std::uint32_t>(message.status));
    return out;
  }
  const std::string_view text = std::string_view(message.text).substr(0, max_text);
  put_u32(out, static_cast<std::uint32_t>(text.size()));
  out.append(text);
  return out;
}

Result<std::vector<Message>> Decoder::feed(std::string_view bytes) {
  if (broken_) {
    return fail("the stream was broken earlier");
  }
  pending_.append(bytes);
  std::vector<Message> messages;
  std::size_t at = 0;
  while (pending_.size() - at >= header_size) {
    const auto kind = static_cast<std::uint8_t>(pending_[at]);
    const std::uint32_t length = get_u32(std::string_view(pending_).substr(at + 1));
    if (!known(kind)) {
      broken_ = true;
      return fail("unknown message kind " + std::to_string(kind));
    }
    if (length > max_text || (static_cast<Kind>(kind) == Kind::window_ended && length != status_size)) {
      broken_ = true;
      return fail("message of kind " + std::to_string(kind) + " with a payload of " + std::to_string(length) +
                  " bytes");
    }
    if (pending_.size() - at - header_size < length) {
      break;
    }
    Message message;
    message.kind = static_cast<Kind>(kind);
    const std::string_view payload = std::string_view(pending_).substr(at + header_size, length);
    if (message.kind == Kind::window_ended) {
      message.status = static_cast<int>(get_u32(payload));
    } else {
      message.text = std::string(payload);
    }
    messages.push_back(std::move(message));
    at += header_size + length;
  }
  pending_.erase(0, at);
  return messages;
}

Attempt attempt(bool lock_taken, bool connected, std::uint32_t waited_ms, std::uint32_t patience_ms) {
  if (lock_taken) {
    return Attempt::own;
  }
  if (connected) {
    return Attempt::join;
  }
  return waited_ms < patience_ms ? Attempt::wait : Attempt::give_up;
}

AfterOwner after_owner(std::optional<int> ended, bool interrupted) {
  if (ended) {
    return {ended};
  }
  if (interrupted) {
    return {0};
  }
  return {std::nullopt};
}

Result<Places> places(std::optional<std::string_view> runtime_folder, std::string_view profile) {
  Places found;
  if (runtime_folder && !runtime_folder->empty() && runtime_folder->front() == '/') {
    found.folder = std::string(*runtime_folder) + "/tolquen";
  } else {
    found.folder = std::string(profile) + "/handover";
  }
  found.socket = found.folder + "/profile-" + hex16(fnv1a(profile)) + ".socket";
  if (found.socket.size() > max_socket_path) {
    return fail("the profile's socket path is too long for a socket address: " + found.socket);
  }
  return found;
}

std::string lock_path(std::string_view profile) {
  return std::string(profile) + "/owner.lock";
}

}  // namespace tolquen::startup::handover
