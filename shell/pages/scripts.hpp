#pragma once
// The fixed texts of the two scripts inserted into the start page, compiled in from
// shell/pages/message_channel.js and shell/bridge/bridge.js.

#include <string_view>

namespace tolquen::pages {

extern const std::string_view message_channel_script;
extern const std::string_view bridge_script;

}  // namespace tolquen::pages
