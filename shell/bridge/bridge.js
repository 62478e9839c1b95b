// Placeholder: the bridge script is written with the script bridge.
