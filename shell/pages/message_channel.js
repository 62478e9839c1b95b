// Placeholder: the message-channel script is written with the script bridge.
