// The terminal's frame: its navigations with their identifiers and outcomes, and the program's
// scripts into it, which the journal records: the notice it shows, each load of the terminal with
// its time, and each move of the keyboard into the frame.

#include <string>
#include <vector>

#include "tests/fakewebview2/player.hpp"

namespace fake {
namespace {

// The texts of the double-quoted string literals of a script, escapes decoded.
std::vector<std::string> string_literals(const std::string& script) {
  std::vector<std::string> literals;
  for (std::size_t at = script.find('"'); at != std::string::npos;) {
    std::size_t end = at + 1;
    while (end < script.size() && script[end] != '"') {
      end += script[end] == '\\' ? 2 : 1;
    }
    if (end >= script.size()) {
      break;
    }
    const json literal = json::parse(script.substr(at, end - at + 1), nullptr, false);
    if (literal.is_string()) {
      literals.push_back(literal.get<std::string>());
    }
    at = script.find('"', end + 1);
  }
  return literals;
}

std::string percent_decoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The text of the first `tag` element of an HTML document, or "".
std::string element_text(const std::string& html, const std::string& tag) {
  const std::string open = "<" + tag + ">";
  const auto start = html.find(open);
  const auto end = html.find("</" + tag + ">");
  return start == std::string::npos || end == std::string::npos
             ? std::string()
             : html.substr(start + open.size(), end - start - open.size());
}

}  // namespace

void navigate_frame(const std::wstring& uri, const std::string& outcome) {
  static UINT64 next_id = 1000;
  const UINT64 id = ++next_id;
  auto& webview = *runtime().controller->webview.get();
  record("FrameStarting", {to_utf8(uri), id});
  if (webview.on_frame_starting) {
    auto args = make_com<NavigationStartingArgs>(uri, id);
    webview.on_frame_starting->Invoke(&webview, args.get());
  }
  // A server that takes the request and never answers: the navigation never completes.
  if (outcome == "never") {
    record("FrameNeverAnswers", {id, now_ms()});
    return;
  }
  // The load takes a moment; it ends from the message loop, as the real one would.
  post(
      [id, outcome] {
        auto& view = *runtime().controller->webview.get();
        const bool loads = outcome == "ok" || outcome == "http-500";
        const int status = loads ? 0 : std::stoi(outcome);
        record("FrameCompleted", {id, outcome, now_ms()});
        if (view.on_frame_completed) {
          auto args = make_com<NavigationCompletedArgs>(loads ? TRUE : FALSE, status, id);
          view.on_frame_completed->Invoke(&view, args.get());
        }
      },
      20);
}

void frame_script(const std::string& script) {
  // Only the start page's scripts on its frame.
  if (script.find("querySelector(\"iframe\")") == std::string::npos) {
    return;
  }
  if (script.find(".focus()") != std::string::npos) {
    record("FocusFrame");
    return;
  }
  for (const std::string& address : string_literals(script)) {
    if (address.starts_with("data:")) {
      const std::string html = percent_decoded(address.substr(address.find(',') + 1));
      record("Notice", {element_text(html, "h1"), element_text(html, "p")});
      // The notice loads like any page; its navigation is not the terminal's.
      post([uri = to_wide(address)] { navigate_frame(uri, "ok"); });
      return;
    }
    if (address.find("://") != std::string::npos) {
      auto& state = runtime();
      ++state.reloads;
      std::string outcome = "ok";
      if (!state.frame_outcomes.empty()) {
        outcome = state.frame_outcomes.front();
        state.frame_outcomes.pop_front();
      }
      record("Reload", {address, now_ms()});
      post([uri = to_wide(address), outcome] { navigate_frame(uri, outcome); });
      return;
    }
  }
  record("UnknownFrameScript", {script});
}

}  // namespace fake
