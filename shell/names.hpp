#pragma once
// Names the shell fixes for this program, shared by the page server, the bridge and the web views.

#include <string_view>

namespace tolquen::names {

// The local origin: scheme "http", this host, no port (LocalOrigin in local_origin.hpp).
inline constexpr std::string_view local_scheme = "http";
inline constexpr std::string_view local_host = "tolquen.localhost";

// Reserved paths of the two inserted scripts; they win over any file of the asset set.
inline constexpr std::string_view reserved_folder = "/tolquen/";
inline constexpr std::string_view message_channel_path = "/tolquen/channel.js";
inline constexpr std::string_view bridge_script_path = "/tolquen/bridge.js";

// Page globals: the bound-service description variable, the message-posting function, the function
// that takes the shell's answers and the bridge root object.
inline constexpr std::string_view description_variable = "__tolquenBindings";
inline constexpr std::string_view post_function = "__tolquenPost";
inline constexpr std::string_view receive_function = "__tolquenReceive";
inline constexpr std::string_view bridge_root = "tolquen";

// Appended, after one space, to the User-Agent header of every request.
inline constexpr std::string_view user_agent_token = "TolquenShell";

}  // namespace tolquen::names
